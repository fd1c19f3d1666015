// The reminders window: what the reminder check shows, and what OK, Snooze, the close box and
// the Done toggle store.
#include <QCloseEvent>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "frame/sys.h"
#include "store/db_item.h"
#include "ui/dialogs/alerts.h"
#include "view_fixture.h"

namespace {

using view_test::ViewTest;

constexpr long long NOON = 1781870400;  // 2026-06-19 12:00 UTC, 14:00 in Berlin

class AlertsTest : public ViewTest {
 protected:
  qh_test::FixedClock clock{NOON};

  void TearDown() override {
    win_alerts_destroy(win.alerts_dlg);
    win.alerts_dlg = nullptr;
    ViewTest::TearDown();
  }

  tALERTS_DLG* alerts() const { return win.alerts_dlg; }
  QTableWidget* list() const { return alerts()->list; }
  std::string cell(int line, int column) const {
    QTableWidgetItem* item = list()->item(line - 1, column - 1);
    return item ? item->text().toStdString() : std::string();
  }

  // A to-do due in an hour whose alarms (minutes before) are set as given; 0 leaves one off.
  tTODO* todo(const std::string& title, int alarm1_minutes, int alarm2_minutes = 0) {
    tTODO* t = todo_create();
    t->title = title;
    t->due_ts = static_cast<int32_t>(NOON + 3600);
    t->priority = ('A' << 24) | ('1' << 16);
    if (alarm1_minutes) {
      t->flags |= FLAG_ALARM1;
      t->alarm1_offset = static_cast<int16_t>(alarm1_minutes);
    }
    if (alarm2_minutes) {
      t->flags |= FLAG_ALARM2;
      t->alarm2_offset = static_cast<int16_t>(alarm2_minutes);
    }
    todo_save(t);
    return t;
  }

  tDAY* overdue_day(const std::string& title) {
    tDAY* d = day_create();
    d->title = title;
    d->due_ts = static_cast<int32_t>(NOON - 7200);
    day_save(d);
    return d;
  }

  uint32_t stored_flags(uint32_t type, int32_t id) {
    EXPECT_TRUE(reopen_store());
    tBASE* rec = db_get_typed(type, id);
    return rec ? rec->flags : 0xffffffffu;
  }

  // The titles the reminder check lists now (column 3); the window is closed again by Snooze.
  std::vector<std::string> listed_titles() {
    std::vector<std::string> titles;
    if (win_reminder(&win) == 0) return titles;
    for (int line = 1; line <= list()->rowCount(); line++) titles.push_back(cell(line, 3));
    alerts_snooze(alerts());
    return titles;
  }
};

TEST_F(AlertsTest, DueAlarmIsListedAndOkAcknowledgesSavesAndStopsTheClock) {
  tTODO* alarm = todo("Call back", 60);
  tDAY* late = overdue_day("Late entry");
  ASSERT_EQ(win_reminder(&win), -2);
  ASSERT_NE(alerts(), nullptr);
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(alerts()->shown, 1);
  EXPECT_TRUE(alerts()->dialog->isVisible());
  EXPECT_FALSE(alerts()->dialog->isModal());
  EXPECT_EQ(alerts()->dialog->windowTitle().toStdString(), "Quillhaven Alerts");
  EXPECT_EQ(sys_modal_depth(), 0);  // the other timers keep working
  ASSERT_EQ(list()->rowCount(), 2);
  // Earliest due first: the overdue day entry, then the to-do whose alarm time has come.
  const std::vector<std::vector<std::string>> expected = {
      {"Day", "Reminder", "Late entry", "", "06-19", "12:00"},
      {"Todo", "Alarm1", "Call back", "A1", "06-19", "15:00"},
  };
  for (int line = 1; line <= 2; line++)
    for (int column = 1; column <= 6; column++)
      EXPECT_EQ(cell(line, column), expected[line - 1][column - 1]) << line << ":" << column;
  EXPECT_FALSE(list()->item(0, 2)->flags() & Qt::ItemIsEditable);
  EXPECT_EQ(list()->item(0, 6)->checkState(), Qt::Unchecked);                  // a day entry can be dismissed
  EXPECT_FALSE(list()->item(1, 6)->data(Qt::CheckStateRole).isValid());        // a to-do cannot
  EXPECT_EQ(list()->item(1, 7)->checkState(), Qt::Unchecked);
  EXPECT_FALSE(alerts()->snooze_button->isHidden());
  EXPECT_TRUE(alerts()->timer->isActive());

  alerts()->ok_button->click();
  EXPECT_FALSE(alerts()->dialog->isVisible());
  EXPECT_FALSE(alerts()->timer->isActive());
  EXPECT_EQ(alerts()->shown, 0);
  EXPECT_EQ(alerts()->items, nullptr);
  EXPECT_EQ(alarm->flags & (FLAG_ALARM1_ACK | FLAG_ALARM2_ACK), FLAG_ALARM1_ACK);
  EXPECT_EQ(alarm->alarm1_due, 0);
  const int32_t alarm_id = alarm->id, late_id = late->id;
  EXPECT_EQ(stored_flags(TYPE_TODO, alarm_id) & FLAG_ALARM1_ACK, FLAG_ALARM1_ACK);
  EXPECT_EQ(stored_flags(TYPE_DAY, late_id) & (FLAG_DONE | FLAG_DISMISSED), 0u);
  // The acknowledged alarm is not listed again; the overdue entry is, until done or dismissed.
  EXPECT_EQ(listed_titles(), std::vector<std::string>{"Late entry"});
}

TEST_F(AlertsTest, CloseBoxAcknowledgesBothAlarmsAndSnoozeBringsThemBack) {
  tTODO* both = todo("Both alarms", 90, 60);
  tTODO* snoozed = todo("Snoozed", 60);
  const int32_t both_id = both->id, snoozed_id = snoozed->id;
  ASSERT_EQ(win_reminder(&win), -2);
  ASSERT_EQ(list()->rowCount(), 2);
  for (int line = 1; line <= 2; line++) EXPECT_EQ(cell(line, 2), cell(line, 3) == "Both alarms" ? "Alarm2" : "Alarm1");

  // Snooze: nothing stored, the window goes, and the next check lists both again.
  alerts_snooze(alerts());
  EXPECT_FALSE(alerts()->dialog->isVisible());
  EXPECT_FALSE(alerts()->timer->isActive());
  EXPECT_EQ(both->flags & (FLAG_ALARM1_ACK | FLAG_ALARM2_ACK), 0u);
  ASSERT_EQ(win_reminder(&win), -2);
  EXPECT_EQ(list()->rowCount(), 2);

  alerts()->dialog->close();  // the close box
  EXPECT_FALSE(alerts()->dialog->isVisible());
  EXPECT_FALSE(alerts()->timer->isActive());
  EXPECT_EQ(stored_flags(TYPE_TODO, both_id) & (FLAG_ALARM1_ACK | FLAG_ALARM2_ACK), FLAG_ALARM1_ACK | FLAG_ALARM2_ACK);
  EXPECT_EQ(stored_flags(TYPE_TODO, snoozed_id) & FLAG_ALARM1_ACK, FLAG_ALARM1_ACK);
}

TEST_F(AlertsTest, OverdueItemsOnlyHideSnoozeAndDoneToggleSavesAtOnce) {
  tDAY* late = overdue_day("Late entry");
  const int32_t id = late->id;
  ASSERT_EQ(win_reminder(&win), -2);
  EXPECT_TRUE(alerts()->snooze_button->isHidden());
  list()->item(0, 7)->setCheckState(Qt::Checked);  // the user ticks Done
  EXPECT_EQ(late->flags & FLAG_DONE, FLAG_DONE);
  EXPECT_EQ(list()->rowCount(), 1);  // the line stays while the window is open
  alerts_snooze(alerts());
  EXPECT_EQ(stored_flags(TYPE_DAY, id) & FLAG_DONE, FLAG_DONE);
  EXPECT_TRUE(listed_titles().empty());
}

TEST_F(AlertsTest, ASecondShowingWhileOpenIsRefusedAndKeepsTheList) {
  todo("First", 60);
  ASSERT_EQ(win_reminder(&win), -2);
  tALERTS_DLG* rec = alerts();
  const int32_t first_id = rec->id;
  tTODO* later = todo("Later", 30, 0);
  later->due_ts = static_cast<int32_t>(NOON + 1200);  // its alarm fires now too
  todo_save(later);
  EXPECT_EQ(win_reminder(&win), -2);
  EXPECT_EQ(alerts(), rec);
  EXPECT_EQ(rec->shown, 1);
  EXPECT_EQ(rec->id, first_id);
  ASSERT_EQ(list()->rowCount(), 1);
  EXPECT_EQ(cell(1, 3), "First");
  // The refused check's mark on the unlisted item is dropped: OK does not acknowledge it.
  EXPECT_EQ(later->alarm1_due, 0);
  alerts_ok(rec);
  EXPECT_EQ(later->flags & FLAG_ALARM1_ACK, 0u);
}

TEST_F(AlertsTest, ClockShowsLocalTimeEverySecondWhileOpen) {
  todo("Tick", 60);
  ASSERT_EQ(win_reminder(&win), -2);
  EXPECT_EQ(alerts()->timer->interval(), 1000);
  EXPECT_EQ(alerts()->time_label->text().toStdString(), "06-19 14:00:00");
  qh_test::FixedClock::set(NOON + 61);
  alerts_timer(alerts());
  EXPECT_EQ(alerts()->time_label->text().toStdString(), "06-19 14:01:01");
}

TEST_F(AlertsTest, LayoutErrorShowsErrorAndChangesNothing) {
  layouts.dir = app.path("missing") + "/";
  tTODO* alarm = todo("Alarm", 60);
  ASSERT_EQ(win_reminder(&win), -2);
  EXPECT_EQ(alerts()->list, nullptr);
  EXPECT_EQ(alerts()->dialog->windowTitle().toStdString(), "ERROR");
  EXPECT_TRUE(alerts()->dialog->isVisible());
  alerts()->dialog->close();
  EXPECT_EQ(alerts()->shown, 0);
  EXPECT_FALSE(alerts()->timer->isActive());
  EXPECT_EQ(alarm->flags & FLAG_ALARM1_ACK, 0u);
}

// In a large font the window's own words no longer fit the layout's widths ("Alarm1" in 60
// pixels): their columns widen to the list's own measure of their texts, and the title keeps its.
TEST_F(AlertsTest, ColumnsOfTheWindowsWordsFitTheirTexts) {
  const QFont before = QApplication::font();
  QFont large = before;
  large.setPointSize(24);
  QApplication::setFont(large);
  todo("Call back", 60, 60);
  const int shown = win_reminder(&win);
  QApplication::setFont(before);
  ASSERT_EQ(shown, -2);
  ASSERT_EQ(list()->rowCount(), 1);
  EXPECT_EQ(cell(1, 2), "Alarm2");
  const int kind_text = QFontMetrics(list()->font()).horizontalAdvance(QStringLiteral("Alarm2"));
  ASSERT_GT(kind_text, 60);  // the font makes the layout's width too small
  EXPECT_GT(list()->columnWidth(1), kind_text);
  for (int column = 1; column <= 8; column++) {
    if (column == 3) continue;
    EXPECT_GE(list()->columnWidth(column - 1), static_cast<QAbstractItemView*>(list())->sizeHintForColumn(column - 1)) << column;
    EXPECT_GE(list()->columnWidth(column - 1), list()->horizontalHeader()->sectionSizeHint(column - 1)) << column;
  }
  EXPECT_EQ(list()->columnWidth(2), 220);
  EXPECT_GE(list()->minimumWidth(), list()->horizontalHeader()->length());
}

// Runs the event loop until `done` holds or two seconds pass; whether it held.
bool wait_for(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

// The user types in a window of their own when the reminders window comes up and its clock ticks:
// the keyboard stays where it was. Only a real window system decides activation (offscreen
// activates every window); on a display without a window manager this sees the program's own
// activation of the reminders window.
TEST_F(AlertsTest, ShowingKeepsTheKeyboardInTheWindowTheUserTypesIn) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs the xcb platform (run under xvfb-run with QT_QPA_PLATFORM=xcb); "
                 << QGuiApplication::platformName().toStdString() << " activates every shown window";
  QLineEdit typing;
  typing.setWindowTitle(QStringLiteral("typing"));
  typing.show();
  typing.activateWindow();
  typing.setFocus();
  ASSERT_TRUE(wait_for([&] { return QApplication::focusWidget() == &typing; })) << "the typing window never got the keyboard";

  todo("Call back", 60);
  ASSERT_EQ(win_reminder(&win), -2);
  ASSERT_TRUE(wait_for([&] { return alerts()->dialog->isVisible() && alerts()->dialog->windowHandle() &&
                                    alerts()->dialog->windowHandle()->isExposed(); }));
  // Give a window system time to hand the keyboard over, as it would for an activating window.
  wait_for([&] { return QApplication::activeWindow() == alerts()->dialog; });
  EXPECT_NE(QApplication::activeWindow(), alerts()->dialog);
  EXPECT_EQ(QApplication::focusWidget(), &typing);
  EXPECT_EQ(alerts()->active, 0);
}

}  // namespace
