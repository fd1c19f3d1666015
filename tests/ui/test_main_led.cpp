// The main window's layout file: every control the window fetches exists with the kind its code
// expects, in the place the window's parts assume.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>

#include "ui/canvas/canvas.h"
#include "ui/led/led.h"
#include "ui/led/led_widgets.h"
#include "ui/window/win.h"

namespace {

// Loads the real layout for one test and owns its widgets. A load error is kept instead of
// asserted, since a fatal assertion cannot be used in a constructor; the tests check it before
// they look up a control.
struct MainLed {
  tLED led;
  std::optional<std::string> error;
  MainLed() { error = led_load_file(QH_SOURCE_DIR "/resources/main.led", &led); }
  // Deleting the root takes its child widgets with it, so pointers got through operator[] must not
  // outlive this object.
  ~MainLed() { delete led.root; }
  QWidget* operator[](const char* name) const { return led_handle(led, name); }
};

TEST(MainLed, HoldsEveryNamedControlOfTheRightKind) {
  MainLed m;
  ASSERT_FALSE(m.error) << *m.error;
  // The casts yield null for a null widget too, so a control missing from the layout fails its row
  // in the same way as one of the wrong kind.
  auto canvas = [](QWidget* w) { return dynamic_cast<Canvas*>(w) != nullptr; };
  auto matrix = [](QWidget* w) { return qobject_cast<QTableWidget*>(w) != nullptr; };
  auto split = [](QWidget* w) { return qobject_cast<LedSplitter*>(w) != nullptr; };
  // A box is told by having a layout, not by its class; the null test must come first because w is
  // dereferenced.
  auto box = [](QWidget* w) { return w && w->layout() != nullptr; };
  auto any = [](QWidget* w) { return w != nullptr; };
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas capture nothing; one that captured a
    // variable would not convert.
    bool (*kind)(QWidget*);
  };
  const Case cases[] = {
      {"dlg_main", [](QWidget* w) { return qobject_cast<LedDialog*>(w) != nullptr; }},
      {"vsplit", split},
      {"sidebarAndTabs", box},
      {"sidebar", box},
      {"sidebar_zbox", [](QWidget* w) { return qobject_cast<QStackedWidget*>(w) != nullptr; }},
      {"searchInput", [](QWidget* w) { return qobject_cast<QLineEdit*>(w) != nullptr; }},
      {"agendaDateSelection", [](QWidget* w) { return qobject_cast<QDateEdit*>(w) != nullptr; }},
      {"categoryFilter", [](QWidget* w) { return qobject_cast<QComboBox*>(w) != nullptr; }},
      {"toolPanel", canvas},
      {"tabs", canvas},
      {"main", box},
      {"form", box},
      {"template_error", [](QWidget* w) { return qobject_cast<QLabel*>(w) != nullptr; }},
      {"multitext", [](QWidget* w) { return qobject_cast<QTextEdit*>(w) != nullptr; }},
      {"tab_dailyAgenda", split},
      {"daily_agendaSplit", split},
      {"daily_agendaHabitsSplit", split},
      {"daily_graph", canvas},
      {"daily_list", matrix},
      {"daily_habits", matrix},
      {"tab_weeklyAgenda", split},
      {"weekly_agendaHabitsSplit", split},
      {"weekly_agenda", canvas},
      {"weekly_habits", matrix},
      {"weekly_goals", any},
      {"tab_monthlyAgenda", any},
      {"monthly_agenda", canvas},
      {"habits", matrix},
      {"anniversaries", matrix},
      {"status", canvas},
      {"todo_list", matrix},
      {"daily_agenda", canvas},
      {"notes_graph", canvas},
      {"tab_notes", any},
      {"tab_todo", any},
      {"tab_anniversaries", any},
      {"tab_habits", any},
  };
  // EXPECT rather than ASSERT, so that one run names all the controls that are wrong.
  for (const Case& c : cases) EXPECT_TRUE(c.kind(m[c.name])) << c.name;
}

TEST(MainLed, ViewPagesLieInTheSidebarSwitcher) {
  MainLed m;
  ASSERT_FALSE(m.error) << *m.error;
  for (const char* page : {"tab_notes", "tab_todo", "tab_dailyAgenda", "tab_weeklyAgenda", "tab_monthlyAgenda",
                           "tab_anniversaries", "tab_habits"}) {
    // Choosing a page by name and reading the same name back shows that the switcher knows it as
    // one of its pages.
    EXPECT_TRUE(led_set(m["sidebar_zbox"], "VALUE", page));
    EXPECT_EQ(led_get(m["sidebar_zbox"], "VALUE"), page);
  }
  // isAncestorOf accepts any depth, so boxes may be put in between without breaking these checks,
  // but a control may not move out of its part.
  EXPECT_TRUE(m["vsplit"]->isAncestorOf(m["multitext"]));
  EXPECT_TRUE(m["vsplit"]->isAncestorOf(m["sidebar_zbox"]));
  EXPECT_TRUE(m["sidebarAndTabs"]->isAncestorOf(m["tabs"]));
  EXPECT_TRUE(m["sidebar"]->isAncestorOf(m["categoryFilter"]));
  EXPECT_FALSE(m["vsplit"]->isAncestorOf(m["status"]));
  // Attributes are read as text, so the divider's starting position is compared as a string.
  EXPECT_EQ(led_get(m["vsplit"], "VALUE"), "498");
}

TEST(MainLed, MatricesCarryTheirColumnTitles) {
  MainLed m;
  ASSERT_FALSE(m.error) << *m.error;
  struct Case {
    const char* name;
    int columns;
  };
  // The list code addresses cells by column number, so these counts must agree with it: 8 for the
  // weekly habits is a title and seven days.
  for (Case c : {Case{"todo_list", 4}, Case{"daily_list", 4}, Case{"daily_habits", 2}, Case{"weekly_habits", 8},
                 Case{"anniversaries", 3}, Case{"habits", 1}}) {
    EXPECT_EQ(led_get(m[c.name], "NUMCOL"), std::to_string(c.columns)) << c.name;
    // The layout brings titles but no rows; those come when a view is filled.
    EXPECT_EQ(led_get(m[c.name], "NUMLIN"), "0") << c.name;
    // "0:1" is the title of column 1. value_or turns a missing attribute into "", so absent and
    // blank titles both fail.
    EXPECT_FALSE(led_get(m[c.name], "0:1").value_or("").empty()) << c.name;
  }
}

TEST(MainLed, WindowTakesEveryControl) {
  MainLed m;
  ASSERT_FALSE(m.error) << *m.error;
  tWIN win;
  EXPECT_TRUE(win_fetch_controls(&win, m.led).empty());
  // Before a tab is shown, the two current-grid pointers start at the to-do list and the habits
  // tab's grid.
  EXPECT_EQ(win.list_matrix, m["todo_list"]);
  EXPECT_EQ(win.habits_matrix, m["habits"]);
  EXPECT_EQ(win.tabs, m["tabs"]);
  EXPECT_EQ(win.status, m["status"]);

  // a layout that lacks controls, or has them as the wrong kind, names them
  tLED small;
  // A small layout with two flaws: status is a label where a canvas is expected, and most other
  // controls are absent.
  ASSERT_FALSE(led_load_text("dlg_main=dialog[](b=vbox[](status=label[](\"x\"), vsplit=split[](null)))", &small));
  tWIN partial;
  std::vector<std::string> missing = win_fetch_controls(&partial, small);
  EXPECT_EQ(partial.vsplit, led_handle(small, "vsplit"));
  // A control of the wrong kind is left null in the window, not stored under a type it does not
  // have.
  EXPECT_EQ(partial.status, nullptr);
  // status is reported for its kind and notes_graph for being absent; vsplit, which is right, must
  // not be named.
  EXPECT_NE(std::find(missing.begin(), missing.end(), "status"), missing.end());
  EXPECT_NE(std::find(missing.begin(), missing.end(), "notes_graph"), missing.end());
  EXPECT_EQ(std::find(missing.begin(), missing.end(), "vsplit"), missing.end());
  // No MainLed owns this tree, so it is freed by hand, after the last check that compares pointers
  // into it.
  delete small.root;
}

// The dialog is not shown here, so VISIBLE gives the state set by the layout, not what is on a
// screen. The multitext check proves that "NO" is not simply the answer for a window that has not
// been opened.
TEST(MainLed, HiddenPartsStartHidden) {
  MainLed m;
  ASSERT_FALSE(m.error) << *m.error;
  EXPECT_EQ(led_get(m["toolPanel"], "VISIBLE"), "NO");
  EXPECT_EQ(led_get(m["template_error"], "VISIBLE"), "NO");
  EXPECT_EQ(led_get(m["multitext"], "VISIBLE"), "YES");
}

}  // namespace
