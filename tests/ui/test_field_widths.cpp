// Controls sized in the layouts' character units show their whole content with the font in use:
// the details dialog's date and time, the habit grid's date column, the preferences' labels and
// the reminders window's columns. Widths are compared with metrics of the widgets' own fonts.
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTableWidget>

#include "frame/date.h"
#include "store/habit.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/details.h"
#include "view_fixture.h"

namespace {

using ui_test::expect_whole_text;
using view_test::ViewTest;

// The room a header section needs for its title, by the style's own margins.
int header_need(QTableWidget* t, int column) {
  QHeaderView* header = t->horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  // The margin counts twice, once for each side of the title: a title 60 pixels wide with a margin
  // of 4 needs 68.
  return header->fontMetrics().horizontalAdvance(t->horizontalHeaderItem(column)->text()) + 2 * margin;
}

// Swaps the process-wide layout loader for one that reads the source tree, so the dialogs under
// test get their layouts from there. The earlier loader is kept in old_load and has to go back,
// since sys_hooks() outlives each test.
class FieldWidthTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    old_load = sys_hooks().load_led;
    sys_hooks().load_led = [](const std::string& path) {
      // Only the file name is kept: "a/b/window.led" becomes "window.led". With no slash,
      // find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is used.
      return led_load_registered(QH_SOURCE_DIR "/resources/" + path.substr(path.find_last_of('/') + 1));
    };
  }
  void TearDown() override {
    // The hook set by the details test captures that test's locals by reference, and these are
    // gone by now, so it must not stay installed.
    details_run_hook() = nullptr;
    win_alerts_destroy(win.alerts_dlg);
    win.alerts_dlg = nullptr;
    sys_hooks().load_led = old_load;
    ViewTest::TearDown();
  }
  decltype(sys_hooks().load_led) old_load;
};

TEST_F(FieldWidthTest, DetailsDialogShowsTheWholeDateAndTime) {
  tTODO* todo = todo_create();
  todo->title = "dentist";
  // Seconds since 1970 for this date are about 1.80 billion, which fits in an int32_t (at most
  // 2147483647).
  todo->due_ts = static_cast<int32_t>(date_parse("Y-m-d H:i", "2026-12-17 14:30")->sse);
  todo_save(todo);
  bool ran = false;
  // A failing ASSERT in here returns from the lambda only; the test body goes on after
  // win_details_show.
  details_run_hook() = [&](tDETAILS_DLG* rec) {
    ran = true;
    rec->dialog->show();
    // Lets pending layout and show events run, so the widths measured below are the laid-out ones.
    QApplication::processEvents();
    auto* date = qobject_cast<QLineEdit*>(details_control(rec, "details_date"));
    auto* time = qobject_cast<QLineEdit*>(details_control(rec, "details_time"));
    ASSERT_NE(date, nullptr);
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(date->text().toStdString(), "2026/12/17");
    EXPECT_EQ(time->text().toStdString(), "14:30");
    expect_whole_text(date);
    expect_whole_text(time);
    // The widest digits too.
    date->setText(QStringLiteral("2088/08/28"));
    expect_whole_text(date);
    details_cancel(rec);
  };
  win.details_dlg = win_details_show(win.details_dlg, todo, nullptr);
  // Without this check the test would pass with nothing measured if the hook were not called.
  EXPECT_TRUE(ran);
}

TEST_F(FieldWidthTest, HabitGridDateColumnShowsTheWholeDate) {
  tHABIT* habit = habit_create();
  habit->title = "walk";
  habit_save(habit);
  // The tab and day are set before the refresh, which fills the grid from them.
  win.tab = TAB_DAY;
  win.agenda_day = date_parse("Y-m-d H:i", "2026-12-17 00:00")->sse;
  win_refresh(&win);
  auto* grid = qobject_cast<QTableWidget*>(win.daily_habits);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->columnCount(), 2);
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text().toStdString(), "2026/12/17");
  EXPECT_GE(grid->columnWidth(1), header_need(grid, 1));
}

TEST_F(FieldWidthTest, PreferencesLabelsShowTheirWholeText) {
  tLED led;
  // A false result means the layout loaded; the unique_ptr then owns the root and deletes its
  // child widgets with it.
  ASSERT_FALSE(led_load_file(QH_SOURCE_DIR "/resources/window_prefs.led", &led));
  std::unique_ptr<QWidget> dialog(led.root);
  dialog->show();
  QApplication::processEvents();
  int labels = 0;
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    // An empty label would pass any width check, so it is not counted either.
    if (label->text().isEmpty()) continue;
    labels++;
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << label->text().toStdString();
  }
  // Keeps the loop from passing because it found few or no labels.
  EXPECT_GE(labels, 9);
  auto* check = dialog->findChild<QLabel*>(QStringLiteral("prefs_alert_label"));
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(check->text().toStdString(), "Reminder check (minutes)");
}

TEST_F(FieldWidthTest, RemindersWindowOpensWideEnoughForAllItsColumns) {
  tTODO* todo = todo_create();
  todo->title = "Call back";
  todo->due_ts = static_cast<int32_t>(date_parse("Y-m-d H:i", "2026-12-17 14:30")->sse);
  todo_save(todo);
  tLIST* items = list_new();
  list_push(items, todo);
  win.alerts_dlg = win_alerts_show(win.alerts_dlg, nullptr, items);
  ASSERT_NE(win.alerts_dlg, nullptr);
  QApplication::processEvents();
  QTableWidget* grid = win.alerts_dlg->list;
  ASSERT_NE(grid, nullptr);
  for (int column = 0; column < grid->columnCount(); column++)
    EXPECT_GE(grid->columnWidth(column), header_need(grid, column)) << column;
  // Every column is in view at once: the grid does not scroll sideways.
  EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width());
}

}  // namespace
