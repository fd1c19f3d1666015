// The habits report window: date snapping to Mondays, and Go writing "report.html" and handing it
// to the opener (replaced here, so no browser starts).
#include <QAbstractButton>
#include <QDateEdit>
#include <QLabel>
#include <memory>
#include <QTest>

#include "frame/date.h"
#include "frame/sys.h"
#include "store/report.h"
#include "ui/dialogs/report.h"
#include "view_fixture.h"

using view_test::ViewTest;

namespace {

QWidget* field(QWidget* dialog, const char* name) { return dialog->findChild<QWidget*>(name); }

// Runs the report window on top of the view fixture with a recording opener in place of the
// desktop's. A test calls open() first, since pick, shown and go look up controls in the dialog it
// creates; go() then presses the button, and the tests compare the file, the output field, the
// opened paths and any message boxes. The dialog belongs to the unique_ptr here.
class ReportWindow : public ViewTest {
 protected:
  std::vector<std::string> opened;
  std::unique_ptr<QWidget> dialog;

  void SetUp() override {
    ViewTest::SetUp();
    win_report_set_opener([this](const std::string& path) {
      opened.push_back(path);
      return true;
    });
  }
  void TearDown() override {
    // The dialog was created from win, so it goes before the base fixture is torn down. The opener
    // is removed because its lambda holds this.
    dialog.reset();
    win_report_set_opener(nullptr);
    ViewTest::TearDown();
  }
  void open() {
    dialog.reset(win_habits_report(&win));
    // Closing must not delete the window: the unique_ptr would free it a second time, and the
    // Escape test still asks it whether it is visible.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    ASSERT_EQ(dialog->objectName(), "window_report");
  }
  void pick(const char* name, const char* ymd) { led_set(field(dialog.get(), name), "VALUE", ymd); }
  std::string shown(const char* name) { return led_get(field(dialog.get(), name), "VALUE").value_or("?"); }
  void go() { qobject_cast<QAbstractButton*>(field(dialog.get(), "report_go_btn"))->click(); }
};

TEST_F(ReportWindow, DatesSnapToTheMondayOfTheirWeek) {
  open();
  struct Case {
    const char* picked;
    const char* monday;
  };
  // Wednesday 2024/5/15 goes back two days and Sunday 2024/5/19 goes back six, both to 2024/5/13.
  // The clock change rows would show a step of fixed 24-hour days landing on the wrong date.
  const Case cases[] = {
      {"2024/5/15", "2024/5/13"},   // a Wednesday
      {"2024/5/13", "2024/5/13"},   // a Monday stays
      {"2024/5/19", "2024/5/13"},   // a Sunday belongs to the week before
      {"2025/1/1", "2024/12/30"},   // across the new year
      {"2024/3/31", "2024/3/25"},   // the Sunday clocks go forward
      {"2024/10/30", "2024/10/28"}, // the week after they go back
  };
  for (const Case& c : cases) {
    // The two fields snap independently, even while one case leaves the start later than the end.
    for (const char* name : {"report_from_date", "report_to_date"}) {
      pick(name, c.picked);
      EXPECT_EQ(shown(name), c.monday) << name << " " << c.picked;
    }
  }
}

TEST_F(ReportWindow, GoWritesTheReportForTheChosenWeeksAndOpensIt) {
  qh_test::FixedClock clock(date_parse_ymdhi("2025/09/20 12:00"));
  tHABIT* h = habit_create();
  h->title = "Stretch";
  h->created = date_parse_ymdhi("2025/08/01 10:00");
  h->tracking->start_timestamp = date_parse_ymdhi("2025/08/01 10:00");
  habit_set_day(h, habit_day_index(h, date_parse_ymdhi("2025/09/03 07:00")), 1);
  h->dirty = 1;
  habit_save(h);

  open();
  // 2025/9/4 is a Thursday and snaps to 9/1, and Wednesday 2025/9/10 snaps to 9/8; those Mondays
  // are the dates given to habit_report below.
  pick("report_from_date", "2025/9/4");
  pick("report_to_date", "2025/9/10");
  go();
  const std::string path = app.path("report.html");
  // The expected page comes from the same generator the window uses, so the searches below check
  // its content separately; otherwise two equally empty pages would match.
  const std::string expected = habit_report("2025-09-01", "2025-09-08", "N");
  EXPECT_NE(expected.find("<h2>2025/09/01 to 2025/09/08</h2>"), std::string::npos);
  EXPECT_NE(expected.find("Stretch"), std::string::npos);
  EXPECT_NE(expected.find("checked"), std::string::npos);  // the kept Wednesday
  EXPECT_EQ(qh_test::read_all(path), expected);
  EXPECT_EQ(shown("report_output"), path);
  EXPECT_EQ(opened, std::vector<std::string>{path});

  go();  // again: the same page replaces the file
  EXPECT_EQ(qh_test::read_all(path), expected);
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(ReportWindow, EscapeClosesTheWindow) {
  open();
  // The key goes to a date field, not to the window, so this also shows that a focused control
  // does not swallow Escape.
  QTest::keyClick(field(dialog.get(), "report_from_date"), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ReportWindow, ADesktopWithoutABrowserIsSaidInABoxWithTheReportsPath) {
  win_report_set_opener(nullptr);  // the desktop's own opener, here one that finds no program
  ui_test::FakeOpener no_browser(app.path("bin"), 3);
  open();
  go();
  const std::string path = sys_data_path("report.html");
  EXPECT_EQ(no_browser.opened(1), std::vector<std::string>{path});
  // The failure is not known when go() returns, so the event loop runs for up to five seconds
  // until the box appears.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.messages.empty(); }, 5000));
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "Habits Report");
  EXPECT_NE(answers.messages[0].second.find(path), std::string::npos) << answers.messages[0].second;
}

TEST_F(ReportWindow, AFileThatCannotBeWrittenIsReportedAndNotOpened) {
  // A folder with the report's name makes opening the file for writing fail.
  ASSERT_EQ(sys_mkdir(app.path("report.html")), 0);  // a folder in the way
  open();
  // Filled in beforehand, so the empty field checked below proves that the failed run cleared it.
  led_set(field(dialog.get(), "report_output"), "VALUE", "old");
  go();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(shown("report_output"), "");
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "Habits Report");
}

TEST_F(ReportWindow, ALayoutWithoutItsControlsGivesTheErrorWindow) {
  // The broken layout lives in this test's own folder under the program's file name.
  const std::string broken = app.path("window_report.led");
  qh_test::write_all(broken, "window_report=dialog[](box=vbox[](report_from_date=datepick[](null)))");
  tSYS_HOOKS saved = sys_hooks();
  // The hook ignores the name it is asked for and loads the broken layout, which has a start date
  // but no Go button.
  sys_hooks().load_led = [broken](const std::string&) { return led_load_registered(broken); };
  // Called directly because open() asserts the object name of the normal window.
  dialog.reset(win_report_show());
  sys_hooks().load_led = saved.load_led;
  EXPECT_EQ(dialog->windowTitle(), "ERROR");
  EXPECT_NE(dialog->findChild<QLabel*>(), nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>()->text(), "Error: Could not get dialog or button handle for report.");
}

}  // namespace
