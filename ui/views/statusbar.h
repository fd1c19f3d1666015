// The status bar: a one-line message in a sunken cell across a canvas, in a fixed-pitch font on
// the window's background colour.
#pragma once
#include <cstdint>
#include <string>

class Canvas;

constexpr size_t SB_TEXT_MAX = 511;  // bytes of a message that are kept

struct tSTATUSBAR {
  Canvas* canvas = nullptr;
  int32_t cell_x = 0;
  int32_t message_x = 0;
  int32_t message_width = 0;
  int32_t height = 0;
  std::string text;  // at most SB_TEXT_MAX bytes, cut on a character boundary
  uint32_t background = 0;
};

tSTATUSBAR* sb_create(Canvas* canvas);  // binds the canvas's redraw and draws the bar
void sb_set_message(tSTATUSBAR* bar, const std::string& text);
void sb_clear(tSTATUSBAR* bar);
void sb_action(tSTATUSBAR* bar);  // the full redraw
void sb_destroy(tSTATUSBAR* bar);
