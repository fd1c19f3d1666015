// The day, week and month agendas: the day's entries and to-dos on a column of 24 hour rows, seven
// such columns for the week, and a grid of day cells for the month. Drawing records where each
// cell and item went (the cells in the window record, the items' agenda boxes), and the mouse,
// wheel and key handlers hit-test those records.
#pragma once
#include <cstdint>

class Canvas;
struct tWIN;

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

// Binds the draw, resize, mouse, wheel and key callbacks of the three agenda canvases.
void agenda_bind(tWIN* win);

// A canvas got a new size: its own size is kept, and the current agenda's when it is the view's.
void agenda_resize(tWIN* win, Canvas* control, int width, int height);
// Draws the agenda of the current view into its back buffer and flushes it.
void agenda_draw(tWIN* win);

// button 1 left, 2 middle, 3 right; pressed 1 or 0; double_click for the second press of a pair.
void agenda_button(tWIN* win, int button, int pressed, int x, int y, bool double_click);
void agenda_motion(tWIN* win, int x, int y);
void agenda_wheel(tWIN* win, float delta, int x, int y);
void agenda_keypress(tWIN* win, int key, int pressed);  // Qt key codes

// Hands the day entries of `agenda_results` to the month cells of their days (cells 0..30 are
// emptied and their scroll reset first).
void agenda_fill_month(tWIN* win);

// The month view's previous and next month (January <-> December change the year).
void agenda_month_prev(tWIN* win);
void agenda_month_next(tWIN* win);

// Local midnight `days` calendar days after the day of `t` (daylight saving respected); 0 when the
// date cannot be converted.
int64_t agenda_day_start(int64_t t, int days);
