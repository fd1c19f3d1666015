// Template forms in the editor pane: a note made from a template of the shipped user package opens
// as a form, and what is typed into it is saved and read back exactly.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <deque>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTableWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>

#include "content/content.h"
#include "content/dlc.h"
#include "frame/appdata.h"
#include "frame/list.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/note.h"
#include "store/query.h"
#include "content/dlc_file.h"
#include "ui/dialogs/template_editor.h"
#include "ui/led/led.h"
#include "ui/window/editor.h"
#include "ui/window/form.h"
#include "ui/window/packages.h"
#include "ui/window/themes.h"
#include "win_fixture.h"

namespace {

// Opens notes made from templates and checks the forms built for them, the package menus, and the
// window that edits templates. A note goes to win_editobj, which fills win->template_form; its
// controls are found by key and are read or set as strings with led_get and led_set.
// item_note_save writes the form back to the note and gives 1 for a change and 0 for none. In the
// template editor's tests the callback given to win_template_show reloads the packages, which
// carries a saved template on to the menus and the open form.
class WinTemplatesTest : public WinFixture {
 protected:
  void create() {
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    content_init();
    ASSERT_EQ(win_create(&win), WIN_CREATED);
  }
  // Ends and starts the fixture within one test, so that values read afterwards come from a new
  // window. Neither the package install nor content_init is repeated.
  void restart() {
    TearDown();
    SetUp();
    ASSERT_EQ(win_create(&win), WIN_CREATED);
  }

  // The note of that title, loaded in full; none when there is none.
  static tNOTE* note_titled(const std::string& title) {
    // The listed items serve only to match the title; the note returned is loaded separately by
    // its id, so the list can be freed first. With two notes of one title, the first in the
    // query's order is taken.
    tLIST* notes = base_query({.findtypes = TYPE_NOTE});
    tNOTE* note = nullptr;
    for (int32_t i = 0; notes && i < list_count(notes) && !note; i++) {
      auto* item = static_cast<tBASE*>(list_get(notes, i));
      if (item->title == title) note = note_get(item->id, LOAD_FULL);
    }
    if (notes) list_free(notes);
    return note;
  }

  // Each call makes another note with the same title, so tests tell them apart by pointer or id.
  tNOTE* meeting_note() {
    return note_create_from_template("user", "meeting_notes.ini", "Team meeting", 0, 0, 1);
  }

  // keys and form_controls run in parallel: the control of keys[i] is form_controls[i]. The result
  // is null both without a form and for an unknown key. The key of a table starts with "$".
  QWidget* control(const std::string& key) const {
    const tTEMPLATE_FORM* form = win->template_form;
    if (!form) return nullptr;
    for (size_t i = 0; i < form->keys.size(); i++)
      if (form->keys[i] == key) return form->form_controls[i];
    return nullptr;
  }
  // The two fallback texts tell failures apart: "(no control)" when the key has no control, "?"
  // when the control gives no value.
  std::string value(const std::string& key) const {
    QWidget* w = control(key);
    return w ? led_get(w, "VALUE").value_or("?") : "(no control)";
  }
  QTableWidget* matrix() const { return qobject_cast<QTableWidget*>(control("$actions")); }
  // A table cell never filled has no item, so an empty string stands for a missing item as well as
  // for an empty text.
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
  // isVisibleTo asks whether the editor is hidden relative to the main window, so the answer does
  // not depend on that window being on screen.
  EXPECT_FALSE(win->multitext->isVisibleTo(win->dlg_main));
  ASSERT_NE(win->template_form->root, nullptr);
  EXPECT_EQ(win->template_form->root->parentWidget(), win->main);
  EXPECT_EQ(control("$actions")->property("IS_MATRIX").toInt(), 1);
  EXPECT_EQ(control("date")->property("IS_MATRIX").toInt(), 0);

  // Holds what a quoted text format has to escape or could lose: quotes, a backslash, a line
  // break, a tab and letters outside ASCII.
  const std::string notes = "Grüße, \"quoted\" \\ back\nsecond line\t€";
  led_set(control("date"), "VALUE", "2026-12-17");
  led_set(control("place"), "VALUE", "Café Zürich");
  led_set(control("notes"), "VALUE", notes);
  QTableWidget* actions = matrix();
  ASSERT_NE(actions, nullptr);
  // Line breaks part the rows and tabs the columns, so "Åsa" lands in row 0, column 1 and "Send
  // minutes" in row 1, column 0. The last tab leaves the third cell of the second row empty.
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
  // The two calls switched the mode on and off again.
  EXPECT_EQ(win->editor.template_debugging, 0);
}

TEST_F(WinTemplatesTest, TemplateDebuggingFramesLabelsAndLeavesTheTextAlone) {
  create();
  tNOTE* note = meeting_note();
  ASSERT_TRUE(win_editobj(win, note));
  led_set(control("place"), "VALUE", "Hall");
  // Saved before the mode is switched, so that a later result of 0 shows that the frames
  // themselves changed nothing in the note.
  ASSERT_EQ(item_note_save(win), 1);
  const std::string stored = note->body;
  // Counts the labels and those whose direct parent is a sunken debug frame. The root is fetched
  // at every call, because switching the mode builds the form again.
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
  // Without this, a form with no labels would pass the next check as 0 == 0.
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
  // The second round opens the first note again after its form has already been replaced, so both
  // forms are built and taken down repeatedly.
  for (int round = 0; round < 2; round++) {
    ASSERT_TRUE(win_editobj(win, first));
    ASSERT_TRUE(win_editobj(win, second));
  }
  ASSERT_TRUE(win_editobj(win, plain));
  EXPECT_EQ(win->template_form->root, nullptr);
  // The search covers everything below the pane, so a form left behind would be found by its table
  // even though root is null.
  EXPECT_TRUE(win->main->findChildren<QTableWidget*>().isEmpty());
  EXPECT_TRUE(win->multitext->isVisibleTo(win->dlg_main));
}

TEST_F(WinTemplatesTest, MissingTemplateGivesNoFormAndKeepsTheText) {
  create();
  tNOTE* note = note_create_from_template("user", "meeting_notes.ini", "Orphan", 0, 0, 1);
  ASSERT_NE(note, nullptr);
  // The template's name stands in the body's header as well as in tmpl_name, so both are pointed
  // at a file the package does not have. The "kept" value must outlive opening and saving without
  // a form.
  note->body = "[note]\ndlc=\"user\"\ntmpl=\"gone.ini\"\n\n\n[data]\nx.a=\"kept\"\n\n";
  note->tmpl_name = "gone.ini";
  ASSERT_TRUE(win_editobj(win, note));
  EXPECT_TRUE(win->template_form->root.isNull());
  EXPECT_EQ(item_note_save(win), 0);
  EXPECT_NE(note->body.find("kept"), std::string::npos);
}

}  // namespace

namespace {

QStringList captions(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) out << a->text();
  return out;
}

// Looks at the menu's own entries only, not into submenus, and needs the exact caption. Null means
// no such entry, which some tests expect.
QAction* find(QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions())
    if (a->text() == caption) return a;
  return nullptr;
}

TEST_F(WinTemplatesTest, PackageMenusHoldEachEntryOnceAfterReloads) {
  create();
  const QStringList templates{"Edit Templates...", "Meeting Notes", "Weekly Plan"};
  EXPECT_EQ(captions(win->menu_templates), templates);
  EXPECT_EQ(captions(win->sticker_pack_menu), QStringList{"Everyday Stickers"});
  // Two reloads in a row would show entries that pile up as well as entries that go missing.
  win_dlc_reload(win);
  win_dlc_reload(win);
  EXPECT_EQ(captions(win->menu_templates), templates);
  EXPECT_EQ(captions(win->sticker_pack_menu), QStringList{"Everyday Stickers"});
  for (QAction* a : win->menu_templates->actions()) EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

// The note is made where the graph shows it; the editor keeps the item it had open.
TEST_F(WinTemplatesTest, TemplateItemMakesATemplatedNoteAtTheVisibleOriginAndLeavesTheEditorAlone) {
  create();
  tNOTE* open = note_create();
  open->title = "Shopping";
  open->body = "milk";
  open = note_save(open);
  ASSERT_TRUE(win_editobj(win, open));
  // The pan is taken off a fixed start of 19: x becomes 19 - 100 = -81 and y becomes 19 + 40 = 59.
  // The new note lies above the highest one, so z becomes 7 + 1 = 8.
  win->pan_x = 100;
  win->pan_y = -40;
  win->max_z = 7;
  ASSERT_TRUE(ui_test::choose_in_menu(win->menu_templates, find(win->menu_templates, "Weekly Plan")));
  tNOTE* note = note_titled("Weekly Plan");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->x, 19 - 100);
  EXPECT_EQ(note->y, 19 + 40);
  EXPECT_EQ(note->z, 8);
  EXPECT_EQ(note->tmpl_name, "weekly_plan.ini");
  // Compares the pointers: the item open before the menu choice must still be the one being
  // edited.
  EXPECT_EQ(win->edited, open);
  EXPECT_TRUE(win->multitext->isVisibleTo(win->dlg_main));
  EXPECT_EQ(qobject_cast<QTextEdit*>(win->multitext)->toPlainText(), "milk");
  EXPECT_TRUE(!win->template_form || win->template_form->root.isNull());
  ASSERT_TRUE(win_editobj(win, note));
  EXPECT_NE(control("$days"), nullptr);
}

// At the window's first size and splits the shipped forms are wider than the editor: every text
// field keeps its whole width, lies apart from the other controls of its row and inside the
// scrolled form (the form scrolls instead of squeezing its rows), and shows the whole of what
// is typed into it from its first letter on.
TEST_F(WinTemplatesTest, FormFieldsAtTheFirstWindowSizeShowTheirWholeText) {
  create();
  QTest::qWait(20);  // the splits settle once the window is shown
  for (const char* name : {"Meeting Notes", "Weekly Plan"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(ui_test::choose_in_menu(win->menu_templates, find(win->menu_templates, name)));
    // The menu choice only makes the note and does not open it, so it is looked up by the
    // template's title and opened here.
    ASSERT_TRUE(win_editobj(win, note_titled(name)));
    ASSERT_NE(win->template_form, nullptr);
    QApplication::processEvents();
    auto* scroll = win->main->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* inner = scroll->widget();
    EXPECT_GE(inner->width(), inner->minimumSizeHint().width());
    int fields = 0;
    for (QWidget* control : win->template_form->form_controls) {
      auto* field = qobject_cast<QLineEdit*>(control);
      if (!field) continue;
      fields++;
      QTest::mouseClick(field, Qt::LeftButton);
      QTest::keyClicks(field, "Dune");
      EXPECT_EQ(field->text(), "Dune");
      ui_test::expect_whole_text(field);
      // The field's corner is converted to the scrolled widget's coordinates, because geometry()
      // counts from the direct parent, which may be a nested box.
      const QRect on_form(field->mapTo(inner, QPoint(0, 0)), field->size());
      EXPECT_TRUE(inner->rect().contains(on_form)) << field->objectName().toStdString();
      EXPECT_TRUE(field->parentWidget()->rect().contains(field->geometry())) << field->objectName().toStdString();
      // Only siblings are compared: their geometries share one coordinate system. Hidden ones are
      // passed over, as they cover nothing.
      for (QWidget* other : field->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == field || !other->isVisible()) continue;
        EXPECT_FALSE(other->geometry().intersects(field->geometry()))
            << field->objectName().toStdString() << " under " << other->objectName().toStdString();
      }
    }
    // Makes sure the checks above ran at all; each of the two forms has two single-line fields.
    EXPECT_EQ(fields, 2);
  }
}

TEST_F(WinTemplatesTest, ShownStickerPackFollowsARescanByItsKey) {
  create();
  const std::string dlc = *appdata_getdir() + "/dlc/";
  // New packages may take any place in the registry; the shown pack stays the one shown.
  for (const char* key : {"aaa", "zzz"}) {
    ASSERT_EQ(sys_mkdir(dlc + key), 0);
    ASSERT_GT(sys_write_file(dlc + key + "/" + key + ".ini",
                             text_format("[dlc]\nuniq=%s\nkey=%s\nname=Pack %s\ntype=4\n", key, key, key)),
              0u);
  }
  win_dlc_reload(win);
  // sticker_pack is a place in the registry and may have moved with the rescan, so the package
  // found at that place is compared by key.
  EXPECT_EQ((*dlc_get_list())[win->sticker_pack]->key, "stickers");
  QAction* chosen = find(win->sticker_pack_menu, "Pack zzz");
  ASSERT_NE(chosen, nullptr);
  chosen->trigger();
  EXPECT_EQ(win->sticker_pack_key, "zzz");
  // Removing a package can move the later ones, this time while "zzz" is the shown pack.
  ASSERT_EQ(sys_delete_file(dlc + "aaa/aaa.ini"), 1);
  win_dlc_reload(win);
  EXPECT_EQ((*dlc_get_list())[win->sticker_pack]->key, "zzz");
  // Looked up again, since a reload may rebuild the menu and the action found before it may no
  // longer exist.
  chosen = find(win->sticker_pack_menu, "Pack zzz");
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(chosen->isChecked());
}

TEST_F(WinTemplatesTest, CreateDlcArchiveOffersThePackageKeys) {
  create();
  std::string asked;
  // Takes the place of the dialog: it records what would have been asked, picks "user" and returns
  // 1 for OK.
  sys_hooks().wizard = [&](const std::string& caption, const std::string& fields, std::vector<std::string>* values,
                           int height) {
    asked = caption + "|" + fields + "|" + std::to_string(height);
    values->assign(1, "user");
    return 1;
  };
  win_dlc_archive(win);
  std::string keys;
  // Built from the registry in its own order, so the comparison does not depend on how the
  // packages are sorted.
  for (const auto& package : *dlc_get_list()) keys += (keys.empty() ? "" : "|") + package->key;
  EXPECT_EQ(asked, "Select DLC to Archive|DLC to archive=D:" + keys + "|100");
  // The length shows that no further package is offered, whatever the order: 4 + 8 + 4 letters and
  // two bars make 18.
  EXPECT_EQ(keys.size(), std::string("core|stickers|user").size());
}

}  // namespace

namespace {

// Adds a template editor window to the note helpers it inherits, so that a test can save a
// template and then open a note made from it.
class TemplateEditorTest : public WinTemplatesTest {
 protected:
  // Stays the same object through a rebuild, which replaces the dialog and the grid inside it.
  // Read those through this pointer each time instead of keeping them.
  tWIN_TEMPLATE* editor = nullptr;
  std::deque<std::vector<std::string>> wizard_answers;  // one per wizard shown; OK each time
  std::vector<std::string> wizard_captions;

  void open_editor() {
    create();
    // Answers every wizard from the queue, in order. An empty queue returns 0, which counts as
    // Cancel, so a test that queues nothing also covers the cancelled path.
    sys_hooks().wizard = [this](const std::string& caption, const std::string&, std::vector<std::string>* values, int) {
      wizard_captions.push_back(caption);
      if (wizard_answers.empty()) return 0;
      *values = wizard_answers.front();
      wizard_answers.pop_front();
      return 1;
    };
    // The callback runs after the editor changes a template; without the reload the window's menus
    // would not show the change.
    editor = win_template_show([this] { win_dlc_reload(win); }, win->dlg_main);
    ASSERT_NE(editor->grid, nullptr);
    EXPECT_EQ(editor->id - 8000 > 0, true);
  }
  // The item must exist already, since item() gives null for a cell without one.
  void set(int row, int column, const char* text) {
    editor->grid->item(row, column)->setText(text);  // as the user types it
  }
};

// The window's own controls, worked as a user does: buttons clicked, list entries picked with the
// arrow keys.
void press(tWIN_TEMPLATE* t, const char* button) {
  auto* b = t->dlg->findChild<QPushButton*>(button);
  // A failed ASSERT leaves only this helper; the calling test goes on after it.
  ASSERT_NE(b, nullptr) << button;
  QTest::mouseClick(b, Qt::LeftButton);
}

void choose(QComboBox* box, const QString& text) {
  ASSERT_GE(box->findText(text), 0) << text.toStdString();
  box->setFocus();
  // Home gives a known start above the wanted entry, so Down alone reaches it. The check against
  // the last index ends the loop if it never does.
  QTest::keyClick(box, Qt::Key_Home);
  while (box->currentText() != text && box->currentIndex() < box->count() - 1) QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->currentText(), text);
}

TEST_F(TemplateEditorTest, NewNamesTheTemplateSaveWritesItThereAndTablesGetTheirRows) {
  open_editor();
  // The answers are the title and the file name. The name is given without an ending and becomes
  // book_review.ini.
  wizard_answers.push_back({"Book Review", "book_review"});
  press(editor, "template_new");
  EXPECT_EQ(answers.messages.back().second, "Create new template named book_review.ini with title Book Review");
  set(0, 1, "book");
  set(0, 2, "text");
  set(0, 4, "medium");
  set(1, 1, "quotes");
  set(1, 2, "matrixex");
  set(1, 4, "small");
  set(1, 5, "Page,60;Quote,300");
  set(1, 6, "9");
  press(editor, "template_save");
  EXPECT_EQ(wizard_captions, std::vector<std::string>{"New Template"});  // no Save As asking again
  EXPECT_EQ(editor->data.modified, 0);
  EXPECT_EQ(editor->template_list->currentText(), "Book Review");
  const std::string written = dlc_get_file("user", "book_review.ini").value_or("");
  // The 9 typed into column 6 of the table's line must reach the file as its number of lines; the
  // form opened below then shows nine rows.
  EXPECT_NE(written.find("NUMLIN=9, "), std::string::npos) << written;

  // A note made from it shows its table with the nine lines to type into.
  QAction* item = find(win->menu_templates, "Book Review");
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(ui_test::choose_in_menu(win->menu_templates, item));
  tNOTE* review = note_titled("Book Review");
  ASSERT_NE(review, nullptr);
  ASSERT_TRUE(win_editobj(win, review));
  auto* quotes = qobject_cast<QTableWidget*>(control("$quotes"));
  ASSERT_NE(quotes, nullptr);
  EXPECT_EQ(quotes->rowCount(), 9);

  // The same names again are refused: the first template is not overwritten.
  wizard_answers.push_back({"Book Review", "other.ini"});
  press(editor, "template_new");
  // The title alone is enough for the refusal, as the file name given this time is a different
  // one.
  EXPECT_NE(answers.messages.back().second.find("already has a template titled Book Review"), std::string::npos);
  EXPECT_EQ(editor->data.file, "book_review.ini");
}

TEST_F(TemplateEditorTest, ATemplateOfAnotherPackageKeepsItsIdWhenSaved) {
  open_editor();
  const std::string garden = *appdata_getdir() + "/dlc/garden/";
  ASSERT_EQ(sys_mkdir(garden), 0);
  // Each line of [tmpl] maps a title, as the lists and menus show it, to the template's file in
  // the same folder.
  ASSERT_GT(sys_write_file(garden + "garden.ini", "[dlc]\nkey=garden\nname=Garden\n\n[tmpl]\nPlant Log=plant_log.ini\n"), 0u);
  ASSERT_GT(sys_write_file(garden + "plant_log.ini",
                           "[info]\nid = 0a1b2c3d4e5f6a7b\nversion = 1\n\n[tmpl]\n1 = scrollbox[size=100x100](\n"
                           "2 = vbox[MARGIN=5x5, MINSIZE=100x100](\n3 = hbox[GAP=5](\nplant = text[SIZE=165x12](null))))\n"),
            0u);
  // The registry has to know the new package before the editor window is rebuilt from it.
  win_dlc_reload(win);
  win_template_reload(editor);  // the window lists the packages it finds when it is built
  choose(editor->package_list, "garden");
  choose(editor->template_list, "Plant Log");
  EXPECT_EQ(editor->data.file, "plant_log.ini");
  press(editor, "template_save");
  EXPECT_EQ(answers.messages.back().second, "Note: Template has been saved to 'user' package.");
  const std::string copy = dlc_get_file("user", "plant_log.ini").value_or("");
  // The id must be taken over from the file of the garden package, although the copy is written to
  // another package.
  EXPECT_NE(copy.find("id = 0a1b2c3d4e5f6a7b\n"), std::string::npos) << copy;
  EXPECT_EQ(editor->package_list->currentText(), "user");
}

TEST_F(TemplateEditorTest, NewEntryOnlyWithTemplatesChoosingItIsAChangeAndCancelHides) {
  open_editor();
  // Choosing this entry sets the modified flag although no cell of the grid has been touched.
  choose(editor->template_list, "<New>");
  EXPECT_EQ(editor->data.modified, 1);
  press(editor, "template_cancel");
  EXPECT_FALSE(editor->dlg->isVisible());
  EXPECT_TRUE(answers.questions.empty());  // hidden, not closed: nothing is asked or saved
  EXPECT_TRUE(wizard_captions.empty());

  const std::string user_ini = *appdata_getdir() + "/dlc/user/user.ini";
  // Leaves the user package without templates. The list of a newly opened editor must then be
  // empty, with not even the "<New>" entry in it.
  ASSERT_GT(sys_write_file(user_ini, "[dlc]\nkey=user\nname=User\n\n[tmpl]\n"), 0u);
  win_dlc_reload(win);
  tWIN_TEMPLATE* second = win_template_show([this] { win_dlc_reload(win); }, win->dlg_main);
  EXPECT_EQ(second->template_list->count(), 0);
}

TEST_F(TemplateEditorTest, NewTemplateAppearsInTheMenuAndMakesAFormNote) {
  open_editor();
  EXPECT_EQ(editor->dlg->windowTitle(), "Quillhaven Template Editor");
  EXPECT_EQ(editor->grid->rowCount(), 100);
  // The user package ships two templates, at places 0 and 1, and "<New>" follows them.
  EXPECT_EQ(editor->template_list->findText("<New>"), 2);
  set(0, 2, "label");
  set(0, 3, "heading");
  set(0, 4, "large");
  set(0, 5, "Packing List");
  set(1, 1, "trip");
  set(1, 2, "text");
  set(1, 4, "medium");
  set(2, 1, "items");
  set(2, 2, "matrixex");
  set(2, 4, "small");
  set(2, 5, "Item,200;Packed,60;");
  EXPECT_EQ(editor->data.modified, 1);
  wizard_answers.push_back({"Packing List", "packing_list"});
  // No template has been named yet, so the save goes through Save As and takes the queued title
  // and file name.
  ASSERT_EQ(win_template_save(editor), 1);
  EXPECT_EQ(wizard_captions, std::vector<std::string>{"Save As"});
  EXPECT_EQ(editor->data.file, "packing_list.ini");
  EXPECT_EQ(editor->data.modified, 0);
  EXPECT_EQ(editor->template_list->currentText(), "Packing List");

  QAction* item = find(win->menu_templates, "Packing List");
  ASSERT_NE(item, nullptr);
  item->trigger();
  tNOTE* note = note_titled("Packing List");
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(win_editobj(win, note));
  ASSERT_NE(control("trip"), nullptr);
  QTableWidget* items = qobject_cast<QTableWidget*>(control("$items"));
  ASSERT_NE(items, nullptr);
  // The semicolon at the end of "Item,200;Packed,60;" does not add an empty third column.
  EXPECT_EQ(items->columnCount(), 2);

  // A retitle keeps the file; the menu follows and the open form is rebuilt from the file.
  wizard_answers.push_back({"Trip Packing", "packing_list.ini"});
  ASSERT_EQ(win_template_save_as(editor, true), 1);
  EXPECT_EQ(find(win->menu_templates, "Packing List"), nullptr);
  EXPECT_NE(find(win->menu_templates, "Trip Packing"), nullptr);
  EXPECT_NE(control("trip"), nullptr);
}

TEST_F(TemplateEditorTest, OpeningAShippedTemplateFillsTheGridAndIdEditsAsk) {
  open_editor();
  win_template_open(editor, "Meeting Notes");
  EXPECT_EQ(editor->data.file, "meeting_notes.ini");
  EXPECT_EQ(editor->data.modified, 0);
  // The row is searched by its key, so the test does not depend on where the template places the
  // date.
  int date_row = -1;
  for (int r = 0; r < editor->grid->rowCount(); r++)
    if (editor->grid->item(r, 1)->text() == "date") date_row = r;
  ASSERT_GE(date_row, 0);
  // Rows added above keep each saved id with its own line.
  win_template_add_row(editor, date_row);
  // The new row takes the place date_row, which moves the date line down by one.
  EXPECT_EQ(editor->grid->item(date_row + 1, 1)->text(), "date");
  answers.answers = {0};  // Cancel the id warning
  set(date_row + 1, 1, "day");
  // Cancelling the warning puts the old key back in place of the typed "day".
  EXPECT_EQ(editor->grid->item(date_row + 1, 1)->text(), "date");
  ASSERT_FALSE(answers.questions.empty());
  EXPECT_EQ(answers.questions.back().first, "Template Validation Warning");
  // Given date_row + 1, the call must remove the row at grid index date_row, so that the date line
  // moves back up by one.
  win_template_delete_row(editor, date_row + 1);  // the added line
  EXPECT_EQ(editor->grid->item(date_row, 1)->text(), "date");
}

TEST_F(TemplateEditorTest, DeleteIsOnlyForTheUserPackage) {
  open_editor();
  win_template_open(editor, "Weekly Plan");
  answers.answers = {1};
  win_template_delete(editor);
  // The delete has to show in three places: the window's menu, the package's files and the
  // editor's own list.
  EXPECT_EQ(find(win->menu_templates, "Weekly Plan"), nullptr);
  EXPECT_FALSE(dlc_get_file("user", "weekly_plan.ini").has_value());
  EXPECT_EQ(editor->template_list->findText("Weekly Plan"), -1);
  // After the delete no template is chosen any more, so a second call only gives the message.
  win_template_delete(editor);
  EXPECT_EQ(answers.messages.back().second, "Select template to delete first.");
}

TEST_F(TemplateEditorTest, ClosingWithChangesOffersToSave) {
  open_editor();
  set(0, 1, "name");
  set(0, 2, "text");
  answers.answers = {0};  // Save As is cancelled (no wizard answer), then "Close without saving?" Cancel
  // close() returns false when the dialog refuses to close, as it must after Cancel.
  EXPECT_FALSE(editor->dlg->close());
  EXPECT_EQ(answers.questions.back().second, "Close without saving?");
  // The wizard queue is still empty, so Save As is cancelled again; this time the question is
  // answered with yes and the window may close.
  answers.answers = {1};
  EXPECT_TRUE(editor->dlg->close());
}

TEST_F(TemplateEditorTest, EditTemplatesMenuOpensAnEditorWindow) {
  create();
  QAction* edit = find(win->menu_templates, "Edit Templates...");
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isEnabled());
  edit->trigger();
  // The menu entry hands back no pointer, so the editor is recognised by its title among the
  // visible top-level windows.
  int editors = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "Quillhaven Template Editor") editors++;
  EXPECT_EQ(editors, 1);
}

}  // namespace

namespace {

TEST_F(WinTemplatesTest, SmallOrMissingCoversGiveAPreviewOrNone) {
  // Does not use create: the extra package has to be on disk before content_init runs and the
  // window builds its theme menus.
  ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
  const std::string dir = *appdata_getdir() + "/dlc/cloth/";
  ASSERT_EQ(sys_mkdir(dir), 0);
  // The package names two covers, but only "smallbox" gets an image file; "nofileaa" stays without
  // one.
  ASSERT_GT(sys_write_file(dir + "cloth.ini", "[dlc]\nuniq=clot\nkey=cloth\nname=Cloth\ntype=1\nthme=14\nflgs=4\n\n"
                                              "[covr]\nsmallbox=Small\nnofileaa=Missing\n"),
            0u);
  QImage small(100, 100, QImage::Format_RGB32);
  small.fill(QColor(20, 90, 160));
  ASSERT_TRUE(small.save(QString::fromStdString(dir + "smallbox.png")));
  content_init();
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  QAction* cloth = find(win->menu_book_themes, "Cloth");
  ASSERT_NE(cloth, nullptr);
  ASSERT_NE(cloth->menu(), nullptr);
  QAction* with_image = find(cloth->menu(), "Small");
  QAction* without = find(cloth->menu(), "Missing");
  ASSERT_NE(with_image, nullptr);
  ASSERT_NE(without, nullptr);
  // QIcon does not enlarge its pictures, so a full 64 by 64 shows that the preview was made at
  // least that large.
  EXPECT_EQ(with_image->icon().pixmap(64, 64).size(), QSize(64, 64));
  // The entry itself stays in the menu; only its icon is empty.
  EXPECT_TRUE(without->icon().isNull());
}

}  // namespace

// A rebuild starts from an empty grid with no template chosen; lines changed and not saved are asked
// about first.
TEST_F(TemplateEditorTest, F5AndCtrlRRebuildTheWindowInItsPlace) {
  open_editor();
  // A place and size of the test's own, so that a rebuilt window at its default place would be
  // noticed.
  editor->dlg->setGeometry(120, 80, 700, 500);
  const QRect place = editor->dlg->geometry();
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R)}) {
    SCOPED_TRACE(keys.toString().toStdString());
    // Opened in each pass, because the rebuild that ends the first pass leaves no template chosen.
    win_template_open(editor, "Weekly Plan");
    set(0, 5, "changed");
    // Kept only to tell whether the window was replaced. After the rebuild the pointer is compared
    // and not used otherwise.
    QWidget* old = editor->dlg;
    // Searched in each pass, since the shortcuts belong to the window that the rebuild replaces.
    QShortcut* shortcut = nullptr;
    for (QShortcut* s : old->findChildren<QShortcut*>())
      if (s->key() == keys) shortcut = s;
    ASSERT_NE(shortcut, nullptr);
    answers.questions.clear();
    answers.answers = {0};
    // The signal is emitted directly, so the test does not depend on the window having the
    // keyboard focus.
    emit shortcut->activated();
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0], std::make_pair(std::string("Template Editor"), std::string("Reload without saving?")));
    EXPECT_EQ(editor->dlg, old);  // Cancel: the window and its lines stay
    EXPECT_EQ(editor->grid->item(0, 5)->text(), "changed");
    EXPECT_EQ(editor->data.file, "weekly_plan.ini");

    answers.answers = {1};
    // The same shortcut still exists here, because the Cancel before it left the old window in
    // place.
    emit shortcut->activated();
    ASSERT_NE(editor->dlg, old);
    ASSERT_NE(editor->grid, nullptr);
    EXPECT_EQ(editor->dlg->geometry(), place);
    EXPECT_TRUE(editor->dlg->isVisible());
    EXPECT_EQ(editor->data.modified, 0);
    EXPECT_EQ(editor->grid->item(0, 5)->text(), "");
    // No entry is selected, not even "<New>", which matches the empty file and title below.
    EXPECT_EQ(editor->template_list->currentIndex(), -1);
    EXPECT_EQ(editor->template_list->findText("<New>"), 2);
    EXPECT_FALSE(editor->data.file.has_value());
    EXPECT_FALSE(editor->data.title.has_value());
  }
}
