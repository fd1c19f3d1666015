// The main window's menu bar and popup menus. Captions are interface texts (section "window"); the
// text after a tab is the shortcut shown beside the item, while the keys themselves are handled
// by the window's key handler. Items whose commands the program does not have yet are disabled.
#include <QAction>
#include <QIcon>
#include <QImage>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QVariant>
#include <QWidget>
#include <functional>

#include "frame/config.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "ui/dialogs/categories.h"
#include "ui/dialogs/details.h"
#include "ui/dialogs/find.h"
#include "ui/dialogs/prefs.h"
#include "ui/dialogs/report.h"
#include "ui/views/tabs.h"
#include "ui/window/cmds.h"
#include "ui/window/editor.h"
#include "ui/window/form.h"
#include "ui/window/menu_cmds.h"
#include "ui/window/new.h"
#include "ui/window/packages.h"
#include "ui/window/richcmds.h"
#include "ui/window/sync.h"
#include "ui/window/themes.h"
#include "ui/window/win.h"

namespace {

// A command gets the window record and the item that called it (for the item's attributes).
using tHANDLER = std::function<void(tWIN*, const QAction*)>;

// The whole caption, tab and shortcut included, is the key for the text lookup, so changing a
// shortcut here also changes the key. With `translate` false the caption is shown as written, as
// for symbols and years.
QString caption_text(const char* caption, bool translate = true) {
  return QString::fromStdString(translate ? lang_text("window", caption) : std::string(caption));
}

// One menu item carrying the window record; without a handler it is shown disabled.
QAction* item(tWIN* win, QMenu* menu, const char* caption, const tHANDLER& handler = nullptr,
              const char* action_name = nullptr, bool translate = true) {
  QAction* action = menu->addAction(caption_text(caption, translate));
  if (action_name) action->setObjectName(action_name);
  // The click handler gets the window back from the action through win_of, so the record has to be
  // attached here.
  win_set_wind(action, win);
  if (!handler) {
    action->setEnabled(false);
    return action;
  }
  // The lambda holds its own copy of the handler, which therefore outlives this call. With the
  // action as context object, the connection ends when the action is destroyed.
  QObject::connect(action, &QAction::triggered, action, [action, handler] {
    if (tWIN* w = win_of(action)) handler(w, action);
  });
  return action;
}

QMenu* submenu(QMenu* parent, const char* caption) { return parent->addMenu(caption_text(caption)); }

QMenu* bar_menu(QMenuBar* bar, const char* caption) { return bar->addMenu(caption_text(caption)); }

// Adapts a function that takes just the window to tHANDLER by ignoring the action. The result of
// `f` is dropped, so creators that return an id and win_verify_ids, which returns a bool, fit as
// well as void commands.
template <typename F>
tHANDLER command(F f) {
  return [f](tWIN* w, const QAction*) { f(w); };
}

void file_menu(tWIN* win, QMenu* m) {
  item(win, m, "Save\tCtrl+S", command(win_save), "NOTE_SAVE");
  m->addSeparator();
  item(win, m, "Insert file into note...\tCtrl+I", command(win_insert_file), "NOTE_INSERT");
  m->addSeparator();
  item(win, m, "Export to RTF...", command(win_export_rtf), "NOTE_SAVERTF");
  item(win, m, "Import from RTF...", command(win_import_rtf), "NOTE_LOADRTF");
  m->addSeparator();
  item(win, m, "Exit\tCtrl+W", command(win_exit));
}

void edit_menu(tWIN* win, QMenu* m) {
  // win_find takes a non-const action, while handlers receive a const one, hence the cast.
  item(win, m, "Find in item...\tCtrl+F", [](tWIN* w, const QAction* a) { win_find(w, const_cast<QAction*>(a)); });
  struct Row {
    const char* caption;
    int cmd;
  };
  // A row with a null caption stands for a separator, here between Redo and Cut.
  const Row rows[] = {{"Undo\tCtrl+Z", EDIT_UNDO},   {"Redo\tCtrl+Y", EDIT_REDO},    {nullptr, 0},
                      {"Cut\tCtrl+X", EDIT_CUT},     {"Copy\tCtrl+C", EDIT_COPY},    {"Paste\tCtrl+V", EDIT_PASTE},
                      {"Delete\tDEL", EDIT_DELETE}};
  for (const Row& r : rows) {
    if (!r.caption) {
      m->addSeparator();
      continue;
    }
    // The rows share one handler, and the CMD property tells them apart at click time: Copy
    // carries EDIT_COPY, which is passed to win_clipboard. Setting it after item() returns is
    // early enough, because it is read when the action is triggered.
    item(win, m, r.caption, [](tWIN* w, const QAction* a) { win_clipboard(w, a->property("CMD").toInt()); })
        ->setProperty("CMD", r.cmd);
  }
}

void new_entry_menu(tWIN* win, QMenu* m) {
  item(win, m, "New Note\tCtrl+N", command(win_item_new_note), "NOTE_NEW");
  item(win, m, "New Daily Note\tCtrl+Shift+N", command(win_item_new_daily_note), "NOTE_DAILY_NEW");
  item(win, m, "New Book Page\tCtrl+Alt+N", command(win_item_new_book_page), "NOTE_BOOK_NEW");
  item(win, m, "New Folder\tCtrl+Shift+F", command(win_item_new_folder), "FOLDER_NEW");
  item(win, m, "New Book\tCtrl+Shift+B", command(win_item_new_book), "BOOK_NEW");
  item(win, m, "New Todo Item\tCtrl+Shift+T", command(win_item_new_todo), "TODO_NEW");
  item(win, m, "New Day Entry\tCtrl+Shift+D", command(win_item_new_day), "DAY_NEW");
  item(win, m, "New Anniversary\tCtrl+Shift+A", command(win_item_new_anniversary), "ANNIVERSARY_NEW");
  item(win, m, "New Habit Tracker\tCtrl+Shift+H", command(win_item_new_habit), "HABIT_NEW");
}

// A theme submenu: "System Theme" first; the package menus enable it and add the package themes.
QMenu* theme_menu(tWIN* win, QMenu* entry, const char* caption, const char* type, QAction** submenu_action,
                  QAction** system_item) {
  // Hands back two actions through the out parameters: the one that opens the submenu, disabled
  // here, and the "System Theme" item, which is disabled too because it gets no handler. Enabling
  // just one of them would still leave the theme out of reach.
  QMenu* m = submenu(entry, caption);
  *submenu_action = m->menuAction();
  (*submenu_action)->setEnabled(false);
  *system_item = item(win, m, "System Theme");
  (*system_item)->setProperty("DLC_IDX", 0);
  (*system_item)->setProperty("DLC_THEME_ID", 0);
  (*system_item)->setProperty("DLC_THEME_TYPE", type);
  return m;
}

// A 16 x 16 swatch: a black frame around the colour.
QIcon swatch(uint32_t colour) {
  // With a 32-bit format setPixel takes a colour value; an indexed format would expect a palette
  // index.
  QImage image(16, 16, QImage::Format_RGB32);
  image.fill(QColor(0, 0, 0));
  // The colour is packed as 0xRRGGBB. Orange, 0xFFF4E6, splits into red 255, green 244 and blue
  // 230.
  QRgb inside = qRgb(static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                     static_cast<int>(colour & 0xFF));
  // Running from 1 to 14 leaves the outermost pixel on every side black, so the near-white colours
  // still show an outline.
  for (int y = 1; y < 15; y++)
    for (int x = 1; x < 15; x++) image.setPixel(x, y, inside);
  return QIcon(QPixmap::fromImage(image));
}

void item_color_menu(tWIN* win, QMenu* m) {
  struct Row {
    const char* caption;
    const char* swatch;
    uint32_t colour;
  };
  const Row rows[] = {
      {"Red", "RED_SWATCH", 0xFFE6E6},     {"Orange", "ORANGE_SWATCH", 0xFFF4E6}, {"Yellow", "YELLOW_SWATCH", 0xFAFAC8},
      {"Green", "GREEN_SWATCH", 0xF3FFDE}, {"Blue", "BLUE_SWATCH", 0xE3F9FF},     {"Purple", "PURPLE_SWATCH", 0xEEE8FC},
      {"Pink", "PINK_SWATCH", 0xFFE6F7},   {"White", "WHITE_SWATCH", 0xFFFFFF},   {"Gray", "GRAY_SWATCH", 0xC8C8C8},
  };
  for (const Row& r : rows) {
    // win_set_color gets no window, just the action, so what it needs must be attached to the
    // action as properties.
    QAction* a = item(win, m, r.caption, [](tWIN*, const QAction* c) { win_set_color(c); });
    a->setIcon(swatch(r.colour));
    a->setProperty("IMAGE", r.swatch);
    a->setProperty("ITEM_COLOR", r.colour);
  }
  // Uses the same handler as the colours. The value -1 lies outside the 0 to 0xFFFFFF range of the
  // rows above, so it cannot be mistaken for a colour.
  item(win, m, "Set Current As Default", [](tWIN*, const QAction* c) { win_set_color(c); })
      ->setProperty("ITEM_COLOR", -1);
}

// Items appear in the order of these calls. The submenus and theme actions that are stored in the
// window record can be changed after the menu is built.
void entry_menu(tWIN* win, QMenu* m) {
  new_entry_menu(win, submenu(m, "New Entry"));
  win->menu_templates = submenu(m, "Templates");
  item(win, win->menu_templates, "Edit Templates...", command(win_templates));
  // The type string ends up as DLC_THEME_TYPE on the "System Theme" item, which tells the note
  // submenu's entry from the book submenu's.
  win->menu_note_themes = theme_menu(win, m, "Apply Note Theme", "NOTE", &win->menu_apply_note_theme,
                                     &win->item_note_theme_system);
  win->menu_book_themes = theme_menu(win, m, "Apply Book Theme", "BOOK", &win->menu_apply_book_theme,
                                     &win->item_book_theme_system);
  win->menu_item_color = submenu(m, "Item Color");
  item_color_menu(win, win->menu_item_color);
  item(win, m, "Edit Details...\tCtrl+Enter", command(win_details), "NOTE_DETAILS");
  item(win, m, "Edit as Note", command(win_edit_as_note), "NOTE_EDIT");
  item(win, m, "Cross Out", command(win_cross_out), "NOTE_CROSSOUT");
  m->addSeparator();
  item(win, m, "Add current item to book...", command(win_note_set_parent));
  item(win, m, "Add all search results to book...", command(win_note_set_search_parent));
  item(win, m, "Remove current item from book", command(win_remove_from_book));
  m->addSeparator();
  item(win, m, "Delete Item", command(win_delete_item));
}

void insert_menu(tWIN* win, QMenu* m) {
  const char* const symbols[] = {"※", "＊", "☐", "☑", "☒", "§", "¶", "†", "‡", "•", "⁂", "←",
                                 "↑", "→", "↓", "⏎", "⌫", "␣", "★", "☆", "⚜", "✓", "✗"};
  // win_insert_symbol types the action's text into the note, so the caption is the data: it must
  // stay untranslated and carry no tab or shortcut. The function already has the handler's
  // signature and needs no command() wrapper.
  for (const char* s : symbols) item(win, m, s, win_insert_symbol, nullptr, false);
}

void view_menu(tWIN* win, QMenu* m) {
  win->item_go_home = item(win, m, "Go Home\tCtrl+Home", command(win_go_home));
  m->addSeparator();
  const char* const tabs[] = {"Notes\tCtrl+1", "Todo\tCtrl+2",        "Day\tCtrl+3",   "Week\tCtrl+4",
                              "Month\tCtrl+5", "Anniversary\tCtrl+6", "Habits\tCtrl+7"};
  for (int i = 0; i < 7; i++) {
    // The tab is read from the action, so one handler without captures serves the seven items.
    win->item_view_tab[i] = item(win, m, tabs[i], [](tWIN* w, const QAction* a) {
      win_view_tab(w, a->property("TAB_ID").toInt());
    });
    // Tab ids start at 1 while the array starts at 0: Notes at index 0 gets 1 and Habits at index
    // 6 gets 7, matching the digits in the captions. Reordering the captions would make them open
    // the wrong tabs.
    win->item_view_tab[i]->setProperty("TAB_ID", i + 1);
  }
  m->addSeparator();
  win->item_show_completed = item(win, m, "Show Completed", command(win_view_completed), "VIEW_COMPLETED");
  win->item_show_marked = item(win, m, "Show Marked", command(win_view_marked), "VIEW_MARKED");
  win->item_template_debugging = item(win, m, "Template Debugging", command(win_template_debugging));
  for (QAction* toggle : {win->item_show_completed, win->item_show_marked, win->item_template_debugging}) {
    // Qt flips the check mark of a checkable action on a click and then emits triggered. The
    // commands for completed and marked items flip their view flag by XOR and do not read the
    // mark, so mark and flag must start out alike to stay in step.
    toggle->setCheckable(true);
    toggle->setChecked(false);
  }
  m->addSeparator();
  win->item_todays_reminders = item(win, m, "Today's Reminders", command(win_todays_reminders));
}

void options_menu(tWIN* win, QMenu* m) {
  item(win, m, "Categories...", command(win_categories));
  item(win, m, "Edit Preferences...", command(win_prefs));
  m->addSeparator();
  item(win, m, "Text Larger\tCtrl+=", command(win_text_larger));
  item(win, m, "Text Smaller\tCtrl+-", command(win_text_smaller));
  // The sync code appends its own entries, so they come after the text size items.
  win_sync_menu(win, m);
}

void dlc_menu(tWIN* win, QMenu* m) {
  win->item_reload_dlc = item(win, m, "Reload DLC", command(win_dlc_reload));
  // Stored with the reload item in the window record. Both are set just when the DLC menu is
  // built, so code using them has to allow for a window without that menu.
  win->menu_dlc_mark = m->addSeparator();
}

void dev_menu(tWIN* win, QMenu* m) {
  item(win, m, "Show Console", command(win_console), "DEV_CONSOLE");
  item(win, m, "Create DLC Archive", command(win_dlc_archive));
  item(win, m, "Verify Unique IDs", command(win_verify_ids));
}

void help_menu(tWIN* win, QMenu* m) {
  win->item_user_guide = item(win, m, "Quillhaven User Guide\tF1", command(win_help));
  win->item_forum = item(win, m, "Forum\tShift+F1", command(win_forum));
  m->addSeparator();
  win->item_about = item(win, m, "About...", command(win_about));
}

int global_pref(const char* key) {
  tCONFIG* cfg = prefs_get();
  // Without a configuration the answer is 0, which leaves the optional menus out.
  return cfg ? config_get_int(cfg, "global", key) : 0;
}

}  // namespace

void win_menu_create(tWIN* win) {
  // The main dialog is the parent and so deletes the bar along with itself.
  auto* bar = new QMenuBar(win->dlg_main);
  bar->setObjectName("main_menu");
  win->main_menu = bar;
  // The menus stand in the bar in the order of these calls, so the optional ones are created in
  // place, DLC before Reports and Dev before Help.
  file_menu(win, bar_menu(bar, "File"));
  edit_menu(win, bar_menu(bar, "Edit"));
  entry_menu(win, bar_menu(bar, "Entry"));
  insert_menu(win, bar_menu(bar, "Insert"));
  view_menu(win, bar_menu(bar, "View"));
  options_menu(win, bar_menu(bar, "Options"));
  // The DLC and Dev menus exist only when the preferences ask for them.
  if (global_pref("dlc_menu") == 1) {
    win->menu_dlc = bar_menu(bar, "DLC");
    dlc_menu(win, win->menu_dlc);
  }
  win->menu_reports = bar_menu(bar, "Reports");
  win->item_habits_report = item(win, win->menu_reports, "Habits Report", command(win_habits_report));
  if (global_pref("dev_menu") == 1) dev_menu(win, bar_menu(bar, "Dev"));
  help_menu(win, bar_menu(bar, "Help"));
  // A layout that is given the bar keeps it above the dialog's contents and reserves its height.
  // This comes last, but the menus would also show if they were added afterwards.
  if (win->dlg_main && win->dlg_main->layout()) win->dlg_main->layout()->setMenuBar(bar);
}

void win_menu_popups(tWIN* win) {
  // The popups have the dialog as parent for their lifetime and are not attached to the menu bar.
  win->sticker_menu = new QMenu(win->dlg_main);
  item(win, win->sticker_menu, "Remove Sticker", command(win_remove_sticker));
  // Starts out empty; no items are added to it here.
  win->sticker_pack_menu = new QMenu(win->dlg_main);
  win->year_menu = new QMenu(win->dlg_main);
  // Both ends are included, which gives 21 years. They have no handler, so item() leaves them
  // disabled, with the year kept in the YEAR property.
  for (int year = 2020; year <= 2040; year++) {
    std::string caption = std::to_string(year);
    item(win, win->year_menu, caption.c_str(), nullptr, nullptr, false)->setProperty("YEAR", year);
  }
  // The value -1 marks the entry that stands for no particular year.
  item(win, win->year_menu, "Other...")->setProperty("YEAR", -1);
}

void win_save(tWIN* win) { item_note_save(win); }

void win_exit(tWIN* win) {
  // Saving comes before the question, so the open note is stored even when the user answers no and
  // stays.
  item_note_save(win);
  if (!sys_confirm(lang_text("window", "Exit"), lang_text("window", "Are you sure you want to exit Quillhaven?")))
    return;
  // Closing the dialog runs its close handlers (which store the window's placement) and ends the
  // main loop.
  if (win->dlg_main) win->dlg_main->close();
}

// Ends in the same win_select_tab call as the Ctrl+1 to Ctrl+7 keys, so menu and keyboard switch
// tabs alike.
void win_view_tab(tWIN* win, int tab_id) { win_select_tab(win, tab_id); }
