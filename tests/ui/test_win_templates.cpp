// Template forms in the editor pane: a note made from a template of the shipped user package opens
// as a form, and what is typed into it is saved and read back exactly.
#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>

#include "content/content.h"
#include "content/dlc.h"
#include "frame/appdata.h"
#include "store/note.h"
#include "ui/led/led.h"
#include "ui/window/editor.h"
#include "ui/window/form.h"
#include "win_fixture.h"

namespace {

class WinTemplatesTest : public WinFixture {
 protected:
  void create() {
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    content_init();
    ASSERT_EQ(win_create(&win), WIN_CREATED);
  }
  void restart() {
    TearDown();
    SetUp();
    ASSERT_EQ(win_create(&win), WIN_CREATED);
  }

  tNOTE* meeting_note() {
    return note_create_from_template("user", "meeting_notes.ini", "Team meeting", 0, 0, 1);
  }

  QWidget* control(const std::string& key) const {
    const tTEMPLATE_FORM* form = win->template_form;
    if (!form) return nullptr;
    for (size_t i = 0; i < form->keys.size(); i++)
      if (form->keys[i] == key) return form->form_controls[i];
    return nullptr;
  }
  std::string value(const std::string& key) const {
    QWidget* w = control(key);
    return w ? led_get(w, "VALUE").value_or("?") : "(no control)";
  }
  QTableWidget* matrix() const { return qobject_cast<QTableWidget*>(control("$actions")); }
  static std::string cell(QTableWidget* t, int row, int column) {
    QTableWidgetItem* item = t->item(row, column);
    return item ? item->text().toStdString() : "";
  }
};

TEST_F(WinTemplatesTest, FormValuesAreSavedAndReadBackExactly) {
  create();
  tNOTE* note = meeting_note();
  ASSERT_NE(note, nullptr);
  const int32_t id = note->id;
  ASSERT_TRUE(win_editobj(win, note));
  ASSERT_NE(control("date"), nullptr);
  EXPECT_FALSE(win->multitext->isVisibleTo(win->dlg_main));
  ASSERT_NE(win->template_form->root, nullptr);
  EXPECT_EQ(win->template_form->root->parentWidget(), win->main);
  EXPECT_EQ(control("$actions")->property("IS_MATRIX").toInt(), 1);
  EXPECT_EQ(control("date")->property("IS_MATRIX").toInt(), 0);

  const std::string notes = "Grüße, \"quoted\" \\ back\nsecond line\t€";
  led_set(control("date"), "VALUE", "2026-12-17");
  led_set(control("place"), "VALUE", "Café Zürich");
  led_set(control("notes"), "VALUE", notes);
  QTableWidget* actions = matrix();
  ASSERT_NE(actions, nullptr);
  led_set(actions, "PASTEDATA", "Book room\tÅsa\tMonday\nSend minutes\tBo\t");
  EXPECT_EQ(item_note_save(win), 1);
  EXPECT_EQ(item_note_save(win), 0);  // unchanged: nothing written the second time

  restart();
  tNOTE* again = note_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(win_editobj(win, again));
  EXPECT_EQ(value("date"), "2026-12-17");
  EXPECT_EQ(value("place"), "Café Zürich");
  EXPECT_EQ(value("notes"), notes);
  ASSERT_NE(matrix(), nullptr);
  EXPECT_EQ(cell(matrix(), 0, 1), "Åsa");
  EXPECT_EQ(cell(matrix(), 1, 0), "Send minutes");
  EXPECT_EQ(item_note_save(win), 0);  // the form reproduces the stored text
}

TEST_F(WinTemplatesTest, TypedValuesSurviveReopeningWithoutASave) {
  create();
  tNOTE* note = meeting_note();
  ASSERT_TRUE(win_editobj(win, note));
  led_set(control("place"), "VALUE", "Room 4");
  win_template_debugging(win);  // saves, then builds the form again from the note
  EXPECT_EQ(value("place"), "Room 4");
  win_template_debugging(win);
  EXPECT_EQ(value("place"), "Room 4");
  EXPECT_EQ(win->editor.template_debugging, 0);
}

TEST_F(WinTemplatesTest, TemplateDebuggingFramesLabelsAndLeavesTheTextAlone) {
  create();
  tNOTE* note = meeting_note();
  ASSERT_TRUE(win_editobj(win, note));
  led_set(control("place"), "VALUE", "Hall");
  ASSERT_EQ(item_note_save(win), 1);
  const std::string stored = note->body;
  auto framed_labels = [&] {
    int framed = 0, labels = 0;
    for (QLabel* label : win->template_form->root->findChildren<QLabel*>()) {
      labels++;
      auto* frame = qobject_cast<QFrame*>(label->parentWidget());
      if (frame && frame->frameShadow() == QFrame::Sunken && frame->objectName() == "template_debug_frame") framed++;
    }
    return std::make_pair(framed, labels);
  };
  EXPECT_EQ(framed_labels().first, 0);
  win->item_template_debugging->trigger();
  EXPECT_EQ(win->editor.template_debugging, 1);
  EXPECT_TRUE(win->item_template_debugging->isChecked());
  auto [framed, labels] = framed_labels();
  EXPECT_GT(labels, 0);
  EXPECT_EQ(framed, labels);
  EXPECT_EQ(value("place"), "Hall");
  EXPECT_EQ(item_note_save(win), 0);
  EXPECT_EQ(note->body, stored);
  win->item_template_debugging->trigger();
  EXPECT_EQ(framed_labels().first, 0);
}

TEST_F(WinTemplatesTest, OpeningAnotherItemDestroysTheFormOnce) {
  create();
  tNOTE* first = meeting_note();
  tNOTE* second = meeting_note();
  tNOTE* plain = note_create();
  plain->title = "plain";
  plain = note_save(plain);
  for (int round = 0; round < 2; round++) {
    ASSERT_TRUE(win_editobj(win, first));
    ASSERT_TRUE(win_editobj(win, second));
  }
  ASSERT_TRUE(win_editobj(win, plain));
  EXPECT_EQ(win->template_form->root, nullptr);
  EXPECT_TRUE(win->main->findChildren<QTableWidget*>().isEmpty());
  EXPECT_TRUE(win->multitext->isVisibleTo(win->dlg_main));
}

TEST_F(WinTemplatesTest, MissingTemplateGivesNoFormAndKeepsTheText) {
  create();
  tNOTE* note = note_create_from_template("user", "meeting_notes.ini", "Orphan", 0, 0, 1);
  ASSERT_NE(note, nullptr);
  note->body = "[note]\ndlc=\"user\"\ntmpl=\"gone.ini\"\n\n\n[data]\nx.a=\"kept\"\n\n";
  note->tmpl_name = "gone.ini";
  ASSERT_TRUE(win_editobj(win, note));
  EXPECT_TRUE(win->template_form->root.isNull());
  EXPECT_EQ(item_note_save(win), 0);
  EXPECT_NE(note->body.find("kept"), std::string::npos);
}

}  // namespace
