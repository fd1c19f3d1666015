// The list views: the to-do, anniversary and habit matrices filled from a database, and ticks and
// in-place edits made through the grids, read back from the file.
#include <QCoreApplication>
#include <QTableWidget>
#include <cstdio>
#include <ctime>

#include "store/db_item.h"
#include "ui/views/lists.h"
#include "ui/window/editor.h"
#include "view_fixture.h"

using view_test::ViewTest;

namespace {

// Local time of "Y-m-d H:i:s", years before 1970 included.
int64_t local(const std::string& ymdhis) {
  // Zeroed first, so that a string that does not parse leaves fields at 0 instead of stray stack
  // values; the check below then fails the test but lets it run on.
  std::tm tm{};
  EXPECT_EQ(sscanf(ymdhis.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                   &tm.tm_min, &tm.tm_sec), 6) << ymdhis;
  // struct tm counts years from 1900 and months from 0, so "2023-06-14" becomes tm_year 123 and
  // tm_mon 5.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // -1 makes mktime work out itself whether summer time applies on that date. A fixed 0 would put
  // June times an hour off in zones that have summer time.
  tm.tm_isdst = -1;
  return mktime(&tm);
}

int32_t priority_of(const char* letters) {
  return static_cast<int32_t>(static_cast<uint32_t>(letters[0]) << 24 | static_cast<uint32_t>(letters[1]) << 16);
}

class ListsTest : public ViewTest {
 protected:
  // As a member it is set before SetUp runs, so the window is already built on this date. The
  // tests rely on it: a due date typed without a year into an undated to-do lands in 2023.
  qh_test::FixedClock clock{local("2023-06-14 12:00:00")};

  // The base fixture goes first because the two calls after it use its led and win.
  void SetUp() override {
    ViewTest::SetUp();
    win_set_wind(led.root, &win);
    lists_bind(&win);
  }

  // Gives null for a widget that is not a table, and the helpers below use the result unchecked,
  // so they may be handed table widgets only.
  static QTableWidget* grid(QWidget* w) { return qobject_cast<QTableWidget*>(w); }
  // Lines and columns count from 1 here, as in the window's own callbacks, while Qt counts from 0.
  // A cell without an item reads as "", the same as an empty one.
  static std::string text(QWidget* w, int lin, int col) {
    QTableWidgetItem* item = grid(w)->item(lin - 1, col - 1);
    return item ? item->text().toStdString() : "";
  }
  static bool checkable(QWidget* w, int lin, int col) {
    QTableWidgetItem* item = grid(w)->item(lin - 1, col - 1);
    return item && (item->flags() & Qt::ItemIsUserCheckable);
  }
  // False both for an unticked box and for a cell that has no box; where the difference matters
  // the tests also ask checkable().
  static bool checked(QWidget* w, int lin, int col) {
    return checkable(w, lin, col) && grid(w)->item(lin - 1, col - 1)->checkState() == Qt::Checked;
  }
  static bool editable(QWidget* w, int lin, int col) {
    QTableWidgetItem* item = grid(w)->item(lin - 1, col - 1);
    return item && (item->flags() & Qt::ItemIsEditable);
  }
  // The row showing a title, 0 when none does.
  static int row_of(QWidget* w, const std::string& title) {
    // The first match wins, so the tests give their items distinct titles. A 0 passed on to text()
    // or checked() reads as a missing cell.
    for (int lin = 1; lin <= grid(w)->rowCount(); lin++)
      if (text(w, lin, 1) == title) return lin;
    return 0;
  }
  // What the user does in a cell; the grid's handlers run once the signal has returned.
  static void tick(QWidget* w, int lin, int col, bool on) {
    // Qt signals a change only when the state differs, so ticking a box that is already ticked
    // would reach no handler.
    grid(w)->item(lin - 1, col - 1)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    // Without this the tests would read the store and the grid before the deferred handlers had
    // worked on the edit.
    QCoreApplication::processEvents();
  }
  static void type_into(QWidget* w, int lin, int col, const std::string& value) {
    grid(w)->item(lin - 1, col - 1)->setText(QString::fromStdString(value));
    QCoreApplication::processEvents();
  }

  // The creation times passed in are small numbers such as 100 and 200, as just their order
  // matters. The item is saved before it is returned, so callers can take its id at once.
  tTODO* todo(const std::string& title, const char* priority, int32_t created, int32_t due = 0, bool done = false) {
    tTODO* t = todo_create();
    t->title = title;
    t->priority = priority ? priority_of(priority) : 0;
    t->created = created;
    t->due_ts = due;
    if (done) t->flags |= FLAG_DONE;
    todo_save(t);
    return t;
  }
  tANNIVERSARY* anniversary(const std::string& title, int32_t due) {
    tANNIVERSARY* a = anniversary_create();
    a->title = title;
    a->due_ts = due;
    anniversary_save(a);
    return a;
  }
  // A habit tracked from 1 June 2023 with the given days (0 = 1 June) marked.
  tHABIT* habit(const std::string& title, std::initializer_list<int> days) {
    tHABIT* h = habit_create();
    h->title = title;
    h->created = static_cast<int32_t>(local("2023-06-01 09:00:00"));
    // The days are counted from this midnight, so index 11 is 12 June and index 13 is 14 June. It
    // is set apart from the creation time, which is 09:00 on the same day.
    h->tracking->start_timestamp = local("2023-06-01 00:00:00");
    for (int d : days) h->tracking->days[d] = 1;
    habit_save(h);
    return h;
  }
  // The refresh fills the grids from the store, so items saved directly by a test show up after
  // this call.
  void show_tab(int tab) {
    win.tab = tab;
    win_refresh(&win);
  }
};

TEST_F(ListsTest, TodoListIsSortedByPriorityThenCreationWithAnEmptyRowForNewEntries) {
  // Lets the finished "Early A1" into the list; without the flag, done items are left out.
  win.view_flags = VIEW_FLAG_COMPLETED;
  todo("Taxes", "B1", 100);
  todo("Call", "A2", 200, static_cast<int32_t>(local("2023-12-25 09:00:00")));
  todo("Someday", nullptr, 50);
  todo("Early A1", "A1", 300, 0, true);
  todo("Late A1", "A1", 400);
  show_tab(TAB_TODO);

  QWidget* list = win.todo_list;
  ASSERT_EQ(win.list_matrix, list);
  ASSERT_EQ(grid(list)->rowCount(), 6);
  // Priority outranks creation time: "Early A1" (300) comes before "Taxes" (B1, 100). Creation
  // time decides between the two A1 items, 300 before 400. "Someday" is the oldest at 50 but has
  // no priority, so it comes after all that have one.
  const std::vector<std::string> order = {"Early A1", "Late A1", "Call", "Taxes", "Someday", ""};
  for (int lin = 1; lin <= 6; lin++) EXPECT_EQ(text(list, lin, 1), order[lin - 1]) << lin;
  EXPECT_EQ(text(list, 1, 2), "A1");
  EXPECT_EQ(text(list, 3, 2), "A2");
  EXPECT_EQ(text(list, 5, 2), "");
  EXPECT_EQ(text(list, 3, 3), "12-25");
  EXPECT_EQ(text(list, 1, 3), "");
  EXPECT_TRUE(checked(list, 1, 4));
  EXPECT_TRUE(checkable(list, 2, 4));
  EXPECT_FALSE(checked(list, 2, 4));
  // the new-entry row takes a title only, and has no done mark
  EXPECT_TRUE(editable(list, 6, 1));
  EXPECT_FALSE(editable(list, 6, 2));
  EXPECT_FALSE(checkable(list, 6, 4));
  // the rows are the items behind them
  EXPECT_EQ(static_cast<tBASE*>(list_get(win.list_results, 2))->title, "Call");
}

TEST_F(ListsTest, AnniversariesShowDateAndYearIncludingBefore1970) {
  anniversary("Wedding", static_cast<int32_t>(local("2020-05-10 00:00:30")));
  // This is about minus one billion seconds, which a signed 32-bit time still holds, as its range
  // reaches back to December 1901.
  anniversary("Grandma", static_cast<int32_t>(local("1938-03-02 00:00:30")));
  anniversary("Undated", 0);
  show_tab(TAB_ANNIVERSARY);

  QWidget* list = win.anniversaries;
  ASSERT_EQ(grid(list)->rowCount(), 3);
  ASSERT_EQ(grid(list)->columnCount(), 3);
  // Rows are looked up by title because this test makes no claim about the order of the list.
  const int wedding = row_of(list, "Wedding"), grandma = row_of(list, "Grandma"), undated = row_of(list, "Undated");
  ASSERT_TRUE(wedding && grandma && undated);
  EXPECT_EQ(text(list, wedding, 2), "05-10");
  EXPECT_EQ(text(list, wedding, 3), "2020");
  EXPECT_EQ(text(list, grandma, 2), "03-02");
  EXPECT_EQ(text(list, grandma, 3), "1938");
  // A due time of 0 means no date, so the cell stays blank instead of showing the first day of
  // 1970.
  EXPECT_EQ(text(list, undated, 2), "");
  EXPECT_FALSE(checkable(list, wedding, 2));
}

TEST_F(ListsTest, HabitGridsShowTheDayTheWeekAndTheTitles) {
  // 12 and 14 June 2023 (Monday and Wednesday) marked
  habit("Run", {11, 13});
  habit("Read", {});

  win.agenda_day = local("2023-06-14 00:00:00");
  show_tab(TAB_DAY);
  QWidget* day = win.daily_habits;
  ASSERT_EQ(win.habits_matrix, day);
  ASSERT_EQ(grid(day)->rowCount(), 2);
  ASSERT_EQ(grid(day)->columnCount(), 2);
  // "0:2" is the title of column 2; it must name the same day as the date picker, since both
  // follow agenda_day.
  EXPECT_EQ(*led_get(day, "0:2"), *led_get(win.agendaDateSelection, "VALUE"));
  EXPECT_TRUE(checked(day, row_of(day, "Run"), 2));
  EXPECT_TRUE(checkable(day, row_of(day, "Read"), 2));
  EXPECT_FALSE(checked(day, row_of(day, "Read"), 2));

  // A Thursday, chosen to show that a day inside the week is enough: the columns still start at
  // Monday 12 June.
  win.agenda_week = local("2023-06-15 00:00:00");
  show_tab(TAB_WEEK);
  QWidget* week = win.weekly_habits;
  ASSERT_EQ(grid(week)->columnCount(), 8);
  const int run = row_of(week, "Run");
  ASSERT_NE(run, 0);
  // Entry 0 belongs to column 2, Monday, because column 1 holds the title. The marks on 12 and 14
  // June therefore fall in columns 2 and 4.
  const std::vector<bool> marks = {true, false, true, false, false, false, false};
  for (int col = 2; col <= 8; col++) EXPECT_EQ(checked(week, run, col), marks[col - 2]) << col;

  show_tab(TAB_HABITS);
  // Read after the tab is shown, because habits_matrix follows the current tab; on the day tab it
  // was the daily grid.
  QWidget* tab = win.habits_matrix;
  EXPECT_EQ(grid(tab)->columnCount(), 1);
  EXPECT_NE(row_of(tab, "Run"), 0);
  EXPECT_NE(row_of(tab, "Read"), 0);
}

TEST_F(ListsTest, HabitDayTickedInTheWeekGridIsStored) {
  // Just the id is kept, since the habit is loaded anew by it once the store has been reopened.
  // Monday starts out marked so that the test covers both setting and clearing a day.
  const int32_t id = habit("Run", {11})->id;
  win.agenda_week = local("2023-06-14 00:00:00");
  show_tab(TAB_WEEK);
  QWidget* week = win.weekly_habits;
  tick(week, row_of(week, "Run"), 4, true);   // Wednesday 14 June
  tick(week, row_of(week, "Run"), 2, false);  // Monday 12 June

  ASSERT_TRUE(reopen_store());
  tHABIT* stored = habit_get(id, LOAD_FULL);
  ASSERT_TRUE(stored && stored->tracking);
  // Day 13 after 1 June is Wednesday the 14th. The mask compares the lowest bit alone, whatever
  // else the entry holds.
  EXPECT_EQ(stored->tracking->days[13] & 1, 1);
  EXPECT_EQ(stored->tracking->days[11] & 1, 0);
  show_tab(TAB_WEEK);
  EXPECT_TRUE(checked(week, row_of(week, "Run"), 4));
  EXPECT_FALSE(checked(week, row_of(week, "Run"), 2));
  EXPECT_FALSE(view_test::ViewTest::messaged("too far"));
}

TEST_F(ListsTest, HabitDayBeyondTheKeptRangeIsRefusedWithANotice) {
  tHABIT* h = habit("Old", {});
  // Moves the start back so that 14 June 2023 is day 1260 of the habit: 1096 days for 2020 to 2022
  // and 164 in 2023.
  h->tracking->start_timestamp = local("2020-01-01 00:00:00");
  habit_save(h);
  win.agenda_day = local("2023-06-14 00:00:00");
  show_tab(TAB_DAY);
  QWidget* day = win.daily_habits;
  tick(day, row_of(day, "Old"), 2, true);
  EXPECT_TRUE(messaged("too far after the habit started"));
  // The refusal must also take the tick back out of the grid, or it would show a day that was not
  // stored.
  EXPECT_FALSE(checked(day, row_of(day, "Old"), 2));
}

TEST_F(ListsTest, DoneMarkTickedInTheListIsStored) {
  win.view_flags = VIEW_FLAG_COMPLETED;
  const int32_t id = todo("Taxes", "A1", 100)->id;
  show_tab(TAB_TODO);
  tick(win.todo_list, 1, 4, true);
  ASSERT_TRUE(reopen_store());
  tTODO* stored = todo_get(id, LOAD_FULL);
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->flags & FLAG_DONE);
  // Ticking leaves the lists clean, unlike the typed edits in the next test, after which dirty is
  // 1.
  EXPECT_EQ(win.lists.dirty, 0);
}

TEST_F(ListsTest, TypedPrioritiesAndDueDates) {
  struct Case {
    int col;
    std::string typed;
    std::string priority;  // expected priority letters
    std::string due;       // expected local due "Y-m-d H:i:s", empty for none
    int32_t start_due;
    bool refused = false;  // past the last date the file holds: a message, the date unchanged
  };
  // A due date in another year than the clock's tells the two sources of a missing year apart:
  // "5-7" gives 2024 here, while "12-25" on an undated item gives 2023.
  const int32_t next_year = static_cast<int32_t>(local("2024-03-01 00:00:30"));
  // Each item starts as B1, so the date cases also show that the priority is left alone, and a
  // lone "c" clears it. The two January 2038 cases lie on either side of the last signed 32-bit
  // second, 03:14:07 UTC on the 19th.
  const std::vector<Case> cases = {
      {3, "12-25", "B1", "2023-12-25 00:00:30", 0},
      {3, "2-30", "B1", "2023-03-02 00:00:30", 0},  // normalised: 2023 is a common year
      {3, "4", "B1", "", next_year},                // one part clears the date
      {3, "12-24-2025", "B1", "2025-12-24 00:00:30", 0},
      {3, "5-7", "B1", "2024-05-07 00:00:30", next_year},  // keeps the item's own year
      {3, "1-19-2038", "B1", "2038-01-19 00:00:30", 0},    // the file's last day
      {3, "1-20-2038", "B1", "2024-03-01 00:00:30", next_year, true},
      {3, "12-24-2039", "B1", "", 0, true},
      {2, "a1", "A1", "", 0},
      {2, "c", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    tTODO* t = todo("Edited " + c.typed, "B1", 100, c.start_due);
    show_tab(TAB_TODO);
    QWidget* list = win.todo_list;
    const int lin = row_of(list, t->title);
    ASSERT_NE(lin, 0);
    // Notices pile up over the cases, so an earlier refusal would otherwise count for this one.
    answers.messages.clear();
    type_into(list, lin, c.col, c.typed);
    EXPECT_EQ(win.lists.dirty, 1);
    EXPECT_EQ(messaged(date_range_text()), c.refused);
    tTODO* stored = todo_get(t->id, LOAD_FULL);
    EXPECT_EQ(stored->priority, c.priority.empty() ? 0 : priority_of(c.priority.c_str()));
    EXPECT_EQ(stored->due_ts, c.due.empty() ? 0 : local(c.due));
    // the refreshed list shows what was stored
    EXPECT_EQ(text(list, row_of(list, t->title), 2), c.priority);
    stored->flags |= FLAG_DONE;  // out of the next case's list
    todo_save(stored);
  }
}

TEST_F(ListsTest, TitleTypedIntoTheEmptyRowCreatesATodo) {
  show_tab(TAB_TODO);
  QWidget* list = win.todo_list;
  // With nothing stored, the one row is the new-entry row.
  ASSERT_EQ(grid(list)->rowCount(), 1);
  EXPECT_FALSE(editable(list, 1, 2));
  type_into(list, 1, 1, "Buy milk");
  // The typed row has become a real item and a fresh empty row follows it.
  ASSERT_EQ(grid(list)->rowCount(), 2);
  EXPECT_EQ(text(list, 1, 1), "Buy milk");
  ASSERT_TRUE(reopen_store());
  show_tab(TAB_TODO);
  // One result against two grid rows: the new-entry row has no item behind it.
  ASSERT_EQ(list_count(win.list_results), 1);
  EXPECT_EQ(static_cast<tBASE*>(list_get(win.list_results, 0))->type, TYPE_TODO);
  EXPECT_EQ(static_cast<tBASE*>(list_get(win.list_results, 0))->title, "Buy milk");
}

TEST_F(ListsTest, AnniversaryYearAndDateEdits) {
  const int32_t id = anniversary("Wedding", static_cast<int32_t>(local("2020-05-10 00:00:30")))->id;
  show_tab(TAB_ANNIVERSARY);
  QWidget* list = win.anniversaries;
  // A typed year replaces the year alone; month, day and time stay, so 2020-05-10 00:00:30 becomes
  // 2021-05-10 00:00:30.
  type_into(list, row_of(list, "Wedding"), 3, "2021");
  EXPECT_EQ(anniversary_get(id, LOAD_FULL)->due_ts, local("2021-05-10 00:00:30"));
  // A typed month and day keep the anniversary's own year, 2021, although the clock stands in
  // 2023.
  type_into(list, row_of(list, "Wedding"), 2, "12-24");
  EXPECT_EQ(anniversary_get(id, LOAD_FULL)->due_ts, local("2021-12-24 00:00:30"));
  EXPECT_EQ(text(list, row_of(list, "Wedding"), 3), "2021");
  // A year the file cannot hold is refused with a message; the date stays.
  type_into(list, row_of(list, "Wedding"), 3, "2039");
  EXPECT_TRUE(messaged(date_range_text()));
  EXPECT_EQ(anniversary_get(id, LOAD_FULL)->due_ts, local("2021-12-24 00:00:30"));
}

TEST_F(ListsTest, ClickOpensAnniversariesButTodosOnlyWithOpenAll) {
  win.view_flags = VIEW_FLAG_COMPLETED;
  todo("Taxes", "A1", 100);
  show_tab(TAB_TODO);
  // The callback notes where the click fell but opens no to-do, as view_flags holds nothing but
  // the completed flag. list_click below opens the item under the same flags.
  list_click_cb(win.todo_list, 1, 1);
  EXPECT_EQ(win.clicked_view, 2);
  EXPECT_EQ(win.clicked_line, 1);
  EXPECT_EQ(win.edited, nullptr);
  EXPECT_EQ(list_click(win.todo_list, 2, 1), 0);  // the empty row
  EXPECT_EQ(list_click(win.todo_list, 1, 1), 1);
  ASSERT_NE(win.edited, nullptr);
  EXPECT_EQ(win.edited->title, "Taxes");
  EXPECT_EQ(list_item_at(win.todo_list, 1), win.edited);
  EXPECT_EQ(list_item_at(win.todo_list, 2), nullptr);

  anniversary("Wedding", static_cast<int32_t>(local("2020-05-10 00:00:30")));
  show_tab(TAB_ANNIVERSARY);
  EXPECT_EQ(list_click(win.anniversaries, 1, 0), 1);
  EXPECT_EQ(win.edited->title, "Wedding");

  habit("Run", {});
  show_tab(TAB_HABITS);
  list_click_cb(win.habits_matrix, 1, 1);
  EXPECT_EQ(win.clicked_view, 7);
  // The habit click was recorded, yet the anniversary opened before it is still the edited item.
  EXPECT_EQ(win.edited->title, "Wedding");
}

TEST_F(ListsTest, ControlsOutsideTheWindowsListsAreReported) {
  // This control belongs to the window but is not one of its lists, so it gets a different message
  // from the stray table, which has no window at all.
  EXPECT_EQ(list_click(win.weekly_goals, 1, 1), 0);
  EXPECT_TRUE(messaged("Cannot find appropriate list control for selected list"));
  QTableWidget stray;
  EXPECT_EQ(list_item_at(&stray, 1), nullptr);
  EXPECT_TRUE(messaged("Window handle is null in list event"));
}

}  // namespace
