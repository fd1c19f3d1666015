#include "ui/views/agenda.h"
#include "ui/views/agenda_mouse.h"

#include <QPainter>
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/query.h"
#include "store/todo.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/window/win.h"

namespace {

enum { PAL_BG, PAL_GRID, PAL_LINE, PAL_LINE_ALT, PAL_HEADING, PAL_ENTRY_TEXT, PAL_ENTRY_FRAME, PAL_ENTRY_BG, PAL_HIGHLIGHT };

constexpr int32_t UNIT_HOURS = 0x8000;

// State of one drawing pass. The time grid cascades the entries of an hour row: `counter` holds,
// per hour of the day being drawn, how many entries cover it, and `prev_hour` the hour of the
// entry placed before (it runs on across the days of the week).
struct tPASS {
  tWIN* win = nullptr;
  Canvas* canvas = nullptr;
  int width = 0, height = 0;
  int sx = 0, sy = 0;
  int32_t counter[24] = {};
  int prev_hour = 0;
  // Day view: where the to-dos of each hour row begin, which is where the entries covering that
  // row must end (the canvas width for a row without to-dos).
  int todo_left[24] = {};
};

// A to-do of the shown day and its hour row.
struct tDAY_TODO {
  tBASE* item;
  int hour;
};

const char* const kWeekdays[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

std::string weekday_name(int column) { return lang_text("window", kWeekdays[(column - 1) % 7]); }

// 12a, 1a .. 11a, 12p, 1p .. 11p
int hour12(int h) { return h % 12 == 0 ? 12 : h % 12; }
const char* ampm(int h) { return h < 12 ? "a" : "p"; }

void color(tPASS& p, int role) { canvas_foreground(p.canvas, p.win->agenda_palette[role]); }

void dotted_line(Canvas* canvas, int x1, int y1, int x2, int y2) {
  QPainter& painter = canvas->painter();
  painter.save();
  QPen pen = painter.pen();
  pen.setStyle(Qt::DotLine);
  painter.setPen(pen);
  painter.drawLine(x1, y1, x2, y2);
  painter.restore();
}

Canvas* view_canvas(const tWIN* win) {
  switch (win->view_mode) {
    case VIEW_DAY: return win->daily_agenda;
    case VIEW_WEEK: return win->weekly_agenda;
    case VIEW_MONTH: return win->monthly_agenda;
    default: return nullptr;
  }
}

tTODO* box_of(tBASE* item) { return dynamic_cast<tTODO*>(item); }

bool now_within(int64_t start, int64_t end) {
  const int64_t now = date_clock();
  return start <= now && now < end;
}

// Draws an entry's box and text at item coordinates (x, y), shifted by the pass's scroll. The text
// wraps in the box, or with `one_line` stays on one line cut with "..." only where the box ends;
// `clip` keeps the time grid's entries off the hour labels and the heading band.
void draw_entry_box(tPASS& p, tBASE* item, int x, int y, int w, int height, const std::string& text, bool clip,
                    bool one_line = false) {
  const int X = x + p.sx, Y = y + p.sy;
  if (clip) {
    draw_clip(p.canvas, std::max(X, AGENDA_LABEL_W), std::max(Y, AGENDA_HOUR_H + 1), w, height);
    canvas_clip(p.canvas, true);
  }
  const bool selected = p.win->agenda_item == item;
  if (selected) {
    color(p, PAL_ENTRY_BG);
    draw_box(p.canvas, X, Y, w, height);
    color(p, PAL_ENTRY_FRAME);
  } else {
    color(p, PAL_BG);
    draw_box(p.canvas, X + 1, Y + 1, w - 2, height - 2);
    color(p, PAL_HEADING);
  }
  draw_rect(p.canvas, X + 1, Y + 1, w - 2, height - 2);
  if (one_line) {
    const QString shown = canvas_metrics(p.canvas).elidedText(QString::fromStdString(text), Qt::ElideRight, w - 8);
    draw_text(p.canvas, X + 5, Y + 13, shown.toStdString());
  } else {
    draw_wrapped_text(p.canvas, X + 5, Y + 13, text, w - 2, height - 2, 0);
  }
  if (item->flags & FLAG_DONE) draw_line(p.canvas, X - 5, Y + 10, X + w, Y + 10);
  if (selected) {
    color(p, PAL_ENTRY_BG);
    draw_rect(p.canvas, X, Y, w, height);
  }
  if (clip) canvas_clip(p.canvas, false);
}

void record_box(tBASE* item, int x, int y, int w, int h) {
  tTODO* rec = box_of(item);
  rec->agenda_x = x;
  rec->agenda_y = y;
  rec->agenda_w = w;
  rec->agenda_h = h;
}

// An entry of a month cell, the index-th of the cell, stacked 20 pixels apart: one line of text,
// as wide as the cell allows.
void draw_month_entry(tPASS& p, tBASE* item, int index, const tAGENDA_CELL& cell) {
  if (!box_of(item)) return;
  const int h = std::clamp(sys_hour_of(item->due_ts), 0, 23);
  const int n = std::clamp(base_duration_in(item, UNIT_HOURS), 1, 24);
  const int x = cell.x + 5, y = cell.y + 20 + AGENDA_MONTH_STEP * index;
  const int w = std::max(cell.width - 10, AGENDA_MIN_W);
  record_box(item, x, y, w, n * AGENDA_HOUR_H);
  draw_entry_box(p, item, x, y, w, n * AGENDA_HOUR_H, text_format("%d%s: %s", hour12(h), ampm(h), item->title.c_str()),
                 false, true);
}

// The hour row an entry of the time grid starts in, and how many rows it covers.
void entry_rows(const tBASE* item, int64_t due, int* h, int* n) {
  *h = std::clamp(sys_hour_of(due), 0, 23);
  *n = std::clamp(base_duration_in(item, UNIT_HOURS), 1, 24);
}

// The day view keeps entries clear of the to-dos of the rows they cover: an entry that would reach
// into them is narrowed, or moved left when it cannot narrow further.
void keep_clear_of_todos(const tPASS& p, int h, int n, int* x, int* w) {
  int right = p.width;
  for (int i = h; i < h + n && i <= 23; i++) right = std::min(right, p.todo_left[i]);
  if (*x + *w <= right) return;
  *w = std::max(right - *x, AGENDA_MIN_W);
  *x = std::max(AGENDA_LABEL_W, std::min(*x, right - *w));
}

// An entry of day d of the time grid, cascaded over the entries of its hour placed before it: each
// further one sits 10 pixels more to the right and is 15 narrower, and one that follows an entry of
// the same hour moves on another 5 and loses another 5. Its box lies in item coordinates.
void draw_timed_entry(tPASS& p, tBASE* item, int64_t due, int d) {
  const bool week = p.win->view_mode == VIEW_WEEK;
  int h = 0, n = 1;
  entry_rows(item, due, &h, &n);
  p.counter[h]++;
  for (int i = h + 1; i < h + n && i <= 23; i++) p.counter[i]++;
  int x = d * AGENDA_COLUMN_W + AGENDA_LABEL_W + (p.counter[h] - 1) * 10;
  int w = (week ? AGENDA_COLUMN_W : p.width - AGENDA_LABEL_W) - (p.counter[h] - 1) * 15;
  if (h == p.prev_hour) {
    p.counter[h]++;
    x += 5;
    w -= 5;
  }
  p.prev_hour = h;
  w = std::max(w, AGENDA_MIN_W);
  const int column_right = (d + 1) * AGENDA_COLUMN_W + AGENDA_LABEL_W;
  if (week && x > column_right) x = column_right - w;
  if (!week && x > p.width - w) x = p.width - w;
  if (x < AGENDA_LABEL_W) x = 80;
  if (!week) keep_clear_of_todos(p, h, n, &x, &w);
  const int y = (h + 1) * AGENDA_HOUR_H, height = n * AGENDA_HOUR_H;
  record_box(item, x, y, w, height);
  draw_entry_box(p, item, x, y, w, height, item->title, true);
}

// The entries of one day of the time grid, in list order. In the week view a column shows the
// entries due that day; an anniversary shows on its date in the column's year.
void draw_day_entries(tPASS& p, int d, int64_t day_start, int64_t day_end) {
  tWIN* win = p.win;
  std::fill(std::begin(p.counter), std::end(p.counter), 0);
  for (int32_t i = 0; i < list_count(win->agenda_results); i++) {
    auto* item = static_cast<tBASE*>(list_get(win->agenda_results, i));
    if (!item || !box_of(item)) continue;
    int64_t due = item->due_ts;
    if (win->view_mode == VIEW_WEEK) {
      if (item->type == TYPE_ANNIVERSARY) due = base_anniv_in_year(due, day_start);
      if (due < day_start || due >= day_end) continue;
    }
    draw_timed_entry(p, item, due, d);
  }
}

// A to-do of the day view: a check box and its title in its share of its hour row, its click area
// (x, agenda_y) recorded as the to-do list expects it: its bottom edge 4 pixels below the row.
void draw_todo(tPASS& p, tBASE* item, int h, int x, int w) {
  tWIN* win = p.win;
  const int row_y = (h + 1) * AGENDA_HOUR_H;
  record_box(item, x, row_y + 21, w, AGENDA_HOUR_H);

  const int X = x + p.sx, Y = row_y + p.sy;
  draw_clip(p.canvas, std::max(X - 5, AGENDA_LABEL_W), std::max(Y, AGENDA_HOUR_H + 1), w, AGENDA_HOUR_H);
  canvas_clip(p.canvas, true);
  if (win->agenda_item == item) {
    color(p, PAL_ENTRY_BG);
    draw_box(p.canvas, X - 5, Y, w, AGENDA_HOUR_H);
    color(p, PAL_ENTRY_FRAME);
    draw_rect(p.canvas, X - 4, Y + 1, w - 2, 15);
  } else {
    color(p, PAL_ENTRY_TEXT);
  }
  draw_text(p.canvas, X + 15, Y + 13, item->title);
  const int box_y = Y + 4;
  draw_rect(p.canvas, X, box_y, 10, 10);
  if (item->flags & FLAG_DONE) {
    draw_line(p.canvas, X - 5, Y + 9, X + w + 5, Y + 9);
    draw_line(p.canvas, X, box_y, X + 10, box_y + 10);
    draw_line(p.canvas, X + 10, box_y, X, box_y + 10);
  }
  canvas_clip(p.canvas, false);
}

// The day view's to-dos: those due after the day's start and not after its end.
std::vector<tDAY_TODO> day_todos(const tWIN* win, int64_t day_start, int64_t day_end) {
  std::vector<tDAY_TODO> todos;
  for (int32_t i = 0; i < list_count(win->list_results); i++) {
    auto* item = static_cast<tBASE*>(list_get(win->list_results, i));
    if (!item || !box_of(item) || item->due_ts <= day_start || item->due_ts > day_end) continue;
    todos.push_back({item, std::clamp(sys_hour_of(item->due_ts), 0, 23)});
  }
  return todos;
}

// An hour row of the day view that holds to-dos gives each entry covering it and each of its
// to-dos an equal share of its width: the entries cascade in the left part, the to-dos lie side by
// side to their right. A row without entries is all the to-dos'.
void share_rows(tPASS& p, const std::vector<tDAY_TODO>& todos) {
  int entries[24] = {}, in_hour[24] = {};
  for (const tDAY_TODO& t : todos) in_hour[t.hour]++;
  for (int32_t i = 0; i < list_count(p.win->agenda_results); i++) {
    auto* item = static_cast<tBASE*>(list_get(p.win->agenda_results, i));
    if (!item || !box_of(item)) continue;
    int h = 0, n = 1;
    entry_rows(item, item->due_ts, &h, &n);
    for (int k = h; k < h + n && k <= 23; k++) entries[k]++;
  }
  for (int h = 0; h < 24; h++)
    p.todo_left[h] = in_hour[h] ? AGENDA_LABEL_W + (p.width - AGENDA_LABEL_W) * entries[h] / (entries[h] + in_hour[h])
                                : p.width;
}

// The to-dos of an hour share the part of its row left to them side by side, each drawn from 5
// pixels past its share's left edge (x = 65 in a row without entries).
void draw_todos(tPASS& p, const std::vector<tDAY_TODO>& todos) {
  int in_hour[24] = {}, placed[24] = {};
  for (const tDAY_TODO& t : todos) in_hour[t.hour]++;
  for (const tDAY_TODO& t : todos) {
    const int left = p.todo_left[t.hour];
    const int w = (p.width - left) / in_hour[t.hour];
    draw_todo(p, t.item, t.hour, left + 5 + w * placed[t.hour]++, w);
  }
}

// Boxes of items that this drawing does not place must not answer clicks.
void forget_boxes(tLIST* list) {
  for (int32_t i = 0; list && i < list_count(list); i++)
    if (tTODO* rec = box_of(static_cast<tBASE*>(list_get(list, i)))) rec->agenda_x = rec->agenda_y = rec->agenda_w = rec->agenda_h = 0;
}

void draw_day_heading(tPASS& p, int64_t day, int x, int64_t day_end) {
  int error = 0;
  const tTIME t = date_from_unix(day, &error);
  if (error) return;
  color(p, now_within(day, day_end) ? PAL_HIGHLIGHT : PAL_HEADING);
  draw_text(p.canvas, x, 12, text_format("%i -", static_cast<int>(t.d)));
  draw_text(p.canvas, x + 25, 12, weekday_name(date_iso_weekday(t)));
}

void draw_time_grid(tPASS& p) {
  tWIN* win = p.win;
  const int W = p.width, H = p.height;
  const bool week = win->view_mode == VIEW_WEEK;
  // The week's seven columns scroll no further than their right end.
  const int least_x = week ? std::min(0, W - AGENDA_WEEK_W) : INT_MIN;
  win->agenda_scroll_x = std::clamp(win->agenda_scroll_x, least_x, 0);
  win->agenda.scroll_y = std::clamp(win->agenda.scroll_y, AGENDA_SCROLL_MIN, 0);
  p.sx = win->agenda_scroll_x;
  p.sy = win->agenda.scroll_y;

  if (week) {
    for (int c = 1; c <= 7; c++) {
      const int L = (c - 1) * AGENDA_COLUMN_W + AGENDA_LABEL_W;
      color(p, PAL_GRID);
      dotted_line(p.canvas, L + p.sx, 0, L + p.sx, H);
      const int64_t day = agenda_day_start(win->agenda_week, c - 1);
      if (day) draw_day_heading(p, day, L + 5 + p.sx, agenda_day_start(day, 1));
      win->agenda.cells[AGENDA_WEEK_CELL + c] = {{}, 0, L, 0, AGENDA_COLUMN_W, H};
      if (c == win->picked_column) {
        color(p, PAL_HEADING);
        draw_rect(p.canvas, L + p.sx, 0, AGENDA_COLUMN_W, H);
      }
    }
    color(p, PAL_GRID);
    dotted_line(p.canvas, 7 * AGENDA_COLUMN_W + AGENDA_LABEL_W + p.sx, 0, 7 * AGENDA_COLUMN_W + AGENDA_LABEL_W + p.sx, H);
  } else {
    draw_day_heading(p, win->agenda_day, 65, agenda_day_start(win->agenda_day, 1));
  }

  color(p, PAL_GRID);
  dotted_line(p.canvas, AGENDA_LABEL_W, 0, AGENDA_LABEL_W, H);
  color(p, PAL_BG);
  draw_box(p.canvas, 0, 0, AGENDA_LABEL_W - 1, H);
  color(p, PAL_GRID);
  dotted_line(p.canvas, 0, AGENDA_HOUR_H, W, AGENDA_HOUR_H);
  draw_clip(p.canvas, 0, AGENDA_HOUR_H + 1, W, H);
  canvas_clip(p.canvas, true);
  for (int h = 0; h < 24; h++) {
    color(p, h < win->hour_first || h > win->hour_last ? PAL_LINE_ALT : PAL_LINE);
    draw_text_aligned(p.canvas, 5, (h + 1) * AGENDA_HOUR_H + 14 + p.sy, 50, text_format("%d%s", hour12(h), ampm(h)), 2);
    color(p, PAL_GRID);
    dotted_line(p.canvas, 0, (h + 1) * AGENDA_HOUR_H + p.sy, W, (h + 1) * AGENDA_HOUR_H + p.sy);
  }
  dotted_line(p.canvas, 0, 25 * AGENDA_HOUR_H + p.sy, W, 25 * AGENDA_HOUR_H + p.sy);

  // The line at the current time shows only while the shown day or week contains it.
  const int64_t first = week ? win->agenda_week : win->agenda_day;
  int error = 0;
  const tTIME now = date_from_unix(date_clock(), &error);
  if (!error && now_within(first, agenda_day_start(first, week ? 7 : 1))) {
    const int y = static_cast<int>(((now.h * 60 + now.i) / 60.0 + 1) * AGENDA_HOUR_H) + p.sy;
    color(p, PAL_HIGHLIGHT);
    draw_line(p.canvas, 0, y, W, y);
  }
  canvas_clip(p.canvas, false);

  forget_boxes(win->agenda_results);
  std::vector<tDAY_TODO> todos;
  if (!week) {
    forget_boxes(win->list_results);
    todos = day_todos(win, win->agenda_day, agenda_day_start(win->agenda_day, 1));
    share_rows(p, todos);
  }
  p.prev_hour = 0;
  for (int d = 0; d < (week ? 7 : 1); d++) {
    const int64_t day = agenda_day_start(first, d);
    if (!day) continue;
    draw_day_entries(p, d, day, agenda_day_start(day, 1));
  }
  if (!week) draw_todos(p, todos);
}

void draw_month_grid(tPASS& p, const tTIME& month) {
  tWIN* win = p.win;
  const int W = p.width, H = p.height;
  const int cw = std::max(AGENDA_MONTH_MIN, (W - 1) / 7);
  const int ch = std::max(AGENDA_MONTH_MIN, (H - AGENDA_MONTH_TOP) / 6);
  // Seven cells of the least width may be wider than the canvas: the grid then scrolls sideways,
  // and the cells are recorded where they are on show.
  win->agenda_scroll_x = std::clamp(win->agenda_scroll_x, std::min(0, W - (7 * cw + 1)), 0);
  win->agenda.scroll_y = 0;
  const int sx = win->agenda_scroll_x;

  color(p, PAL_GRID);
  for (int x = 0; x <= std::max(W - sx, 7 * cw); x += cw) dotted_line(p.canvas, x + sx, AGENDA_MONTH_TOP, x + sx, H);
  for (int y = AGENDA_MONTH_TOP; y <= H; y += ch) dotted_line(p.canvas, 0, y, W, y);

  color(p, PAL_HEADING);
  canvas_font(p.canvas, "Arial", FONT_BOLD, 25);
  const std::string title = lang_text("window", kMonths[(month.m - 1 + 12) % 12]) + text_format(" %d", static_cast<int>(month.y));
  int tw = 0, th = 0;
  canvas_text_size(p.canvas, title, &tw, &th);
  draw_text(p.canvas, W / 2 - tw / 2, 40, title);
  const int arrows[6] = {W / 2 - tw / 2 - 30, 20, W / 2 + tw / 2 + 16, 20, 14, 17};
  std::copy(std::begin(arrows), std::end(arrows), win->agenda.month_arrows);
  if (win->core_images[1]) draw_image(p.canvas, win->core_images[1], arrows[0], arrows[1], 14, 17, 1);
  if (win->core_images[2]) draw_image(p.canvas, win->core_images[2], arrows[2], arrows[3], 14, 17, 1);

  canvas_font(p.canvas, "Arial", FONT_PLAIN, 10);
  for (int c = 1; c <= 7; c++) draw_text_aligned(p.canvas, (c - 1) * cw + sx, 75, cw, weekday_name(c), 1);

  const int first_dow = date_day_of_week(month);  // 0 = Sunday
  int weekday = first_dow == 0 ? 7 : first_dow;
  int yb = 95;
  const int days = date_days_in_month(month.y, month.m);
  for (int j = 1; j <= days; j++) {
    const int cx = (weekday - 1) * cw + sx;
    tAGENDA_CELL& cell = win->agenda.cells[j - 1];
    color(p, PAL_HEADING);
    draw_text(p.canvas, cx + 5, yb, text_format("%i", j));
    cell.x = cx;
    cell.y = yb - 15;
    cell.width = cw;
    cell.height = ch;
    if (j - 1 == win->picked_cell) draw_rect(p.canvas, cx, yb - 15, cw, ch);
    p.sx = 0;
    p.sy = cell.scroll;
    draw_clip(p.canvas, cx, yb - 15 + 20, cw, ch - 20);
    canvas_clip(p.canvas, true);
    for (size_t k = 0; k < cell.items.size(); k++)
      if (cell.items[k]) draw_month_entry(p, cell.items[k], static_cast<int>(k), cell);
    canvas_clip(p.canvas, false);
    if (weekday == 7) yb += ch;
    weekday = weekday % 7 + 1;
  }
}

}  // namespace

int agenda_month_length(const tWIN* win) {
  int error = 0;
  const tTIME t = date_from_unix(win->agenda_month, &error);
  return error ? 0 : date_days_in_month(t.y, t.m);
}

int64_t agenda_day_start(int64_t t, int days) {
  int error = 0;
  tTIME d = date_from_unix(t, &error);
  if (error) return 0;
  d.d += days;
  d.h = d.i = d.s = 0;
  return date_update_ts(&d) == 0 ? d.sse : 0;
}

void agenda_bind(tWIN* win) {
  for (Canvas* control : {win->daily_agenda, win->weekly_agenda, win->monthly_agenda}) {
    if (!control) continue;
    control->setMouseTracking(true);  // hover of month cells and week columns
    control->on_resize = [win, control](int w, int h) { agenda_resize(win, control, w, h); };
    control->on_action = [win, control] {
      if (control == view_canvas(win)) agenda_draw(win);
    };
    control->on_button = [win](int b, int pressed, int x, int y, bool dbl) { agenda_button(win, b, pressed, x, y, dbl); };
    control->on_motion = [win](int x, int y) { agenda_motion(win, x, y); };
    control->on_wheel = [win](float delta, int x, int y) { agenda_wheel(win, delta, x, y); };
    control->on_key = [win](int key, int pressed) { agenda_keypress(win, key, pressed); };
    control->on_scroll = [win, control](int x, int) {
      if (control != view_canvas(win)) return;
      win->agenda_scroll_x = -x;
      agenda_draw(win);
    };
  }
}

void agenda_resize(tWIN* win, Canvas* control, int width, int height) {
  log_linef(" == agenda_resize %d", win->id);
  const tAREA_SIZE size{width, height};
  if (control == win->daily_agenda) win->agenda.day_area = size;
  else if (control == win->weekly_agenda) win->agenda.week_area = size;
  else if (control == win->monthly_agenda) win->agenda.month_area = size;
  if (control && control == view_canvas(win)) win->agenda.area = size;
}

void agenda_draw(tWIN* win) {
  Canvas* canvas = view_canvas(win);
  if (!canvas) return;
  tPASS p;
  p.win = win;
  p.canvas = canvas;
  // The week and the month grid may need more width than the canvas has: it then shows a scroll bar.
  const int picture_w = win->view_mode == VIEW_WEEK ? AGENDA_WEEK_W : win->view_mode == VIEW_MONTH ? 7 * AGENDA_MONTH_MIN + 1 : 0;
  canvas_extent(canvas, picture_w, 0);
  p.width = canvas_view(canvas).width();
  p.height = canvas_view(canvas).height();
  canvas_clip(canvas, false);
  canvas_background(canvas, win->agenda_palette[PAL_BG]);
  canvas_clear(canvas);
  canvas_font(canvas, "Arial", FONT_PLAIN, 10);

  int error = 0;
  if (win->view_mode == VIEW_MONTH) {
    const tTIME month = date_from_unix(win->agenda_month, &error);
    if (error) log_linef(" !! error getting timelib_time from selected agendaSelectedMonth: %d", static_cast<int>(win->agenda_month));
    else draw_month_grid(p, month);
  } else {
    const int64_t shown = win->view_mode == VIEW_DAY ? win->agenda_day : win->agenda_week;
    date_from_unix(shown, &error);
    if (error) log_linef(" !! error getting timelib_time from selected agendaSelectedDay: %d", static_cast<int>(shown));
    else draw_time_grid(p);
  }
  canvas_clip(canvas, false);
  canvas_set_scroll(canvas, -win->agenda_scroll_x, 0);
  canvas_flush(canvas);
}

void agenda_fill_month(tWIN* win) {
  for (int i = 0; i <= 30; i++) {
    win->agenda.cells[i].items.clear();
    win->agenda.cells[i].scroll = 0;
  }
  int error = 0;
  const tTIME month = date_from_unix(win->agenda_month, &error);
  if (error || !win->agenda_results) return;
  for (int32_t i = 0; i < list_count(win->agenda_results); i++) {
    auto* item = static_cast<tBASE*>(list_get(win->agenda_results, i));
    if (!item || item->type != TYPE_DAY) continue;
    const tTIME due = date_from_unix(item->due_ts, &error);
    if (error || due.m != month.m || due.d < 1 || due.d > 31) continue;
    win->agenda.cells[due.d - 1].items.push_back(item);
  }
}
