// Helpers the user-interface tests share: where layout files come from, and a user's hand on
// dialogs and text controls.
#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include <cstdlib>
#include <sstream>
#include <QTest>

#include "frame/sys.h"
#include "support/test_env.h"
#include "ui/led/led.h"

namespace ui_test {

// Every layout file the program asks for is read from `dir` (the source tree's resources), whatever
// folder the test program runs in; a layout the test places itself (`place`) is found first. The
// previous hook is restored afterwards.
class SourceLayouts {
 public:
  explicit SourceLayouts(std::string placed_dir) : placed_dir_(std::move(placed_dir)) {
    saved_ = sys_hooks().load_led;
    saved_path_ = sys_hooks().layout_path;
    sys_hooks().load_led = [this](const std::string& path) { return led_load_registered(find(path)); };
    sys_hooks().layout_path = [this](const std::string& name) { return find(name); };
  }
  ~SourceLayouts() {
    sys_hooks().load_led = saved_;
    sys_hooks().layout_path = saved_path_;
  }
  SourceLayouts(const SourceLayouts&) = delete;  // the installed hook points at this object
  SourceLayouts& operator=(const SourceLayouts&) = delete;

  // A layout of the test's own, found under `name` before the shipped ones.
  void place(const std::string& name, const std::string& text) const {
    qh_test::write_all(placed_dir_ + "/" + name, text);
  }
  std::string find(const std::string& path) const {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string placed = placed_dir_ + "/" + name;
    if (std::filesystem::exists(placed)) return placed;
    return dir + name;
  }

  std::string dir = QH_SOURCE_DIR "/resources/";

 private:
  std::string placed_dir_;
  decltype(tSYS_HOOKS::load_led) saved_;
  decltype(tSYS_HOOKS::layout_path) saved_path_;
};

// Runs `act` on the modal dialog once it is up.
inline void when_shown(std::function<void(QWidget*)> act) {
  QTimer::singleShot(0, [act] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    act(dialog);
  });
}

template <typename T>
T* child(QWidget* dialog, const char* name) {
  T* w = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

inline void click(QWidget* dialog, const char* name) {
  if (auto* b = child<QAbstractButton>(dialog, name)) b->click();
}

// A stand-in for the desktop's opener, xdg-open, first on PATH while it lives: it notes each file or
// address it is handed (one a line in `log`) and ends with `code` (0: opened; else no program could).
class FakeOpener {
 public:
  FakeOpener(const std::string& dir, int code) : log(dir + "/opened.txt"), saved_(getenv("PATH") ? getenv("PATH") : "") {
    std::filesystem::create_directories(dir);
    const std::string script = dir + "/xdg-open";
    qh_test::write_all(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\nexit " + std::to_string(code) + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("PATH", (dir + ":" + saved_).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", saved_.c_str(), 1); }
  FakeOpener(const FakeOpener&) = delete;
  FakeOpener& operator=(const FakeOpener&) = delete;

  // The lines noted so far, once `count` of them are there or after a few seconds.
  std::vector<std::string> opened(size_t count) const {
    std::vector<std::string> lines;
    static_cast<void>(QTest::qWaitFor(
        [&] {
          lines.clear();
          std::istringstream in(qh_test::read_all(log));
          for (std::string line; std::getline(in, line);) lines.push_back(line);
          return lines.size() >= count;
        },
        5000));  // a short list is the caller's to judge
    return lines;
  }

  const std::string log;

 private:
  std::string saved_;
};

// A line edit shows its whole text when moving the caret from the first to the last character
// goes the text's full advance: nothing had to scroll out of view.
inline void expect_whole_text(QLineEdit* edit) {
  ASSERT_NE(edit, nullptr);
  auto caret_x = [edit](int position) {
    edit->setCursorPosition(position);
    edit->grab();  // a paint lays the line out and scrolls it to the caret
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x();
  };
  const int start = caret_x(0);
  const int end = caret_x(static_cast<int>(edit->text().size()));
  EXPECT_EQ(end - start, edit->fontMetrics().horizontalAdvance(edit->text())) << edit->objectName().toStdString();
  EXPECT_LT(end, edit->width()) << edit->objectName().toStdString();
}

// Opens `menu` and chooses `item` with Return, as the user does; false when the menu does not show
// or stays open.
inline bool choose_in_menu(QMenu* menu, QAction* item) {
  if (!menu || !item) return false;
  menu->popup(QPoint(0, 0));
  if (!QTest::qWaitForWindowExposed(menu)) return false;
  menu->setActiveAction(item);
  QTest::keyClick(menu, Qt::Key_Return);
  return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 2000);
}

}  // namespace ui_test
