// The toolkit hooks: message and question boxes raise the modal counter and answer as clicked;
// the console shows what is written to standard output.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>

#include "frame/sys.h"
#include "ui/dialogs/console.h"

// Drives the installed message, confirm and console hooks against real Qt widgets. A box test
// swaps in the two box hooks through RealBoxes, queues a click with press_next, then makes the
// blocking sys_message or sys_confirm call. The click runs inside that call and leaves what it saw
// in the fields for the test to compare.
extern tSYS_HOOKS ui_installed_hooks;

namespace {

// Installs the real boxes for one test and presses a button of the next box that opens.
struct RealBoxes {
  // Copied before the constructor body replaces two entries, so the destructor can put the whole
  // table back, even when a failed assertion ends the test early.
  tSYS_HOOKS saved = sys_hooks();
  // Starts at -1 so that a click that never ran is not taken for a depth of 0.
  int depth_seen = -1;
  std::string title_seen, text_seen;
  QMessageBox::Icon icon_seen = QMessageBox::NoIcon;
  RealBoxes() {
    sys_hooks().message = ui_installed_hooks.message;
    sys_hooks().confirm = ui_installed_hooks.confirm;
  }
  ~RealBoxes() { sys_hooks() = saved; }
  // Call this before opening the box: the opening call returns only once the box closes, and the
  // zero timer fires in the box's own event loop. One call serves one box.
  void press_next(QMessageBox::StandardButton which) {
    QTimer::singleShot(0, [this, which] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      depth_seen = sys_modal_depth();
      title_seen = box->windowTitle().toStdString();
      text_seen = box->text().toStdString();
      icon_seen = box->icon();
      box->button(which)->click();
    });
  }
};

TEST(Toolkit, MessageBoxIsModalAndCounted) {
  RealBoxes boxes;
  boxes.press_next(QMessageBox::Ok);
  EXPECT_EQ(sys_message("Quillhaven", "Saved."), "Saved.");
  EXPECT_EQ(boxes.depth_seen, 1);
  EXPECT_EQ(boxes.title_seen, "Quillhaven");
  EXPECT_EQ(boxes.text_seen, "Saved.");
  EXPECT_EQ(sys_modal_depth(), 0);
}

TEST(Toolkit, BoxesTitledAsErrorsShowTheErrorIcon) {
  RealBoxes boxes;
  // Error counts alone, at the start or at the end of a title.
  const std::pair<const char*, QMessageBox::Icon> cases[] = {{"Error", QMessageBox::Critical},
                                                             {"Error writing to database", QMessageBox::Critical},
                                                             {"QuillQX: Error", QMessageBox::Critical},
                                                             {"Quillhaven", QMessageBox::Information}};
  for (const auto& [title, icon] : cases) {
    boxes.press_next(QMessageBox::Ok);
    sys_message(title, "text");
    EXPECT_EQ(boxes.title_seen, title);
    EXPECT_EQ(boxes.icon_seen, icon) << title;
  }
}

TEST(Toolkit, ConfirmAnswersAsClicked) {
  RealBoxes boxes;
  boxes.press_next(QMessageBox::Ok);
  EXPECT_EQ(sys_confirm("Quillhaven", "Delete?"), 1);
  EXPECT_EQ(boxes.depth_seen, 1);
  boxes.press_next(QMessageBox::Cancel);
  EXPECT_EQ(sys_confirm("Quillhaven", "Delete?"), 0);
  EXPECT_EQ(sys_modal_depth(), 0);
}

TEST(Toolkit, ConsoleShowsStandardOutput) {
  ASSERT_TRUE(ui_installed_hooks.show_console);
  ui_installed_hooks.show_console();
  ASSERT_NE(console_view(), nullptr);
  printf("console line one\n");
  fflush(stdout);
  QElapsedTimer clock;
  clock.start();
  // The view fills while events are processed, so the loop pumps them in slices of up to 50 ms and
  // gives up after 5 seconds.
  while (!console_view()->toPlainText().contains("console line one") && clock.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_TRUE(console_view()->toPlainText().contains("console line one"));
  console_close();
  EXPECT_EQ(console_view(), nullptr);
  printf("after the console\n");  // goes straight to the original output again
  fflush(stdout);
}

}  // namespace
