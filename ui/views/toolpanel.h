// The tool panel beside the views: the sticker book (images of one sticker pack in a grid) or the
// planning calendar (the twelve months of one year, days with dated items drawn raised).
#pragma once
#include <cstdint>
#include <vector>

#include "ui/canvas/draw.h"

struct tWIN;

// The panel's own state: where the last drawing put things, and its scroll.
struct tTOOL_PANEL {
  struct tSTICKER_CELL {
    int32_t x, y, file_index;  // where a sticker was drawn last (panel pixels, 60 x 60)
  };
  std::vector<tSTICKER_CELL> sticker_cells;
  struct tDAY_BOX {
    int month, day;
    tBOX box;     // the box that answers clicks on the day (above its baseline)
    bool raised;  // drawn as a button (the day has items), else as a plain label
  };
  std::vector<tDAY_BOX> day_boxes;
  float scroll = 0;
  int32_t extent = 0;            // x at which the title's drop-down arrow begins
  int32_t sticker_pressed = -1;  // package file index of the sticker pressed last, -1 for none
  int64_t calendar_time = 0;     // midnight of the day hit last in the calendar (Unix time)
};

// Draws the panel for the window's tool mode; scroll is the vertical position, 0 at the top.
void tool_panel_redraw(tWIN* win, float scroll);
// button 1 left, 3 right; pressed 1 or 0; x, y in panel pixels.
void tool_panel_button(tWIN* win, int button, int pressed, int x, int y);
// The calendar's action on day `day` of month `month` of the shown year for the mouse button.
void tool_panel_calendar_hit(tWIN* win, int month, int day, int button);
// Binds the "toolPanel" canvas callbacks and the year popup's entries.
void tool_panel_bind(tWIN* win);
