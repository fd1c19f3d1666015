// A TERM signal to the running program saves the open item and closes the store as Exit does,
// without its question.
#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>
#include <QTimer>

#include <csignal>
#include <filesystem>

#include "frame/appdata.h"
#include "store/db_item.h"
#include "store/db_wal.h"
#include "store/note.h"
#include "ui/window/editor.h"
#include "ui/window/lifecycle.h"
#include "ui/window/toolkit.h"
#include "win_fixture.h"

namespace {

// Runs one whole shutdown: a note is saved and opened, text is typed without a save, and the
// process raises SIGTERM on itself inside the main loop. The loop must end with 0. The store is
// then closed and opened again to read the typed text back by the note's id.
class SignalTest : public WinFixture {};

// The key code is 0 throughout; the event's text alone carries the character. Events go straight
// to the widget, whatever has the focus.
void type(QWidget* widget, const std::string& text) {
  for (QChar c : QString::fromStdString(text)) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

TEST_F(SignalTest, TermSavesTheTypedTextAndClosesTheStoreCleanly) {
  ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  tNOTE* note = note_create();
  note->title = "Signal";
  note->body = "before";
  ASSERT_NE(note_save(note), nullptr);
  const int32_t id = note->id;
  ASSERT_TRUE(win_editobj(win, note));
  auto* editor = qobject_cast<QTextEdit*>(win->multitext);
  ASSERT_NE(editor, nullptr);
  editor->moveCursor(QTextCursor::End);
  type(editor, " typed");
  ASSERT_EQ(note->body, "before");  // not saved yet

  win_lifecycle_start(win);
  // A zero timer fires only when events are processed, so the signal comes from within the loop.
  QTimer::singleShot(0, [] { raise(SIGTERM); });
  // Bounds the wait: after 5000 ms the loop exits with 99, failing the comparison with 0 instead
  // of hanging.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
  guard.start(5000);
  EXPECT_EQ(ui_main_loop(), 0);
  EXPECT_TRUE(answers.questions.empty());
  EXPECT_FALSE(win->dlg_main->isVisible());

  close_store();  // as the program does once its main loop has ended
  EXPECT_FALSE(std::filesystem::exists(db_wal_path(path)));
  EXPECT_EQ(std::filesystem::file_size(path) % 2376, 0u);
  ASSERT_TRUE(open_store());
  tNOTE* again = note_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->body, "before typed");
  EXPECT_TRUE(db_check_chains().empty());
}

}  // namespace
