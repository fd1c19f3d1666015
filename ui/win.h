// The main window record and the enumerations every part of the main window shares.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frame/list.h"

class QWidget;
class Canvas;
struct tSTATUSBAR;

enum {
  VIEW_NOTES = 0,
  VIEW_SEARCH = 1,
  VIEW_TODO = 2,
  VIEW_DAY = 3,
  VIEW_WEEK = 4,
  VIEW_MONTH = 5,
  VIEW_ANNIVERSARIES = 6,
  VIEW_HABITS = 7,
};

enum {
  TAB_NOTES = 1,
  TAB_TODO = 2,
  TAB_DAY = 3,
  TAB_WEEK = 4,
  TAB_MONTH = 5,
  TAB_ANNIVERSARY = 6,
  TAB_HABITS = 7,
  TAB_STICKER_BOOK = -1,
  TAB_PLANNING_CALENDAR = -2,
};

enum {
  MOUSE_NONE = 0,
  MOUSE_PAN = 1,
  MOUSE_DRAG = 2,
  MOUSE_PICK_BOOK = 4,
  MOUSE_RESIZE = 5,
  MOUSE_PICK_PAPERCLIP = 6,
};

enum {
  TOOL_HIDDEN = 0,
  TOOL_STICKER_BOOK = 1,
  TOOL_PLANNING_CALENDAR = 2,
};

// One tab of the tab strip; position and length are written each time the strip is drawn.
struct tTAB_LEGEND {
  int32_t id = 0;
  std::string label;
  uint32_t colour = 0;
  uint32_t text_colour = 0;
  int32_t strip_position = 0;
  int32_t strip_length = 0;
};

struct tAREA_SIZE {
  int32_t width = 0;
  int32_t height = 0;
};

// The main window's state. Controls are the widgets of "main.led" under their element names.
struct tWIN {
  int32_t id = 0;
  int32_t debug_overlay = 0;
  int32_t updating = 0;  // above 0 while the program itself changes controls
  int32_t closing = 0;

  QWidget* dlg_main = nullptr;
  Canvas* status = nullptr;
  tSTATUSBAR* statusbar = nullptr;
  QWidget* main = nullptr;
  QWidget* form = nullptr;
  QWidget* template_error = nullptr;
  QWidget* multitext = nullptr;
  QWidget* vsplit = nullptr;
  QWidget* daily_agendaSplit = nullptr;
  QWidget* tab_dailyAgenda = nullptr;
  Canvas* tabs = nullptr;
  QWidget* sidebar_zbox = nullptr;
  QWidget* sidebar = nullptr;
  QWidget* sidebarAndTabs = nullptr;
  QWidget* searchInput = nullptr;
  QWidget* list_matrix = nullptr;
  QWidget* habits_matrix = nullptr;
  QWidget* anniversaries = nullptr;
  QWidget* agendaDateSelection = nullptr;
  QWidget* daily_agendaHabitsSplit = nullptr;
  QWidget* tab_weeklyAgenda = nullptr;
  QWidget* weekly_agendaHabitsSplit = nullptr;
  Canvas* weekly_agenda = nullptr;
  QWidget* weekly_habits = nullptr;
  QWidget* weekly_goals = nullptr;
  QWidget* tab_monthlyAgenda = nullptr;
  Canvas* monthly_agenda = nullptr;
  Canvas* notes_graph = nullptr;
  QWidget* todo_list = nullptr;
  Canvas* daily_agenda = nullptr;
  Canvas* daily_graph = nullptr;
  QWidget* daily_list = nullptr;
  QWidget* daily_habits = nullptr;
  Canvas* toolPanel = nullptr;

  tAREA_SIZE tabs_area;

  tLIST* calendar_results = nullptr;  // none until the planning calendar counted its marks
  int32_t tab = 0;
  int32_t prev_tab = 0;
  std::vector<tTAB_LEGEND> tab_legend;  // in drawing order

  int32_t tool_mode = TOOL_HIDDEN;
  float tool_scroll = 0;
};

struct tLED;

// Takes the named controls of the loaded main layout into the record ("todo_list" also becomes
// list_matrix, "habits" habits_matrix; the tab strip's element is "tabs"). Returns the names that
// are missing or not of the kind the window needs; their fields stay empty.
std::vector<std::string> win_fetch_controls(tWIN* win, const tLED& led);

// The nine tabs of the strip in drawing order, captions translated (section "window").
void win_tab_legend_fill(tWIN* win);

// Rebuilds the view the window shows (view refresh).
void win_refresh(tWIN* win);
