// The agendas' input: a click selects the entry or to-do under the pointer (a double click opens
// its details, or makes a new day entry at the hour row clicked), picks a month cell or week
// column, or starts a pan; the wheel and the arrow keys scroll.
#pragma once

struct tWIN;

// button 1 left, 2 middle, 3 right; pressed 1 or 0; double_click for the second press of a pair.
void agenda_button(tWIN* win, int button, int pressed, int x, int y, bool double_click);
void agenda_motion(tWIN* win, int x, int y);
void agenda_wheel(tWIN* win, float delta, int x, int y);
void agenda_keypress(tWIN* win, int key, int pressed);  // Qt key codes

// The month view's previous and next month (January <-> December change the year).
void agenda_month_prev(tWIN* win);
void agenda_month_next(tWIN* win);
