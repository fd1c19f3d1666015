// New items on the shown window take the date it shows: the day picked in the week or month view,
// or, once the sidebar's date box has moved the view, the week or month it shows now. Driven with
// mouse clicks on the agenda, keys typed into the date box and the New Todo shortcut.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QMouseEvent>
#include <QTest>

#include "content/dlc.h"
#include "frame/appdata.h"
#include "frame/date.h"
#include "store/db_item.h"
#include "store/habit.h"
#include "store/query.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/details.h"
#include "ui/views/agenda.h"
#include "ui/window/new.h"
#include "win_fixture.h"

namespace {

using view_test::items_of;
using view_test::local;

class AgendaDateTest : public WinFixture {
 protected:
  qh_test::ScopedTz tz{"Europe/Berlin"};
  qh_test::FixedClock clock{local("2026-06-10 14:37")};

  void SetUp() override {
    WinFixture::SetUp();
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    ASSERT_EQ(win_create(&win), WIN_CREATED);
    win->dlg_main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(win->dlg_main));
    details_run_hook() = [](tDETAILS_DLG* rec) { details_ok(rec); };  // the "user" confirms each new item
  }
  void TearDown() override {
    details_run_hook() = nullptr;
    WinFixture::TearDown();
  }

  void key(int k, Qt::KeyboardModifiers mods) {
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : win->dlg_main;
    QTest::keyClick(focus, static_cast<Qt::Key>(k), mods);
  }

  // A left click at a point of an agenda canvas, the pointer moved there first as a hand does.
  static void click(Canvas* canvas, QPoint at) {
    for (QEvent::Type t : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(t, at, canvas->mapToGlobal(at), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(canvas, &e);
    }
  }

  QDateEdit* date_box() const { return qobject_cast<QDateEdit*>(win->agendaDateSelection); }

  // Types a whole date into the date box over what it shows, then leaves it with Tab.
  void type_date(const char* text) {
    QDateEdit* box = date_box();
    ASSERT_NE(box, nullptr);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Tab);
  }

  // The to-do made by the New Todo shortcut: its due time.
  int32_t new_todo_due() {
    const int32_t last = db_last_id();
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(db_last_id(), last + 1);
    tBASE* todo = db_get_typed(TYPE_TODO, db_last_id());
    return todo ? todo->due_ts : 0;
  }
};

TEST_F(AgendaDateTest, DateBoxMovesTheViewAndNewItemsFollowItNotTheOldPick) {
  struct Case {
    int view_key;
    const char* typed;
    const char* first;  // the shown week or month after typing: its first day and the next one's
    const char* after;
  } cases[] = {
      {Qt::Key_5, "2027/02/15", "2027-02-01 00:00", "2027-03-01 00:00"},
      {Qt::Key_4, "2027/02/17", "2027-02-15 00:00", "2027-02-22 00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    win->multitext->setFocus();
    key(c.view_key, Qt::ControlModifier);
    const bool month = c.view_key == Qt::Key_5;
    ASSERT_EQ(win->view_mode, month ? VIEW_MONTH : VIEW_WEEK);
    QApplication::processEvents();

    // Pick the 9th of June in the month, the Wednesday (10 June) in the week.
    Canvas* canvas = month ? win->monthly_agenda : win->weekly_agenda;
    const tAGENDA_CELL& cell = win->agenda.cells[month ? 8 : AGENDA_WEEK_CELL + 3];
    click(canvas, QPoint(cell.x + (month ? 0 : win->agenda_scroll_x) + cell.width / 2, cell.y + cell.height / 2));
    ASSERT_EQ(month ? win->picked_cell : win->picked_column, month ? 8 : 3);
    const int32_t picked = new_todo_due();
    EXPECT_EQ(picked, local(month ? "2026-06-09 00:00" : "2026-06-10 00:00"));

    type_date(c.typed);
    EXPECT_EQ(date_box()->date(), month ? QDate(2027, 2, 1) : QDate(2027, 2, 15));
    EXPECT_EQ(month ? win->agenda_month : win->agenda_week, local(c.first));
    const int32_t due = new_todo_due();
    EXPECT_GE(due, local(c.first));
    EXPECT_LT(due, local(c.after));
  }
}

// The date box holds only days the database file can hold: a year outside them typed is refused
// with the calendar's message once its digits cannot lead into them ("204" already), and the box
// and the view keep the date they showed, also when the rest of the date follows.
TEST_F(AgendaDateTest, DateBoxRefusesDaysPastTheLastTheFileHolds) {
  win->multitext->setFocus();
  key(Qt::Key_3, Qt::ControlModifier);
  ASSERT_EQ(win->view_mode, VIEW_DAY);
  type_date("2030/05/06");
  ASSERT_EQ(win->agenda_day, local("2030-05-06 00:00"));
  for (const char* typed : {"2039", "2040/01/01", "2100/1/1", "3000/1/1", "1969/12/31"}) {
    SCOPED_TRACE(typed);
    answers.messages.clear();
    type_date(typed);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].second, date_range_text());
    EXPECT_EQ(answers.messages[0].second, "The calendar shows the years 1970 to 2037.");
    EXPECT_EQ(date_box()->date(), QDate(2030, 5, 6));
    EXPECT_EQ(win->agenda_day, local("2030-05-06 00:00"));
  }
  // The box takes a date again at once.
  type_date("2037/12/31");
  EXPECT_EQ(win->agenda_day, local("2037-12-31 00:00"));
  EXPECT_EQ(date_box()->maximumDate(), QDate(DATE_LAST_YEAR, 12, 31));
}

// A new habit is begun on the shown day: it is listed from that day on in the day and week views
// (not the day before), and that day can be ticked at once.
TEST_F(AgendaDateTest, NewHabitStartsOnTheShownDay) {
  win->multitext->setFocus();
  key(Qt::Key_3, Qt::ControlModifier);
  type_date("2026/03/05");
  ASSERT_EQ(win->agenda_day, local("2026-03-05 00:00"));
  const int32_t last = db_last_id();
  win_item_new_habit(win);
  ASSERT_EQ(db_last_id(), last + 1);
  auto* habit = static_cast<tHABIT*>(db_get_typed(TYPE_HABIT, last + 1));
  ASSERT_NE(habit, nullptr);
  EXPECT_EQ(habit->created, local("2026-03-05 14:37"));
  EXPECT_EQ(habit_day_index(habit, local("2026-03-05 00:00"), false), 0);

  auto listed = [&] {
    for (tBASE* h : items_of(win->habit_results))
      if (h->id == habit->id) return true;
    return false;
  };
  EXPECT_TRUE(listed());
  for (const char* day : {"2026/03/04", "2026/03/06"}) {
    type_date(day);
    EXPECT_EQ(listed(), std::string(day) != "2026/03/04") << day;
  }
  key(Qt::Key_4, Qt::ControlModifier);
  type_date("2026/03/02");  // the week of 5 March
  EXPECT_TRUE(listed());
}

}  // namespace
