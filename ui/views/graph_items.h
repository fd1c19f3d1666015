// What the drawings of the notes canvas's items share: colours, the nesting guard, the font a
// skipped note owes the canvas, the sizes every draw imposes, clipping to an item's box and the
// package scripts' drawing hooks. Used by the item drawings only (graph_*.cpp).
#pragma once
#include <QRect>
#include <algorithm>
#include <cstdint>

#include "ui/canvas/canvas.h"
#include "ui/views/graph.h"

struct tCANVAS_ITEM;

namespace graph_items {

constexpr uint32_t BLACK = 0x000000;
constexpr uint32_t WHITE = 0xFFFFFF;
constexpr uint32_t RED = 0xFF0000;
constexpr int BOOK_WIDTH = 300, BOOK_HEIGHT = 400, BOOK_EDGE = 12;

extern int nesting;

// A note drawn from its image, or skipped as hidden, leaves the canvas font unset that drawing it
// would have left: the font of that note, set only when a folder's tab is measured in it. Kept as
// the font's size (0 for none), never as the note, which a store reopening may free.
extern int font_owed;

int owed_size(const tNOTE* note);
void settle_font(Canvas* canvas);

struct tNEST {
  bool ok;
  tNEST() : ok(nesting < GRAPH_MAX_NESTING) { ++nesting; }
  ~tNEST() { --nesting; }
};

inline uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }
inline int clamp_channel(double v) { return std::clamp(static_cast<int>(v), 0, 255); }

// `color` of a record without the alpha byte that some encoders keep.
inline uint32_t item_color(uint32_t color) { return color & 0xFFFFFF; }

// A colour scaled by `factor` around its luminance, then each channel times `multiply`.
uint32_t scaled_color(uint32_t color, double factor, double multiply);

// The drawn box of an item, in unpanned canvas pixels.
void record_drawn(tCANVAS_ITEM* item, const tGRAPH_BOX& box);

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
void clip_to_box(Canvas* canvas, tCANVAS_ITEM* item, const tGRAPH_BOX& box, int shift_x, int shift_y);

// Calls the package script's drawing hook of the item's theme. False when no package has the
// theme, or when nothing ran: the item's theme is then cleared in memory and it is drawn built-in.
bool script_draws(tCANVAS_ITEM* item, const char* hook, uint64_t item_handle, Canvas* canvas, tWIN* win,
                  int view_mode, int selected, int x, int y, int pan_x, int pan_y);

void debug_ids(Canvas* canvas, const tCANVAS_ITEM* item, int x, int y);

// The sizes every draw imposes (a small note and a package-drawn note 200 x 100, a book 300 x 400,
// a folder at least 10 x 20), applied before the clip box is taken from the record.
void normalise_size(tBASE* item);

}  // namespace graph_items
