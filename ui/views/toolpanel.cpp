// The tool panel: sticker book and planning calendar, drawn into the "toolPanel" canvas.
#include "ui/views/toolpanel.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <algorithm>

#include "content/dlc.h"
#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/views/calendar_menu.h"
#include "ui/views/sticker_drag.h"
#include "ui/views/tabs.h"
#include "ui/window/editor.h"
#include "ui/window/win.h"

namespace {

// Colours are packed as 0xRRGGBB.
constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, GRID = 0xABF4FF;
constexpr int STICKER = 60, STICKER_STEP = 65, TITLE_H = 20;
constexpr int MONTH_H = 200, MONTH_GAP = 20, MONTH_MIN_W = 150;
// One month of the least width with its margins; only a panel narrower than that scrolls sideways.
constexpr int CALENDAR_W = 10 + MONTH_MIN_W + 10;

// As many months to a row as the panel holds at their least width: one to three.
int months_per_row(int W) { return std::clamp((W - 20 + MONTH_GAP) / (MONTH_MIN_W + MONTH_GAP), 1, 3); }

bool ends_with(const std::string& text, const std::string& tail) {
  // The length test has to come first: for a text shorter than the tail the subtraction would wrap
  // round and compare would throw. Case counts, so "a.PNG" does not end with ".png".
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Measures on the canvas without being given a font, so callers set the font they will draw with
// before they ask for a width.
int text_width(Canvas* canvas, const std::string& text) {
  int w = 0, h = 0;
  canvas_text_size(canvas, text, &w, &h);
  return w;
}

// The shown sticker pack, or nullptr (then the pack index falls back to -1).
const tDLC* shown_pack(tWIN* win) {
  const tDLC_LIST* list = dlc_get_list();
  // The index is checked again on each drawing, since the list may be absent or shorter than the
  // stored index expects.
  if (!list || win->sticker_pack < 0 || win->sticker_pack >= static_cast<int>(list->size())) {
    win->sticker_pack = -1;
    return nullptr;
  }
  return (*list)[win->sticker_pack].get();
}

std::string draw_sticker_book(tWIN* win, Canvas* c, int W, int H, float scroll) {
  canvas_background(c, WHITE);
  canvas_clear(c);
  canvas_foreground(c, GRID);
  // The grid moves with the graph's pan. The remainder keeps the sign of pan_x, so a pan of -23
  // starts the lines at -3 and the panel is still covered from its left edge.
  for (int x = win->pan_x % 10; x < W; x += 10) draw_line(c, x, 0, x, H);
  for (int y = win->pan_y % 10; y < H; y += 10) draw_line(c, 0, y, W, y);

  std::string title = lang_text("window", "Sticker Book");
  // Emptied before the pack is looked up, so that a panel without a pack keeps no cells that would
  // still answer presses.
  win->panel.sticker_cells.clear();
  const tDLC* pack = shown_pack(win);
  if (!pack) {
    // Below the title bar, which would cover it at the title's place.
    canvas_foreground(c, BLACK);
    canvas_font(c, "Arial", FONT_PLAIN, 8);
    draw_text(c, 5, TITLE_H + 13, lang_text("window", "Tool: Stickers - No Sticker Packs Found!"));
    return title;
  }
  title += text_format(" - %s", pack->name.c_str());
  // The scroll counts in panel heights: with H 400 and scroll 0.25 the first row starts at 30 -
  // 100 = -70.
  int x = 15, y = 30 - static_cast<int>(scroll * H);
  // contents and files are read with the same index, so the loop ends with the shorter one. The
  // first two entries are never drawn.
  for (int i = 2; i < static_cast<int>(pack->contents.size()) && i < static_cast<int>(pack->files.size()); i++) {
    const std::string& file = pack->files[i];
    bool png = ends_with(file, ".png"), jpg = ends_with(file, ".jpg");
    const QImage* image = dlc_content_image(pack, i);
    // Skipped before x moves on, so an entry that cannot be shown leaves no hole in the grid.
    if ((!png && !jpg) || !image) continue;
    draw_image(c, image, x, y, STICKER, STICKER, png ? 1 : 0);
    // The position already includes the scroll, so presses compare directly with it. The index is
    // the one in the package, not the place in the grid.
    win->panel.sticker_cells.push_back({x, y, i});
    x += STICKER_STEP;
    // With W 300 the columns start at 15, 80 and 145; the next x, 210, is beyond 180 and begins a
    // new row. The test follows the drawing, so even a very narrow panel gets one sticker per row.
    if (x > W - 120) {
      x = 15;
      y += STICKER_STEP;
    }
  }
  return title;
}

// Draws one month block and records the box of each of its days.
void draw_month(tWIN* win, Canvas* c, int month, int x, int top, int bw, int o) {
  static const char* const names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  static const char* const initials[7] = {"M", "Tu", "W", "Th", "F", "Sa", "Su"};
  canvas_foreground(c, BLACK);
  draw_rect(c, x, top - o, bw, MONTH_H);
  canvas_font(c, "Arial", FONT_BOLD, 10);
  std::string name = lang_text("window", names[month - 1]);
  draw_text(c, x + bw / 2 - text_width(c, name) / 2, top + 15 - o, name);
  canvas_font(c, "Arial", FONT_PLAIN, 10);
  const int col = bw / 7;
  for (int k = 1; k <= 7; k++) {
    std::string initial = lang_text("window", initials[k - 1]);
    draw_text(c, x + (k - 1) * col + col / 2 - text_width(c, initial) / 2, top + 33 - o, initial);
  }
  // Baseline of the first week. A month touches at most six weeks, so the last baseline is top +
  // 60 + 5 * 25 = top + 185, still inside the block's height of 200.
  int b = top + 60;
  tTIME day;
  day.y = win->calendar_year;
  day.m = month;
  for (int d = 1; d <= date_days_in_month(win->calendar_year, month); d++) {
    day.d = d;
    const int w = date_iso_weekday(day);
    const std::string label = text_format("%i", d);
    // Each month has 31 slots and days count from 1: 5 March is 2 * 31 + 5 = 67, and 31 December
    // is 372, the highest index read.
    const int style = win->calendar_marks[(month - 1) * 31 + d] ? 1 : 0;
    // Multiplying before dividing keeps the rounding from adding up across the week: with bw 150,
    // Sunday's column starts at 6 * 150 / 7 = 128, not at 6 * 21 = 126.
    const tBOX box = draw_button(c, x + (w - 1) * bw / 7 + bw / 14 - text_width(c, label) / 2, b - o, label, style);
    win->panel.day_boxes.push_back({month, d, box, style == 1});
    if (w == 7) b += 25;
  }
}

// sx is the sideways scroll: the picture's first column on show.
std::string draw_calendar(tWIN* win, Canvas* c, int W, float scroll, int sx) {
  canvas_background(c, WHITE);
  canvas_clear(c);
  win->panel.day_boxes.clear();
  // The translated text is itself the format, so every translation must keep exactly one %i for
  // the year.
  const std::string title = text_format(lang_text("window", "Planning Calendar - %i").c_str(), win->calendar_year);
  // One, two or three months to a row all divide 12, so no row is left partly filled.
  const int per_row = months_per_row(W), rows = 12 / per_row;
  // Full scroll is half a month more than the rows' own height. With four rows, scroll 0.5 shifts
  // the picture by 200 * 4.5 * 0.5 = 450 pixels.
  const int o = static_cast<int>(scroll * MONTH_H * (rows + 0.5f));
  canvas_foreground(c, BLACK);
  canvas_font(c, "Arial", FONT_BOLD, 20);
  const std::string year = text_format("%i", win->calendar_year);
  draw_text(c, std::max(W, CALENDAR_W) / 2 - sx - text_width(c, year) / 2, 50 - o, year);
  // W 400 gives two months of (400 - 20 - 20) / 2 = 180. The lower bound takes effect only in a
  // panel narrower than CALENDAR_W.
  const int bw = std::max(per_row == 3 ? W / 3 - 20 : (W - 20 - (per_row - 1) * MONTH_GAP) / per_row, MONTH_MIN_W);
  int x = 10, top = 60;
  for (int m = 1; m <= 12; m++) {
    draw_month(win, c, m, x - sx, top, bw, o);
    x += bw + MONTH_GAP;
    if (m % per_row == 0) {
      x = 10;
      top += MONTH_H + MONTH_GAP;
    }
  }
  return title;
}

void draw_title_bar(tWIN* win, Canvas* c, int W, const std::string& title) {
  canvas_foreground(c, WHITE);
  draw_box(c, 0, 0, W, TITLE_H);
  canvas_foreground(c, BLACK);
  // Begins left of the panel and ends right of it, so the side edges stay out of sight.
  draw_rect(c, -1, 0, W + 2, TITLE_H);
  canvas_font(c, "Arial", FONT_BOLD, 8);
  draw_text(c, 5, 13, title);
  const int e = win->panel.extent = text_width(c, title) + 15;
  // Eleven lines from one tip to neighbouring points fill the arrow, a triangle pointing down.
  for (int x = e; x <= e + 10; x++) draw_line(c, e + 5, 15, x, 5);
  draw_line(c, e, 5, e + 10, 5);
}

// Uses the extent stored by the last title drawing, so the sensitive strip moves with the length
// of the title.
bool on_arrow(tWIN* win, int x, int y) { return y < TITLE_H && win->panel.extent <= x && x <= win->panel.extent + 10; }

void popup(tWIN* win, QMenu* menu) {
  if (menu && win->toolPanel) menu->popup(win->toolPanel->mapToGlobal(QPoint(win->panel.extent, TITLE_H)));
}

// Cells are 60 wide but 65 apart, so a press in the gap between two stickers does nothing.
void sticker_press(tWIN* win, int x, int y) {
  for (const tTOOL_PANEL::tSTICKER_CELL& cell : win->panel.sticker_cells)
    if (cell.x <= x && x < cell.x + STICKER && cell.y < y && y <= cell.y + STICKER) {
      win->panel.sticker_pressed = cell.file_index;
      log_linef(" -- sticker pressed: %d", cell.file_index);
      sticker_drag(win, cell.file_index);
      return;
    }
}

}  // namespace

void tool_panel_redraw(tWIN* win, float scroll) {
  Canvas* c = win->toolPanel;
  if (!c || win->tool_mode == TOOL_HIDDEN) return;
  win->panel.scroll = scroll;
  // Set before W and H are read, so that they describe the view as it is afterwards.
  canvas_extent(c, win->tool_mode == TOOL_PLANNING_CALENDAR ? CALENDAR_W : 0, 0);
  const int W = canvas_view(c).width(), H = canvas_view(c).height();
  std::string title;
  if (win->tool_mode == TOOL_STICKER_BOOK)
    title = draw_sticker_book(win, c, W, H, scroll);
  else if (win->tool_mode == TOOL_PLANNING_CALENDAR)
    title = draw_calendar(win, c, W, scroll, canvas_scroll_x(c));
  // Comes after the content, because scrolled stickers and months have to disappear beneath the
  // bar.
  draw_title_bar(win, c, W, title);
  canvas_flush(c);
}

void tool_panel_calendar_hit(tWIN* win, int month, int day, int button) {
  if (button != 1 && button != 3) return;
  int error = 0;
  // Starts from the agenda's day and replaces date and clock time; date_update_ts then works out
  // the timestamp that is checked and stored below.
  tTIME t = date_from_unix(win->agenda_day, &error);
  if (!error) {
    t.y = win->calendar_year;
    t.m = month;
    t.d = day;
    t.h = t.i = t.s = 0;
    error = date_update_ts(&t);
  }
  if (error) {
    sys_message("Quillhaven", "Unexpected error navigating to date.");
    return;
  }
  if (t.sse > DATE_LAST) {  // a day the file cannot hold: nothing may be dated there
    sys_message("Quillhaven", date_range_text());
    return;
  }
  win->panel.calendar_time = t.sse;
  if (button == 3) {
    tool_panel_day_menu_popup(win, QCursor::pos());
    return;
  }
  win->tab = TAB_DAY;
  win_refresh(win);
  win_set_date(win, t);
  win_refresh(win);
  if (win->tabs) tabs_action(win);
}

// The sticker book acts on the press, as a drag starts with the button held down; the calendar
// acts on the release. Points from the bar down to y 30 do nothing in either.
void tool_panel_button(tWIN* win, int button, int pressed, int x, int y) {
  if (win->tool_mode == TOOL_STICKER_BOOK) {
    if (!pressed) return;
    if (on_arrow(win, x, y))
      popup(win, win->sticker_pack_menu);
    else if (y > 30)
      sticker_press(win, x, y);
  } else if (win->tool_mode == TOOL_PLANNING_CALENDAR) {
    if (pressed) return;
    if (on_arrow(win, x, y)) {
      popup(win, win->year_menu);
    } else if (y > 30) {
      // The days as last drawn, in drawing order: the first that holds the point takes the click.
      for (const tTOOL_PANEL::tDAY_BOX& day : win->panel.day_boxes) {
        if (!box_contains(day.box, x, y)) continue;
        // The hit refreshes the window, and a redraw of the panel would rebuild day_boxes. Month
        // and day are therefore passed by value and the loop is left straight afterwards.
        tool_panel_calendar_hit(win, day.month, day.day, button);
        break;
      }
    }
  }
}

// Call it once per window: a second call would replace the canvas callbacks but add a second
// connection to each year entry. The callbacks hold the bare win pointer, so the record must
// outlive them.
void tool_panel_bind(tWIN* win) {
  Canvas* c = win->toolPanel;
  if (!c) return;
  c->on_action = [win] { tool_panel_redraw(win, win->panel.scroll); };
  c->on_resize = [win](int, int) { tool_panel_redraw(win, win->panel.scroll); };
  c->on_button = [win](int button, int pressed, int x, int y, bool) { tool_panel_button(win, button, pressed, x, y); };
  c->on_scroll = [win](int, int) { tool_panel_redraw(win, win->panel.scroll); };
  c->on_wheel = [win](float delta, int, int) {
    // A delta of 1 moves the scroll by 0.05 towards the top, so 0.10 becomes 0.05. The redraw
    // stores the new value for the next turn.
    tool_panel_redraw(win, std::clamp(win->panel.scroll - delta * 0.05f, 0.0f, 1.0f));
  };
  if (!win->year_menu) return;
  // The listed years switch the calendar; their marks are counted again by the view refresh.
  for (QAction* action : win->year_menu->actions()) {
    const int year = action->property("YEAR").toInt();
    action->setEnabled(true);
    // An entry without a YEAR property also reads as 0 and so asks for another year.
    if (year <= 0) {
      QObject::connect(action, &QAction::triggered, action, [win] { tool_panel_year_other(win); });
      continue;
    }
    QObject::connect(action, &QAction::triggered, action, [win, year] { tool_panel_set_year(win, year); });
  }
}
