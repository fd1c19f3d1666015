// The template editor shown beside the main window and worked with the mouse and the keyboard: the
// id warning after a save, a template that cannot be opened, and a field without a size.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <deque>

#include "content/content.h"
#include "content/dlc.h"
#include "content/dlc_file.h"
#include "frame/appdata.h"
#include "frame/sys.h"
#include "ui/dialogs/template_editor.h"
#include "ui/window/themes.h"
#include "win_fixture.h"

namespace {

enum { COL_ID = 1, COL_TYPE = 2, COL_SIZE = 4 };

const char* const ID_WARNING = "Modifying the ID of a field that has been used will result in data loss.\n\nContinue?";

class TemplateEditorShown : public WinFixture {
 protected:
  tWIN_TEMPLATE* editor = nullptr;
  std::deque<std::vector<std::string>> wizard_answers;  // one per wizard shown; Cancel once they run out
  std::vector<std::string> wizard_captions;             // every wizard shown

  void SetUp() override {
    WinFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    content_init();
    ASSERT_EQ(win_create(&win), WIN_CREATED);
    sys_hooks().wizard = [this](const std::string& caption, const std::string&, std::vector<std::string>* values,
                                int) {
      wizard_captions.push_back(caption);
      if (wizard_answers.empty()) return 0;
      *values = wizard_answers.front();
      wizard_answers.pop_front();
      return 1;
    };
  }

  void show_editor() {
    editor = win_template_show([this] { win_dlc_reload(win); }, win->dlg_main);
    ASSERT_NE(editor->grid, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->dlg));
  }

  void press(const char* button) {
    auto* b = editor->dlg->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }

  // Moves the list's choice to the entry with the arrow keys, one entry at a time, as the user
  // does; each entry passed on the way is chosen too.
  static void step_to(QComboBox* box, const QString& text) {
    const int target = box->findText(text);
    ASSERT_GE(target, 0) << text.toStdString();
    const int from = box->currentIndex();
    const int steps = from < 0 ? target + 1 : std::abs(target - from);
    box->setFocus();
    for (int i = 0; i < steps; i++) QTest::keyClick(box, target >= from ? Qt::Key_Down : Qt::Key_Up);
  }

  // Edits a cell as the user does: a click chooses it, F2 opens its editor, the keys type the text
  // (or pick the drop-down's entry), Return commits it.
  void edit_cell(int row, int column, const QString& keys) {
    QTableWidget* grid = editor->grid;
    grid->scrollToItem(grid->item(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualItemRect(grid->item(row, column)).center());
    QTest::keyClick(grid, Qt::Key_F2);
    QWidget* cell_editor = nullptr;
    for (QWidget* w : grid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (w->isVisible()) cell_editor = w;
    ASSERT_NE(cell_editor, nullptr) << "no editor on row " << row << " column " << column;
    if (qobject_cast<QLineEdit*>(cell_editor)) QTest::keyClick(cell_editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(cell_editor, keys);
    QTest::keyClick(cell_editor, Qt::Key_Return);
    QApplication::processEvents();  // the delegate commits the value after the key
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // A key typed on the grid of the window, which is the active one, as the user's keyboard does.
  void type_key(Qt::Key key) {
    editor->dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->dlg));
    editor->grid->setFocus();
    QTest::keyClick(editor->grid, key);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::string cell(int row, int column) const { return editor->grid->item(row, column)->text().toStdString(); }

  // A text field of size small on the line: id, type and size as the user enters them.
  void enter_field(int row, const QString& id) {
    edit_cell(row, COL_ID, id);
    edit_cell(row, COL_TYPE, "te");  // "text"
    edit_cell(row, COL_SIZE, "small");
    ASSERT_EQ(cell(row, COL_TYPE), "text");
    ASSERT_EQ(cell(row, COL_SIZE), "small");
  }

  // Types a new id over the line's id and cancels the warning when one is asked: whether it was.
  bool id_change_warned(int row, const QString& id) {
    const size_t asked = answers.questions.size();
    answers.answers = {0};
    edit_cell(row, COL_ID, id);
    if (answers.questions.size() == asked) return false;
    EXPECT_EQ(answers.questions.back().first, "Template Validation Warning");
    EXPECT_EQ(answers.questions.back().second, ID_WARNING);
    return true;
  }

  int first_empty_line() const {
    for (int row = 0; row < editor->grid->rowCount(); row++)
      if (cell(row, COL_ID).empty() && cell(row, COL_TYPE).empty()) return row;
    return -1;
  }
};

TEST_F(TemplateEditorShown, ChangingAnIdSavedAMomentAgoAsksFirst) {
  show_editor();
  wizard_answers.push_back({"Probe", "probe"});
  press("template_new");
  // The new template is chosen in the list before its first save.
  EXPECT_EQ(editor->template_list->currentText(), "Probe");
  enter_field(0, "alpha");
  EXPECT_FALSE(id_change_warned(0, "alfa"));  // not saved yet: nothing to lose
  edit_cell(0, COL_ID, "alpha");
  press("template_save");
  ASSERT_EQ(editor->data.modified, 0);
  EXPECT_NE(dlc_get_file("user", "probe.ini").value_or("").find("alpha = text[SIZE=40x12](null)"), std::string::npos);

  EXPECT_TRUE(id_change_warned(0, "beta"));
  EXPECT_EQ(cell(0, COL_ID), "alpha");
  answers.answers = {1};
  edit_cell(0, COL_ID, "beta");
  EXPECT_EQ(cell(0, COL_ID), "beta");
}

TEST_F(TemplateEditorShown, AFieldAddedToAnOpenedTemplateAndSavedAsksBeforeItsIdChanges) {
  show_editor();
  step_to(editor->template_list, "Weekly Plan");
  ASSERT_EQ(editor->data.file, "weekly_plan.ini");
  const int added = first_empty_line();
  ASSERT_GT(added, 0);
  enter_field(added, "gamma");
  press("template_save");
  ASSERT_EQ(editor->data.modified, 0);
  EXPECT_NE(dlc_get_file("user", "weekly_plan.ini").value_or("").find("gamma = text"), std::string::npos);

  EXPECT_TRUE(id_change_warned(added, "delta"));
  EXPECT_EQ(cell(added, COL_ID), "gamma");
}

TEST_F(TemplateEditorShown, ATemplateThatCannotBeOpenedIsNamedAndNeitherDeleteNorSaveReachAnotherFile) {
  const std::string user_ini = *appdata_getdir() + "/dlc/user/user.ini";
  ASSERT_GT(sys_write_file(user_ini, qh_test::read_all(user_ini) + "Broken=missing.ini\n"), 0u);
  win_dlc_reload(win);
  const std::string weekly = dlc_get_file("user", "weekly_plan.ini").value_or("");
  ASSERT_FALSE(weekly.empty());
  show_editor();
  step_to(editor->template_list, "Weekly Plan");
  ASSERT_EQ(editor->data.file, "weekly_plan.ini");
  const std::string first_id = cell(0, COL_ID);

  step_to(editor->template_list, "Broken");
  ASSERT_FALSE(answers.messages.empty());
  EXPECT_EQ(answers.messages.back().first, "Template Editor");
  EXPECT_EQ(answers.messages.back().second, "The template Broken cannot be opened: its file missing.ini is missing or empty.");
  EXPECT_EQ(editor->template_list->currentIndex(), -1);
  EXPECT_FALSE(editor->data.file.has_value());
  EXPECT_EQ(cell(0, COL_ID), first_id);  // the grid stays as it was

  answers.answers = {1, 1};  // OK to anything asked
  press("template_delete");
  EXPECT_EQ(answers.messages.back().second, "Select template to delete first.");
  EXPECT_TRUE(answers.questions.empty());
  press("template_save");  // asks for names; the wizard is cancelled
  EXPECT_EQ(dlc_get_file("user", "weekly_plan.ini").value_or(""), weekly);
  EXPECT_NE(std::find(dlc_find_by_key("user")->tmpl_keys.begin(), dlc_find_by_key("user")->tmpl_keys.end(),
                      "Weekly Plan"),
            dlc_find_by_key("user")->tmpl_keys.end());
}

TEST_F(TemplateEditorShown, AFieldWithoutASizeIsRefusedAndNothingIsWritten) {
  show_editor();
  wizard_answers.push_back({"Probe", "probe"});
  press("template_new");
  edit_cell(0, COL_ID, "alpha");
  edit_cell(0, COL_TYPE, "te");
  ASSERT_EQ(cell(0, COL_SIZE), "");
  press("template_save");
  ASSERT_FALSE(answers.messages.empty());
  EXPECT_EQ(answers.messages.back().first, "Template Validation Error");
  EXPECT_EQ(answers.messages.back().second, "The text field on row 1 has no size. Choose large, medium, small or custom.");
  EXPECT_FALSE(dlc_get_file("user", "probe.ini").has_value());
  EXPECT_EQ(editor->data.modified, 1);
}

// F5 rebuilds the window with an empty grid and no template chosen: what is entered then is a new
// template, whose names Save asks for, and the template shown before keeps its file.
TEST_F(TemplateEditorShown, SaveAfterARebuildAsksForNamesAndLeavesTheTemplateShownBefore) {
  show_editor();
  const std::string weekly = dlc_get_file("user", "weekly_plan.ini").value_or("");
  ASSERT_FALSE(weekly.empty());
  step_to(editor->template_list, "Weekly Plan");
  ASSERT_EQ(editor->data.file, "weekly_plan.ini");
  QWidget* before = editor->dlg;
  type_key(Qt::Key_F5);
  ASSERT_NE(editor->dlg, before);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(editor->dlg));
  EXPECT_TRUE(answers.questions.empty());  // nothing had changed
  EXPECT_EQ(editor->template_list->currentIndex(), -1);
  EXPECT_EQ(cell(0, COL_ID), "");

  edit_cell(0, COL_ID, "onlyfield");
  edit_cell(0, COL_TYPE, "te");
  edit_cell(0, COL_SIZE, "large");
  ASSERT_EQ(cell(0, COL_SIZE), "large");
  press("template_save");  // the names are asked; Cancel writes nothing
  EXPECT_EQ(wizard_captions, std::vector<std::string>{"Save As"});
  EXPECT_EQ(dlc_get_file("user", "weekly_plan.ini").value_or(""), weekly);

  wizard_answers.push_back({"Only Field", "only_field"});
  press("template_save");
  EXPECT_EQ(wizard_captions, (std::vector<std::string>{"Save As", "Save As"}));
  EXPECT_EQ(dlc_get_file("user", "weekly_plan.ini").value_or(""), weekly);
  EXPECT_NE(dlc_get_file("user", "only_field.ini").value_or("").find("onlyfield = text[SIZE=400x12](null)"),
            std::string::npos);
  const std::vector<std::string>& titles = dlc_find_by_key("user")->tmpl_keys;
  for (const char* title : {"Weekly Plan", "Only Field"})
    EXPECT_NE(std::find(titles.begin(), titles.end(), title), titles.end()) << title;
}

}  // namespace
