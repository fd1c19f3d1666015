// Every dialog and message box opens centred over the main window, the first one of the process as
// much as later ones, and with its whole frame on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <functional>

#include "frame/appdata.h"
#include "frame/sys.h"
#include "store/todo.h"
#include "ui/dialogs/alerts.h"
#include "ui/dialogs/categories.h"
#include "ui/dialogs/details.h"
#include "ui/dialogs/find.h"
#include "ui/dialogs/prefs.h"
#include "ui/dialogs/report.h"
#include "ui/dialogs/template_editor.h"
#include "ui/dialogs/wizard.h"
#include "ui/window/notices.h"
#include "win_fixture.h"

extern tSYS_HOOKS ui_installed_hooks;  // the boxes the program shows, kept aside by the test main

namespace {

class DialogPlaceTest : public WinFixture {
 protected:
  tTODO* todo = nullptr;

  void SetUp() override {
    WinFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    ASSERT_EQ(win_create(&win), WIN_CREATED);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win->dlg_main));
    todo = todo_create();
    todo->title = "Call back";
    todo_save(todo);
  }

  void TearDown() override {
    if (win) {
      win_details_free(win->details_dlg);
      win->details_dlg = nullptr;
      delete win->prefs_dlg;
      win->prefs_dlg = nullptr;
      win_alerts_destroy(win->alerts_dlg);
      win->alerts_dlg = nullptr;
    }
    WinFixture::TearDown();
  }

  void move_main(QPoint to) {
    win->dlg_main->move(to);
    ASSERT_TRUE(QTest::qWaitFor([&] { return win->dlg_main->frameGeometry().topLeft() == to; }, 2000));
  }

  // The frame of the dialog that `open` shows, read once the dialog is on the screen; the dialog is
  // then closed, a modal one from inside its own loop so that `open` returns.
  static QRect frame_of_opened(const std::function<void()>& open) {
    QList<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) before.append(w);
    QRect frame;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || before.contains(w) || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed())
          continue;
        frame = dialog->frameGeometry();
        poll.stop();
        dialog->reject();
        return;
      }
    });
    poll.start();
    open();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }, 3000)) << "no dialog was shown";
    return frame;
  }
};

// The first row is the first dialog this process shows.
TEST_F(DialogPlaceTest, EveryDialogOpensCentredOverTheMainWindow) {
  move_main(QPoint(100, 80));  // off the middle of the screen, where a dialog would open by itself
  const QPoint centre = win->dlg_main->frameGeometry().center();
  ASSERT_NE(centre, QApplication::primaryScreen()->availableGeometry().center());
  const std::pair<const char*, std::function<void()>> dialogs[] = {
      {"details", [&] { win->details_dlg = win_details_show(win->details_dlg, todo, win->dlg_main); }},
      {"details again", [&] { win->details_dlg = win_details_show(win->details_dlg, todo, win->dlg_main); }},
      {"preferences", [&] { win->prefs_dlg = win_prefs_show(win->prefs_dlg, win->dlg_main); }},
      {"categories, a layout-file dialog", [&] { win_categories(win); }},
      {"habits report", [&] { win_habits_report(win); }},
      {"reminders",
       [&] {
         tLIST* items = list_new();
         list_push(items, todo);
         win->alerts_dlg = win_alerts_show(win->alerts_dlg, win->dlg_main, items);
       }},
      {"template editor", [&] { win_template_show([] {}, win->dlg_main); }},
      {"find", [&] { win_find(win, win->dlg_main); }},
      {"wizard",
       [] {
         std::vector<std::string> values;
         wizard_show("Enter year", "Year=S;", &values, 100);
       }},
      {"message", [] { ui_installed_hooks.message("Quillhaven", "Saved."); }},
      {"question", [] { ui_installed_hooks.confirm("Template Editor", "Close without saving?"); }},
      {"web notice", [&] { win_notice(win->dlg_main, "Quillhaven", "A note was pushed."); }},
  };
  for (const auto& [name, open] : dialogs) {
    SCOPED_TRACE(name);
    const QRect frame = frame_of_opened(open);
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_NEAR(frame.center().x(), centre.x(), 1);
    EXPECT_NEAR(frame.center().y(), centre.y(), 1);
  }
}

// A main window partly off the screen: the dialog stays on it, title bar and all.
TEST_F(DialogPlaceTest, ADialogKeepsItsWholeFrameOnTheScreen) {
  move_main(QPoint(-900, -600));
  const QRect desk = QApplication::primaryScreen()->availableGeometry();
  for (bool question : {false, true}) {
    SCOPED_TRACE(question ? "question" : "details");
    const QRect frame = frame_of_opened([&] {
      if (question) ui_installed_hooks.confirm("Template Editor", "Close without saving?");
      else win->details_dlg = win_details_show(win->details_dlg, todo, win->dlg_main);
    });
    ASSERT_FALSE(frame.isEmpty());
    EXPECT_EQ(frame.topLeft(), desk.topLeft());
    EXPECT_TRUE(desk.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  }
}

}  // namespace
