// The tab strip: tab geometry, the selected tab's join with the bar, and clicks.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/canvas/canvas.h"
#include "ui/views/tabs.h"
#include "ui/window/win.h"

static int refresh_calls = 0;
void win_refresh(tWIN*) { refresh_calls++; }  // the view refresh, counted

namespace {

struct Strip {
  tWIN win;
  Canvas canvas;
  QWidget panel_parent;  // never shown, so showing the panel draws nothing by itself
  Canvas& tool_panel = *new Canvas(&panel_parent);
  int panel_redraws = 0;
  Strip() {
    canvas.resize(30, 800);
    win.tabs = &canvas;
    win.toolPanel = &tool_panel;
    tool_panel.on_action = [this] { panel_redraws++; };
    win_tab_legend_fill(&win);
    tabs_bind(&win);
    win.tab = 1;
    refresh_calls = 0;
  }
  uint32_t at(int x, int y) {
    canvas.end_painting();
    return canvas.buffer().pixel(x, y) & 0xFFFFFF;
  }
  const tTAB_LEGEND& row(int id) {
    for (const auto& r : win.tab_legend)
      if (r.id == id) return r;
    throw std::runtime_error("no row");
  }
  void click(int y, int pressed = 1) { canvas.on_button(1, pressed, 10, y, false); }
};

TEST(Tabs, LegendRowsInDrawingOrder) {
  Strip s;
  std::vector<int> ids;
  for (const auto& r : s.win.tab_legend) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, -2, -1}));
  EXPECT_EQ(s.row(6).label, "Anniversary");
  EXPECT_EQ(s.row(3).colour, 0x006E3Cu);
  EXPECT_EQ(s.row(1).text_colour, 0u);
}

TEST(Tabs, TabsAreCaptionWidthPlusTenWithFivePixelGaps) {
  Strip s;
  tabs_action(&s.win);
  canvas_font(&s.canvas, "Arial", FONT_PLAIN, 10);
  int expected = 25;
  for (const auto& r : s.win.tab_legend) {
    int w = 0;
    canvas_text_size(&s.canvas, r.label, &w, nullptr);
    EXPECT_EQ(r.strip_position, expected) << r.label;
    EXPECT_EQ(r.strip_length, w + 10) << r.label;
    expected += w + 10 + 5;
  }
}

TEST(Tabs, SelectedTabJoinsTheBar) {
  Strip s;
  s.win.tab = 3;
  tabs_action(&s.win);
  const tTAB_LEGEND& day = s.row(3);
  const tTAB_LEGEND& week = s.row(4);
  int day_mid = day.strip_position + day.strip_length / 2;
  int week_mid = week.strip_position + week.strip_length / 2;
  EXPECT_EQ(s.at(5, day_mid), day.colour);   // no shadow between the selected tab and the bar
  EXPECT_EQ(s.at(5, week_mid), 0u);          // every other tab keeps its shadow
  EXPECT_EQ(s.at(1, week_mid), day.colour);  // the bar has the selected tab's colour
  EXPECT_EQ(s.at(20, week.strip_position + 2), week.colour);
  // Shadow beside the tab, past the end of its caption (whose glyphs depend on the installed fonts).
  EXPECT_EQ(s.at(23, week.strip_position + week.strip_length - 3), 0u);
  EXPECT_EQ(s.at(23, week.strip_position + 1), 0xC0C0C0u);  // its rounded-off top
  EXPECT_EQ(s.at(28, week.strip_position + 2), 0xC0C0C0u);  // strip background
  EXPECT_EQ(s.at(22, week.strip_position), 0xC0C0C0u);   // rounded-off corner pixel
}

TEST(Tabs, ClicksSelectViews) {
  Strip s;
  tabs_action(&s.win);
  s.click(s.row(1).strip_position + 3);  // the current tab: nothing
  EXPECT_EQ(refresh_calls, 0);
  s.click(s.row(2).strip_position + 3, 0);  // a release: nothing
  EXPECT_EQ(s.win.tab, 1);
  s.click(s.row(2).strip_position - 2);  // in the gap between tabs
  EXPECT_EQ(s.win.tab, 1);
  s.click(s.row(5).strip_position + s.row(5).strip_length);  // last pixel row of the tab
  EXPECT_EQ(s.win.tab, 5);
  EXPECT_EQ(refresh_calls, 1);
}

TEST(Tabs, ToolTabsShowSwitchAndHideThePanel) {
  Strip s;
  tabs_action(&s.win);
  int sticker = s.row(TAB_STICKER_BOOK).strip_position + 3;
  int calendar = s.row(TAB_PLANNING_CALENDAR).strip_position + 3;
  s.click(sticker);
  EXPECT_EQ(s.win.tool_mode, TOOL_STICKER_BOOK);
  EXPECT_FALSE(s.tool_panel.isHidden());
  EXPECT_EQ(refresh_calls, 1);  // no calendar marks yet: the view refresh counts them
  s.click(calendar);
  EXPECT_EQ(s.win.tool_mode, TOOL_PLANNING_CALENDAR);
  EXPECT_FALSE(s.tool_panel.isHidden());
  s.click(calendar);
  EXPECT_EQ(s.win.tool_mode, TOOL_HIDDEN);
  EXPECT_TRUE(s.tool_panel.isHidden());
  EXPECT_EQ(s.panel_redraws, 3);
  EXPECT_EQ(s.win.tab, 1);
}

TEST(Tabs, BeforeTheFirstDrawOnlyTheTopRowCanBeHit) {
  Strip s;
  EXPECT_EQ(tabs_hit(&s.win, 5), nullptr);
  tTAB_LEGEND* row = tabs_hit(&s.win, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id, 2);  // the first row that is not the current tab
}

}  // namespace
