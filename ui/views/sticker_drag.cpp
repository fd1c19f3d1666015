/*
 * Turns a sticker of the shown pack into a Qt drag and turns a drop on a notes canvas back into a
 * sticker stored on a note or book. A pick becomes a package code and a packed name, which travel
 * as raw bytes under a private MIME type and are checked for format and size on arrival. The drop
 * handler then takes the pan off the pointer position, looks for an item under it, appends the
 * sticker with an offset relative to that item and saves. Drops do nothing until the canvases have
 * been bound.
 */
#include "ui/views/sticker_drag.h"

#include <QByteArray>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <cstring>

#include "content/dlc.h"
#include "frame/lang.h"
#include "frame/list.h"
#include "frame/log.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db_item.h"
#include "store/note.h"
#include "ui/canvas/canvas.h"
#include "ui/views/graph.h"
#include "ui/window/themes.h"
#include "ui/window/win.h"

namespace {

constexpr int STICKER = 60, HALF = 30;
const char* const MIME_TYPE = "application/x-quillhaven-sticker";

// The pack stays owned by the list; the result is null when there is no list or the window's pack
// index is out of range.
const tDLC* shown_pack(tWIN* win) {
  const tDLC_LIST* list = dlc_get_list();
  if (!list || win->sticker_pack < 0 || win->sticker_pack >= static_cast<int>(list->size())) return nullptr;
  return (*list)[win->sticker_pack].get();
}

// The drag's picture: the sticker on a white square with the sticker book's grid.
QPixmap preview(const QImage& image) {
  QImage square(STICKER, STICKER, QImage::Format_ARGB32_Premultiplied);
  square.fill(Qt::white);
  QPainter p(&square);
  p.setPen(QColor(171, 244, 255));
  // Lines fall at 0, 10, ... 60; the last pair lies just outside the 60-pixel square, so it is
  // clipped.
  for (int at = 0; at <= STICKER; at += 10) {
    p.drawLine(at, 0, at, STICKER);
    p.drawLine(0, at, STICKER, at);
  }
  // Scaled to fill the square and drawn after the grid, so the grid shows through the transparent
  // parts.
  p.drawImage(QRect(0, 0, STICKER, STICKER), image);
  p.end();
  return QPixmap::fromImage(square);
}

// The item's box on the canvas: its laid-out place when it has one, else its own.
bool holds(const tCANVAS_ITEM* item, int x, int y) {
  // A layout coordinate of 0 counts as not laid out, and each axis is decided by itself.
  // sticker_drop makes the same choice for its offsets, so the two must change together.
  const int left = item->layout_x ? item->layout_x : item->x;
  const int top = item->layout_y ? item->layout_y : item->y;
  return left <= x && x <= left + item->width && top <= y && y <= top + item->height;
}

tCANVAS_ITEM* target_at(tWIN* win, int x, int y) {
  // The first match in list order wins when boxes overlap.
  for (tBASE* item : graph_listed_items(win)) {
    if (item->type != TYPE_NOTE && item->type != TYPE_BOOK) continue;
    if (base_is_collapsed(item)) continue;
    // The cast relies on the type check above, which lets through notes and books alone.
    auto* canvas_item = static_cast<tCANVAS_ITEM*>(item);
    if (holds(canvas_item, x, y)) return canvas_item;
  }
  return nullptr;
}

}  // namespace

std::optional<uint64_t> sticker_name_of(const std::string& path) {
  if (path.size() < 12) return std::nullopt;
  // For "pack/abcdefgh.png" the tail is "abcdefgh.png" and "abcdefgh" gets packed; the extension
  // is dropped. That the ninth character is a dot is not checked.
  const std::string tail = path.substr(path.size() - 12);
  if (tail.find_first_of("/\\") != std::string::npos) {
    log_linef("Sticker filename is invalid, must be exactly 8 characters with 3 character extension: %s => %s",
              path.c_str(), tail.c_str());
    return std::nullopt;
  }
  return static_cast<uint64_t>(text_pack_le64(tail.c_str(), 8));
}

std::optional<tSTICKER_DRAG> sticker_pick(tWIN* win, int index) {
  const tDLC* pack = shown_pack(win);
  if (!pack || !dlc_content_image(pack, index) || index >= static_cast<int>(pack->files.size())) {
    log_linef(" !! cannot get image for sticker_idx %d", index);
    return std::nullopt;
  }
  const std::string& path = pack->files[static_cast<size_t>(index)];
  // sticker_name_of returns none for a short path without logging, so the case is caught here to
  // leave a log line.
  if (path.size() < 12) {
    log_linef(" !! cannot get sticker uniq ID for sticker_idx %d", index);
    return std::nullopt;
  }
  std::optional<uint64_t> name = sticker_name_of(path);
  if (!name) return std::nullopt;
  return tSTICKER_DRAG{pack->uniq, *name};
}

void sticker_drag(tWIN* win, int index) {
  std::optional<tSTICKER_DRAG> pick = sticker_pick(win, index);
  if (!pick || !win->toolPanel) return;
  auto* data = new QMimeData();
  QByteArray bytes;
  // The fields are appended one by one, 4 + 8 = 12 bytes in host byte order, because the struct
  // itself may hold padding. sticker_drag_data expects the same order and size.
  bytes.append(reinterpret_cast<const char*>(&pick->package_uniq), sizeof pick->package_uniq);
  bytes.append(reinterpret_cast<const char*>(&pick->sticker_name), sizeof pick->sticker_name);
  data->setData(MIME_TYPE, bytes);
  // The drag takes ownership of the MIME data, and Qt deletes the drag object itself after exec.
  auto* drag = new QDrag(win->toolPanel);
  drag->setMimeData(data);
  // The image can be dereferenced because sticker_pick has just found it for the same pack and
  // index.
  drag->setPixmap(preview(*dlc_content_image(shown_pack(win), index)));
  drag->setHotSpot(QPoint(HALF, HALF));
  drag->exec(Qt::CopyAction);
}

std::optional<tSTICKER_DRAG> sticker_drag_data(const QMimeData* data) {
  if (!data || !data->hasFormat(MIME_TYPE)) return std::nullopt;
  const QByteArray bytes = data->data(MIME_TYPE);
  tSTICKER_DRAG drag;
  // The exact size check keeps the copies below inside the buffer; they use memcpy because the
  // name starts at byte 4, which need not be aligned for a 64-bit read.
  if (bytes.size() != static_cast<int>(sizeof drag.package_uniq + sizeof drag.sticker_name)) return std::nullopt;
  memcpy(&drag.package_uniq, bytes.constData(), sizeof drag.package_uniq);
  memcpy(&drag.sticker_name, bytes.constData() + sizeof drag.package_uniq, sizeof drag.sticker_name);
  return drag;
}

tBASE* sticker_drop(tWIN* win, int x, int y, const tSTICKER_DRAG& drag) {
  // The sticker's top left corner in canvas coordinates. With x = 200 and pan_x = 50, drop_x is
  // 120 and the hit test uses the centre, 150.
  const int drop_x = x - HALF - win->pan_x, drop_y = y - HALF - win->pan_y;
  tCANVAS_ITEM* target = target_at(win, drop_x + HALF, drop_y + HALF);
  if (!target) {
    win_set_status(win, text_format(lang_text("window", "No note found to stick to at %i,%i").c_str(), drop_x, drop_y));
    if (win->graph_canvas) graph_redraw(win);
    return nullptr;
  }
  win_set_status(win, text_format(lang_text("window", "Stick at %i,%i to '%s'").c_str(), drop_x, drop_y,
                                  target->title.c_str()));
  tSTICKER sticker;
  sticker.package_uniq = static_cast<int32_t>(drag.package_uniq);
  sticker.sticker_name = drag.sticker_name;
  // Kept relative to the item, so the sticker follows it when it moves: drop_x 120 on an item at
  // 100 gives 20. Since only the centre must be inside, an offset can go down to -30.
  sticker.offset_x = drop_x - (target->layout_x ? target->layout_x : target->x);
  sticker.offset_y = drop_y - (target->layout_y ? target->layout_y : target->y);
  tBASE* item = target;
  // An item listed with its header alone is loaded again before it is changed and saved, so the
  // returned item may be another object than the one in the view's list.
  if (item->load_level == LOAD_HEADER) item = db_get_typed(item->type, item->id);
  if (!item) return nullptr;
  item->stickers.push_back(sticker);
  // A book is written by the book writer: the note writer would turn it into a note.
  if (item->type == TYPE_BOOK) book_save(static_cast<tBOOK*>(item));
  else note_save(static_cast<tNOTE*>(item));
  if (win->graph_canvas) graph_redraw(win);
  return item;
}

void sticker_drop_bind(tWIN* win) {
  for (Canvas* canvas : {win->notes_graph, win->daily_graph}) {
    if (!canvas) continue;
    canvas->setAcceptDrops(true);
    // The callback also runs with `drop` false, when it only answers whether the data would be
    // accepted. Both canvases are bound, but only the one currently shown as graph_canvas accepts.
    canvas->on_drop = [win, canvas](const QMimeData* data, int x, int y, bool drop) {
      std::optional<tSTICKER_DRAG> drag = sticker_drag_data(data);
      if (!drag || canvas != win->graph_canvas) return false;
      if (drop) sticker_drop(win, x, y, *drag);
      return true;
    };
  }
}
