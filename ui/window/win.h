// The main window record and the enumerations every part of the main window shares.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/list.h"
#include "store/base.h"
#include "store/query.h"
#include "ui/canvas/draw.h"
#include "ui/views/agenda.h"
#include "ui/views/graph.h"
#include "ui/views/lists.h"
#include "ui/views/tabs.h"
#include "ui/views/toolpanel.h"
#include "ui/window/editor.h"

class QWidget;
class QImage;
class QObject;
class QMenuBar;
class QMenu;
class QAction;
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

// The controls of the main layout ("main.led") under their element names, taken in by
// win_fetch_controls.
struct tWIN_CONTROLS {
  QWidget* dlg_main = nullptr;
  Canvas* status = nullptr;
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
};

// The menu bar, the popup menus and the key filter (ui/window/menu.cpp, ui/window/keys.cpp); the
// theme menus and the popups are filled by their modules.
struct tWIN_MENUS {
  QMenuBar* main_menu = nullptr;
  QMenu* menu_templates = nullptr;
  QMenu* menu_dlc = nullptr;            // absent unless "global" "dlc_menu" is 1
  QAction* menu_dlc_mark = nullptr;     // package submenus go before this separator
  QAction* item_reload_dlc = nullptr;
  std::vector<QAction*> package_menu_items;
  QMenu* menu_reports = nullptr;
  QAction* item_habits_report = nullptr;
  QAction* item_go_home = nullptr;
  QAction* item_view_tab[7] = {};       // View > Notes .. Habits, tab ids 1..7
  QAction* item_show_completed = nullptr;
  QAction* item_show_marked = nullptr;
  QAction* item_template_debugging = nullptr;
  QAction* item_todays_reminders = nullptr;
  QAction* item_user_guide = nullptr;
  QAction* item_about = nullptr;
  QAction* item_forum = nullptr;
  QAction* menu_apply_note_theme = nullptr;  // the submenu's entry: enabled by the package menus
  QMenu* menu_note_themes = nullptr;
  QAction* item_note_theme_system = nullptr;
  QAction* menu_apply_book_theme = nullptr;
  QMenu* menu_book_themes = nullptr;
  QAction* item_book_theme_system = nullptr;
  QMenu* menu_item_color = nullptr;
  QMenu* sticker_menu = nullptr;
  QMenu* sticker_pack_menu = nullptr;
  QMenu* year_menu = nullptr;
  QObject* key_handler = nullptr;       // the application-wide key filter of this window
};

// What the window shows and the query results behind it. The view refresh (ui/window/refresh.cpp)
// fills the result lists; win_view_release frees them. The records in them are borrowed from the
// store's caches.
struct tWIN_VIEW {
  int32_t view_mode = VIEW_NOTES;
  int32_t prev_view_mode = VIEW_NOTES;
  int32_t prev_tab = 0;
  int32_t filter_active = 0;
  uint32_t findtypes = 0;
  uint32_t list_findtypes = 0;
  uint32_t view_flags = 0;  // VIEW_FLAG_COMPLETED, VIEW_FLAG_MARKED
  int32_t category_filter = 0;
  std::string search_text;  // empty: no search
  int32_t range_start = 0, range_end = 0;
  tLIST* results = nullptr;           // query results of the current view
  tLIST* list_results = nullptr;      // may be the same list as results
  tLIST* agenda_results = nullptr;
  tLIST* habit_results = nullptr;
  tLIST* calendar_results = nullptr;  // none until the planning calendar counted its marks
  // The notes view's notes that were not read yet, in rising id order like `results`; the canvas
  // reads those it comes near. The search grid's hits that were not cached, likewise.
  std::vector<tQUERY_PLACED> placed;
  // Records the search grid read for the cells on its canvas alone, by id (not the store's): a
  // long result list keeps a screenful. Dropped when their cells leave the canvas.
  std::unordered_map<int32_t, std::unique_ptr<tBASE>> cell_records;
};

// Frees the view's result lists (once where two are the same list) and empties them.
void win_view_release(tWIN_VIEW* view);

// The main window's state: its controls, menus and view, each module's own record, and what
// several modules share.
struct tWIN : tWIN_CONTROLS, tWIN_MENUS, tWIN_VIEW {
  int32_t id = 0;
  int32_t debug_overlay = 0;
  int32_t updating = 0;  // above 0 while the program itself changes controls
  int32_t closing = 0;

  tSTATUSBAR* statusbar = nullptr;
  int32_t tab = 0;
  std::vector<tTAB_LEGEND> tab_legend;  // in drawing order
  int32_t tool_mode = TOOL_HIDDEN;

  int32_t mouse_mode = MOUSE_NONE;
  int32_t sticker_pack = -1;  // package-list index of the shown sticker pack; -1 until one is found
  std::string sticker_pack_key;  // its package key, by which the pack is found again after a rescan
  uint32_t agenda_palette[9] = {};  // background, grid, line, line_alt, heading, entry_text,
                                    // entry_frame, entry_bg, highlight

  struct tBASE* edited = nullptr;  // item open in the editor pane (borrowed from the store's caches)
  int64_t agenda_day = 0, agenda_week = 0, agenda_month = 0;
  int64_t agenda_week_pick = 0, agenda_month_pick = 0;
  int32_t agenda_hour_row = 0;
  int64_t new_item_date = 0;  // while set, the day new dated items take instead of the agenda's
  int32_t agenda_scroll_x = 0;
  int32_t hour_first = 5, hour_last = 18;
  int32_t pan_x = 0, pan_y = 0;
  int32_t saved_pan_x = 0, saved_pan_y = 0;
  Canvas* graph_canvas = nullptr;   // notes_graph or daily_graph
  Canvas* agenda_canvas = nullptr;  // daily_agenda, weekly_agenda or monthly_agenda
  int32_t max_z = 0;
  uint32_t default_color = 0, default_book_color = 0, default_folder_color = 0;
  int32_t default_theme = 0, default_book_theme = 0, default_folder_theme = 0;
  std::string daily_notes_query = "title=Daily Notes";
  int32_t calendar_year = 2020;
  int32_t calendar_marks[373] = {};  // (month - 1) * 31 + day
  struct tWIN_TIMERS* timers = nullptr;  // the four periodic timers (ui/window/timer.h)
  struct tWIN_SYNC* sync = nullptr;      // Options > Synchronize Now (ui/window/sync.h)

  std::string status_detail;              // shown by the graph's debug overlay
  std::shared_ptr<struct tDLC> core_dlc;  // the core package (theme 99)
  const QImage* core_images[5] = {};      // entries 10 to 14 of the core package's contents

  // mouse: notes canvas and agenda gestures
  int32_t drag_anchor_x = 0, drag_anchor_y = 0;  // press point, or grab offset / size of a gesture

  // cmds: item commands (which item a command acts on, pick modes, the sticker popup)
  int32_t clicked_view = 0;    // view clicked last: 0 or 1 graph, 2 a list, 7 habits, 3..6 an agenda
  int32_t clicked_line = 0;    // 1-based row of the last clicked list line
  tLIST* pick_results = nullptr;  // the window's copy: what the next book click adds to the book
  struct tSTICKER* clicked_sticker = nullptr;  // points into clicked_sticker_item's sticker list
  struct tBASE* clicked_sticker_item = nullptr;

  struct tBASE* agenda_item = nullptr;  // the agenda's selected entry or to-do (borrowed)
  int32_t picked_cell = -1, picked_column = -1;  // the month cell and week column picked last

  tGRAPH graph;       // the notes canvases' sizes (ui/views/graph.h)
  tAGENDA agenda;     // the agendas' layout and pointer (ui/views/agenda.h)
  tTOOL_PANEL panel;  // the tool panel's drawn cells and scroll (ui/views/toolpanel.h)
  tLISTS lists;       // the list views' state (ui/views/lists.h)
  tTABS tabs_state;   // the tab strip's size (ui/views/tabs.h)
  tEDITOR editor;     // the editor pane's title row (ui/window/editor.h)
  struct tTEMPLATE_FORM* template_form = nullptr;  // the open template form (ui/window/form.h)

  struct tDETAILS_DLG* details_dlg = nullptr;  // the details dialog (ui/dialogs/details.h), made on first use
  struct tPREFS_DLG* prefs_dlg = nullptr;      // the preferences dialog (ui/dialogs/prefs.h), made on first use
  struct tALERTS_DLG* alerts_dlg = nullptr;    // the reminders window (ui/dialogs/alerts.h), made at the first showing

  // the sidebar's category list (ui/dialogs/categories.h): id and title per entry after the first
  std::vector<std::pair<int32_t, std::string>> categories;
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

// Results of win_create: the window is shown, or start-up must end with exit code 1 (a box
// already said why: the main layout could not be loaded, or the core package is missing).
constexpr int WIN_CREATED = 0;
constexpr int WIN_FAILED = 1;
// Builds, binds and shows the main window; *out (when given) receives its record. The record is
// never freed. Closing the window ends the main loop.
int win_create(tWIN** out = nullptr);
// Loads the main layout (its file name is the interface text "main.led" of section "prefs") and
// takes its controls into the record. The error text when the file cannot be loaded or lacks a
// control the window needs; then nothing of it is kept.
std::optional<std::string> win_load_layout(tWIN* win);

// The record a window element belongs to ("WIND"): set on the main dialog, menu items, popup
// items and timers; a control inside the dialog finds its dialog's record.
void win_set_wind(QObject* element, tWIN* win);
tWIN* win_of(const QObject* element);

// Menu bar and popup menus (ui/window/menu.cpp). Items whose commands are not part of the program yet
// are shown disabled.
void win_menu_create(tWIN* win);
void win_menu_popups(tWIN* win);

// File > Save (Ctrl+S): saves the item open in the editor.
void win_save(tWIN* win);
// File > Exit (Ctrl+W): saves the open item, asks, and ends the main loop on OK.
void win_exit(tWIN* win);
// View > Notes .. Habits: selects the tab.
void win_view_tab(tWIN* win, int tab_id);

// Keyboard shortcuts (ui/window/keys.cpp). Key codes carry the character or key value in the low bits
// (letters in upper case) plus the modifier bits below.
constexpr int KEY_SHIFT = 0x10000000;
constexpr int KEY_CTRL = 0x20000000;
constexpr int KEY_ALT = 0x40000000;
class QKeyEvent;
int win_key_code(const QKeyEvent* event);
// Runs the action of a shortcut; true when the table handled the key (it is then not passed on to
// the focused control). Other Ctrl combinations are logged as unknown and passed on.
bool win_k_any(tWIN* win, int key_code);
// Installs the application-wide key filter that hands the window's keys to win_k_any before the
// focused control sees them.
void win_keys_install(tWIN* win);
