/*
 * Fills two parts of the main window record: the rows of the tab strip and the pointers to the
 * controls of a loaded layout. The two steps share no data and can run in either order. A control
 * that cannot be found does not stop the fetching; its name is collected, and the caller decides
 * what to do about the list.
 */
#include "ui/win.h"

#include "frame/lang.h"
#include "ui/canvas.h"
#include "ui/led/led.h"

// Packs the parts as 0xRRGGBB, so rgb(100, 170, 255) is 0x64AAFF. Each part must be 0 to 255, as
// nothing is masked.
static uint32_t rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

void win_tab_legend_fill(tWIN* win) {
  struct Row {
    int id;
    const char* label;
    uint32_t colour, text_colour;
  };
  const uint32_t white = rgb(255, 255, 255);
  const Row rows[] = {
      {TAB_NOTES, "Notes", white, rgb(0, 0, 0)},
      {TAB_TODO, "Todo", rgb(0, 100, 100), white},
      {TAB_DAY, "Day", rgb(0, 110, 60), white},
      {TAB_WEEK, "Week", rgb(130, 130, 60), white},
      {TAB_MONTH, "Month", rgb(160, 100, 80), white},
      {TAB_ANNIVERSARY, "Anniversary", rgb(70, 60, 140), white},
      {TAB_HABITS, "Habits", rgb(50, 88, 168), white},
      {TAB_PLANNING_CALENDAR, "Planning Calendar", rgb(100, 170, 255), white},
      {TAB_STICKER_BOOK, "Sticker Book", rgb(100, 170, 255), white},
  };
  // Makes a repeated call replace the rows instead of doubling them. Pointers to old rows become
  // invalid, and positions and lengths are 0 until the strip is drawn again.
  win->tab_legend.clear();
  for (const Row& r : rows) {
    tTAB_LEGEND row;
    row.id = r.id;
    row.label = lang_text("window", r.label);
    row.colour = r.colour;
    row.text_colour = r.text_colour;
    win->tab_legend.push_back(row);
  }
}

std::vector<std::string> win_fetch_controls(tWIN* win, const tLED& led) {
  std::vector<std::string> missing;
  auto widget = [&](const char* name) {
    QWidget* w = led_handle(led, name);
    if (!w) missing.push_back(name);
    return w;
  };
  auto canvas = [&](const char* name) {
    // The cast gives null both for a missing element and for a widget of another class, so both
    // end up in the list.
    auto* c = dynamic_cast<Canvas*>(led_handle(led, name));
    if (!c) missing.push_back(name);
    return c;
  };
  win->dlg_main = widget("dlg_main");
  win->vsplit = widget("vsplit");
  win->sidebarAndTabs = widget("sidebarAndTabs");
  win->sidebar = widget("sidebar");
  win->sidebar_zbox = widget("sidebar_zbox");
  win->searchInput = widget("searchInput");
  win->agendaDateSelection = widget("agendaDateSelection");
  win->toolPanel = canvas("toolPanel");
  win->tabs = canvas("tabs");
  win->main = widget("main");
  win->form = widget("form");
  win->template_error = widget("template_error");
  win->multitext = widget("multitext");
  win->tab_dailyAgenda = widget("tab_dailyAgenda");
  win->daily_agendaSplit = widget("daily_agendaSplit");
  win->daily_agendaHabitsSplit = widget("daily_agendaHabitsSplit");
  win->daily_graph = canvas("daily_graph");
  win->daily_list = widget("daily_list");
  win->daily_habits = widget("daily_habits");
  win->tab_weeklyAgenda = widget("tab_weeklyAgenda");
  win->weekly_agendaHabitsSplit = widget("weekly_agendaHabitsSplit");
  win->weekly_agenda = canvas("weekly_agenda");
  win->weekly_habits = widget("weekly_habits");
  win->weekly_goals = widget("weekly_goals");
  win->tab_monthlyAgenda = widget("tab_monthlyAgenda");
  win->monthly_agenda = canvas("monthly_agenda");
  win->habits_matrix = widget("habits");
  win->anniversaries = widget("anniversaries");
  win->status = canvas("status");
  win->todo_list = widget("todo_list");
  win->list_matrix = win->todo_list;
  win->daily_agenda = canvas("daily_agenda");
  win->notes_graph = canvas("notes_graph");
  return missing;
}
