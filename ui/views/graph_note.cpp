// Drawing of the notes on the notes canvas: plain, rich or templated, or by their package's
// script, with their stickers and the notes paperclipped to them.
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <memory>
#include <vector>

#include "content/dlc.h"
#include "frame/log.h"
#include "store/note.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/views/graph_items.h"
#include "ui/window/handles.h"
#include "ui/window/win.h"

using namespace graph_items;

namespace {

// The paperclip marker: the core package's image, or a red crossed rectangle without it.
void draw_paperclip_marker(Canvas* canvas, tWIN* win, int x, int y) {
  const QImage* image = win->core_dlc ? dlc_content_image(win->core_dlc.get(), 2) : nullptr;
  if (image) {
    draw_image(canvas, image, x, y, 21, 82, 1);
    return;
  }
  canvas_foreground(canvas, RED);
  draw_rect(canvas, x, y, 21, 82);
  draw_line(canvas, x, y, x + 21, y + 82);
  draw_line(canvas, x + 21, y, x, y + 82);
  canvas_foreground(canvas, BLACK);
}

void draw_stickers(Canvas* canvas, const tBASE* item, int x, int y) {
  for (const tSTICKER& sticker : item->stickers) {
    std::shared_ptr<tDLC> package = dlc_find_by_uniq(static_cast<uint32_t>(sticker.package_uniq));
    int index = dlc_find_sticker(package.get(), static_cast<int64_t>(sticker.sticker_name));
    if (!package || index < 0) continue;
    draw_image(canvas, dlc_content_image(package.get(), index), x + sticker.offset_x, y + sticker.offset_y, 60, 60, 1);
  }
}

void draw_templated_note(Canvas* canvas, const tNOTE* note, int X, int Y, int selected) {
  int w = note->width, h = note->height;
  canvas_foreground(canvas, BLACK);
  if (!(note->flags & FLAG_BOOK_PAGE)) draw_box(canvas, X + 2, Y + 2, w, h);
  canvas_foreground(canvas, note->color ? item_color(note->color) : WHITE);
  draw_box(canvas, X, Y, w - 2, h - 2);
  canvas_foreground(canvas, BLACK);
  draw_rect(canvas, X, Y, w, h);
  if (selected) {
    canvas_foreground(canvas, rgb(200, 200, 200));
    draw_rect(canvas, X + 1, Y + 1, w - 2, h - 2);
    draw_rect(canvas, X + 2, Y + 2, w - 4, h - 4);
  }
  canvas_foreground(canvas, BLACK);
  canvas_font(canvas, "Arial", FONT_BOLD, 10);
  draw_wrapped_text(canvas, X + 5, Y + 16, note->title, w - 10, 35, 0);
}

// A rich note's text with its formatting, on the note's colour and inside the note: false, with
// nothing drawn, for a plain note or RTF that does not read.
bool draw_rich_text(Canvas* canvas, const tNOTE* note, const QRect& box, const QRect& note_box, tRICH_RENDER* rich) {
  if (!(note->flags & FLAG_RTF) || !note->rtf) return false;
  QPainter& painter = canvas->painter();
  painter.save();
  painter.setClipRect(note_box, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  const bool drawn = rich_draw(rich, &painter, box, note->id, *note->rtf, QColor());
  painter.restore();
  return drawn;
}

void draw_plain_note(Canvas* canvas, tNOTE* note, int X, int Y, int selected, tRICH_RENDER* rich) {
  int w = note->width, h = note->height;
  if (!(note->flags & FLAG_BOOK_PAGE)) {
    canvas_foreground(canvas, BLACK);
    draw_box(canvas, X + 2, Y + 2, w - 2, h - 2);
  }
  uint32_t body_color = note->color ? item_color(note->color) : rgb(250, 250, 200);
  canvas_foreground(canvas, body_color);
  draw_box(canvas, X, Y, w - 2, h - 2);
  canvas_foreground(canvas, BLACK);
  draw_rect(canvas, X, Y, w - 2, h - 2);

  canvas_font(canvas, "Arial", FONT_BOLD, 8);
  int title_h = draw_wrapped_text(canvas, X + 5, Y + 16, note->title, w - 10, 35, 1);
  if (title_h == 0) title_h = 5;

  // A rich note's text is drawn with its formatting on the note's colour, within the note's clip;
  // a plain note's fills the room below the title from the scrolled start, and a scroll that moved
  // the end of the text above the note's bottom edge is taken back (never below 0). RTF that does
  // not read shows the plain body.
  const int room = h - title_h - 25;
  int used = 0;
  if (draw_rich_text(canvas, note, QRect(X + 5, Y + title_h + note->scroll + 25, w - 10, h), QRect(X, Y, w - 2, h - 2),
                     rich)) {
    used = static_cast<int>(rich_cached(rich, note->id)->size().height());
  } else {
    canvas_font(canvas, "Arial", FONT_PLAIN, 10);
    used = draw_wrapped_text(canvas, X + 5, Y + title_h + note->scroll + 25, note->body, w, room - note->scroll, 0);
  }
  if (note->scroll < room - used) note->scroll = std::min(0, room - used);

  canvas_foreground(canvas, body_color);
  draw_box(canvas, X + 3, Y + 1, w - 6, title_h + 10);
  canvas_foreground(canvas, BLACK);
  canvas_font(canvas, "Arial", FONT_BOLD, 8);
  draw_wrapped_text(canvas, X + 5, Y + 16, note->title, w - 10, 35, 0);
  if (selected) {
    canvas_foreground(canvas, rgb(200, 200, 200));
    draw_rect(canvas, X + 1, Y + 1, w - 4, h - 4);
    draw_rect(canvas, X + 2, Y + 2, w - 6, h - 6);
  }
}

void draw_clipped_notes(Canvas* canvas, int view_mode, tNOTE* note, int X, int Y, int pan_x, int pan_y, tWIN* win) {
  if (!(note->flags & FLAG_HAS_PAPERCLIPS) || !note->paperclips) return;
  std::vector<tNOTE*> clips = *note->paperclips;
  std::stable_sort(clips.begin(), clips.end(), [](const tNOTE* a, const tNOTE* b) {
    return (a ? a->z : 0) < (b ? b->z : 0);
  });
  for (tNOTE* clip : clips) {
    if (!clip || clip->type != TYPE_NOTE || clip == note) continue;
    if (clip->y < note->y) clip->y = note->y;
    if (clip->x > note->x + note->width) clip->x = note->x + note->width;
    graph_draw_note(canvas, view_mode, clip == win->edited, clip, clip->x, clip->y, pan_x, pan_y, win, tGRAPH_BOX{});
  }
  draw_paperclip_marker(canvas, win, X + note->width - 80, Y - 27);
}

}  // namespace

void graph_draw_note(Canvas* canvas, int view_mode, int selected, tNOTE* note, int x, int y, int pan_x, int pan_y,
                     tWIN* win, tGRAPH_BOX box) {
  tNEST nest;
  if (!nest.ok || !canvas) return;
  bool grid = view_mode == VIEW_SEARCH;
  int X = grid ? x : note->x + pan_x;
  int Y = grid ? y + pan_y : note->y + pan_y;
  note->layout_x = grid ? X : note->x;
  note->layout_y = grid ? Y : note->y;
  normalise_size(note);

  tCLIP_SAVE saved(canvas);
  clip_to_box(canvas, note, box, grid ? 0 : pan_x, pan_y);

  bool scripted = false;
  if (note->theme != 0 && dlc_find_by_theme(note->theme)) {
    font_owed = 0;
    scripted = script_draws(note, "draw_note", note_handle(note), canvas, win, view_mode, selected, X, Y, pan_x, pan_y);
  }
  if (!scripted) {
    auto render = [note, selected, win](Canvas* target, int at_x, int at_y) {
      if (note->tmpl_name)
        draw_templated_note(target, note, at_x, at_y, selected);
      else
        draw_plain_note(target, note, at_x, at_y, selected, &win->graph.rich);
    };
    // Only a note clipped to a box of its own has an image: without one its text may run past it.
    tGRAPH_CACHE* cache = win->graph.cache.get();
    if (cache && box.w && box.h && canvas == win->graph_canvas) {
      graph_cache_draw_note(cache, canvas, note, X, Y, selected, render);
      font_owed = owed_size(note);
    } else {
      render(canvas, X, Y);
      font_owed = 0;
    }
    if (win->debug_overlay) {
      font_owed = 0;
      debug_ids(canvas, note, X + note->width - 100, Y + 12);
      draw_text(canvas, X + note->width - 240, Y + 24,
                text_format("uniq=%llx %llx", static_cast<unsigned long long>(note->machine_id),
                            static_cast<unsigned long long>(note->uniq_id)));
    }
  }
  saved.restore();

  draw_stickers(canvas, note, X, Y);
  draw_clipped_notes(canvas, view_mode, note, X, Y, pan_x, pan_y, win);
}
