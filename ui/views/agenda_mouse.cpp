/*
 * Turns pointer, wheel and key input on the agenda canvases into selections, picks, scrolling and
 * month changes, and then redraws. A press is tested against the item boxes first; when none is
 * hit, a double click makes a day entry, while a single click refreshes the hover state and lets
 * pick act on it. The boxes and cells come from the last drawing, so a hit test is only as current
 * as that drawing. Panning spans three calls: a press stores the anchor, motion derives the scroll
 * from it, and a release ends the mode.
 */
#include "ui/views/agenda_mouse.h"

#include <algorithm>

#include "frame/date.h"
#include "frame/log.h"
#include "store/base.h"
#include "store/todo.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/details.h"
#include "ui/views/agenda.h"
#include "ui/window/editor.h"
#include "ui/window/new.h"
#include "ui/window/win.h"

namespace {

// The left and top edges are outside and the right and bottom edges inside, so two boxes that
// merely touch never both claim a pixel. With agenda_x 60 and agenda_w 120, cx from 61 to 180
// hits.
bool inside(const tTODO* r, int cx, int cy) {
  return r->agenda_x < cx && cx <= r->agenda_x + r->agenda_w && r->agenda_y < cy && cy <= r->agenda_y + r->agenda_h;
}

// All four edges count as inside, so neighbouring cells with a common border both contain it, and
// the order of the caller's loop decides which one wins.
bool cell_contains(const tAGENDA_CELL& c, int x, int y) {
  return c.x <= x && x <= c.x + c.width && c.y <= y && y <= c.y + c.height;
}

// The entry under the click: in the month view the entries of a cell are hit with that cell's
// own scroll and only inside its visible entry list; else in item coordinates, the last drawn first.
tBASE* entry_at(tWIN* win, int x, int y, int cx, int cy) {
  if (win->view_mode == VIEW_MONTH) {
    for (int i = agenda_month_length(win) - 1; i >= 0; i--) {
      const tAGENDA_CELL& cell = win->agenda.cells[i];
      // The top 20 pixels of a cell lie above its entry list, so an entry scrolled up behind them
      // cannot be hit there.
      if (!cell_contains(cell, x, y) || y < cell.y + 20) continue;
      for (auto it = cell.items.rbegin(); it != cell.items.rend(); ++it) {
        const tTODO* rec = dynamic_cast<const tTODO*>(*it);
        // The cell's scroll is taken off the pointer because the boxes are recorded without it:
        // with scroll -40, a click at y 200 is compared as 240.
        if (rec && inside(rec, x, y - cell.scroll)) return *it;
      }
    }
    return nullptr;
  }
  for (int32_t i = list_count(win->agenda_results) - 1; i >= 0; i--) {
    auto* item = static_cast<tBASE*>(list_get(win->agenda_results, i));
    const tTODO* rec = dynamic_cast<const tTODO*>(item);
    if (rec && inside(rec, cx, cy)) return item;
  }
  return nullptr;
}

// To-dos are drawn only by the day view, so only its clicks look at their boxes.
tBASE* todo_at(tWIN* win, int cx, int cy) {
  if (win->view_mode != VIEW_DAY || !win->list_results) return nullptr;
  tBASE* found = nullptr;
  for (int32_t i = 0; i < list_count(win->list_results); i++) {
    auto* item = static_cast<tBASE*>(list_get(win->list_results, i));
    const tTODO* rec = dynamic_cast<const tTODO*>(item);
    // Here agenda_y is the bottom of the box, not the top as for day entries: with agenda_y 100
    // and agenda_h 17, cy from 84 to 100 hits. The loop runs on after a match, so the last of
    // several overlapping to-dos is taken.
    if (rec && rec->agenda_x < cx && cx <= rec->agenda_x + rec->agenda_w && rec->agenda_y - rec->agenda_h < cy &&
        cy <= rec->agenda_y)
      found = item;
  }
  return found;
}

// Month cells are compared with the raw pointer, week columns with the agenda scroll taken off.
// The field of the current view becomes -1 when nothing is hit; the day view changes neither.
void update_hover(tWIN* win, int x, int y) {
  if (win->view_mode == VIEW_MONTH) {
    win->agenda.hover_cell = -1;
    // Cells past the month's last day keep a longer month's geometry: they are not hit.
    for (int i = 1; i <= agenda_month_length(win); i++)
      if (cell_contains(win->agenda.cells[i - 1], x, y)) win->agenda.hover_cell = i - 1;
  } else if (win->view_mode == VIEW_WEEK) {
    win->agenda.hover_column = -1;
    for (int c = 1; c <= 7; c++)
      if (cell_contains(win->agenda.cells[AGENDA_WEEK_CELL + c], x - win->agenda_scroll_x, y - win->agenda.scroll_y))
        win->agenda.hover_column = c;
  }
}

// The anchor is the grid point under the pointer, which keeps the first motion from making the
// grid jump: a press at y 200 with scroll_y -50 stores 250, and moving to 230 then gives a scroll
// of -20.
void start_pan(tWIN* win, int x, int y) {
  win->drag_anchor_x = x - win->agenda_scroll_x;
  win->drag_anchor_y = y - win->agenda.scroll_y;
  win->mouse_mode = MOUSE_PAN;
}

bool within(int px, int py, int x, int y, int w, int h) { return x <= px && px <= x + w && y <= py && py <= y + h; }

void pick(tWIN* win, int x, int y) {
  if (win->view_mode == VIEW_MONTH) {
    if (win->agenda.hover_cell >= 0) {
      int error = 0;
      tTIME t = date_from_unix(win->agenda_month, &error);
      if (error) return;
      t.d = win->agenda.hover_cell + 1;
      t.h = t.i = t.s = 0;
      // The changed fields count only once date_update_ts has recomputed sse from them; if that
      // fails, the pick becomes 0 although the cell is still marked as picked.
      win->agenda_month_pick = date_update_ts(&t) == 0 ? t.sse : 0;
      win->picked_cell = win->agenda.hover_cell;
      return;
    }
    const int* a = win->agenda.month_arrows;
    if (within(x, y, a[0], a[1], a[4], a[5])) agenda_month_prev(win);
    else if (within(x, y, a[2], a[3], a[4], a[5])) agenda_month_next(win);
    return;
  }
  if (win->view_mode == VIEW_WEEK) {
    // Column 1 and no column at all (-1) both give the start of the week; column 3 gives midnight
    // two days after it.
    win->picked_column = win->agenda.hover_column;
    win->agenda_week_pick =
        win->picked_column > 1 ? agenda_day_start(win->agenda_week, win->picked_column - 1) : win->agenda_week;
  }
  if (win->view_mode == VIEW_DAY || win->view_mode == VIEW_WEEK) start_pan(win, x, y);
}

void month_step(tWIN* win, int step) {
  int error = 0;
  tTIME t = date_from_unix(win->agenda_month, &error);
  if (error) {
    log_linef(" !! error getting timelib_time from selected agendaSelectedMonth: %d", static_cast<int>(win->agenda_month));
    return;
  }
  t.m += step;
  // Carries a single year, which is enough for the steps of -1 and 1 used here: January minus one
  // is month 0 and becomes December of the year before.
  if (t.m < 1) {
    t.m = 12;
    t.y--;
  } else if (t.m > 12) {
    t.m = 1;
    t.y++;
  }
  // Day 1 exists in every month, whereas a 31 kept from January would name a day that February
  // does not have.
  t.d = 1;
  if (win_set_date(win, t)) win_refresh(win);
}

}  // namespace

void agenda_button(tWIN* win, int button, int pressed, int x, int y, bool double_click) {
  if (!pressed) {
    win->mouse_mode = MOUSE_NONE;
    return;
  }
  if (button == 2) {
    start_pan(win, x, y);
    return;
  }
  win->clicked_view = win->prev_view_mode;
  const int cx = x - win->agenda_scroll_x, cy = y - win->agenda.scroll_y;
  // Cleared before the hit test, so a click that finds no item also drops the previous selection.
  win->agenda_item = nullptr;
  if (!win->agenda_results) {
    agenda_draw(win);
    return;
  }
  tBASE* hit = entry_at(win, x, y, cx, cy);
  if (!hit) hit = todo_at(win, cx, cy);
  if (hit) {
    win->agenda_item = hit;
    agenda_draw(win);
    if (double_click) {
      win_details(win);  // refreshes the view, which redraws the agenda
      agenda_draw(win);
    }
    return;
  }
  if (double_click) {
    // Only the time grids have hour rows; the heading band and the space below hour 23 have none.
    const int row = cy / AGENDA_HOUR_H - 1;
    // The heading band takes up the first row height, hence the minus one: cy 170 gives 10 - 1 =
    // hour 9. The month view leaves the stored row as it was.
    if (win->view_mode == VIEW_DAY || win->view_mode == VIEW_WEEK) win->agenda_hour_row = row >= 0 && row <= 23 ? row : 0;
    win_item_new_day(win);
    win_refresh(win);
    agenda_draw(win);
    return;
  }
  // Has to run before pick, which reads hover_cell and hover_column instead of testing the cells
  // itself.
  update_hover(win, x, y);
  pick(win, x, y);
  agenda_draw(win);
}

void agenda_motion(tWIN* win, int x, int y) {
  if (win->mouse_mode == MOUSE_PAN) {
    win->agenda_scroll_x = x - win->drag_anchor_x;
    win->agenda.scroll_y = y - win->drag_anchor_y;
    agenda_draw(win);
    return;
  }
  if (win->view_mode != VIEW_MONTH && win->view_mode != VIEW_WEEK) return;
  const int cell = win->agenda.hover_cell, column = win->agenda.hover_column;
  update_hover(win, x, y);
  // Mouse moves inside the same cell or column change nothing visible, so they cost no redraw.
  if (cell != win->agenda.hover_cell || column != win->agenda.hover_column) agenda_draw(win);
}

void agenda_wheel(tWIN* win, float delta, int, int) {
  const int steps = static_cast<int>(delta);
  if (win->view_mode == VIEW_MONTH) {
    if (win->agenda.hover_cell < 0) return;
    tAGENDA_CELL& cell = win->agenda.cells[win->agenda.hover_cell];
    // The cap at 0 stops the list from being pulled down past its first entry: with height 100 and
    // scroll -5, one step up gives 5 and is cut to 0.
    cell.scroll = std::min(0, cell.scroll + steps * cell.height / 10);
  } else {
    win->agenda.scroll_y += steps * win->agenda.area.height / 10;
  }
  agenda_draw(win);
}

// Raising a scroll value moves the grid right or down, so Left and Up add and Right and Down
// subtract. The step is a tenth of the agenda's height in both directions.
void agenda_keypress(tWIN* win, int key, int pressed) {
  const int step = win->agenda.area.height / 10;
  const bool month = win->view_mode == VIEW_MONTH;
  if (pressed) {
    switch (key) {
      case Qt::Key_Home:
        win->agenda_scroll_x = win->agenda.scroll_y = 0;
        break;
      case Qt::Key_Left:
        if (month) agenda_month_prev(win);
        else win->agenda_scroll_x += step;
        break;
      case Qt::Key_Right:
        if (month) agenda_month_next(win);
        else win->agenda_scroll_x -= step;
        break;
      case Qt::Key_Up:
        win->agenda.scroll_y += step;
        break;
      case Qt::Key_Down:
        win->agenda.scroll_y -= step;
        break;
      default:
        break;
    }
  }
  agenda_draw(win);
}

void agenda_month_prev(tWIN* win) { month_step(win, -1); }

void agenda_month_next(tWIN* win) { month_step(win, 1); }
