// The categories dialog (operated from a timer while its event loop runs), the sidebar filter that
// feeds the view refresh, and the find dialog searching the editor's text.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <functional>

#include "frame/date.h"
#include "frame/sys.h"
#include "store/query.h"
#include "ui/dialogs/categories.h"
#include "ui/dialogs/find.h"
#include "view_fixture.h"

using view_test::ViewTest;

namespace {

using ui_test::child;
using ui_test::click;

// Texts are in row order. A dialog without the list gives an empty vector, so a size check fails
// instead of crashing on null.
std::vector<std::string> entries(QWidget* dialog) {
  std::vector<std::string> out;
  auto* list = child<QListWidget>(dialog, "IDC_CATEGORIES_LIST");
  for (int i = 0; list && i < list->count(); i++) out.push_back(list->item(i)->text().toStdString());
  return out;
}

// Asks the store, not the dialog, so it shows what was really saved. The query leaves out
// categories marked done, and the sort is by byte value: capitals come before small letters,
// "Work" before "home".
std::vector<std::string> category_titles() {
  std::vector<std::string> out;
  for (tBASE* c : view_test::take_items(base_query({.findtypes = TYPE_CATEGORY})))
    out.push_back(c->title);
  std::sort(out.begin(), out.end());
  return out;
}

class Categories : public ViewTest {
 protected:
  QComboBox* filter() const { return win.sidebar->findChild<QComboBox*>("categoryFilter"); }
  std::vector<std::string> filter_entries() const {
    std::vector<std::string> out;
    for (int i = 0; i < filter()->count(); i++) out.push_back(filter()->itemText(i).toStdString());
    return out;
  }
  // The default categories must be in the store before a test fills the filter, whose expected
  // counts include Personal and Work.
  void SetUp() override {
    ViewTest::SetUp();
    base_init_categories();
    win_filter_bind(&win);
  }
  // Opens the dialog, lets `act` work it, and returns once it is closed.
  void run_dialog(std::function<void(QWidget*)> act) {
    // Without this flag a dialog that never came up would skip every expectation inside `act` and
    // the test would still pass. Each `act` has to end with a click on OK or Cancel, as
    // win_categories returns once the dialog is closed.
    bool ran = false;
    ui_test::when_shown([&](QWidget* dialog) {
      ran = true;
      act(dialog);
    });
    win_categories(&win);
    EXPECT_TRUE(ran);
  }
  // The text goes in untouched, blanks and line ends included, so any trimming seen afterwards is
  // the dialog's own.
  void add(QWidget* dialog, const char* typed) {
    child<QLineEdit>(dialog, "IDC_CATEGORIES_EDIT")->setText(typed);
    click(dialog, "IDC_CATEGORIES_ADD");
  }
  void remove(QWidget* dialog, const char* name) {
    auto* list = child<QListWidget>(dialog, "IDC_CATEGORIES_LIST");
    QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
    // A failed ASSERT leaves just this helper; the caller's remaining steps still run, so the
    // dialog still gets its closing click.
    ASSERT_FALSE(found.isEmpty()) << name;
    list->setCurrentItem(found[0]);
    click(dialog, "IDC_CATEGORIES_DELETE");
  }
};

TEST_F(Categories, AddedCategoryIsListedInTheFilterAndSurvivesReopening) {
  win_category_filter_fill(&win);
  // The empty entry that stands for no filter, plus Personal and Work.
  EXPECT_EQ(filter_entries().size(), 3u);
  EXPECT_EQ(filter_entries()[0], "");
  run_dialog([&](QWidget* d) {
    add(d, "  Home\t\r\n");
    add(d, "   ");           // blank: not added
    add(d, "home");           // differs in case: a category of its own
    EXPECT_EQ(child<QLineEdit>(d, "IDC_CATEGORIES_EDIT")->text(), "");
    // Two defaults plus "Home" and "home"; the blank text added no line.
    EXPECT_EQ(entries(d).size(), 4u);
    click(d, "IDC_CATEGORIES_OK");
  });
  EXPECT_EQ(category_titles(), (std::vector<std::string>{"Home", "Personal", "Work", "home"}));
  // Nothing here refills the filter by hand: closing with OK has to do it. Five is the empty entry
  // plus four categories.
  std::vector<std::string> shown = filter_entries();
  EXPECT_EQ(shown.size(), 5u);
  EXPECT_NE(std::find(shown.begin(), shown.end(), "Home"), shown.end());

  // The dialog lists what is stored; adding "Home" again creates nothing.
  run_dialog([&](QWidget* d) {
    EXPECT_EQ(entries(d).size(), 4u);
    add(d, "Home");
    click(d, "IDC_CATEGORIES_OK");
  });
  EXPECT_EQ(category_titles().size(), 4u);

  ASSERT_TRUE(reopen_store());
  EXPECT_EQ(category_titles(), (std::vector<std::string>{"Home", "Personal", "Work", "home"}));
  win_category_filter_fill(&win);
  EXPECT_EQ(filter_entries().size(), 5u);
}

TEST_F(Categories, RemovingMarksDoneDefaultsStayAndCancelChangesNothing) {
  category_create("Garden");
  // The list starts with Garden, Personal and Work. Both defaults are refused, leaving 3, Garden
  // goes, leaving 2, and "Never" is added; Cancel must then drop the removal as well as the
  // addition.
  run_dialog([&](QWidget* d) {
    remove(d, "Work");
    remove(d, "Personal");
    EXPECT_EQ(entries(d).size(), 3u);  // refused
    remove(d, "Garden");
    EXPECT_EQ(entries(d).size(), 2u);
    add(d, "Never");
    click(d, "IDC_CATEGORIES_CANCEL");
  });
  EXPECT_EQ(answers.messages.size(), 2u);
  EXPECT_TRUE(messaged("The default categories cannot be removed."));
  EXPECT_EQ(category_titles(), (std::vector<std::string>{"Garden", "Personal", "Work"}));

  run_dialog([&](QWidget* d) {
    remove(d, "Garden");
    click(d, "IDC_CATEGORIES_OK");
  });
  EXPECT_EQ(category_titles(), (std::vector<std::string>{"Personal", "Work"}));
  EXPECT_EQ(filter_entries().size(), 3u);  // the shorter list leaves no old entry behind
  // A plain query would skip the removed category, so done items are asked for too. If Garden had
  // been deleted outright, the loop would find nothing and `kept` would stay false.
  tLIST* with_done = base_query({.findtypes = TYPE_CATEGORY, .settings = SEARCH_INCLUDE_DONE});
  bool kept = false;
  for (tBASE* c : view_test::take_items(with_done))
    if (c->title == "Garden") kept = (c->flags & FLAG_DONE) != 0;
  EXPECT_TRUE(kept);  // marked done, not deleted
}

TEST_F(Categories, SearchTextAndCategoryReRunTheQuery) {
  tCATEGORY* garden = category_create("Garden");
  tNOTE* roses = stored_note("Roses", "prune in spring");
  stored_note("Taxes", "file by April");
  // The note's category field is 16 bits wide, so the id is narrowed here and must fit.
  roses->category1 = static_cast<int16_t>(garden->id);
  note_save(roses);
  win_category_filter_fill(&win);
  win_refresh(&win);

  type(win.searchInput, "rose");
  EXPECT_EQ(win.search_text, "rose");
  EXPECT_EQ(win.view_mode, VIEW_SEARCH);
  std::vector<tBASE*> found = view_test::items_of(win.results);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->id, roses->id);

  qobject_cast<QLineEdit*>(win.searchInput)->clear();
  EXPECT_EQ(win.search_text, "");
  EXPECT_EQ(win.view_mode, VIEW_NOTES);

  // choosing the category filters; the empty first entry clears the filter again
  filter()->setCurrentIndex(filter()->findText("Garden"));
  // The filter holds the id of the category, not its position in the box; 0 means no filter.
  EXPECT_EQ(win.category_filter, garden->id);
  EXPECT_TRUE(view_test::holds(win.results, roses->id));
  for (tBASE* item : view_test::items_of(win.results)) EXPECT_NE(item->title, "Taxes");
  filter()->setCurrentIndex(0);
  EXPECT_EQ(win.category_filter, 0);

  // nothing happens while the program itself writes the controls
  win.updating++;
  // setText signals the change at once, so the counter must already be raised here and lowered
  // again afterwards. The box then reads "tax" while the search text stays empty.
  qobject_cast<QLineEdit*>(win.searchInput)->setText("tax");
  win.updating--;
  EXPECT_EQ(win.search_text, "");
}

TEST_F(Categories, UnchangedFilterInADayViewDoesNotRefresh) {
  // Setting the tab alone does not change the view; the refresh after it brings view_mode to the
  // day view.
  win.tab = TAB_DAY;
  win_refresh(&win);
  ASSERT_EQ(win.view_mode, VIEW_DAY);
  int64_t shown = win.agenda_day;
  led_set(win.agendaDateSelection, "VALUE", "2026/03/04");  // a new date: taken and refreshed
  EXPECT_NE(win.agenda_day, shown);
  EXPECT_EQ(led_get(win.agendaDateSelection, "VALUE").value_or(""), "2026/3/4");
  int64_t day = win.agenda_day;
  // Comparing the list pointer shows whether the results were replaced, which equal contents would
  // not reveal.
  tLIST* before = win.results;
  win_filter_changed(&win);  // same text, date and category
  EXPECT_EQ(win.results, before);
  EXPECT_EQ(win.agenda_day, day);
}

// ---- find in item ----

class Find : public ViewTest {
 protected:
  QWidget* dialog = nullptr;
  QObject invoker;
  void SetUp() override {
    ViewTest::SetUp();
    // Hits for "äpfel" start at 0, 22 and 29, counted in characters. Counted in UTF-8 bytes the
    // last two would be 23 and 31, since each "Ä" takes two.
    editor()->setPlainText(QString::fromUtf8("Äpfel und Birnen\nzwei Äpfel, ÄPFEL\nende"));
    dialog = win_find(&win, &invoker);
    ASSERT_NE(dialog, nullptr);
  }
  void TearDown() override {
    // The test owns the dialog and deletes it before the window it searches is torn down. Deleting
    // null is harmless if SetUp failed early.
    delete dialog;
    ViewTest::TearDown();
  }
  // Only fills in the controls; the search itself starts with win_find_next.
  void look_for(const char* text, bool exact = false) {
    dialog->findChild<QLineEdit*>("FIND_TEXT")->setText(QString::fromUtf8(text));
    dialog->findChild<QCheckBox*>("FIND_CASE")->setChecked(exact);
  }
  QString selected() const { return editor()->textCursor().selectedText(); }
  int selection_start() const { return editor()->textCursor().selectionStart(); }
};

TEST_F(Find, SelectsEachHitInTurnAndWrapsOnce) {
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(win_find(&win, &invoker), dialog);  // built once per element
  look_for("äpfel");  // case-insensitive, non-ASCII before and inside the hit
  // The fourth search finds nothing after 29 and starts again from the top, without a message.
  const int expected[] = {0, 22, 29, 0};
  for (int start : expected) {
    ASSERT_TRUE(win_find_next(dialog));
    EXPECT_EQ(selection_start(), start);
    EXPECT_EQ(selected().toLower(), QString::fromUtf8("äpfel"));
  }
  EXPECT_TRUE(answers.messages.empty());

  // The last hit was at 0, so the exact search has to pass over "Äpfel" at 22 to reach 29.
  look_for("ÄPFEL", true);
  ASSERT_TRUE(win_find_next(dialog));
  EXPECT_EQ(selection_start(), 29);
  EXPECT_EQ(selected(), QString::fromUtf8("ÄPFEL"));
}

TEST_F(Find, MissingOrEmptyTextReportsOnceAndKeepsThePosition) {
  look_for("kirsche");
  EXPECT_FALSE(win_find_next(dialog));
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0], (std::pair<std::string, std::string>{"Warning", "Text not found."}));
  look_for("Birnen");
  ASSERT_TRUE(win_find_next(dialog));
  // The editor itself carries the search position as a property. An empty search text must fail
  // without moving it, so the next search goes on from "Birnen".
  int pos = editor()->property("FIND_POS").toInt();
  look_for("");
  EXPECT_FALSE(win_find_next(dialog));
  EXPECT_EQ(editor()->property("FIND_POS").toInt(), pos);
  // closing only hides; the text stays for the next opening
  look_for("ende");
  win_find_close(dialog);
  EXPECT_FALSE(dialog->isVisible());
  win_find(&win, &invoker);
  EXPECT_EQ(dialog->findChild<QLineEdit*>("FIND_TEXT")->text(), "ende");
  ASSERT_TRUE(win_find_next(dialog));
  EXPECT_EQ(selected(), "ende");
}

}  // namespace
