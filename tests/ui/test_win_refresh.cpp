// The view refresh: the queries of the selected view, the search grid's pan round trip, the day
// view's pan and the status text.
#include <QStackedWidget>

#include "store/query.h"
#include "ui/window/editor.h"
#include "view_fixture.h"

using view_test::holds;
using view_test::local;
using view_test::ViewTest;

namespace {

std::string page_of(const tWIN& win) { return *led_get(win.sidebar_zbox, "VALUE"); }

}  // namespace

// What the status bar says of a finished action ("Drag onto folder", a page number) is replaced by
// the next refresh; the prompt of a pick that waits for a click stays until the click.
TEST_F(ViewTest, RefreshReplacesPastStatusButKeepsAPendingPrompt) {
  win.tab = TAB_NOTES;
  sb_set_message(win.statusbar, "Drag onto folder");
  win_refresh(&win);
  EXPECT_EQ(win.statusbar->text, "Ready.");
  const std::string prompt = "Add to Book: Please click the book you wish to add this note to.";
  win.mouse_mode = MOUSE_PICK_BOOK;
  sb_set_message(win.statusbar, prompt);
  win_refresh(&win);
  EXPECT_EQ(win.statusbar->text, prompt);
  win.mouse_mode = MOUSE_NONE;
  win_refresh(&win);
  EXPECT_EQ(win.statusbar->text, "Ready.");
}

TEST_F(ViewTest, RefreshRunsTheNotesQueryAgain) {
  tNOTE* first = stored_note("First", "a");
  win_refresh(&win);
  EXPECT_EQ(win.view_mode, VIEW_NOTES);
  EXPECT_EQ(page_of(win), "tab_notes");
  EXPECT_EQ(win.graph_canvas, win.notes_graph);
  EXPECT_TRUE(holds(win.results, first->id));
  EXPECT_EQ(win.list_results, win.results);
  EXPECT_EQ(win.statusbar->text, "Ready.");

  tNOTE* second = stored_note("Second", "b");
  EXPECT_FALSE(holds(win.results, second->id));
  win_refresh(&win);
  EXPECT_TRUE(holds(win.results, first->id));
  EXPECT_TRUE(holds(win.results, second->id));
}

TEST_F(ViewTest, SearchShowsTheGridAndClearingItRestoresThePan) {
  stored_note("Groceries", "milk");
  tNOTE* open = stored_note("Work", "report", 200, 300);
  win.pan_x = -300;
  win.pan_y = 120;
  win_refresh(&win);

  win.search_text = "title=nothing like this";
  win_refresh(&win);
  EXPECT_EQ(win.view_mode, VIEW_SEARCH);
  EXPECT_EQ(win.pan_x, 0);
  EXPECT_EQ(win.pan_y, 0);
  EXPECT_EQ(win.statusbar->text, "0 search results.");
  EXPECT_EQ(win.saved_pan_x, -300);

  win.search_text.clear();
  win_refresh(&win);
  EXPECT_EQ(win.view_mode, VIEW_NOTES);
  EXPECT_EQ(win.statusbar->text, "Ready.");
  // the previous refresh was on the Notes tab too: the graph moves to the open item, else the
  // notes view's own pan comes back
  EXPECT_EQ(win.pan_x, -300);
  EXPECT_EQ(win.pan_y, 120);

  win_editobj(&win, open);
  win.search_text = "title=Work";
  win_refresh(&win);
  EXPECT_EQ(win.statusbar->text, "1 search results.");
  win.search_text.clear();
  win_refresh(&win);
  EXPECT_EQ(win.pan_x, 10 - 200);
  EXPECT_EQ(win.pan_y, 10 - 300);
}

TEST_F(ViewTest, DayViewPutsTheDailyNotesBooksCornerAtTenTen) {
  // A new database has its own Daily Notes book: it steps aside for the two of this test.
  const std::string query = "title=Daily Notes";
  for (tBASE* book : view_test::take_items(base_query({.findtypes = TYPE_BOOK, .search = &query}))) {
    book->title = "Archive";
    book_save(static_cast<tBOOK*>(book));
  }
  for (auto [x, y] : {std::pair{50, 300}, std::pair{200, 40}}) {
    tBOOK* book = book_create();
    book->title = "Daily Notes";
    book->x = x;
    book->y = y;
    book_save(book);
  }
  win.pan_x = -7;
  win.pan_y = -8;
  win_refresh(&win);
  win.tab = TAB_DAY;
  win.agenda_day = local("2026-03-05 15:20");
  win_refresh(&win);
  EXPECT_EQ(win.view_mode, VIEW_DAY);
  EXPECT_EQ(page_of(win), "tab_dailyAgenda");
  EXPECT_EQ(win.graph_canvas, win.daily_graph);
  EXPECT_EQ(win.pan_x, -40);
  EXPECT_EQ(win.pan_y, -30);
  EXPECT_EQ(win.agenda_day, local("2026-03-05 00:00"));
  EXPECT_EQ(win.range_start, local("2026-03-05 00:00"));
  EXPECT_EQ(win.range_end, local("2026-03-05 23:59") + 59);
  EXPECT_TRUE(win.agendaDateSelection->isVisibleTo(win.dlg_main));

  win.tab = TAB_NOTES;
  win_refresh(&win);
  EXPECT_EQ(win.pan_x, -7);
  EXPECT_EQ(win.pan_y, -8);
  EXPECT_FALSE(win.agendaDateSelection->isVisibleTo(win.dlg_main));
}

TEST_F(ViewTest, RangesOfTheWeekAndMonthViews) {
  win.tab = TAB_WEEK;
  win.agenda_week = local("2026-03-26 10:00");  // a Thursday; summer time starts on the Sunday
  win_refresh(&win);
  EXPECT_EQ(win.agenda_week, local("2026-03-23 00:00"));
  // the range ends on the following Monday, the week's length after the first Monday's end
  EXPECT_EQ(win.range_end, local("2026-03-23 23:59") + 59 + 604800);
  EXPECT_EQ(*led_get(win.agendaDateSelection, "VALUE"), "2026/3/23");

  win.tab = TAB_MONTH;
  win.agenda_month = local("2028-02-17 10:00");
  win_refresh(&win);
  EXPECT_EQ(win.range_start, local("2028-02-01 00:00"));
  EXPECT_EQ(win.range_end, local("2028-02-29 23:59") + 59);
  EXPECT_EQ(page_of(win), "tab_monthlyAgenda");
}

// A weekly day entry shows on each of its days in the day, week and month views, not only once.
TEST_F(ViewTest, WeeklyEntryShowsOnEachOfItsDays) {
  qh_test::FixedClock clock(local("2026-03-01 12:00"));
  tDAY* entry = day_create();
  entry->title = "Choir";
  entry->due_ts = local("2026-03-02 19:00");  // a Monday
  entry->flags |= FLAG_REPEAT;
  entry->repeat_flags = REPEAT_WEEKLY;
  entry->dirty = 1;
  day_save(entry);
  auto shown = [&](int tab, int32_t when) {
    win.tab = tab;
    win.agenda_day = win.agenda_week = win.agenda_month = when;
    win_refresh(&win);
    std::vector<std::string> days;
    for (int32_t i = 0; win.agenda_results && i < list_count(win.agenda_results); i++) {
      auto* rec = static_cast<tBASE*>(list_get(win.agenda_results, i));
      if (rec->title == "Choir") days.push_back(date_format_ymd(date_from_unix(rec->due_ts, nullptr)));
    }
    return days;
  };
  using days = std::vector<std::string>;
  EXPECT_EQ(shown(TAB_MONTH, local("2026-03-10 10:00")),
            (days{"2026-03-02", "2026-03-09", "2026-03-16", "2026-03-23", "2026-03-30"}));
  EXPECT_EQ(shown(TAB_MONTH, local("2026-04-10 10:00")), (days{"2026-04-06", "2026-04-13", "2026-04-20", "2026-04-27"}));
  // The week's range reaches the following Monday.
  EXPECT_EQ(shown(TAB_WEEK, local("2026-04-15 10:00")), (days{"2026-04-13", "2026-04-20"}));
  EXPECT_EQ(shown(TAB_DAY, local("2026-05-04 10:00")), (days{"2026-05-04"}));
  EXPECT_TRUE(shown(TAB_DAY, local("2026-05-05 10:00")).empty());
}

TEST_F(ViewTest, WorkingHoursComeFromThePreferences) {
  win_refresh(&win);
  EXPECT_EQ(win.hour_first, 6);
  EXPECT_EQ(win.hour_last, 19);
  config_set_str(cfg, "prefs", "wake_time", "07:30");
  config_set_str(cfg, "prefs", "sleep_time", "23:00");
  win_refresh(&win);
  EXPECT_EQ(win.hour_first, 7);
  EXPECT_EQ(win.hour_last, 22);
}

TEST_F(ViewTest, CategoryFilterAloneCountsAndPlanningCalendarMarksOnlyItsYear) {
  tTODO* todo = todo_create();
  todo->title = "Dentist";
  todo->due_ts = local("2020-04-07 10:00");
  todo->category1 = 1;
  todo_save(todo);
  tTODO* later = todo_create();
  later->due_ts = local("2021-04-07 10:00");
  later->category1 = 1;
  todo_save(later);
  tTODO* undated = todo_create();
  undated->category1 = 1;
  todo_save(undated);
  todo_save(todo_create());  // another category

  win.tab = TAB_TODO;
  win.category_filter = 1;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  win.calendar_year = 2020;
  win_refresh(&win);
  EXPECT_EQ(win.filter_active, 1);
  EXPECT_EQ(win.statusbar->text, "3 search results.");
  EXPECT_EQ(win.calendar_marks[(4 - 1) * 31 + 7], 1);
  int total = 0;
  for (int32_t mark : win.calendar_marks) total += mark;
  EXPECT_EQ(total, 1);
}
