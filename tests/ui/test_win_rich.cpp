// Rich text typed into the main window's editor with real key events, saved with Ctrl+S and read
// again when the note is opened anew: formatting stops where the user turned it off.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextEdit>

#include "content/dlc.h"
#include "frame/appdata.h"
#include "store/note.h"
#include "ui/window/win.h"
#include "win_fixture.h"

namespace {

class WinRichTest : public WinFixture {
 protected:
  void SetUp() override {
    WinFixture::SetUp();
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    ASSERT_EQ(win_create(&win), WIN_CREATED);
    QApplication::setActiveWindow(win->dlg_main);
  }

  // A key as the keyboard sends it to the widget that has the focus.
  static void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
  }

  static void type(const QString& text) {
    for (QChar c : text) key(c.toUpper().unicode(), Qt::NoModifier, QString(c));
  }

  // Weight and underline of each word of the editor's text, as "word:bu" flags.
  QStringList words() const {
    QStringList out;
    for (QTextBlock b = qobject_cast<QTextEdit*>(win->multitext)->document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        out << it.fragment().text() + ':' + (f.fontWeight() >= QFont::DemiBold ? "b" : "") +
                   (f.fontUnderline() ? "u" : "");
      }
    return out;
  }
};

TEST_F(WinRichTest, FormattingTurnedOffBeforeANewParagraphStaysOffAfterSaveAndReopen) {
  struct Case {
    Qt::Key toggle;
    const char* on;
  };
  for (const Case& c : {Case{Qt::Key_B, "b"}, Case{Qt::Key_U, "u"}}) {
    SCOPED_TRACE(c.on);
    win->multitext->setFocus();
    key(Qt::Key_N, Qt::ControlModifier);  // a new note; its title has the caret
    ASSERT_NE(win->edited, nullptr);
    const int32_t id = win->edited->id;
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), win->multitext);
    key(c.toggle, Qt::ControlModifier);
    type("on");
    key(Qt::Key_Return, Qt::NoModifier, "\r");
    key(c.toggle, Qt::ControlModifier);
    type("off");
    const QStringList typed = words();
    ASSERT_EQ(typed.join(' ').toStdString(), std::string("on:") + c.on + " off:");
    key(Qt::Key_S, Qt::ControlModifier);

    tNOTE* other = note_create();
    other->title = "Other";
    note_save(other);
    win_editobj(win, other);
    ASSERT_NE(win->edited, nullptr);
    ASSERT_EQ(win->edited->id, other->id);
    tNOTE* again = note_get(id, LOAD_FULL);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->rtf);
    win_editobj(win, again);
    EXPECT_EQ(words().join(' ').toStdString(), typed.join(' ').toStdString());
  }
}

}  // namespace
