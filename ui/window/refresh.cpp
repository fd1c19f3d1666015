// The view refresh: from the selected tab, the filters and the agenda dates it runs the view's
// queries, keeps their lists in the window record and shows the view's page.
#include <QSignalBlocker>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <malloc.h>

#include "frame/config.h"
#include "frame/date.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "store/base.h"
#include "store/note.h"
#include "store/query.h"
#include "ui/canvas/canvas.h"
#include "ui/led/led.h"
#include "ui/views/agenda.h"
#include "ui/views/graph.h"
#include "ui/views/lists.h"
#include "ui/views/statusbar.h"
#include "ui/window/editor.h"
#include "ui/window/themes.h"
#include "ui/window/win.h"

namespace {

constexpr uint32_t NOTES_TYPES = 0x3F01;
constexpr uint32_t AGENDA_TYPES = 0xF0;    // day entries, events, anniversaries (0x80 matches none)
constexpr uint32_t CALENDAR_TYPES = 0x78;  // to-dos, day entries, events, anniversaries

// An absent, empty or unreadable preference gives the fallback. Only the hour counts: "06:45"
// gives 6.
int hour_of_pref(const char* key, const char* fallback) {
  const char* value = prefs_get_str("prefs", key);
  const std::string text = value && *value ? value : fallback;
  std::optional<tTIME> t = date_parse("H:i", text);
  if (!t) t = date_parse("H:i", fallback);
  return t ? static_cast<int>(t->h) : atoi(fallback);
}

int global_int(const char* key) {
  tCONFIG* cfg = prefs_get();
  return cfg ? config_get_int(cfg, "global", key) : 0;
}

// A local date at the given time of day, in Unix seconds (the zone's daylight saving applied).
int64_t at_time(tTIME t, int h, int i, int s) {
  t.h = h;
  t.i = i;
  t.s = s;
  // 0 stands for a date that could not be converted; run_queries skips the agenda query when
  // either end of the range is 0.
  return date_update_ts(&t) == 0 ? t.sse : 0;
}

// The queries take 32-bit bounds, so a date beyond them stops at the limit instead of wrapping
// round to a wrong one.
int32_t clamp32(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// The program's own write to the date box: its change handler must not take it for the user's.
void set_date_box(tWIN* win, int64_t date) {
  if (!win->agendaDateSelection) return;
  int error = 0;
  const tTIME t = date_from_unix(date, &error);
  const QSignalBlocker block(win->agendaDateSelection);
  // A counter and not a flag, because the calls nest: show_view has already raised it when it sets
  // the date box for the day and week, and it must still be raised when this function returns.
  win->updating++;
  led_set(win->agendaDateSelection, "VALUE", date_format_ymd_slash(t));
  win->updating--;
}

void show_date_box(tWIN* win, bool shown) {
  if (win->agendaDateSelection) win->agendaDateSelection->setVisible(shown);
}

void set_split(QWidget* split, int value) {
  if (!split) return;
  const QSignalBlocker block(split);
  led_set(split, "VALUE", std::to_string(value));
}

bool is_graph_item(const tBASE* item) { return item->type == TYPE_NOTE || item->type == TYPE_BOOK; }

// Step 3: view mode, types and range from the tab.
void select_view(tWIN* win, int32_t* flags) {
  int error = 0;
  switch (win->tab) {
    case TAB_NOTES: {
      // On entry view_mode is still that of the last refresh. The search grid and the day view put
      // their own values in the pan, so coming back from either restores the one save_notes_pan
      // kept.
      if (win->view_mode == VIEW_SEARCH || win->view_mode == VIEW_DAY) {
        win->pan_x = win->saved_pan_x;
        win->pan_y = win->saved_pan_y;
        // Leaving the search grid for the graph shows the item that is open in the editor.
        const tBASE* open = win->edited;
        if (win->prev_tab == TAB_NOTES && win->search_text.empty() && open && is_graph_item(open) &&
            !(open->type == TYPE_NOTE && (open->flags & FLAG_BOOK_PAGE))) {
          const auto* item = static_cast<const tCANVAS_ITEM*>(open);
          // An item at x 400 gives pan_x -390, which shows it 10 pixels from the left edge.
          win->pan_x = 10 - item->x;
          win->pan_y = 10 - item->y;
        }
      }
      win->view_mode = VIEW_NOTES;
      win->findtypes = NOTES_TYPES;
      win->list_findtypes = 0;
      win->range_start = win->range_end = 0;
      break;
    }
    case TAB_TODO:
      win->view_mode = VIEW_TODO;
      win->findtypes = TYPE_TODO;
      win->list_findtypes = TYPE_TODO;
      win->range_start = win->range_end = 0;
      break;
    case TAB_DAY: {
      win->view_mode = VIEW_DAY;
      win->findtypes = TYPE_BOOK;
      win->list_findtypes = TYPE_TODO;
      const tTIME day = date_from_unix(win->agenda_day, &error);
      if (!error) {
        // The stored day is brought to local midnight, so the range runs from 00:00:00 to 23:59:59
        // of that date whatever time it held before.
        win->agenda_day = at_time(day, 0, 0, 0);
        win->range_start = clamp32(win->agenda_day);
        win->range_end = clamp32(at_time(day, 23, 59, 59));
      }
      win->agenda_scroll_x = 0;
      *flags |= SEARCH_INCLUDE_DONE | SEARCH_SKIP_CREATED;
      break;
    }
    case TAB_WEEK: {
      win->view_mode = VIEW_WEEK;
      win->findtypes = 0;
      win->list_findtypes = TYPE_TODO;
      const tTIME week = date_from_unix(win->agenda_week, &error);
      const tTIME monday = date_week_start(week);
      set_date_box(win, monday.sse);
      if (!error) {
        win->agenda_week = monday.sse;
        win->range_start = clamp32(monday.sse);
        win->range_end = clamp32(at_time(monday, 23, 59, 59) + 604800);
      }
      *flags |= SEARCH_INCLUDE_DONE | SEARCH_SKIP_CREATED;
      break;
    }
    case TAB_MONTH: {
      win->view_mode = VIEW_MONTH;
      win->findtypes = TYPE_NOTE;
      win->list_findtypes = TYPE_TODO;
      tTIME first = date_from_unix(win->agenda_month, &error);
      if (!error) {
        // The month is kept as its first day at midnight, and the date box shows that day too.
        first.d = 1;
        win->agenda_month = at_time(first, 0, 0, 0);
        set_date_box(win, win->agenda_month);
        tTIME last = first;
        // Any date in February 2023 gives a range from the 1st at 00:00:00 to the 28th at
        // 23:59:59.
        last.d = date_days_in_month(first.y, first.m);
        win->range_start = clamp32(win->agenda_month);
        win->range_end = clamp32(at_time(last, 23, 59, 59));
      }
      *flags |= SEARCH_SKIP_CREATED;
      break;
    }
    case TAB_ANNIVERSARY:
      win->view_mode = VIEW_ANNIVERSARIES;
      win->findtypes = TYPE_ANNIVERSARY;
      win->list_findtypes = 0;
      win->range_start = win->range_end = 0;
      break;
    case TAB_HABITS:
      win->view_mode = VIEW_HABITS;
      win->findtypes = TYPE_HABIT;
      win->list_findtypes = 0;
      win->range_start = win->range_end = 0;
      break;
    default:
      win->view_mode = VIEW_NOTES;
      win->findtypes = 0;
      win->list_findtypes = 0;
      break;
  }
}

// Step 7: the queries; returns the result count (-1 when nothing counted).
int run_queries(tWIN* win, int32_t flags) {
  const std::string* search = win->search_text.empty() ? nullptr : &win->search_text;
  const int32_t start = win->range_start, end = win->range_end;
  // Stays -1 unless a search or category filter is active; win_refresh then shows "Ready." instead
  // of a number.
  int count = -1;
  auto counted = [&](tLIST* list) {
    if (win->filter_active && list) count = list_count(list);
  };
  if (win->view_mode == VIEW_HABITS) {
    win->habit_results = base_query({.findtypes = TYPE_HABIT,
                                     .flags = win->view_flags,
                                     .settings = flags,
                                     .category1 = win->category_filter,
                                     .search = search});
    counted(win->habit_results);
    // The habits view needs no other list; the rest stay null, as win_view_release left them.
    return count;
  }
  if (win->view_mode == VIEW_DAY) {
    // The day view's graph shows the books matching daily_notes_query, whatever the user's search,
    // category or date range; the lists queried below do follow those.
    win->results = base_query({.findtypes = TYPE_BOOK, .search = &win->daily_notes_query});
  } else {
    win->results = base_query({.findtypes = win->findtypes,
                               .flags = win->view_flags,
                               .settings = flags,
                               .category1 = win->category_filter,
                               .search = search,
                               .start = start,
                               .end = end,
                               .placed = win->view_mode == VIEW_NOTES ? &win->placed : nullptr});
    if (win->results) list_sort(win->results, base_cmp_id);
    std::reverse(win->placed.begin(), win->placed.end());  // found newest first
    counted(win->results);
    // In the notes view, matches can also come back in placed, so they are added to those in the
    // list: 4 in the list and 30 placed make 34.
    if (count >= 0) count += static_cast<int>(win->placed.size());
  }
  // A second query runs only when the list shows other types than the main results, as in the
  // month view with its notes and to-dos.
  if (win->list_findtypes != 0 && win->list_findtypes != win->findtypes) {
    win->list_results = base_query({.findtypes = win->list_findtypes,
                                    .flags = win->view_flags,
                                    .settings = flags,
                                    .category1 = win->category_filter,
                                    .search = search,
                                    .start = start,
                                    .end = end});
    if (win->list_results) list_sort(win->list_results, base_cmp_id);
    counted(win->list_results);
  } else {
    // Both names now point to one list. win_view_release compares them so that it is freed once;
    // code that frees or replaces either must keep to that.
    win->list_results = win->results;
  }
  // Only views with a date range have agenda items; the notes, to-do, anniversary and habit tabs
  // set both ends to 0.
  if (start != 0 && end != 0) {
    win->agenda_results = base_query({.findtypes = AGENDA_TYPES,
                                      .settings = flags,
                                      .category1 = win->category_filter,
                                      .search = search,
                                      .start = start,
                                      .end = end});
    // Ordered by due time, unlike the other lists, which are ordered by id.
    if (win->agenda_results) list_sort(win->agenda_results, base_cmp_due);
    counted(win->agenda_results);
  }
  // Habits begun by the end of the shown range: one made today shows in today's grid.
  win->habit_results = base_query({.findtypes = TYPE_HABIT,
                                   .settings = SEARCH_SKIP_DUE,
                                   .category1 = win->category_filter,
                                   .end = end ? end : start});
  return count;
}

void save_notes_pan(tWIN* win) {
  // prev_view_mode changes only at the end of a refresh. Refreshing the day view or the search
  // grid again therefore finds another mode here and does not overwrite the graph's saved pan with
  // its own.
  if (win->prev_view_mode != VIEW_NOTES) return;
  win->saved_pan_x = win->pan_x;
  win->saved_pan_y = win->pan_y;
}

// Step 10: the Daily Notes book's top-left corner at 10, 10.
void day_pan(tWIN* win) {
  // Must come before the pan is set below, while it still holds the graph's position.
  save_notes_pan(win);
  bool found = false;
  int32_t min_x = 0, min_y = 0;
  for (int32_t i = 0; win->results && i < list_count(win->results); i++) {
    const auto* item = static_cast<const tBASE*>(list_get(win->results, i));
    if (item->type != TYPE_BOOK) continue;
    const auto* book = static_cast<const tCANVAS_ITEM*>(item);
    // The first book sets both minimums, so that the starting 0 does not win over books placed at
    // positive positions.
    min_x = found ? std::min(min_x, book->x) : book->x;
    min_y = found ? std::min(min_y, book->y) : book->y;
    found = true;
  }
  // The smallest x and y are taken separately: books at 50, 5 and 20, 80 give the corner 20, 5 and
  // the pan -10, 5. Without a book the pan is 10, 10.
  win->pan_x = 10 - (found ? min_x : 0);
  win->pan_y = 10 - (found ? min_y : 0);
}

void show_page(tWIN* win, const char* page) {
  if (win->sidebar_zbox) led_set(win->sidebar_zbox, "VALUE", page);
}

// Finds a control by its object name; null when there is no dialog or no control of that name.
QWidget* control(tWIN* win, const char* name) {
  return win->dlg_main ? win->dlg_main->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
}

void show_agenda(tWIN* win) {
  if (!win->agenda_canvas) return;
  // Another view starts at its left end: the week's sideways scroll means nothing to the month.
  if (win->view_mode != win->prev_view_mode) win->agenda_scroll_x = 0;
  const QSize view = canvas_view(win->agenda_canvas);
  // The agenda is fitted to the canvas's present size before it is drawn.
  agenda_resize(win, win->agenda_canvas, view.width(), view.height());
  agenda_draw(win);
}

// Step 11. Drawing of the agendas and filling of the list and habit grids belong to those views.
void show_view(tWIN* win) {
  // graph_redraw, agenda_draw and the list_fill functions are given only win. A case that changes
  // graph_canvas, agenda_canvas, list_matrix or habits_matrix must do so before it calls them, or
  // they would work on the controls of the page shown before.
  switch (win->view_mode) {
    case VIEW_NOTES:
    case VIEW_SEARCH:
      win->graph_canvas = win->notes_graph;
      show_page(win, "tab_notes");
      show_date_box(win, false);
      graph_redraw(win);
      break;
    case VIEW_TODO:
      show_page(win, "tab_todo");
      win->list_matrix = win->todo_list;
      show_date_box(win, false);
      list_fill_todo(win);
      break;
    case VIEW_DAY: {
      // Raised while the date box and the splits are set, so that their handlers can tell these
      // changes from the user's, and lowered again before the page is filled.
      win->updating++;
      win->agenda_canvas = win->daily_agenda;
      win->graph_canvas = win->daily_graph;
      win->list_matrix = win->daily_list;
      win->habits_matrix = win->daily_habits;
      show_date_box(win, true);
      set_date_box(win, win->agenda_day);
      const int agenda = global_int("split_agenda"), agenda_h = global_int("split_agenda_h");
      const int habits = global_int("split_habits");
      // A stored split below 10, which includes the 0 of a missing configuration, gives the
      // default: 0 becomes 500, while 200 stays 200.
      set_split(win->daily_agendaSplit, agenda < 10 ? 500 : agenda);
      set_split(win->tab_dailyAgenda, agenda_h < 10 ? 768 : agenda_h);
      set_split(win->daily_agendaHabitsSplit, habits < 10 ? 323 : habits);
      win->updating--;
      show_page(win, "tab_dailyAgenda");
      graph_redraw(win);
      list_fill_todo(win);
      list_fill_habits(win);
      show_agenda(win);
      break;
    }
    case VIEW_WEEK: {
      win->updating++;
      win->agenda_canvas = win->weekly_agenda;
      win->habits_matrix = win->weekly_habits;
      show_date_box(win, true);
      set_date_box(win, win->agenda_week);
      const int agenda = global_int("split_weekly_agenda"), habits = global_int("split_weekly_habits");
      // The week has no default splits: without a stored value above 0 they stay where they are.
      if (agenda > 0) set_split(win->tab_weeklyAgenda, agenda);
      if (habits > 0) set_split(win->weekly_agendaHabitsSplit, habits);
      win->updating--;
      int error = 0;
      const tTIME week = date_from_unix(win->agenda_week, &error);
      const std::string title =
          error ? "Habits - Error" : text_format("Habits - Week of %s", date_format_md(week).c_str());
      if (win->weekly_habits) {
        // Signals are off while the heading is written, so the grid does not report it as a
        // change.
        const QSignalBlocker block(win->weekly_habits);
        led_set(win->weekly_habits, "0:1", title);
      }
      show_page(win, "tab_weeklyAgenda");
      list_fill_todo(win);
      list_fill_habits(win);
      show_agenda(win);
      break;
    }
    case VIEW_MONTH:
      win->agenda_canvas = win->monthly_agenda;
      show_date_box(win, true);
      set_date_box(win, win->agenda_month);
      show_page(win, "tab_monthlyAgenda");
      agenda_fill_month(win);
      show_agenda(win);
      break;
    case VIEW_ANNIVERSARIES:
      show_page(win, "tab_anniversaries");
      list_fill_anniversaries(win);
      show_date_box(win, false);
      break;
    case VIEW_HABITS:
      show_page(win, "tab_habits");
      win->habits_matrix = control(win, "habits");
      show_date_box(win, false);
      list_fill_habits(win);
      break;
    default:
      break;
  }
}

// The first and last second of a local year, within what a date of the store can hold.
void calendar_year_range(int year, int32_t* start, int32_t* end) {
  struct tm first {}, last {};
  // struct tm counts years from 1900 and months from 0: 2025 is stored as 125, and tm_mon is 0 for
  // January and 11 for December.
  first.tm_year = last.tm_year = year - 1900;
  first.tm_mday = 1;
  last.tm_mon = 11;
  last.tm_mday = 31;
  last.tm_hour = 23;
  last.tm_min = last.tm_sec = 59;
  // -1 lets mktime work out daylight saving for each date; the two ends of a year are looked up
  // separately.
  first.tm_isdst = last.tm_isdst = -1;
  // The bounds are clamped next: the floor is 1 because 0 means no range in this code, and the
  // year 2038 ends at INT32_MAX, in January. A year wholly before 1970 gives 1 for both ends.
  const int64_t lo = mktime(&first), hi = mktime(&last);
  *start = static_cast<int32_t>(std::clamp<int64_t>(lo, 1, INT32_MAX));
  *end = static_cast<int32_t>(std::clamp<int64_t>(hi, 1, INT32_MAX));
}

// Step 13: dated items per day of the planning calendar's year.
void count_calendar(tWIN* win) {
  const std::string* search = win->search_text.empty() ? nullptr : &win->search_text;
  // Over the shown year, so that a repeating master's dates of that year count like stored items.
  int32_t year_start = 0, year_end = 0;
  calendar_year_range(win->calendar_year, &year_start, &year_end);
  // The category and search filters apply here as in the view, but view_flags and the view's
  // settings do not.
  win->calendar_results = base_query({.findtypes = CALENDAR_TYPES,
                                      .category1 = win->category_filter,
                                      .search = search,
                                      .start = year_start,
                                      .end = year_end});
  // The marks are counters that the loop below adds to, so the last refresh's counts have to go
  // first.
  for (int32_t& mark : win->calendar_marks) mark = 0;
  for (int32_t i = 0; win->calendar_results && i < list_count(win->calendar_results); i++) {
    const auto* item = static_cast<const tBASE*>(list_get(win->calendar_results, i));
    if (!item->due_ts) continue;
    int error = 0;
    const tTIME due = date_from_unix(item->due_ts, &error);
    // Only due dates in the shown year may be counted, since the index below holds no year.
    if (error || due.y != win->calendar_year) continue;
    // Each month has 31 places, and counting starts at 1: 1 January is 1, 1 February is 32 and 31
    // December is 372. Short months leave their last places at 0.
    win->calendar_marks[(due.m - 1) * 31 + due.d]++;
  }
}

}  // namespace

// Frees the lists of the last refresh and sets their pointers to null, so a second call finds
// nothing to free. Nothing may go on using those lists after it.
void win_view_release(tWIN_VIEW* view) {
  if (view->list_results && view->list_results != view->results) list_free(view->list_results);
  if (view->results) list_free(view->results);
  if (view->agenda_results) list_free(view->agenda_results);
  if (view->habit_results) list_free(view->habit_results);
  if (view->calendar_results) list_free(view->calendar_results);
  view->results = view->list_results = view->agenda_results = view->habit_results = view->calendar_results = nullptr;
  // The list keeps its room: the next refresh lists as many notes again without faulting it in.
  view->placed.clear();
  // Swapping with an empty map destroys the records and also gives up the map's own storage, which
  // clear() could keep.
  std::unordered_map<int32_t, std::unique_ptr<tBASE>>().swap(view->cell_records);
}

// The order of the steps matters. select_view reads the last refresh's tab and mode and sets the
// types and range; the old lists are freed and run_queries fills new ones; the pan is then set
// from the results, and show_view draws them. prev_tab and prev_view_mode are updated only after
// the steps that compare them.
void win_refresh(tWIN* win) {
  log_line("== win_refresh");
  // An item moved to a bin (here or by a sync) is no longer edited: typing must not reach the bin.
  if (win->edited && (win->edited->flags & (FLAG_IN_USER_BIN | FLAG_DELETED))) win_editor_close(win);
  win_update_visibility(win);
  win->hour_first = hour_of_pref("wake_time", "06:00");
  // The last hour is the one before bedtime: "20:00" gives 19, the row that ends at 20:00.
  win->hour_last = hour_of_pref("sleep_time", "20:00") - 1;

  // Taken now because select_view overwrites view_mode.
  const bool was_search = win->view_mode == VIEW_SEARCH;
  int32_t flags = 0;
  select_view(win, &flags);
  // Has to come before run_queries, which stores its new lists over these pointers; the old ones
  // would otherwise be lost without being freed.
  win_view_release(win);
  win->prev_tab = win->tab;
  if (win->view_flags & VIEW_FLAG_COMPLETED) flags |= SEARCH_INCLUDE_DONE;
  // Category 0 means no category filter.
  win->filter_active = !win->search_text.empty() || win->category_filter != 0 ? 1 : 0;

  const int count = run_queries(win, flags);
  // The refresh replaces what the bar said about earlier actions, but not the prompt of a pick
  // that waits for the user's click (a refresh is part of starting some picks).
  const bool prompting = win->mouse_mode == MOUSE_PICK_BOOK || win->mouse_mode == MOUSE_PICK_PAPERCLIP;
  if (win->statusbar && !prompting)
    sb_set_message(win->statusbar, count < 0 ? std::string("Ready.") : text_format("%i search results.", count));

  // The switch to the search grid waits until the queries have run, because run_queries collects
  // placed only in the notes view. The grid starts at pan 0, 0, with the graph's own pan saved
  // first.
  if (win->view_mode == VIEW_NOTES && !win->search_text.empty()) {
    win->view_mode = VIEW_SEARCH;
    save_notes_pan(win);
    win->pan_x = win->pan_y = 0;
  }
  // Needs the new results, as the pan comes from the positions of the books found.
  if (win->view_mode == VIEW_DAY) day_pan(win);

  show_view(win);
  // Set after show_view, because show_agenda compares the two modes to see whether the view has
  // changed.
  win->prev_view_mode = win->view_mode;
  // The year's query runs only while the planning calendar is the chosen tool.
  if (win->tool_mode == TOOL_PLANNING_CALENDAR) count_calendar(win);
  win_update_theme_menu(win);
  // A search over many notes leaves freed heap between what the view keeps; hand it back.
  if (was_search && win->view_mode != VIEW_SEARCH) malloc_trim(0);
}
