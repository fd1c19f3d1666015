// The tool panel drawn offscreen: the planning calendar over a fresh database and the sticker
// book over a package of the dlc folder, checked by reading back pixels of the back buffer.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>

#include "content/dlc.h"
#include "store/query.h"
#include "store/todo.h"
#include "tests/ui/view_fixture.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/views/calendar_menu.h"
#include "ui/views/toolpanel.h"

namespace fs = std::filesystem;

namespace {

std::string image_bytes(QRgb colour, const char* format) {
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

void write_file(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// A calendar day as drawn.
struct tDAY {
  int month, day, x, y, width, height;
  bool raised;
};

class ToolPanelTest : public view_test::ViewTest {
 protected:
  static void send_key(QWidget* to, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(to, &release);
  }

  Canvas* panel() { return win.toolPanel; }

  void SetUp() override {
    ViewTest::SetUp();
    ASSERT_NE(panel(), nullptr);
    // The layout gives the panel a fixed width; the tests pick their own sizes.
    panel()->setMinimumSize(0, 0);
    panel()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    panel()->resize(800, 1000);
    tool_panel_bind(&win);
  }
  void TearDown() override {
    fs::remove_all(app.path("dlc"));
    dlc_rescan();
    ViewTest::TearDown();
  }

  uint32_t at(int x, int y) {
    panel()->end_painting();
    return panel()->buffer().pixel(x, y) & 0xFFFFFF;
  }
  int dark(int x1, int y1, int x2, int y2) {
    int n = 0;
    for (int y = y1; y <= y2; y++)
      for (int x = x1; x <= x2; x++) n += qGray(at(x, y)) < 128;
    return n;
  }
  // A calendar day as drawn: the recorded click box lies 3 pixels above the drawn outline.
  std::vector<tDAY> days() const {
    std::vector<tDAY> out;
    for (const tTOOL_PANEL::tDAY_BOX& d : win.panel.day_boxes)
      out.push_back({d.month, d.day, d.box.x, d.box.y + 3, d.box.w, d.box.h, d.raised});
    return out;
  }
  // The straight part of a button's side: the rounded corners and the bevel take 6 pixels at each end.
  bool side_is(int x, const tDAY& day, uint32_t colour) {
    for (int y = day.y + 6; y <= day.y + day.height - 6; y++)
      if (at(x, y) != colour) return false;
    return true;
  }
  std::optional<tDAY> day(int month, int d) const {
    for (const tDAY& c : days())
      if (c.month == month && c.day == d) return c;
    return std::nullopt;
  }
};

// 2026 at 800 pixels: blocks 246 wide, March at x 542; a day's column starts at 542 + (w - 1) * 246 / 7.
constexpr int MARCH_X = 542;
int column_x(int weekday) { return MARCH_X + (weekday - 1) * 246 / 7; }
bool in_column(const tDAY& day, int weekday) {
  return column_x(weekday) < day.x && day.x + day.width < column_x(weekday + 1);
}

TEST_F(ToolPanelTest, CalendarDrawsTheMonthsWithMarkedDaysRaised) {
  qh_test::FixedClock clock(1773144000);  // 10 March 2026, 13:00 in Berlin
  tTODO* t = todo_create();
  t->title = "dentist";
  t->due_ts = 1773529200 + 10 * 3600;  // 15 March 2026, 10:00
  todo_save(t);
  win.calendar_year = 2026;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  win_refresh(&win);
  EXPECT_EQ(win.calendar_marks[2 * 31 + 15], 1);
  EXPECT_EQ(win.calendar_marks[2 * 31 + 10], 0);

  tool_panel_redraw(&win, 0);
  EXPECT_EQ(win.panel.scroll, 0);
  EXPECT_GT(win.panel.extent, 15);
  ASSERT_EQ(days().size(), 365u);
  // Only the 15th of March (with the to-do) is raised.
  for (const tDAY& d : days())
    EXPECT_EQ(d.raised, d.month == 3 && d.day == 15) << d.month << "/" << d.day;
  const std::optional<tDAY> today = day(3, 10);  // a Tuesday
  const std::optional<tDAY> sunday = day(3, 15);
  ASSERT_TRUE(today && sunday);
  // 1 March 2026 is a Sunday: the 8th and the 15th end the next two week rows, the 10th shares a row.
  // A raised day's box is taller, so rows are compared by the boxes' bottom edges.
  auto bottom = [](const std::optional<tDAY>& d) { return d->y + d->height; };
  EXPECT_EQ(bottom(day(3, 8)), bottom(day(3, 1)) + 25);
  EXPECT_EQ(bottom(sunday), bottom(day(3, 1)) + 50);
  EXPECT_EQ(bottom(today), bottom(sunday));
  EXPECT_TRUE(in_column(*sunday, 7));
  EXPECT_TRUE(in_column(*today, 2));
  // The raised day: a black outline, light on the left and shadow on the right, the face inside.
  EXPECT_TRUE(side_is(sunday->x, *sunday, 0x000000));
  EXPECT_TRUE(side_is(sunday->x + 1, *sunday, 0xFFFFFF));
  EXPECT_TRUE(side_is(sunday->x + sunday->width - 1, *sunday, 0x808080));
  EXPECT_TRUE(side_is(sunday->x + sunday->width, *sunday, 0x000000));
  EXPECT_EQ(at(sunday->x + sunday->width / 2, sunday->y + 2), 0xC0C0C0u);  // above the digits
  // A plain day is its digits alone: ink inside its box, no outline around it.
  EXPECT_GT(dark(today->x, today->y, today->x + today->width, today->y + today->height), 0);
  EXPECT_TRUE(side_is(today->x - 1, *today, 0xFFFFFF));
  EXPECT_TRUE(side_is(today->x + today->width + 1, *today, 0xFFFFFF));

  // No day in a year without items is raised; 2028 has a 29 February.
  win.calendar_year = 2028;
  win_refresh(&win);
  tool_panel_redraw(&win, 0);
  EXPECT_EQ(days().size(), 366u);
  for (const tDAY& d : days()) EXPECT_FALSE(d.raised) << d.month << "/" << d.day;
  EXPECT_TRUE(day(2, 29));
  EXPECT_GT(dark(MARCH_X, 60, MARCH_X + 246, 260), 0);

  // Scrolling shifts the content up by scroll * 900 pixels: the second row's frames top at 280 - 90.
  const int first_y = days()[0].y;
  EXPECT_EQ(at(100, 280), 0u);
  tool_panel_redraw(&win, 0.1f);
  EXPECT_EQ(at(100, 190), 0u);
  EXPECT_NE(at(100, 280), 0u);
  EXPECT_FLOAT_EQ(win.panel.scroll, 0.1f);
  EXPECT_EQ(days()[0].y, first_y - 90);
}

// A daily to-do without an end raises every day of the shown year from its start on, computed
// dates like stored ones; the same after one date was acted on and the file reopened.
TEST_F(ToolPanelTest, DailyMasterRaisesEveryDayOfTheShownYear) {
  qh_test::FixedClock clock(1773144000);  // 10 March 2026, 13:00 in Berlin
  tTODO* m = todo_create();
  m->title = "stretch";
  m->due_ts = 1770710400;  // 10 February 2026, 09:00
  m->flags |= FLAG_REPEAT;
  m->repeat_flags = REPEAT_DAILY;
  m->dirty = 1;
  todo_save(m);
  win.calendar_year = 2026;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  auto expect_raised_from_10_february = [&](const char* when) {
    win_refresh(&win);
    tool_panel_redraw(&win, 0);
    ASSERT_EQ(days().size(), 365u) << when;
    for (const tDAY& d : days()) {
      const bool on = d.month > 2 || (d.month == 2 && d.day >= 10);
      EXPECT_EQ(d.raised, on) << when << " " << d.month << "/" << d.day;
      EXPECT_EQ(win.calendar_marks[(d.month - 1) * 31 + d.day], on ? 1 : 0) << when << " " << d.month << "/" << d.day;
    }
  };
  expect_raised_from_10_february("computed");

  // The 20 July occurrence is acted on (stored), then the program starts again.
  const int32_t july_20 = 1784498400;  // 20 July 2026, 00:00
  tLIST* day = base_query({.findtypes = TYPE_TODO, .settings = SEARCH_SKIP_CREATED, .start = july_20, .end = july_20 + 86399});
  ASSERT_NE(day, nullptr);
  ASSERT_EQ(list_count(day), 1);
  ASSERT_NE(todo_save(static_cast<tTODO*>(list_get(day, 0))), nullptr);
  list_free(day);
  expect_raised_from_10_february("one stored");
  ASSERT_TRUE(reopen_store());
  expect_raised_from_10_february("reopened");
}

TEST_F(ToolPanelTest, LeftClickOnADayOpensItInTheDayView) {
  win.calendar_year = 2026;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  tool_panel_redraw(&win, 0);
  const std::optional<tDAY> d = day(3, 15);
  ASSERT_TRUE(d);
  const int x = d->x + d->width / 2, y = d->y + d->height / 2;
  // Presses and clicks beside any day change nothing.
  tool_panel_button(&win, 1, 1, x, y);
  tool_panel_button(&win, 1, 0, MARCH_X + 2, 75);
  EXPECT_EQ(win.tab, TAB_NOTES);
  EXPECT_EQ(win.panel.calendar_time, 0);

  const QImage before = panel()->buffer().copy();
  tool_panel_button(&win, 1, 0, x, y);
  EXPECT_EQ(win.tab, TAB_DAY);
  EXPECT_EQ(win.view_mode, VIEW_DAY);
  EXPECT_EQ(win.panel.calendar_time, 1773529200);  // 15 March 2026, 00:00 in Berlin
  EXPECT_EQ(win.agenda_day, 1773529200);
  panel()->end_painting();
  EXPECT_TRUE(panel()->buffer() == before);  // the click is found among the drawn boxes: no drawing
}

TEST_F(ToolPanelTest, RightClickOnADayOffersItsCommandsAndItems) {
  qh_test::FixedClock clock(1773568800);  // 15 March 2026, 11:00 in Berlin
  win.calendar_year = 2026;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  tool_panel_redraw(&win, 0);
  struct Case {
    const char* what;
    bool with_items;
    QStringList want;
  } cases[] = {
      {"no items", false,
       {"Go to Day", "Go to Week", "Go to Month", "", "Add Note", "Add Todo", "Add Day Entry", "Add Anniversary"}},
      {"two items", true,
       {"Go to Day", "Go to Week", "Go to Month", "", "Add Note", "Add Todo", "Add Day Entry", "Add Anniversary", "",
        "Call mum", "Pay rent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.with_items)
      for (const char* title : {"Pay rent", "Call mum"}) {
        tTODO* todo = todo_create();
        todo->title = title;
        todo->due_ts = 1773529200 + 3600;
        todo_save(todo);
      }
    const std::optional<tDAY> d = day(3, 15);
    ASSERT_TRUE(d);
    tool_panel_button(&win, 3, 0, d->x + d->width / 2, d->y + d->height / 2);
    EXPECT_EQ(win.panel.calendar_time, 1773529200);
    EXPECT_EQ(win.tab, TAB_NOTES);  // a right click only asks
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList got;
    for (QAction* a : menu->actions()) got << (a->isSeparator() ? QString() : a->text());
    if (got.size() > 9) std::sort(got.begin() + 9, got.end());  // the day's items in query order
    EXPECT_EQ(got, c.want);
    menu->close();
  }
}

// The menu is shown for real, an entry is chosen with the keyboard or the mouse as the user does,
// and the dialog the command opens runs and is answered with a key. The menu deletes itself once
// hidden: the dialog must not run inside it (under the sanitizers this shows any use of freed memory).
TEST_F(ToolPanelTest, DayMenuEntriesChosenInTheShownMenuRunTheirCommands) {
  qh_test::FixedClock clock(1773568800);
  win.calendar_year = 2026;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  tool_panel_redraw(&win, 0);
  tTODO* todo = todo_create();
  todo->title = "Pay rent";
  todo->due_ts = 1773529200 + 3600;
  todo_save(todo);
  auto count = [](uint32_t type) {
    return view_test::take_items(base_query({.findtypes = type, .start = 1773529200, .end = 1773529200 + 86399})).size();
  };
  // A daily master begun on the 10th: the 15th shows its occurrence once, computed until opened.
  auto standup_master = [&] {
    tTODO* m = todo_create();
    m->title = "Standup";
    m->due_ts = 1773129600 + 9 * 3600;  // 10 March 2026, 09:00
    m->flags |= FLAG_REPEAT;
    m->repeat_flags = REPEAT_DAILY;
    m->dirty = 1;
    todo_save(m);
    return m;
  };
  tTODO* master = nullptr;
  int32_t last_id = 0;
  auto standups = [&] {
    std::vector<tBASE*> got;
    for (tBASE* r : view_test::take_items(base_query({.findtypes = TYPE_TODO, .start = 1773529200, .end = 1773529200 + 86399})))
      if (r->title == "Standup") got.push_back(r);
    return got;
  };
  struct Case {
    const char* entry;
    bool by_key;
    int answer;  // the key that answers the dialog the entry opens; 0 when it opens none
    std::function<void()> check;
  } cases[] = {
      {"Go to Week", true, 0, [&] { EXPECT_EQ(win.tab, TAB_WEEK); }},
      {"Go to Day", false, 0, [&] { EXPECT_EQ(win.agenda_day, 1773529200); }},
      {"Add Day Entry", true, Qt::Key_Return, [&] { EXPECT_EQ(count(TYPE_DAY), 1u); }},
      {"Add Todo", false, Qt::Key_Escape, [&] { EXPECT_EQ(count(TYPE_TODO), 1u); }},
      {"Add Note", false, Qt::Key_Return, [&] { EXPECT_EQ(count(TYPE_NOTE), 1u); }},
      {"Pay rent", false, Qt::Key_Escape, [&] { EXPECT_EQ(todo_get(todo->id, LOAD_FULL)->title, "Pay rent"); }},
      {"Pay rent", true, Qt::Key_Return, [&] { EXPECT_EQ(count(TYPE_TODO), 1u); }},
      // Opened: its occurrence is stored once and stands for the day from then on.
      {"Standup", false, Qt::Key_Escape, [&] {
         EXPECT_EQ(db_last_id(), last_id + 1);
         const std::vector<tBASE*> got = standups();
         ASSERT_EQ(got.size(), 1u);
         EXPECT_GT(got[0]->id, 0);
         EXPECT_EQ(static_cast<tTODO*>(got[0])->repeat_parent, master->id);
       }},
      {"Standup", true, Qt::Key_Escape, [&] {
         EXPECT_EQ(db_last_id(), last_id + 1);
         EXPECT_EQ(standups().size(), 1u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    if (!master && std::string(c.entry) == "Standup") {
      master = standup_master();
      last_id = db_last_id();
      ASSERT_EQ(standups().size(), 1u);
      EXPECT_LT(standups()[0]->id, 0);
    }
    const std::optional<tDAY> d = day(3, 15);
    ASSERT_TRUE(d);
    tool_panel_button(&win, 3, 0, d->x + d->width / 2, d->y + d->height / 2);
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_FALSE(menu.isNull());
    QAction* chosen = nullptr;
    int steps = 0;
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator()) steps++;
      if (a->text() == c.entry) {
        chosen = a;
        break;
      }
    }
    ASSERT_NE(chosen, nullptr);
    int answered = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (!dialog || !c.answer) return;
      QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
      send_key(target, c.answer);
      answered++;
    });
    answer.start(20);
    if (c.by_key) {
      for (int i = 0; i < steps; i++) send_key(menu, Qt::Key_Down);
      send_key(menu, Qt::Key_Return);
    } else {
      const QPoint at = menu->actionGeometry(chosen).center();
      for (QEvent::Type t : {QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, menu->mapToGlobal(at), t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(menu, &e);
      }
    }
    for (int i = 0; i < 500 && (!menu.isNull() || (c.answer && !answered)); i++) {
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    answer.stop();
    QApplication::processEvents();
    EXPECT_TRUE(menu.isNull());
    EXPECT_EQ(answered, c.answer ? 1 : 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    c.check();
  }
}

TEST_F(ToolPanelTest, OtherYearAsksForAYearTheStoreCanHold) {
  win.calendar_year = 2026;
  struct Case {
    const char* typed;
    int ok;
    int want;
  } cases[] = {{"2030", 1, 2030}, {"abc", 1, 2030}, {"1999", 0, 2030}, {"99999", 1, 2030},
               {"1969", 1, 2030}, {"2037", 1, 2037}, {" 2031 ", 1, 2031}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    sys_hooks().wizard = [&](const std::string& caption, const std::string& fields, std::vector<std::string>* values,
                             int) {
      EXPECT_EQ(caption, "Enter year");
      EXPECT_EQ(fields, "Year=S;");
      values->assign(1, c.typed);
      return c.ok;
    };
    tool_panel_year_other(&win);
    EXPECT_EQ(win.calendar_year, c.want);
  }
  // The year popup's "Other..." entry runs it.
  sys_hooks().wizard = [](const std::string&, const std::string&, std::vector<std::string>* values, int) {
    values->assign(1, "2024");
    return 1;
  };
  win_menu_popups(&win);
  tool_panel_bind(&win);
  QAction* other = win.year_menu->actions().back();
  EXPECT_TRUE(other->isEnabled());
  other->trigger();
  EXPECT_EQ(win.calendar_year, 2024);
  delete win.year_menu;
  delete win.sticker_menu;
  delete win.sticker_pack_menu;
}

// Pops up a menu's entry chosen with the keyboard, as the user does; the entries' commands run
// from the event loop once the menu has closed.
void choose_by_keys(QMenu* menu, const QString& text) {
  int steps = 0;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) steps++;
    if (a->text() == text) break;
  }
  QPointer<QMenu> open(menu);
  for (int i = 0; i < steps; i++) QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  for (int i = 0; i < 100 && !open.isNull() && open->isVisible(); i++)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  for (int i = 0; i < 5; i++) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The year popup offers years up to 2040, but the file holds dates up to January 2038 only: a later
// year is refused with the message of "Other...", the calendar keeps its year and nothing is made.
TEST_F(ToolPanelTest, YearsPastTheLastTheFileHoldsAreRefused) {
  win.calendar_year = 2026;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  win_menu_popups(&win);
  tool_panel_bind(&win);
  tool_panel_redraw(&win, 0);
  const int32_t last = db_last_id();
  const struct {
    const char* year;
    int shown;
  } cases[] = {{"2039", 2026}, {"2038", 2026}, {"2037", 2037}, {"2040", 2037}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    answers.messages.clear();
    tool_panel_button(&win, 1, 0, win.panel.extent + 5, 10);  // a click on the title's arrow
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_EQ(menu, win.year_menu);
    choose_by_keys(menu, c.year);
    EXPECT_EQ(win.calendar_year, c.shown);
    EXPECT_EQ(messaged(date_range_text()), c.shown != atoi(c.year));
  }
  // A calendar somehow showing such a year offers no day of it.
  win.calendar_year = 2039;
  tool_panel_redraw(&win, 0);
  answers.messages.clear();
  const std::optional<tDAY> d = day(3, 15);
  ASSERT_TRUE(d);
  tool_panel_button(&win, 3, 0, d->x + d->width / 2, d->y + d->height / 2);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(messaged(date_range_text()));
  EXPECT_EQ(db_last_id(), last);
  delete win.year_menu;
  delete win.sticker_menu;
  delete win.sticker_pack_menu;
}

// A daily to-do added from the day menu is due at the day's midnight; each later day's menu lists
// its occurrence of that day only, not the next day's, which begins at that day's end.
TEST_F(ToolPanelTest, DayMenuListsADailyTodoOncePerDay) {
  qh_test::FixedClock clock(1773568800);  // 15 March 2026, 11:00 in Berlin
  win.calendar_year = 2026;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  tool_panel_redraw(&win, 0);
  details_run_hook() = [](tDETAILS_DLG* rec) {
    details_set(rec, "details_title", "Standup");
    details_set(rec, "details_repeat", "ON");  // every day
    details_ok(rec);
  };
  auto open_day_menu = [&](int d) -> QMenu* {
    const std::optional<tDAY> box = day(3, d);
    if (!box) return nullptr;
    tool_panel_button(&win, 3, 0, box->x + box->width / 2, box->y + box->height / 2);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  };
  QMenu* menu = open_day_menu(15);
  ASSERT_NE(menu, nullptr);
  choose_by_keys(menu, "Add Todo");
  details_run_hook() = nullptr;
  for (int d : {15, 16, 17}) {
    SCOPED_TRACE(d);
    menu = open_day_menu(d);
    ASSERT_NE(menu, nullptr);
    int listed = 0;
    for (QAction* a : menu->actions()) listed += a->text() == "Standup";
    EXPECT_EQ(listed, 1);
    menu->close();
    QApplication::processEvents();
  }
}

// Add Note opens the new note in the editor and its details: the title typed in the dialog is the
// title the editor shows.
TEST_F(ToolPanelTest, AddNoteShowsTheTitleGivenInTheDialog) {
  qh_test::FixedClock clock(1773568800);
  win.calendar_year = 2026;
  win.tool_mode = TOOL_PLANNING_CALENDAR;
  tool_panel_redraw(&win, 0);
  const std::optional<tDAY> d = day(3, 15);
  ASSERT_TRUE(d);
  tool_panel_button(&win, 3, 0, d->x + d->width / 2, d->y + d->height / 2);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  bool typed = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || typed || !dialog->focusWidget()) return;
    typed = true;
    QTest::keyClicks(dialog->focusWidget(), "Dentist");  // the title field, its text selected
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
  });
  answer.start(20);
  choose_by_keys(menu, "Add Note");
  for (int i = 0; i < 200 && !typed; i++) QApplication::processEvents(QEventLoop::AllEvents, 10);
  QApplication::processEvents();
  answer.stop();
  ASSERT_TRUE(typed);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_NE(win.edited, nullptr);
  EXPECT_EQ(win.edited->title, "Dentist");
  EXPECT_EQ(win.edited->due_ts, 1773529200);
  ASSERT_NE(title_text(), nullptr);
  EXPECT_EQ(title_text()->text().toStdString(), "Dentist");
}

TEST_F(ToolPanelTest, StickerBookDrawsThePackImagesSkippingOtherFiles) {
  win.tool_mode = TOOL_STICKER_BOOK;
  // Without packages: the pack falls back to none and the book says so.
  win.sticker_pack = 3;
  tool_panel_redraw(&win, 0);
  EXPECT_EQ(win.sticker_pack, -1);
  EXPECT_GT(dark(5, 22, 300, 36), 0);

  const std::string dir = app.path("dlc/stickers");
  write_file(dir + "/stickers.ini", "[dlc]\nuniq=stik\nkey=stickers\nname=Shapes\ntype=0\nthme=0\nflgs=0\n");
  write_file(dir + "/a.png", image_bytes(qRgb(255, 0, 0), "PNG"));
  write_file(dir + "/b.txt", "not an image");
  write_file(dir + "/c.jpg", image_bytes(qRgb(0, 0, 255), "JPG"));
  dlc_rescan();
  const tDLC_LIST* list = dlc_get_list();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  const tDLC& pack = *(*list)[0];
  auto index_of = [&](const std::string& name) {
    for (size_t i = 0; i < pack.files.size(); i++)
      if (pack.files[i].ends_with("/" + name)) return static_cast<int>(i);
    return -1;
  };
  ASSERT_GE(index_of("a.png"), 2);
  ASSERT_GE(index_of("c.jpg"), 2);

  struct Case {
    int width;
    int second_x, second_y;
  };
  // A narrow panel wraps after every sticker, keeping x at 15.
  for (Case c : {Case{800, 80, 30}, Case{180, 15, 95}}) {
    SCOPED_TRACE(c.width);
    panel()->resize(c.width, 1000);
    win.sticker_pack = 0;
    win.panel.sticker_pressed = -1;
    tool_panel_redraw(&win, 0);
    ASSERT_EQ(win.panel.sticker_cells.size(), 2u);
    EXPECT_EQ(win.panel.sticker_cells[0].x, 15);
    EXPECT_EQ(win.panel.sticker_cells[0].y, 30);
    EXPECT_EQ(win.panel.sticker_cells[0].file_index, index_of("a.png"));
    EXPECT_EQ(win.panel.sticker_cells[1].x, c.second_x);
    EXPECT_EQ(win.panel.sticker_cells[1].y, c.second_y);
    EXPECT_EQ(win.panel.sticker_cells[1].file_index, index_of("c.jpg"));
    EXPECT_EQ(at(45, 60), 0xFF0000u);
    QColor jpg = QColor::fromRgb(at(c.second_x + 30, c.second_y + 30));
    EXPECT_GT(jpg.blue(), 200);
    EXPECT_LT(jpg.red(), 60);
    // A press on a sticker records it; a press beside the stickers does not.
    tool_panel_button(&win, 1, 1, c.second_x + 30, c.second_y + 30);
    EXPECT_EQ(win.panel.sticker_pressed, index_of("c.jpg"));
    tool_panel_button(&win, 1, 1, 5, 500);
    tool_panel_button(&win, 1, 0, 45, 60);  // releases do not pick
    EXPECT_EQ(win.panel.sticker_pressed, index_of("c.jpg"));
  }
  // The title names the pack.
  EXPECT_GT(win.panel.extent, 15);
}

}  // namespace
