#include "ui/views/graph.h"
#include "ui/views/graph_mouse.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "content/dlc.h"
#include "content/script.h"
#include "content/script_api.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/folder.h"
#include "store/note.h"
#include "store/query.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/window/handles.h"
#include "ui/window/win.h"

namespace {

constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t GRID = 0xC0C0C0;

void draw_hint(tWIN* win, Canvas* canvas) {
  bool day = win->view_mode == VIEW_DAY;
  const tAREA_SIZE& area = day ? win->graph.daily_area : win->graph.area;
  std::string hint = day ? lang_text("window",
                                     "Hint: your Daily Notes book could not be found. Create a new Book with the "
                                     "title 'Daily Notes' to replace it.")
                         : lang_text("window", "Hint: to return to 0,0 on the graph, press Ctrl+Home.");
  canvas_foreground(canvas, BLACK);
  canvas_font(canvas, "Arial", FONT_BOLD, 10);
  draw_wrapped_text(canvas, 5, area.height - 25, hint, area.width, 60, 0);
}

void draw_debug_overlay(tWIN* win, Canvas* canvas, int drawn, int visible, int lines, qint64 ms, int W, int H) {
  canvas_font(canvas, "Courier", FONT_BOLD, 10);
  canvas_foreground(canvas, WHITE);
  draw_box(canvas, W - 420, H - 150, 400, 60);
  canvas_foreground(canvas, BLACK);
  draw_rect(canvas, W - 420, H - 150, 400, 60);
  canvas_foreground(canvas, ms < 100000 ? 0x007D00 : 0x7D0000);
  std::string counts = text_format("%d/%d notes    %d grid lines    %d ms\n(Ctrl+Alt+D to disable debug)", drawn,
                                   visible, lines, static_cast<int>(ms));
  draw_wrapped_text(canvas, W - 415, H - 135, counts, 400, 60, 0);

  canvas_font(canvas, "Courier", FONT_BOLD, 10);
  canvas_foreground(canvas, WHITE);
  draw_box(canvas, 0, H - 65, W - 20, 25);
  canvas_foreground(canvas, BLACK);
  draw_rect(canvas, 0, H - 65, W - 20, 25);
  canvas_foreground(canvas, 0x00007D);
  int ex = 0, ey = 0;
  if (is_canvas_item(win->edited)) {
    ex = static_cast<const tCANVAS_ITEM*>(win->edited)->x;
    ey = static_cast<const tCANVAS_ITEM*>(win->edited)->y;
  }
  std::string offset =
      text_format("Offset %d,%d note@%d,%d %s", win->pan_x, win->pan_y, ex, ey, win->status_detail.c_str());
  draw_wrapped_text(canvas, 5, H - 50, offset, W - 20, 30, 0);
}

}  // namespace


void graph_bind(tWIN* win) {
  // Package scripts draw into the canvases bound here.
  graph_script_hooks_install();
  for (Canvas* control : {win->notes_graph, win->daily_graph}) {
    if (!control) continue;
    control->on_resize = [win, control](int w, int h) { graph_resize(win, control, w, h); };
    control->on_action = [win, control] { graph_action(win, control); };
  }
  graph_mouse_bind(win);
}

void graph_resize(tWIN* win, Canvas* control, int width, int height) {
  bool shown = false;
  if (control == win->notes_graph) {
    win->graph.notes_area = {width, height};
    shown = win->view_mode == VIEW_NOTES || win->view_mode == VIEW_SEARCH;
  } else if (control == win->daily_graph) {
    win->graph.daily_area = {width, height};
    shown = win->view_mode == VIEW_DAY;
  }
  if (!shown) return;
  win->graph.area = {width, height};
  if (win->dlg_main) win->dlg_main->update();
}

void graph_action(tWIN* win, Canvas* control) {
  if (control == win->graph_canvas) graph_redraw(win);
}

int graph_redraw(tWIN* win) {
  Canvas* canvas = win->graph_canvas;
  if (!canvas) return 0;
  QElapsedTimer clock;
  if (win->debug_overlay) clock.start();
  // The active graph's size follows the canvas being drawn, whichever view chose it.
  const tAREA_SIZE& own = canvas == win->daily_graph ? win->graph.daily_area : win->graph.notes_area;
  if ((canvas == win->notes_graph || canvas == win->daily_graph) && own.width > 0) win->graph.area = own;
  int W = win->graph.area.width ? win->graph.area.width : canvas->width();
  int H = win->graph.area.height ? win->graph.area.height : canvas->height();

  if (!win->graph.cache) win->graph.cache = std::make_shared<tGRAPH_CACHE>();
  // The search grid keeps images only for the cells on show; a scroll moves every cell at once.
  graph_cache_begin(win->graph.cache.get(), canvas, win->view_mode, win->view_mode != VIEW_SEARCH);
  canvas_clip(canvas, false);
  canvas_background(canvas, WHITE);
  canvas_clear(canvas);

  canvas_foreground(canvas, GRID);
  int lines = 0;
  for (int x = win->pan_x % GRAPH_GRID_STEP; x < W; x += GRAPH_GRID_STEP, lines++) draw_line(canvas, x, 0, x, H);
  for (int y = win->pan_y % GRAPH_GRID_STEP; y < H; y += GRAPH_GRID_STEP, lines++) draw_line(canvas, 0, y, W, y);

  int drawn = 0, visible = 0;
  if (win->results) {
    tGRID_CELLS cells;
    tLIST* list = graph_visible_items(win, &cells);
    visible = list_count(list);
    // The grid's cells that are not listed lie off the canvas, unread.
    win->graph.cache->stats.offscreen += cells.total - static_cast<int>(cells.number.size());
    const bool grid = win->view_mode == VIEW_SEARCH;
    graph_layout_sorted(win, list, nullptr, grid ? &cells : nullptr);  // graph_visible_items sorted it
    drawn = win->graph.cache->stats.painted;
    if (list_count(list) == 0 && !win->filter_active) draw_hint(win, canvas);
    list_free(list);
  }
  graph_cache_end(win->graph.cache.get());
  if (win->debug_overlay) draw_debug_overlay(win, canvas, drawn, visible, lines, clock.elapsed(), W, H);
  canvas_flush(canvas);
  return 0;
}

namespace {

// A sticker may overhang its item's box by its own size: notes and cells this far off the canvas
// are read.
constexpr int STICKER_REACH = 60;

// The record a placed note has in memory: the one read for it, else (in the search grid) the
// store's cached record or the grid's own; NULL while it is unread.
tBASE* known_record(tWIN* win, const tQUERY_PLACED& placed, bool grid) {
  if (placed.rec || !grid) return placed.rec;
  if (tBASE* cached = cache_find(note_cache(), placed.id)) return cached;
  auto own = win->cell_records.find(placed.id);
  return own == win->cell_records.end() ? nullptr : own->second.get();
}

// Calls `visit` with each record of `results` and each placed note (`rec` NULL while it is unread),
// in rising id order: both lists are in that order.
template <class VISIT>
void for_each_listed(tWIN* win, VISIT visit) {
  const bool grid = win->view_mode == VIEW_SEARCH;
  const int32_t count = win->results ? list_count(win->results) : 0;
  int32_t i = 0;
  size_t j = 0;
  while (i < count || j < win->placed.size()) {
    auto* item = i < count ? static_cast<tBASE*>(list_get(win->results, i)) : nullptr;
    tQUERY_PLACED* placed = j < win->placed.size() ? &win->placed[j] : nullptr;
    if (placed && (!item || placed->id < item->id)) {
      j++;
      visit(known_record(win, *placed, grid), placed);
    } else {
      i++;
      if (item) visit(item, nullptr);
    }
  }
}

// Whether an unread note of the notes view shows on the canvas: its box, with room for stickers
// hanging over it, reaches into the canvas. A note holding paperclipped notes, which lie beside
// it, is read whenever it is near.
bool worth_reading(const tWIN* win, const tQUERY_PLACED& placed) {
  if (placed.flags & FLAG_HAS_PAPERCLIPS) return true;
  const int sx = placed.x + win->pan_x, sy = placed.y + win->pan_y;
  const int w = std::max(placed.width, 200), h = std::max(placed.height, 100);
  return sx + w + STICKER_REACH >= 0 && sx - STICKER_REACH <= win->graph.area.width && sy + h + STICKER_REACH >= 0 &&
         sy - STICKER_REACH <= win->graph.area.height;
}

// Whether the record is one the grid read for a cell alone.
bool own_cell(const tWIN* win, const tBASE* item) {
  auto own = win->cell_records.find(item->id);
  return own != win->cell_records.end() && own->second.get() == item;
}

// Whether the cell numbered n, holding an item `height` pixels high, reaches near the canvas.
bool cell_near(const tWIN* win, int32_t n, int height) {
  const int columns = std::max(1, win->graph.area.width / GRAPH_CELL_W);
  const int shown = win->graph.area.height ? win->graph.area.height : win->graph_canvas ? win->graph_canvas->height() : 0;
  const int top = n / columns * GRAPH_CELL_H + 5 + win->pan_y;
  const int bottom = top + std::max(height, 100) + GRAPH_NOTE_SHADOW;
  return bottom >= -STICKER_REACH && top <= shown + STICKER_REACH;
}

// A hit that is not cached, read for its cell alone. Notes whose drawing needs the store's own
// record go through the store: templated ones (parsed at full level), repeating ones, those with
// paperclipped notes (found by the store's read) and those a package script draws (by handle).
tBASE* read_cell(tWIN* win, tQUERY_PLACED* placed) {
  if (placed->unreadable) return nullptr;
  if (placed->flags & (FLAG_TEMPLATED | FLAG_REPEAT | FLAG_HAS_PAPERCLIPS)) return base_read_placed(placed);
  std::unique_ptr<tBASE> rec(_db_getbase(TYPE_NOTE, placed->id, LOAD_HEADER, nullptr));
  if (!rec) {
    placed->unreadable = true;
    return nullptr;
  }
  if (rec->theme != 0) return base_read_placed(placed);
  rec->type = TYPE_NOTE;
  rec->dirty = 0;
  return (win->cell_records[placed->id] = std::move(rec)).get();
}

// The grid's own records of cells that are no longer listed are dropped, with their images.
void drop_cells(tWIN* win, const std::vector<int32_t>& kept) {
  tGRAPH_CACHE* cache = win->graph.cache.get();
  for (auto at = win->cell_records.begin(); at != win->cell_records.end();) {
    if (std::binary_search(kept.begin(), kept.end(), at->first)) {
      ++at;
      continue;
    }
    if (cache) cache->notes.erase(static_cast<const tNOTE*>(at->second.get()));
    at = win->cell_records.erase(at);
  }
}

tLIST* grid_items(tWIN* win, tGRID_CELLS* cells) {
  tLIST* list = list_new();
  std::vector<int32_t> kept;  // ids of the grid's own records still listed, rising
  int32_t n = 0;
  for_each_listed(win, [&](tBASE* item, tQUERY_PLACED* placed) {
    if (!item && !placed) return;
    if (item && !is_canvas_item(item)) return;
    const int32_t cell = n++;
    // Records in the store are listed wherever their cells lie; the others only near the canvas.
    if (!item || own_cell(win, item)) {
      if (!(placed->flags & FLAG_HAS_PAPERCLIPS) && !cell_near(win, cell, placed->height)) return;
      if (!item && !(item = read_cell(win, placed))) return;
      if (own_cell(win, item)) kept.push_back(placed->id);
    }
    static_cast<tCANVAS_ITEM*>(item)->visible = 1;
    list_push(list, item);
    if (cells) cells->number.push_back(cell);
  });
  if (cells) cells->total = n;
  drop_cells(win, kept);
  return list;
}

}  // namespace

tLIST* graph_visible_items(tWIN* win, tGRID_CELLS* cells) {
  if (!win->results) return list_new();
  if (win->view_mode == VIEW_SEARCH) return grid_items(win, cells);
  tLIST* list = list_new();
  int W = win->graph.area.width, H = win->graph.area.height;
  for_each_listed(win, [&](tBASE* item, tQUERY_PLACED* placed) {
    tCANVAS_ITEM* c = canvas_item(item);
    if (!c && !placed) return;
    // A placed note that is not read yet lies where the record index puts it; it is read once it
    // comes near.
    int x = c ? c->x : placed->x, y = c ? c->y : placed->y;
    uint32_t flags = c ? c->flags : placed->flags;
    int sx = x + win->pan_x, sy = y + win->pan_y;
    bool near = sx >= -W && sx <= W && sy >= -2 * H && sy <= H;
    bool shown = near && !(flags & (FLAG_BOOK_PAGE | FLAG_PAPERCLIPPED));
    if (c) c->visible = shown;
    if (!shown || (!c && !worth_reading(win, *placed))) return;
    if (!c) c = canvas_item(base_read_placed(placed));
    if (!c) return;
    c->visible = 1;
    list_push(list, c);
  });
  list_radix_sort(list, base_sortkey_z);
  return list;
}

std::vector<tBASE*> graph_listed_items(tWIN* win) {
  std::vector<tBASE*> items;
  for_each_listed(win, [&](tBASE* item, tQUERY_PLACED*) {
    if (item) items.push_back(item);
  });
  return items;
}

tBASE* graph_stored(tWIN* win, tBASE* item) {
  return item && own_cell(win, item) ? db_get_typed(item->type, item->id) : item;
}

int graph_in_collapsed_folder(const tBASE* item) {
  const tBASE* current = item;
  for (int depth = 0; current && depth < GRAPH_MAX_NESTING; depth++) {
    int32_t parent_id = current->parent_id;
    if (parent_id <= 0 || db_index_get(parent_id).type != static_cast<int32_t>(TYPE_FOLDER)) return 0;
    tFOLDER* folder = folder_get(parent_id, LOAD_FULL);
    if (!folder) return 0;
    if (folder->flags & FLAG_COLLAPSED) return 1;
    if (!(folder->flags & FLAG_IN_FOLDER)) return 0;
    current = folder;
  }
  return 0;
}

void graph_script_hooks_install() {
  tSCRIPT_UI_HOOKS hooks;
  hooks.canvas_from_handle = [](uint64_t handle) { return win_canvas_from_handle(handle); };
  hooks.window_from_handle = [](uint64_t handle) { return win_window_from_handle(handle); };
  hooks.pan_x = [](tWIN* win) { return win->pan_x; };
  hooks.pan_y = [](tWIN* win) { return win->pan_y; };
  hooks.refresh = [](tWIN* win) {
    win_refresh(win);
    graph_redraw(win);
  };
  hooks.post = [](std::function<void()> task) { QTimer::singleShot(0, qApp, std::move(task)); };
  hooks.set_fore_color = [](Canvas* canvas, int color) { canvas_foreground(canvas, static_cast<uint32_t>(color)); };
  hooks.set_font = [](Canvas* canvas, const std::string& face, int style, int size) {
    canvas_font(canvas, face, style, size);
  };
  hooks.draw_box = [](Canvas* canvas, int x, int y, int w, int h) { draw_box(canvas, x, y, w, h); };
  hooks.draw_rect = [](Canvas* canvas, int x, int y, int w, int h) { draw_rect(canvas, x, y, w, h); };
  hooks.draw_wrapped_text = [](Canvas* canvas, int x, int y, const std::string& text, int w, int h) {
    draw_wrapped_text(canvas, x, y, text, w, h, 0);
  };
  script_set_ui_hooks(hooks);
}
