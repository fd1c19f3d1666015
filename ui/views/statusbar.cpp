#include "ui/views/statusbar.h"

#include <QPalette>

#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"

// The bar is laid out in bottom-up coordinates (y = 0 is the bottom row); up() turns such a y
// into a row of the buffer.
static int up(const tSTATUSBAR* bar, int y) { return canvas_view(bar->canvas).height() - 1 - y; }

static void cell_frame(tSTATUSBAR* bar, int x, int w) {
  int top = bar->height - 3;
  canvas_foreground(bar->canvas, 0xFFFFFF);
  draw_line(bar->canvas, x, up(bar, 1), x + w, up(bar, 1));
  draw_line(bar->canvas, x + w, up(bar, top), x + w, up(bar, 2));
  canvas_foreground(bar->canvas, 0x808080);
  draw_line(bar->canvas, x, up(bar, top), x, up(bar, 2));
  draw_line(bar->canvas, x, up(bar, top), x + w - 1, up(bar, top));
}

// The inside of a cell: x + 1 .. x + w - 2 by 3 .. height - 4 (bottom-up); a cell too narrow
// fills nothing.
static void fill_cell(tSTATUSBAR* bar, int x, int w) {
  canvas_foreground(bar->canvas, bar->background);
  int y_top = up(bar, bar->height - 4), y_bottom = up(bar, 3);
  if (x + 1 <= x + w - 2 && y_top <= y_bottom) draw_box(bar->canvas, x + 1, y_top, w - 3, y_bottom - y_top);
}

static void message_cell(tSTATUSBAR* bar, int x, int w) {
  Canvas* canvas = bar->canvas;
  fill_cell(bar, x, w);
  canvas_foreground(canvas, 0x000000);
  canvas_background(canvas, bar->background);
  canvas_clip(canvas, true);
  int ascent = 0, descent = 0;
  canvas_font_dim(canvas, nullptr, nullptr, &ascent, &descent);
  // text vertically centred on the reference line, starting at its left end
  draw_text(canvas, x + 3, up(bar, bar->height / 2) + (ascent - descent) / 2, bar->text);
  canvas_clip(canvas, false);
}

void sb_action(tSTATUSBAR* bar) {
  Canvas* canvas = bar->canvas;
  int w = canvas->width(), h = canvas->height();
  bar->height = h < 0 || h > 100 ? 17 : h;
  canvas_background(canvas, bar->background);
  canvas_clear(canvas);
  bar->cell_x = 0;
  bar->message_width = std::max(w, 3);
  bar->message_x = bar->cell_x;
  cell_frame(bar, bar->message_x, bar->message_width);
  int clip_top = up(bar, bar->height - 3), clip_bottom = up(bar, 2);
  draw_clip(canvas, bar->message_x, clip_top, bar->message_width, clip_bottom - clip_top);
  message_cell(bar, bar->message_x, bar->message_width);
  canvas_flush(canvas);
}

tSTATUSBAR* sb_create(Canvas* canvas) {
  auto* bar = new tSTATUSBAR;
  bar->canvas = canvas;
  canvas->opaque_text = true;
  QFont font = canvas->QWidget::font();
  int style = (font.bold() ? FONT_BOLD : 0) | (font.italic() ? FONT_ITALIC : 0);
  int size = font.pointSize() > 0 ? font.pointSize() : -font.pixelSize();
  canvas_font(canvas, "Courier", style, size);
  canvas->on_action = [bar] { sb_action(bar); };
  QWidget* window = canvas->window();
  bar->background = window->palette().color(QPalette::Window).rgb() & 0xFFFFFF;
  sb_action(bar);
  return bar;
}

// Cuts to at most SB_TEXT_MAX bytes without splitting a UTF-8 sequence.
static std::string cut(const std::string& text) {
  if (text.size() <= SB_TEXT_MAX) return text;
  size_t end = SB_TEXT_MAX;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end--;
  return text.substr(0, end);
}

void sb_set_message(tSTATUSBAR* bar, const std::string& text) {
  bar->text = cut(text);
  message_cell(bar, bar->message_x, bar->message_width);
  canvas_flush(bar->canvas);
}

void sb_clear(tSTATUSBAR* bar) {
  fill_cell(bar, bar->message_x, 0);
  canvas_flush(bar->canvas);
}

void sb_destroy(tSTATUSBAR* bar) {
  if (!bar) return;
  bar->canvas->on_action = nullptr;
  delete bar;
}
