// The main window's view, editor and timer tests: a fresh database in a temporary application-data
// folder, the main layout loaded into a window record, and helpers that type like a user.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>

#include "frame/config.h"
#include "frame/date.h"
#include "frame/prefs.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/folder.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/store.h"
#include "store/todo.h"
#include "support/test_env.h"
#include "ui/dialogs/details.h"
#include "ui/led/led.h"
#include "ui/views/graph.h"
#include "ui/views/statusbar.h"
#include "ui/window/timer.h"
#include "ui/window/win.h"
#include "ui_helpers.h"

namespace view_test {

// What every main-window test stands on: a configuration, a fresh database in a temporary
// application-data folder, scripted answers to message boxes and layouts from the source tree.
class UiFixture : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  ui_test::SourceLayouts layouts{app.path("layouts")};
  std::string path;
  tCONFIG* cfg = nullptr;

  // Fills the configuration before it is installed and the store opens.
  virtual void configure(tCONFIG*) {}

  void SetUp() override {
    cfg = config_new();
    configure(cfg);
    prefs_set(cfg);
    path = app.path("main.qv3");
    ASSERT_TRUE(open_store());
  }

  void TearDown() override {
    close_store();
    prefs_set(nullptr);
    config_free(cfg);
  }

  static void close_store() {
    db_close();
    base_caches_clear();
  }

  bool open_store() {
    store_init();
    return db_open(path) == 1;
  }

  bool messaged(const std::string& part) const {
    for (const auto& m : answers.messages)
      if (m.second.find(part) != std::string::npos) return true;
    return false;
  }
};

// The main layout's controls taken into a window record that was never shown, the statusbar and
// the notes canvas bound: the views, editor and timers are driven one call at a time.
class ViewTest : public UiFixture {
 protected:
  qh_test::ScopedTz tz{"Europe/Berlin"};
  tLED led;
  tWIN win;

  void SetUp() override {
    UiFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(led_load_file(layouts.find("main.led"), &led));
    ASSERT_TRUE(win_fetch_controls(&win, led).empty());
    win.statusbar = sb_create(win.status);
    graph_bind(&win);
    win.tab = TAB_NOTES;
  }

  void TearDown() override {
    win_timers_stop(&win);
    win_details_free(win.details_dlg);
    win.details_dlg = nullptr;
    win.edited = nullptr;
    release_results();
    sb_destroy(win.statusbar);
    delete led.root;
    UiFixture::TearDown();
  }

  // Closes and opens the database file again: what a later start of the program would read.
  bool reopen_store() {
    win.edited = nullptr;
    release_results();
    close_store();
    return open_store();
  }

  // The window's result lists borrow records that a closed store no longer has.
  void release_results() { win_view_release(&win); }

  QTextEdit* editor() const { return qobject_cast<QTextEdit*>(win.multitext); }
  QLineEdit* title_text() const {
    return win.editor.form_texts.empty() ? nullptr : qobject_cast<QLineEdit*>(win.editor.form_texts.front());
  }

  // Key presses as the user makes them; the widget reacts as to the keyboard.
  static void type(QWidget* widget, const std::string& text) {
    for (QChar c : QString::fromStdString(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &press);
      QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(widget, &release);
    }
  }

  tNOTE* stored_note(const std::string& title, const std::string& body, int32_t x = 0, int32_t y = 0) {
    tNOTE* note = note_create();
    note->title = title;
    note->body = body;
    note->x = x;
    note->y = y;
    note_save(note);
    return note;
  }

};

// Unix time of "Y-m-d H:i" in the test's zone.
inline int32_t local(const std::string& ymdhi) {
  std::optional<tTIME> t = date_parse("Y-m-d H:i", ymdhi);
  EXPECT_TRUE(t.has_value()) << ymdhi;
  return t ? static_cast<int32_t>(t->sse) : 0;
}

inline std::vector<tBASE*> items_of(const tLIST* list) {
  std::vector<tBASE*> out;
  for (int32_t i = 0; list && i < list_count(list); i++) out.push_back(static_cast<tBASE*>(list_get(list, i)));
  return out;
}

// The items of a new query list, which is freed.
inline std::vector<tBASE*> take_items(tLIST* list) {
  std::vector<tBASE*> out = items_of(list);
  if (list) list_free(list);
  return out;
}

inline bool holds(const tLIST* list, int32_t id) {
  for (tBASE* item : items_of(list))
    if (item->id == id) return true;
  return false;
}

}  // namespace view_test
