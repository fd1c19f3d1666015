// The layout of the notes canvas: which items of a list are drawn where, in z order or in the cells of
// the search grid, skipping notes hidden under others; and what the item drawings share.
#include "ui/views/graph_items.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include "content/dlc.h"
#include "frame/log.h"
#include "content/script.h"
#include "store/book.h"
#include "store/folder.h"
#include "store/note.h"
#include "store/query.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/window/handles.h"
#include "ui/window/win.h"

namespace graph_items {

int nesting = 0;

int font_owed = 0;

int owed_size(const tNOTE* note) { return note->tmpl_name ? 10 : 8; }

void settle_font(Canvas* canvas) {
  if (!font_owed) return;
  canvas_font(canvas, "Arial", FONT_BOLD, font_owed);
  font_owed = 0;
}

uint32_t scaled_color(uint32_t color, double factor, double multiply) {
  double r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  draw_color_scale(&r, &g, &b, factor);
  return rgb(clamp_channel(r * multiply), clamp_channel(g * multiply), clamp_channel(b * multiply));
}

void record_drawn(tCANVAS_ITEM* item, const tGRAPH_BOX& box) {
  item->drawn_x = box.x;
  item->drawn_y = box.y;
  item->drawn_w = box.w;
  item->drawn_h = box.h;
}

void clip_to_box(Canvas* canvas, tCANVAS_ITEM* item, const tGRAPH_BOX& box, int shift_x, int shift_y) {
  if (!box.w || !box.h) return;
  draw_clip(canvas, box.x + shift_x, box.y + shift_y, box.w, box.h);
  record_drawn(item, box);
  canvas_clip(canvas, true);
}

bool script_draws(tCANVAS_ITEM* item, const char* hook, uint64_t item_handle, Canvas* canvas, tWIN* win,
                  int view_mode, int selected, int x, int y, int pan_x, int pan_y) {
  std::shared_ptr<tDLC> package = dlc_find_by_theme(item->theme);
  if (!package) return false;
  uint64_t window = win_window_to_handle(win);
  uint64_t canvas_handle = win_canvas_to_handle(canvas);
  if (script_call_draw(package->script, hook, window, canvas_handle, view_mode, selected, item_handle, x, y, pan_x,
                       pan_y))
    return true;
  item->theme = 0;
  return false;
}

void debug_ids(Canvas* canvas, const tCANVAS_ITEM* item, int x, int y) {
  canvas_foreground(canvas, WHITE);
  draw_box(canvas, x - 5, y - 10, 100, 15);
  canvas_foreground(canvas, rgb(79, 178, 214));
  canvas_font(canvas, "Courier", FONT_BOLD, 10);
  draw_text(canvas, x, y, text_format("ID=%d %dz", item->id, item->z));
}

void normalise_size(tBASE* item) {
  auto* c = static_cast<tCANVAS_ITEM*>(item);
  bool package_drawn = item->type == TYPE_NOTE && item->theme != 0 && dlc_find_by_theme(item->theme);
  if (package_drawn || (item->type == TYPE_NOTE && (c->width < 10 || c->height < 10))) {
    c->width = 200;
    c->height = 100;
  } else if (item->type == TYPE_BOOK) {
    c->width = BOOK_WIDTH;
    c->height = BOOK_HEIGHT;
  } else if (item->type == TYPE_FOLDER) {
    c->width = std::max(c->width, 10);
    c->height = std::max(c->height, 20);
  }
}

}  // namespace graph_items

using namespace graph_items;

namespace {

constexpr uint32_t CANVAS_TYPES = TYPE_NOTE | TYPE_FOLDER | TYPE_BOOK;

// Whether the note is drawn by the built-in drawing, which fills its box opaquely.
bool built_in_note(const tBASE* item) {
  return item->type == TYPE_NOTE && !(item->theme != 0 && dlc_find_by_theme(item->theme));
}

// Cells of 10 x 10 canvas pixels that an opaque note drawn later fills completely, one bit per
// cell, 64 cells of a row to a word.
struct tCOVER {
  static constexpr int CELL = 10;
  int columns, rows, words;
  std::vector<uint64_t> bits;
  tCOVER(int width, int height)
      : columns(std::max(0, (width + CELL - 1) / CELL)), rows(std::max(0, (height + CELL - 1) / CELL)),
        words((columns + 63) / 64), bits(static_cast<size_t>(words) * rows, 0) {}

  // The bits of columns c1..c2 that lie in word w.
  static uint64_t span(int w, int c1, int c2) {
    const int lo = std::max(c1 - w * 64, 0), hi = std::min(c2 - w * 64, 63);
    if (lo > hi) return 0;
    const uint64_t upto = hi == 63 ? ~0ULL : (1ULL << (hi + 1)) - 1;
    return upto & ~((1ULL << lo) - 1);
  }
  uint64_t& word(int r, int w) { return bits[static_cast<size_t>(r) * words + w]; }
  uint64_t word(int r, int w) const { return bits[static_cast<size_t>(r) * words + w]; }

  // Marks the cells lying wholly within the box, far edges included.
  void fill(int x1, int y1, int x2, int y2) {
    int c1 = std::max(0, (x1 + CELL - 1) / CELL), c2 = std::min(columns - 1, (x2 + 1) / CELL - 1);
    int r1 = std::max(0, (y1 + CELL - 1) / CELL), r2 = std::min(rows - 1, (y2 + 1) / CELL - 1);
    if (c1 > c2) return;
    for (int r = r1; r <= r2; r++)
      for (int w = c1 / 64; w <= c2 / 64; w++) word(r, w) |= span(w, c1, c2);
  }

  // The smallest box, in whole cells within the given box, that holds every cell the box touches
  // on the canvas and that is not filled; empty when there is none.
  QRect shown(int x1, int y1, int x2, int y2) const {
    if (x2 < 0 || y2 < 0 || x1 >= columns * CELL || y1 >= rows * CELL) return {};
    int c1 = std::max(0, x1) / CELL, c2 = std::min(columns * CELL - 1, x2) / CELL;
    int r1 = std::max(0, y1) / CELL, r2 = std::min(rows * CELL - 1, y2) / CELL;
    int left = c2 + 1, right = c1 - 1, top = r2 + 1, bottom = r1 - 1;
    for (int r = r1; r <= r2; r++)
      for (int w = c1 / 64; w <= c2 / 64; w++) {
        const uint64_t open = ~word(r, w) & span(w, c1, c2);
        if (!open) continue;
        left = std::min(left, w * 64 + std::countr_zero(open));
        right = std::max(right, w * 64 + 63 - std::countl_zero(open));
        top = std::min(top, r), bottom = std::max(bottom, r);
      }
    if (left > right) return {};
    return QRect(QPoint(left * CELL, top * CELL), QPoint(right * CELL + CELL - 1, bottom * CELL + CELL - 1))
        .intersected(QRect(QPoint(x1, y1), QPoint(x2, y2)));
  }

  // Whether every cell the box touches on the canvas is filled (a box off the canvas is).
  bool hides(int x1, int y1, int x2, int y2) const {
    if (x2 < 0 || y2 < 0 || x1 >= columns * CELL || y1 >= rows * CELL) return true;
    int c1 = std::max(0, x1) / CELL, c2 = std::min(columns * CELL - 1, x2) / CELL;
    int r1 = std::max(0, y1) / CELL, r2 = std::min(rows * CELL - 1, y2) / CELL;
    for (int r = r1; r <= r2; r++)
      for (int w = c1 / 64; w <= c2 / 64; w++) {
        const uint64_t need = span(w, c1, c2);
        if ((word(r, w) & need) != need) return false;
      }
    return true;
  }
};

// What of an item of the z-sorted top-level list shows. A note drawn by the built-in drawing,
// without stickers or paperclipped notes (which reach past the box), is hidden when its box lies
// under notes drawn after it or off the canvas; otherwise `part` is the box, in canvas pixels, of
// its image (shadow included) that is not under them. Other items show whole (`part` empty).
struct tSHOWN {
  bool hidden = false;
  QRect part;
};

// Walks from the top down, marking what each note covers.
std::vector<tSHOWN> shown_items(tWIN* win, tLIST* list) {
  int32_t count = list_count(list);
  std::vector<tSHOWN> shown(static_cast<size_t>(count));
  tCOVER cover(win->graph.area.width, win->graph.area.height);
  for (int32_t i = count - 1; i >= 0; i--) {
    auto* item = static_cast<tBASE*>(list_get(list, i));
    if (!item || item->parent_id || !built_in_note(item)) continue;
    auto* note = static_cast<tNOTE*>(item);
    normalise_size(note);
    int X = note->x + win->pan_x, Y = note->y + win->pan_y;
    bool reaches_out = !note->stickers.empty() || (note->flags & FLAG_HAS_PAPERCLIPS);
    if (!reaches_out && cover.hides(X, Y, X + note->width, Y + note->height)) {
      shown[static_cast<size_t>(i)].hidden = true;
      continue;
    }
    if (!reaches_out)
      shown[static_cast<size_t>(i)].part =
          cover.shown(X, Y, X + note->width + GRAPH_NOTE_SHADOW, Y + note->height + GRAPH_NOTE_SHADOW);
    cover.fill(X, Y, X + note->width - 2, Y + note->height - 2);
  }
  return shown;
}

// A hidden note keeps its place for clicks and the layout, as if drawn.
void skip_hidden_note(tNOTE* note, const tGRAPH_BOX& box) {
  note->layout_x = note->x;
  note->layout_y = note->y;
  record_drawn(note, box);
  font_owed = owed_size(note);
}

// Whether a cell of the search grid, whose item follows the vertical pan, reaches into the canvas
// `height` pixels high. Stickers may overhang the cell; a note's paperclipped notes lie at their
// own places, so such a note is always drawn.
bool cell_shows(const tWIN* win, const tBASE* item, const tGRAPH_BOX& box, int height) {
  if (item->flags & FLAG_HAS_PAPERCLIPS) return true;
  int top = box.y + win->pan_y, bottom = top + box.h + GRAPH_NOTE_SHADOW;
  for (const tSTICKER& sticker : item->stickers) {
    top = std::min(top, box.y + win->pan_y + sticker.offset_y);
    bottom = std::max(bottom, box.y + win->pan_y + sticker.offset_y + 60);
  }
  return bottom >= 0 && top <= height;
}

// A cell of the search grid off the canvas keeps its place for clicks, as if drawn there.
void place_cell(tWIN* win, tBASE* item, int x, int y, const tGRAPH_BOX& box) {
  auto* c = static_cast<tCANVAS_ITEM*>(item);
  if (item->type == TYPE_FOLDER) {
    const bool collapsed = item->flags & FLAG_COLLAPSED;
    c->layout_x = x - win->pan_x;
    c->layout_y = y;
    c->drawn_w = collapsed ? static_cast<tFOLDER*>(item)->tab_width : c->width;
    c->drawn_h = collapsed ? 20 : c->height;
    return;
  }
  if (item->type == TYPE_NOTE) {
    c->layout_x = x;
    c->layout_y = y + win->pan_y;
  }
  record_drawn(c, box);
}

}  // namespace

void draw_color_scale(double* r, double* g, double* b, double factor) {
  double l = std::sqrt(0.299 * *r * *r + 0.587 * *g * *g + 0.114 * *b * *b);
  *r = l + (*r - l) * factor;
  *g = l + (*g - l) * factor;
  *b = l + (*b - l) * factor;
}

int graph_layout(tWIN* win, tLIST* list, tFOLDER* container) {
  if (win->view_mode != VIEW_SEARCH) list_radix_sort(list, base_sortkey_z);
  return graph_layout_sorted(win, list, container);
}

int graph_layout_sorted(tWIN* win, tLIST* list, tFOLDER* container, const tGRID_CELLS* cells) {
  win->max_z = 0;
  return graph_draw_items(CANVAS_TYPES, win, list, container, 0, cells);
}

int graph_draw_items(uint32_t type_mask, tWIN* win, tLIST* list, tFOLDER* container, int start,
                     const tGRID_CELLS* cells) {
  Canvas* canvas = win->graph_canvas;
  bool grid = win->view_mode == VIEW_SEARCH;
  int columns = std::max(1, win->graph.area.width / GRAPH_CELL_W);
  bool top_level = !container && !grid;
  std::vector<tSHOWN> shown = top_level && canvas == win->graph_canvas ? shown_items(win, list) : std::vector<tSHOWN>{};
  tGRAPH_CACHE* cache = win->graph.cache.get();
  tGRAPH_STATS* stats = cache ? &cache->stats : nullptr;
  // The search grid draws only the cells on the canvas: a long result list costs a screenful.
  const bool cells_only = grid && !container && canvas;
  const int height = !cells_only ? 0 : win->graph.area.height ? win->graph.area.height : canvas->height();
  int n = start;
  for (int32_t i = 0; i < list_count(list); i++) {
    auto* item = static_cast<tBASE*>(list_get(list, i));
    if (!item) continue;
    if (item->parent_id && top_level) continue;
    if (!(item->type & type_mask) || !is_canvas_item(item)) continue;
    n++;
    auto* c = static_cast<tCANVAS_ITEM*>(item);
    normalise_size(item);
    int x = c->x, y = c->y;
    if (grid) {
      const int cell = cells && i < static_cast<int32_t>(cells->number.size()) ? cells->number[static_cast<size_t>(i)]
                                                                                : n - 1;
      x = cell % columns * GRAPH_CELL_W + 5;
      y = cell / columns * GRAPH_CELL_H + 5;
    }
    tGRAPH_BOX box{x, y, c->width, c->height};
    win->max_z = std::max(win->max_z, c->z);
    if (cells_only && !cell_shows(win, item, box, height)) {
      place_cell(win, item, x, y, box);
      if (stats) stats->offscreen++;
      continue;
    }
    if (!shown.empty() && shown[static_cast<size_t>(i)].hidden) {
      skip_hidden_note(static_cast<tNOTE*>(item), box);
      if (stats) stats->covered++;
      continue;
    }
    if (stats) stats->painted++;
    if (container) {
      box.x = std::max(box.x, container->x + 1);
      box.y = std::max(box.y, container->y + 21);
      if (box.x + box.w > container->x + container->width) box.w = container->x + container->width - box.x;
      if (box.y + box.h > container->y + container->height + 1) box.h = container->y + container->height - 1 - box.y;
      if (box.w < 2 || box.h < 2) continue;
    }
    int selected = item == win->edited;
    if (item->type == TYPE_NOTE) {
      if (cache && !shown.empty()) cache->part = shown[static_cast<size_t>(i)].part;
      graph_draw_note(canvas, win->view_mode, selected, static_cast<tNOTE*>(item), x, y, win->pan_x, win->pan_y, win,
                      box);
      if (cache) cache->part = QRect();
    } else if (item->type == TYPE_FOLDER)
      graph_draw_folder(canvas, win->view_mode, selected, static_cast<tFOLDER*>(item), x, y, win->pan_x, win->pan_y,
                        win, box);
    else
      graph_draw_book(canvas, win->view_mode, selected, static_cast<tBOOK*>(item), x, y, win->pan_x, win->pan_y, win,
                      box);
  }
  return n;
}
