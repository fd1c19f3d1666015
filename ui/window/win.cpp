#include "ui/window/win.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <iterator>

#include "content/dlc.h"
#include "frame/config.h"
#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "store/book.h"
#include "store/db.h"
#include "store/note.h"
#include "store/query.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/categories.h"
#include "ui/led/led.h"
#include "ui/views/agenda.h"
#include "ui/views/graph.h"
#include "ui/views/lists.h"
#include "ui/views/statusbar.h"
#include "ui/views/tabs.h"
#include "ui/views/sticker_drag.h"
#include "ui/views/toolpanel.h"
#include "ui/window/editor.h"
#include "ui/window/geometry.h"
#include "ui/window/handles.h"
#include "ui/window/notices.h"
#include "ui/window/placement.h"
#include "ui/window/themes.h"
#include "ui/window/timer.h"
#include "ui/window/toolkit.h"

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

// ---- construction ----

namespace {

int32_t window_counter = 100;
// Every window ever made. The records are never freed, not even at exit: callbacks and timers may
// reach them until the process ends.
std::vector<tWIN*>& windows() {
  static auto* list = new std::vector<tWIN*>;
  return *list;
}

int pref_int(const char* group, const char* key) {
  tCONFIG* cfg = prefs_get();
  return cfg ? config_get_int(cfg, group, key) : 0;
}

// When the main dialog closes: saves the open item and ends the main loop. The geometry handler
// bound earlier runs after it (filters installed later run first) and stores the placement.
class CloseWatcher : public QObject {
 public:
  CloseWatcher(tWIN* win, QObject* parent) : QObject(parent), win_(win) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == win_->dlg_main && event->type() == QEvent::Close) {
      log_linef(" == main window %d closes", win_->id);
      item_note_save(win_);
      ui_quit();
    }
    return false;
  }

 private:
  tWIN* win_;
};

void palette_init(tWIN* win) {
  const uint32_t palette[9] = {
      rgb(235, 235, 235), rgb(65, 65, 65),   rgb(65, 65, 65),   rgb(135, 135, 135), rgb(10, 10, 10),
      rgb(60, 60, 60),    rgb(255, 255, 255), rgb(65, 65, 128), rgb(20, 20, 240),
  };
  std::copy(std::begin(palette), std::end(palette), win->agenda_palette);
}

void read_defaults(tWIN* win) {
  win->default_color = static_cast<uint32_t>(pref_int("defaults", "color"));
  win->default_theme = pref_int("defaults", "theme");
  win->default_book_color = static_cast<uint32_t>(pref_int("defaults", "book_color"));
  win->default_book_theme = pref_int("defaults", "book_theme");
  win->default_folder_color = static_cast<uint32_t>(pref_int("defaults", "folder_color"));
  win->default_folder_theme = pref_int("defaults", "folder_theme");
}

// The last component of a path.
std::string file_part(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops a refused layout: its widgets and every control field taken from it.
void discard_layout(tWIN* win, tLED* led) {
  delete led->root;
  led->root = nullptr;
  led->names.clear();
  win_fetch_controls(win, *led);
}

// The core package and its five images (entries 10 to 14); images the package lacks stay empty.
bool find_core_package(tWIN* win) {
  win->core_dlc = dlc_find_by_theme(99);
  if (!win->core_dlc) return false;
  for (int i = 0; i < 5; i++) win->core_images[i] = dlc_content_image(win->core_dlc.get(), 10 + i);
  return true;
}

// Opens the item selected when the program last ran; a note id whose get fails still counts as
// opened, a book when it was found with pages.
bool reopen_selected(tWIN* win) {
  int32_t id = pref_int("global", "selected_obj");
  int32_t type = pref_int("global", "selected_type");
  const tDB_INDEX_ENTRY entry = db_index_get(id);
  if (id <= 0 || entry.type != type) return false;
  if (entry.flags & (FLAG_IN_USER_BIN | FLAG_DELETED)) return false;  // deleted since: not opened again
  if (static_cast<uint32_t>(type) == TYPE_NOTE) {
    win_editobj(win, note_get(id, LOAD_FULL));
    return true;
  }
  if (static_cast<uint32_t>(type) != TYPE_BOOK) return false;
  tBOOK* book = book_get(id, LOAD_FULL);
  if (!book || !book->pages || book->pages->empty()) return false;
  // A current page index that names no page opens nothing, and there is no fallback either.
  int32_t page = book->scroll;
  if (page >= 0 && page < static_cast<int32_t>(book->pages->size()))
    win_editobj(win, (*book->pages)[static_cast<size_t>(page)]);
  return true;
}

// The icon beside the program in a build, else the one installed into the desktop's icon theme.
QIcon program_icon() {
  const std::string beside = sys_app_path("desktop/quillhaven.svg");
  if (sys_is_file(beside)) return QIcon(QString::fromStdString(beside));
  return QIcon::fromTheme(QStringLiteral("quillhaven"));
}

void open_first_note(tWIN* win) {
  tLIST* list = base_query({.findtypes = TYPE_NOTE, .limit = 1});
  if (!list) return;
  if (list_count(list) > 0) win_editobj(win, static_cast<tBASE*>(list_get(list, 0)));
  win_refresh(win);
  list_free(list);
}

void apply_font_size(tWIN* win) {
  int size = pref_int("global", "fontsize");
  if (size <= 0 || !win->multitext) return;
  QFont font = win->multitext->font();
  font.setPointSize(size);
  win->multitext->setFont(font);
}

}  // namespace

void win_set_wind(QObject* element, tWIN* win) {
  element->setProperty("WIND", QVariant::fromValue(static_cast<void*>(win)));
}

tWIN* win_of(const QObject* element) {
  for (const QObject* o = element; o; o = o->parent()) {
    QVariant v = o->property("WIND");
    if (v.isValid()) return static_cast<tWIN*>(v.value<void*>());
  }
  return nullptr;
}

std::optional<std::string> win_load_layout(tWIN* win) {
  std::string name = lang_text("prefs", "main.led");
  std::optional<std::string> error = sys_load_led(name);
  log_linef("main.led load result: %s", error ? error->c_str() : "(null)");
  if (error) return error;
  tLED* led = led_registered(file_part(name));
  if (!led) return std::string("the layout was loaded but not registered");
  std::vector<std::string> missing = win_fetch_controls(win, *led);
  if (!led_handle(*led, "categoryFilter")) missing.push_back("categoryFilter");
  if (missing.empty()) return std::nullopt;
  // Later code relies on every control: a layout without one is refused like a broken file.
  std::string names;
  for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
  discard_layout(win, led);
  return "controls missing or of the wrong kind: " + names;
}

int win_create(tWIN** out) {
  win_registries_init();
  windows().push_back(new tWIN);
  tWIN* win = windows().back();
  if (out) *out = win;
  win->status_detail.clear();
  win->daily_notes_query = "title=Daily Notes";
  win->id = ++window_counter;

  palette_init(win);
  win->hour_last = 18;
  win->hour_first = 5;
  win->sticker_pack = -1;
  int clock_error = 0;
  const tTIME today = date_now(&clock_error);
  win->calendar_year = clock_error ? 2020 : static_cast<int32_t>(today.y);  // the planning calendar opens on this year
  read_defaults(win);

  win->updating = 1;
  win->agenda_day = win->agenda_week = win->agenda_month = date_clock();
  win_tab_legend_fill(win);

  if (std::optional<std::string> error = win_load_layout(win)) {
    sys_message("Error Loading Main Window", text_format("Error encountered loading main.led: %s", error->c_str()));
    return WIN_FAILED;
  }
  QWidget* dlg = win->dlg_main;
  // The program's icon on the main window and, through the application, on every dialog.
  QApplication::setWindowIcon(program_icon());
  dlg->setWindowIcon(QApplication::windowIcon());

  tabs_bind(win);
  graph_bind(win);
  agenda_bind(win);
  lists_bind(win);
  win_geometry_bind(win);
  win_filter_bind(win);
  win_category_filter_fill(win);
  win_set_wind(dlg, win);
  dlg->installEventFilter(new CloseWatcher(win, dlg));
  apply_font_size(win);

  win_menu_create(win);
  win_menu_popups(win);
  tool_panel_bind(win);
  sticker_drop_bind(win);
  win_keys_install(win);

  // The package scan and the theme menus it feeds.
  win_dlc_reload(win);
  if (!find_core_package(win)) {
    sys_message("Quillhaven", "The core DLC package was not found. Please re-install Quillhaven.");
    delete dlg;  // with its menus and key handler
    *win = tWIN{};
    return WIN_FAILED;
  }

  win->tab = TAB_NOTES;
  // Placement, size, state, main split and pan are applied before the first show, so the window
  // does not jump.
  win_geometry_restore(win);
  dlg->show();
  win_dialog_anchor(dlg);

  win->statusbar = sb_create(win->status);
  sb_clear(win->statusbar);
  sb_set_message(win->statusbar, lang_text("window", "Loading..."));

  // The periodic timers; their start also runs the clean-up of past anniversaries once.
  win_timers_start(win);
  win_notices_install(win);
  win_typing_guard_install(win);

  if (!reopen_selected(win)) open_first_note(win);

  win->mouse_mode = MOUSE_NONE;
  win->updating = 0;
  sb_set_message(win->statusbar, lang_text("window", "Ready."));

  win_select_tab(win, TAB_TODO);
  win_select_tab(win, TAB_NOTES);
  return WIN_CREATED;
}
