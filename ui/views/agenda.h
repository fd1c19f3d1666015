// The day, week and month agendas: the day's entries and to-dos on a column of 24 hour rows, seven
// such columns for the week, and a grid of day cells for the month. Drawing records where each
// cell and item went (the cells in its own record, the items' agenda boxes); the mouse, wheel
// and key handlers (agenda_mouse.h) hit-test those records.
#pragma once
#include <cstdint>
#include <vector>

#include "ui/canvas/draw.h"

class Canvas;
struct tWIN;
struct tBASE;

// Geometry of the time grid and the month grid, in pixels.
constexpr int AGENDA_HOUR_H = 17;      // one hour row; also the heading band
constexpr int AGENDA_LABEL_W = 60;     // hour-label column
constexpr int AGENDA_COLUMN_W = 120;   // one day of the week view
constexpr int AGENDA_WEEK_W = AGENDA_LABEL_W + 7 * AGENDA_COLUMN_W + 1;  // the whole week grid
constexpr int AGENDA_MONTH_TOP = 80;   // where the month grid starts
constexpr int AGENDA_MONTH_MIN = 80;   // smallest month cell, both ways
constexpr int AGENDA_MONTH_STEP = 20;  // entries of a month cell are stacked this far apart
constexpr int AGENDA_MIN_W = 20;       // narrowest entry
constexpr int AGENDA_SCROLL_MIN = -200;
constexpr int AGENDA_WEEK_CELL = 32;  // week column c (1..7) is cell 32 + c

// A day cell of the month view or a column of the week view, with its geometry as last drawn.
struct tAGENDA_CELL {
  std::vector<tBASE*> items;  // month view: the day entries of that day (borrowed)
  int32_t scroll = 0;         // month view: scroll of the entry list, never above 0
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The agendas' own state: what the last drawing laid out, and where the pointer is.
struct tAGENDA {
  tAGENDA_CELL cells[40];  // 0..30 the month's days, 33..39 the week's columns
  int32_t scroll_y = 0;
  int32_t hover_cell = -1, hover_column = -1;
  int32_t month_arrows[6] = {};  // previous x, y; next x, y; width, height
  tAREA_SIZE area, day_area, week_area, month_area;  // the current agenda's, then each canvas's
};

// Binds the draw, resize, mouse, wheel and key callbacks of the three agenda canvases.
void agenda_bind(tWIN* win);

// A canvas got a new size: its own size is kept, and the current agenda's when it is the view's.
void agenda_resize(tWIN* win, Canvas* control, int width, int height);
// Draws the agenda of the current view into its back buffer and flushes it.
void agenda_draw(tWIN* win);

// Hands the day entries of `agenda_results` to the month cells of their days (cells 0..30 are
// emptied and their scroll reset first).
void agenda_fill_month(tWIN* win);

// Number of days of the month view's month; 0 when its date cannot be converted.
int agenda_month_length(const tWIN* win);

// Local midnight `days` calendar days after the day of `t` (daylight saving respected); 0 when the
// date cannot be converted.
int64_t agenda_day_start(int64_t t, int days);
