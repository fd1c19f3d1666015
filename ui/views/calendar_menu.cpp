/*
 * Builds the context menu of a calendar day, runs the command chosen from it, and changes the
 * calendar's year. A menu entry carries its tDAY_MENU_CMD by value; once triggered, it is queued
 * and handed to tool_panel_calendar_cmd, where the number range of the command selects between
 * going to a date, adding an item and opening an existing one. Going and adding read the day from
 * win->panel.calendar_time when the command runs, not when the menu is built, so that field must
 * still hold the menu's day by then.
 */
#include "ui/views/calendar_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QVariant>
#include <algorithm>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/list.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/db_item.h"
#include "store/query.h"
#include "ui/dialogs/details.h"
#include "ui/views/agenda.h"
#include "ui/views/tabs.h"
#include "ui/views/toolpanel.h"
#include "ui/window/editor.h"
#include "ui/window/new.h"
#include "ui/window/win.h"

namespace {

constexpr uint32_t DAY_MENU_TYPES = 121;  // notes, to-dos, day entries, events, anniversaries
// The commands count towards this limit too: seven of them are added first, which leaves room for
// 248 items. Separators and untitled items are not counted.
constexpr int MENU_MAX_ENTRIES = 255;

// The entry's command is queued: QMenu is still inside its own event handler when an action
// triggers, and the dialogs the commands run must not start from there.
QAction* entry(tWIN* win, QMenu* menu, const QString& text, const tDAY_MENU_CMD& cmd) {
  QAction* a = menu->addAction(text);
  win_set_wind(a, win);
  a->setProperty("CMD", cmd.cmd);
  if (cmd.item_id) {
    a->setProperty("ITEM_ID", cmd.item_id);
    a->setProperty("ITEM_TYPE", cmd.item_type);
  }
  // The context object is qApp and not the menu, so the queued call still runs after the menu has
  // been deleted on hiding. The command is captured by value because the caller passes a
  // temporary.
  QObject::connect(a, &QAction::triggered, qApp, [win, cmd] {
    QMetaObject::invokeMethod(qApp, [win, cmd] { tool_panel_calendar_cmd(win, cmd); }, Qt::QueuedConnection);
  });
  return a;
}

// A tab of 0 keeps the current one. The date is converted before anything is changed, so a failure
// leaves the window as it was.
void go_to_date(tWIN* win, int tab) {
  int error = 0;
  const tTIME day = date_from_unix(win->panel.calendar_time, &error);
  if (error) return;
  if (tab) win->tab = tab;
  win_refresh(win);
  win_set_date(win, day);
  win_refresh(win);
  if (win->tabs) tabs_action(win);
}

// Menu entries hold a type and id, not a pointer, because the item may be gone by the time the
// command runs; the caller checks for null.
tBASE* day_item(const tDAY_MENU_CMD& entry) { return db_get_typed(entry.item_type, entry.item_id); }

// A null result keeps the dialog pointer already stored.
void show_details(tWIN* win, tBASE* item) {
  if (tDETAILS_DLG* rec = win_details_show(win->details_dlg, item, win->dlg_main)) win->details_dlg = rec;
}

// The new item takes the calendar's day (the to-do, day entry and anniversary commands show their
// details dialog once, already on that day); a new note gets the day as its date afterwards.
void add_item(tWIN* win, int cmd) {
  // Set only around the creation calls and reset to 0 after them, so that items made elsewhere
  // later do not inherit this day.
  win->new_item_date = win->panel.calendar_time;
  int32_t id = 0;
  if (cmd == CAL_ADD_NOTE) id = win_item_new_note(win);
  else if (cmd == CAL_ADD_TODO) id = win_item_new_todo(win);
  else if (cmd == CAL_ADD_DAY_ENTRY) id = win_item_new_day(win);
  else if (cmd == CAL_ADD_ANNIVERSARY) id = win_item_new_anniversary(win);
  win->new_item_date = 0;
  // An id of 0 means that no item was made; then, as for the types that are already complete, only
  // the views are brought up to date.
  if (!id || cmd != CAL_ADD_NOTE) {
    win_refresh(win);
    tool_panel_redraw(win, win->panel.scroll);
    return;
  }
  if (tBASE* note = db_get_typed(TYPE_NOTE, id)) {
    note->due_ts = static_cast<int32_t>(win->panel.calendar_time);
    note->dirty = 1;
    base_save(note->type, note);
    show_details(win, note);
    // The note is open in the editor: its title row shows the title given in the dialog.
    if (win->edited == note) win_load_controls(win);
  }
  win_refresh(win);
  tool_panel_redraw(win, win->panel.scroll);
}

}  // namespace

QMenu* tool_panel_day_menu(tWIN* win) {
  auto* menu = new QMenu(win->dlg_main);
  const struct {
    const char* text;
    int cmd;
  } commands[] = {{"Go to Day", CAL_GO_DAY},     {"Go to Week", CAL_GO_WEEK},         {"Go to Month", CAL_GO_MONTH},
                  {nullptr, 0},                  {"Add Note", CAL_ADD_NOTE},          {"Add Todo", CAL_ADD_TODO},
                  {"Add Day Entry", CAL_ADD_DAY_ENTRY}, {"Add Anniversary", CAL_ADD_ANNIVERSARY}};
  int entries = 0;
  for (const auto& c : commands) {
    if (!c.text) {
      menu->addSeparator();
      continue;
    }
    entry(win, menu, QString::fromStdString(lang_text("window", c.text)), {c.cmd});
    entries++;
  }
  // The day ends before the next day's midnight, where the next day's items begin.
  const int64_t day = win->panel.calendar_time, next = agenda_day_start(day, 1);
  // When the next midnight cannot be computed, the menu keeps just its commands. Otherwise the
  // range is inclusive: a 23 hour day starting at 0 would be queried from 0 to 82799. The cap at
  // DATE_LAST is applied before the end is narrowed to 32 bits.
  tLIST* items = next ? base_query({.findtypes = DAY_MENU_TYPES,
                                    .start = static_cast<int32_t>(day),
                                    .end = static_cast<int32_t>(std::min<int64_t>(next - 1, DATE_LAST))})
                      : nullptr;
  if (items && list_count(items) > 0) menu->addSeparator();
  for (int32_t i = 0; items && i < list_count(items) && entries < MENU_MAX_ENTRIES; i++) {
    const auto* item = static_cast<const tBASE*>(list_get(items, i));
    if (item->title.empty()) continue;
    // Item entries share one command number and are told apart by id and type alone.
    entry(win, menu, QString::fromStdString(item->title), {CAL_ITEM_FIRST, item->id, item->type});
    entries++;
  }
  // The entries hold their own copies of title, id and type, so the list is no longer needed.
  if (items) list_free(items);
  return menu;
}

void tool_panel_day_menu_popup(tWIN* win, const QPoint& pos) {
  QMenu* menu = tool_panel_day_menu(win);
  QObject::connect(menu, &QMenu::aboutToHide, menu, [menu] {
    log_line("Date context closed");
    // Qt hides a menu before it triggers the chosen action, so deleting it at once would destroy
    // that action too early; deleteLater waits for the event loop.
    menu->deleteLater();
  });
  menu->popup(pos);
}

void tool_panel_calendar_cmd(tWIN* win, const tDAY_MENU_CMD& entry) {
  if (!win) return;
  const int cmd = entry.cmd;
  if (cmd >= CAL_GO_DAY && cmd <= 109) {
    // Indexed by the distance from CAL_GO_DAY, so the day, week and month commands must stay
    // consecutive and in this order. Later numbers up to 109 set the date without changing the
    // tab.
    const int tabs[] = {TAB_DAY, TAB_WEEK, TAB_MONTH};
    go_to_date(win, cmd <= CAL_GO_MONTH ? tabs[cmd - CAL_GO_DAY] : 0);
  } else if (cmd >= CAL_ADD_NOTE && cmd <= CAL_ADD_ANNIVERSARY) {
    add_item(win, cmd);
  } else if (cmd >= CAL_ITEM_FIRST && cmd <= 299) {
    if (tBASE* item = day_item(entry)) show_details(win, item);
    win_refresh(win);
  } else if (cmd < 114 || cmd > 199) {
    // Numbers from 114 to 199 that no branch above took are ignored without a message.
    sys_message("Quillhaven", text_format("Unknown command ID %i", cmd));
  }
}

void tool_panel_year_other(tWIN* win) {
  std::vector<std::string> values{std::to_string(win->calendar_year)};
  if (!sys_wizard(lang_text("window", "Enter year"), lang_text("window", "Year=S;"), &values, 100)) return;
  const std::string answer = values.empty() ? std::string() : values[0];
  log_linef("year selected: %s", answer.c_str());
  // Text without a leading number gives 0 and is dropped silently, while "2031x" is read as 2031.
  // Positive years still face the range check in tool_panel_set_year.
  const int year = atoi(answer.c_str());
  if (year <= 0) return;
  tool_panel_set_year(win, year);
}

void tool_panel_set_year(tWIN* win, int year) {
  // Checked before the year is stored, so a refused year leaves the calendar on the one it shows.
  if (year < DATE_FIRST_YEAR || year > DATE_LAST_YEAR) {
    sys_message("Quillhaven", date_range_text());
    return;
  }
  win->calendar_year = year;
  win_refresh(win);
  // Passes scroll 0 where the item commands pass the panel's current scroll, so a new year starts
  // from the top.
  tool_panel_redraw(win, 0);
}
