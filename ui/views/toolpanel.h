// The tool panel beside the views: the sticker book (images of one sticker pack in a grid) or the
// planning calendar (the twelve months of one year, days with dated items drawn raised).
#pragma once

struct tWIN;

// Draws the panel for the window's tool mode; scroll is the vertical position, 0 at the top.
void tool_panel_redraw(tWIN* win, float scroll);
// button 1 left, 3 right; pressed 1 or 0; x, y in panel pixels.
void tool_panel_button(tWIN* win, int button, int pressed, int x, int y);
// The calendar's action on day `day` of month `month` of the shown year for the mouse button.
void tool_panel_calendar_hit(tWIN* win, int month, int day, int button);
// Binds the "toolPanel" canvas callbacks and the year popup's entries.
void tool_panel_bind(tWIN* win);
