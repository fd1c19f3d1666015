// Drawing of the items on the notes canvas: notes (plain, templated or by their package), books and
// folders with their contents, each clipped to its box and recorded where it went.
#include "ui/views/graph.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <vector>

#include <QPainter>
#include <QTextDocument>

#include "content/dlc.h"
#include "content/script.h"
#include "frame/log.h"
#include "store/book.h"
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
constexpr uint32_t RED = 0xFF0000;
constexpr uint32_t CANVAS_TYPES = TYPE_NOTE | TYPE_FOLDER | TYPE_BOOK;
constexpr int BOOK_WIDTH = 300, BOOK_HEIGHT = 400, BOOK_EDGE = 12;

int nesting = 0;

// A note drawn from its image, or skipped as hidden, leaves the canvas font unset that drawing it
// would have left: the font of that note, set only when a folder's tab is measured in it. Kept as
// the font's size (0 for none), never as the note, which a store reopening may free.
int font_owed = 0;

int owed_size(const tNOTE* note) { return note->tmpl_name ? 10 : 8; }

void settle_font(Canvas* canvas) {
  if (!font_owed) return;
  canvas_font(canvas, "Arial", FONT_BOLD, font_owed);
  font_owed = 0;
}

struct tNEST {
  bool ok;
  tNEST() : ok(nesting < GRAPH_MAX_NESTING) { ++nesting; }
  ~tNEST() { --nesting; }
};

uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }
int clamp_channel(double v) { return std::clamp(static_cast<int>(v), 0, 255); }

// `color` of a record without the alpha byte that some encoders keep.
uint32_t item_color(uint32_t color) { return color & 0xFFFFFF; }

// A colour scaled by `factor` around its luminance, then each channel times `multiply`.
uint32_t scaled_color(uint32_t color, double factor, double multiply) {
  double r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  draw_color_scale(&r, &g, &b, factor);
  return rgb(clamp_channel(r * multiply), clamp_channel(g * multiply), clamp_channel(b * multiply));
}

// The drawn box of an item, in unpanned canvas pixels.
void record_drawn(tCANVAS_ITEM* item, const tGRAPH_BOX& box) {
  item->drawn_x = box.x;
  item->drawn_y = box.y;
  item->drawn_w = box.w;
  item->drawn_h = box.h;
}

// The canvas's clip state, put back when the item is done.
struct tCLIP_SAVE {
  Canvas* canvas;
  QRect area;
  bool on;
  explicit tCLIP_SAVE(Canvas* c) : canvas(c), area(c->clip_area), on(c->clip_on) {}
  void restore() {
    canvas_clip(canvas, false);
    if (area.isNull() || (area.right() == 0 && area.bottom() == 0)) return;
    canvas->clip_area = area;
    canvas_clip(canvas, on);
  }
};

// Clips to the box shifted by the pan and records it as the drawn box; nothing for an empty box.
void clip_to_box(Canvas* canvas, tCANVAS_ITEM* item, const tGRAPH_BOX& box, int shift_x, int shift_y) {
  if (!box.w || !box.h) return;
  draw_clip(canvas, box.x + shift_x, box.y + shift_y, box.w, box.h);
  record_drawn(item, box);
  canvas_clip(canvas, true);
}

// Calls the package script's drawing hook of the item's theme. False when no package has the
// theme, or when nothing ran: the item's theme is then cleared in memory and it is drawn built-in.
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

// The sizes every draw imposes (a small note and a package-drawn note 200 x 100, a book 300 x 400,
// a folder at least 10 x 20), applied before the clip box is taken from the record.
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

// A folder's children as a list for the layout (borrowed records).
tLIST* children_list(const tFOLDER* folder) {
  tLIST* list = list_new();
  for (tBASE* child : *folder->children) list_push(list, child);
  return list;
}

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

void graph_draw_book(Canvas* canvas, int view_mode, int selected, tBOOK* book, int x, int y, int pan_x, int pan_y,
                     tWIN* win, tGRAPH_BOX box) {
  if (!canvas) return;
  bool grid = view_mode == VIEW_SEARCH;
  // In the search grid books, folders and notes alike follow the vertical pan, and there is no
  // horizontal one: each is drawn where a click finds it.
  int X = grid ? x : book->x + pan_x;
  int Y = grid ? y + pan_y : book->y + pan_y;
  book->width = BOOK_WIDTH;
  book->height = BOOK_HEIGHT;
  const int w = book->width, h = book->height, P = BOOK_EDGE;

  tCLIP_SAVE saved(canvas);
  clip_to_box(canvas, book, box, grid ? 0 : pan_x, pan_y);

  if (book->theme != 0 && book->theme != 99) font_owed = 0;
  bool scripted = book->theme != 0 && book->theme != 99 &&
                  script_draws(book, "draw_book", book_handle(book), canvas, win, view_mode, selected, X, Y, pan_x, pan_y);
  if (!scripted) {
    canvas_foreground(canvas, BLACK);
    draw_box(canvas, X, Y, w - 1, h);
    canvas_foreground(canvas, rgb(100, 100, 100));
    draw_box(canvas, X + 10, Y + h - 2, w - 12, 1);
    draw_box(canvas, X + w - 3, Y + h - P, 1, P - 1);
    canvas_foreground(canvas, WHITE);
    int indent = 5;
    for (int k = 4; k <= P; k += 2) {
      draw_line(canvas, X + indent, Y + h - k, X + w - 4, Y + h - k);
      if (k < P / 2) indent--;
      else if (k > P / 2) indent++;
    }
    canvas_foreground(canvas, BLACK);
    draw_box(canvas, X, Y, w, h - P);

    canvas_foreground(canvas, book->color ? scaled_color(item_color(book->color), 2.0, 0.75) : rgb(150, 150, 150));
    draw_box(canvas, X + 10, Y, w - 10, h - P);
    if (book->cover_uniq > 0) {
      std::shared_ptr<tDLC> package = dlc_find_by_theme(book->theme);
      int index = dlc_find_sticker(package.get(), book->cover_uniq);
      if (index >= 0) draw_image(canvas, dlc_content_image(package.get(), index), X + 10, Y, w - 10, h - P, 0);
    }

    canvas_foreground(canvas, BLACK);
    draw_rect(canvas, X, Y, w, h - P);
    draw_rect(canvas, X, Y + 1, w - 1, h - P - 2);
    if (selected) {
      canvas_foreground(canvas, rgb(80, 80, 80));
      draw_rect(canvas, X + 1, Y + 1, w - 2, h - P - 2);
      draw_rect(canvas, X + 2, Y + 2, w - 4, h - P - 4);
    }
    if (!book->title.empty()) {
      font_owed = 0;
      canvas_font(canvas, "Arial", FONT_BOLD, 10);
      int tw = 0;
      canvas_text_size(canvas, book->title, &tw, nullptr);
      int lx = X + w / 2 - tw / 2, ly = Y + (h - P) / 3;
      canvas_foreground(canvas, book->color ? item_color(book->color) : WHITE);
      draw_round_box(canvas, lx - 20, ly - 20, tw + 40, 30, 5);
      canvas_foreground(canvas, BLACK);
      draw_wrapped_text(canvas, lx, ly, book->title, w - 10, 35, 0);
      draw_round_rect(canvas, lx - 20, ly - 20, tw + 40, 30, 5);
    }
    if (win->debug_overlay) debug_ids(canvas, book, X + w - 100, Y + 12);
  }
  saved.restore();
}

void graph_draw_folder(Canvas* canvas, int view_mode, int selected, tFOLDER* folder, int x, int y, int pan_x,
                       int pan_y, tWIN* win, tGRAPH_BOX box) {
  (void)box;
  tNEST nest;
  if (!nest.ok || !canvas) return;
  bool grid = view_mode == VIEW_SEARCH;
  int X = grid ? x : folder->x + pan_x;
  int Y = grid ? y + pan_y : folder->y + pan_y;
  folder->layout_x = X - pan_x;
  folder->layout_y = Y - pan_y;
  normalise_size(folder);
  const int w = folder->width, h = folder->height;
  bool expanded = !(folder->flags & FLAG_COLLAPSED);

  tCLIP_SAVE saved(canvas);
  // An expanded folder is never clipped by an enclosing folder.
  if (expanded) canvas_clip(canvas, false);

  if (folder->theme != 0 && folder->theme != 99) font_owed = 0;
  bool scripted = folder->theme != 0 && folder->theme != 99 &&
                  script_draws(folder, "draw_folder", folder_handle(folder), canvas, win, view_mode, selected, X, Y,
                               pan_x, pan_y);
  if (!scripted) {
    uint32_t fill = folder->color ? item_color(folder->color) : rgb(227, 249, 255);
    uint32_t border = scaled_color(fill, 1.2, 0.5);
    if (expanded) {
      canvas_foreground(canvas, fill);
      draw_box(canvas, X, Y + 20, w, h - 20);
      canvas_foreground(canvas, border);
      draw_rect(canvas, X, Y + 20, w, h - 20);
    }
    // The tab is measured in the font the canvas has before the title font is set.
    int tw = 0;
    settle_font(canvas);
    canvas_text_size(canvas, folder->title, &tw, nullptr);
    folder->tab_width = std::max(tw, 100) + 30;
    canvas_foreground(canvas, border);
    draw_rect(canvas, X, Y, folder->tab_width + 4, 20);
    canvas_foreground(canvas, fill);
    draw_box(canvas, X + 1, Y + 1, folder->tab_width + 2, expanded ? 19 : 18);

    draw_image(canvas, win->core_images[0], X + 2, Y, 20, 20, 1);
    canvas_foreground(canvas, BLACK);
    canvas_font(canvas, "Arial", FONT_BOLD, 10);
    draw_wrapped_text(canvas, X + 25, Y + 15, folder->title, w - 10, 35, 0);

    if (!expanded) {
      folder->drawn_h = 20;
      folder->drawn_w = folder->tab_width;
    } else {
      if (win->debug_overlay) debug_ids(canvas, folder, X + w - 100, Y + 32);
      if (folder->children && !folder->children->empty()) {
        draw_clip(canvas, X + 1, Y + 20, w - 2, h - 20);
        canvas_clip(canvas, true);
        tLIST* children = children_list(folder);
        graph_layout(win, children, folder);
        list_free(children);
        canvas_clip(canvas, false);
      }
      folder->drawn_h = h;
      folder->drawn_w = w;
    }
  }
  saved.restore();
}

void graph_folder_clear_drawn(tFOLDER* folder) {
  tNEST nest;
  if (!nest.ok || !folder || !folder->children) return;
  for (tBASE* child : *folder->children) {
    if (!is_canvas_item(child)) continue;
    record_drawn(static_cast<tCANVAS_ITEM*>(child), tGRAPH_BOX{});
    if (child->type == TYPE_FOLDER) graph_folder_clear_drawn(static_cast<tFOLDER*>(child));
  }
}

