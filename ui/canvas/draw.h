// Drawing primitives over a canvas's back buffer, in pixels with the origin at the top-left
// corner. A rectangle x, y, w, h includes its far edges x + w and y + h. The primitives draw with
// the canvas's current colour, font and clipping; they never flush.
#pragma once
#include <cstdint>
#include <string>

class Canvas;
class QImage;

// The size of a drawing area in pixels, as its canvas last reported it.
struct tAREA_SIZE {
  int32_t width = 0;
  int32_t height = 0;
};

// A box drawn on a canvas: x, y its top-left corner, w, h its size, in pixels.
struct tBOX {
  int x = 0, y = 0, w = 0, h = 0;
};
// Whether the point lies strictly inside the box (its edges are outside).
bool box_contains(const tBOX& box, int px, int py);

void draw_clip(Canvas* canvas, int x, int y, int w, int h);  // sets the area; canvas_clip switches it
void draw_box(Canvas* canvas, int x, int y, int w, int h);
void draw_rect(Canvas* canvas, int x, int y, int w, int h);
void draw_line(Canvas* canvas, int x1, int y1, int x2, int y2);
void draw_text(Canvas* canvas, int x, int y, const std::string& text);  // y is the baseline
// align 1 centres the text in w, 2 puts it against the right end, anything else at x.
void draw_text_aligned(Canvas* canvas, int x, int y, int w, const std::string& text, int align);
// The whole image scaled into w x h; its bottom row lies at y + h (as the layout code expects).
void draw_image(Canvas* canvas, const QImage* image, int x, int y, int w, int h, int has_alpha);

void draw_round_box(Canvas* canvas, int x, int y, int w, int h, int r);
void draw_round_frame(Canvas* canvas, int x, int y, int w, int h, int r);
void draw_round_rect(Canvas* canvas, int x, int y, int w, int h, int r);
// sides: 2 top, 4 bottom, 8 right, 16 left; a corner needs both of its sides.
void draw_round_rect_sides(Canvas* canvas, int x, int y, int w, int h, int r, int sides);

// A label (style 0) or a bevelled button (style 1) whose text baseline is at y. Returns the box that
// answers clicks on it: the text's width and height (6 and 4 more for a button) above the baseline.
tBOX draw_button(Canvas* canvas, int x, int y, const std::string& text, int style);
// Writes the text word-wrapped to the width w, the first baseline at y, while the height used
// stays within h; returns the height used. measure_only draws nothing.
int draw_wrapped_text(Canvas* canvas, int x, int y, const std::string& text, int w, int h, int measure_only);
