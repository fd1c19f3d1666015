// The main window at its default size (1318 x 728): the week, the month and the planning calendar
// show all their columns or scroll to them, and the tab strip keeps its place beside the views
// when the split bar moves or the tool panel opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

#include "content/content.h"
#include "content/dlc.h"
#include "frame/appdata.h"
#include "store/base.h"
#include "store/habit.h"
#include "store/note.h"
#include "ui/canvas/canvas.h"
#include "ui/led/led_widgets.h"
#include "ui/views/agenda.h"
#include "ui/views/tabs.h"
#include "ui/views/toolpanel.h"
#include "win_fixture.h"

namespace {

class WinFitTest : public WinFixture {
 protected:
  void SetUp() override {
    WinFixture::SetUp();
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    ASSERT_EQ(win_create(&win), WIN_CREATED);
    settle();
    ASSERT_EQ(win->dlg_main->size(), QSize(1318, 728));
  }

  static void settle() {
    for (int i = 0; i < 3; i++) QApplication::processEvents();
  }

  // Drags a canvas's horizontal scroll bar to a position, as the user does; false without a bar.
  static bool scroll_to(Canvas* c, bool far_end) {
    QScrollBar* bar = c->findChild<QScrollBar*>();
    if (!bar || bar->orientation() != Qt::Horizontal || bar->isHidden()) return false;
    bar->setValue(far_end ? bar->maximum() : bar->minimum());
    settle();
    return true;
  }

  // The left end of the leftmost and the right end of the rightmost column on show.
  std::pair<int, int> week_columns() const {
    const tAGENDA_CELL& monday = win->agenda.cells[AGENDA_WEEK_CELL + 1];
    const tAGENDA_CELL& sunday = win->agenda.cells[AGENDA_WEEK_CELL + 7];
    return {monday.x + win->agenda_scroll_x, sunday.x + sunday.width + win->agenda_scroll_x};
  }
  std::pair<int, int> month_columns() const {
    int left = INT_MAX, right = INT_MIN;
    for (int i = 0; i < 28; i++) {
      left = std::min(left, win->agenda.cells[i].x);
      right = std::max(right, win->agenda.cells[i].x + win->agenda.cells[i].width);
    }
    return {left, right};
  }

  int tab_strip_x() const { return win->tabs->mapTo(win->dlg_main, QPoint(0, 0)).x(); }
  int views_x() const {
    return win->sidebar_zbox->mapTo(win->dlg_main, QPoint(0, 0)).x();
  }

  void click_tool_tab(int id) {
    for (const tTAB_LEGEND& row : win->tab_legend)
      if (row.id == id) tabs_button(win, 1, 1, 5, row.strip_position + 5);
    settle();
  }
};

// At the first size and a larger one, with the tool panel closed and open.
TEST_F(WinFitTest, WeekAndMonthShowAllSevenColumnsOrScrollToEachOfThem) {
  for (const auto& [size, panel] : {std::pair{QSize(1318, 728), false}, std::pair{QSize(1318, 728), true},
                                    std::pair{QSize(1920, 1080), true}, std::pair{QSize(1920, 1080), false}}) {
    if (win->dlg_main->size() != size) win->dlg_main->resize(size);
    if (win->toolPanel->isVisible() != panel) click_tool_tab(TAB_STICKER_BOOK);
    settle();
    ASSERT_EQ(win->toolPanel->isVisible(), panel);
    for (int tab : {TAB_WEEK, TAB_MONTH}) {
      SCOPED_TRACE(testing::Message() << size.width() << (panel ? " with the tool panel, tab " : ", tab ") << tab);
      win_select_tab(win, tab);
      settle();
      EXPECT_EQ(win->agenda_scroll_x, 0);  // the month does not start where the week was scrolled to
      Canvas* c = tab == TAB_WEEK ? win->weekly_agenda : win->monthly_agenda;
      auto columns = [&] { return tab == TAB_WEEK ? week_columns() : month_columns(); };
      const int view = canvas_view(c).width();
      ASSERT_GT(view, 0);
      scroll_to(c, false);
      EXPECT_GE(columns().first, 0);
      if (tab == TAB_WEEK) {
        EXPECT_GE(columns().first, AGENDA_LABEL_W);
      }
      const bool scrolls = scroll_to(c, true);
      EXPECT_LE(columns().second, view);
      if (!scrolls) continue;
      // Scrolled to its end, the grid is not dragged on into empty space.
      win->agenda_scroll_x -= 200;
      agenda_draw(win);
      EXPECT_LE(columns().second, view);
      EXPECT_GE(columns().second, view - 2);
    }
  }
}

// The editor pane gives its whole height to what it shows: the text of a note, or the form of a
// templated note; nothing stays empty below it.
TEST_F(WinFitTest, TheNotesTextOrItsFormFillsTheEditorPane) {
  struct RestoreStoreHooks {
    tBASE_HOOKS saved = base_hooks();
    ~RestoreStoreHooks() { base_hooks() = saved; }
  } restore;
  content_init();  // templated notes find their templates
  tNOTE* plain = note_create();
  plain->title = "Plain";
  plain->body = "text";
  plain = note_save(plain);
  tNOTE* form = note_create_from_template("user", "meeting_notes.ini", "Meeting", 0, 0, 1);
  ASSERT_NE(form, nullptr);
  QWidget* pane = win->multitext->parentWidget();
  auto gap_below = [pane](QWidget* shown) {
    return pane->height() - (shown->mapTo(pane, QPoint(0, 0)).y() + shown->height());
  };
  for (QSize size : {QSize(1318, 728), QSize(1920, 1080)}) {
    SCOPED_TRACE(size.width());
    win->dlg_main->resize(size);
    ASSERT_TRUE(win_editobj(win, plain));
    settle();
    EXPECT_FALSE(win->main->isVisible());
    EXPECT_LE(gap_below(win->multitext), 8);
    EXPECT_GT(win->multitext->height(), pane->height() / 2);
    ASSERT_TRUE(win_editobj(win, form));
    settle();
    EXPECT_FALSE(win->multitext->isVisible());
    EXPECT_LE(gap_below(win->main), 8);
  }
}

// The planning calendar puts as many whole months to a row as its panel holds: every day lies
// inside the panel, and the panel needs no sideways scrolling.
TEST_F(WinFitTest, PlanningCalendarFitsWholeMonthsToItsPanel) {
  win_select_tab(win, TAB_NOTES);
  click_tool_tab(TAB_PLANNING_CALENDAR);
  Canvas* panel = win->toolPanel;
  ASSERT_TRUE(panel->isVisible());
  const int view = canvas_view(panel).width();
  EXPECT_FALSE(scroll_to(panel, true));
  ASSERT_EQ(win->panel.day_boxes.size(), 365u + (win->calendar_year % 4 == 0));
  for (const tTOOL_PANEL::tDAY_BOX& day : win->panel.day_boxes) {
    EXPECT_GE(day.box.x, 0) << day.month << "/" << day.day;
    EXPECT_LE(day.box.x + day.box.w, view) << day.month << "/" << day.day;
  }
}

TEST_F(WinFitTest, TabStripStaysBesideTheViewsWhenTheSplitMovesOrTheToolPanelOpens) {
  const int strip = tab_strip_x();
  const int strip_right = strip + win->tabs->width();
  EXPECT_EQ(views_x(), strip_right);
  auto* split = static_cast<LedSplitter*>(win->vsplit);
  for (int permille : {800, 650, 498}) {
    split->set_permille(permille);
    settle();
    EXPECT_EQ(tab_strip_x(), strip) << permille;
    EXPECT_EQ(views_x(), strip_right) << permille;  // no blank strip after the tab strip
    click_tool_tab(TAB_PLANNING_CALENDAR);
    EXPECT_EQ(tab_strip_x(), strip) << permille;
    click_tool_tab(TAB_PLANNING_CALENDAR);
    EXPECT_EQ(tab_strip_x(), strip) << permille;
  }
}

// At the first size the day and week views show the habits' header and titles whole: each text's
// extent in the pinned test font, with the header's or the cell's margins, lies inside its column,
// and every column lies inside the grid's view.
TEST_F(WinFitTest, HabitsHeaderAndTitlesFitAtTheFirstSize) {
  const QString title = QStringLiteral("Morning walk");
  tHABIT* habit = habit_create();
  habit->title = title.toStdString();
  habit_save(habit);
  for (int tab : {TAB_DAY, TAB_WEEK}) {
    SCOPED_TRACE(tab == TAB_DAY ? "day" : "week");
    win_select_tab(win, tab);
    settle();
    auto* grid = qobject_cast<QTableWidget*>(tab == TAB_DAY ? win->daily_habits : win->weekly_habits);
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->rowCount(), 1);
    ASSERT_EQ(grid->item(0, 0)->text(), title);
    QHeaderView* header = grid->horizontalHeader();
    const int header_margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int cell_margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    for (int column = 0; column < grid->columnCount(); column++) {
      const QString text = grid->horizontalHeaderItem(column)->text();
      EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(text) + 2 * header_margin)
          << text.toStdString();
    }
    EXPECT_GE(grid->columnWidth(0), grid->fontMetrics().horizontalAdvance(title) + 2 * cell_margin);
    EXPECT_EQ(header->sectionViewportPosition(0), 0);
    EXPECT_LE(header->length(), grid->viewport()->width());
  }
}

}  // namespace
