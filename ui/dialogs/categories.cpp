/*
 * Edits the category names and feeds the sidebar's search text, date and category into the views.
 * The dialog works on names alone: win_categories queries the category items, lets the user change
 * the list of names, and on OK apply_categories turns the difference into created or done items.
 * The sidebar's list is then filled from a new query, after OK and Cancel alike. Control changes
 * arrive at win_filter_changed, which copies them into the window and refreshes it; the window's
 * `updating` counter keeps changes made during a fill out of that path.
 */
#include "ui/dialogs/categories.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <ctime>
#include <vector>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/list.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/query.h"
#include "ui/dialogs/runner.h"
#include "ui/led/led.h"
#include "ui/window/win.h"

namespace {

// The two default category names, taken once at the first opening of the dialog.
const std::string& default_category(int which) {
  static const std::string names[2] = {lang_text("window", "Work"), lang_text("window", "Personal")};
  // `which` is not range-checked; it must be 0 or 1.
  return names[which];
}

bool is_default_category(const std::string& name) { return name == default_category(0) || name == default_category(1); }

// Text of blanks alone gives an empty string, which the Add button takes as nothing to add. For "
// Home " the first kept index is 1 and the last 4, so 4 - 1 + 1 = 4 characters are copied.
std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Only the list is freed here. Callers go on using the records, so the vector borrows them. A
// failed query gives an empty vector.
std::vector<tBASE*> query_categories() {
  std::vector<tBASE*> out;
  tLIST* list = base_query({.findtypes = TYPE_CATEGORY});
  if (!list) return out;
  for (int32_t i = 0; i < list_count(list); i++) out.push_back(static_cast<tBASE*>(list_get(list, i)));
  list_free(list);
  return out;
}

// Positions count from 1: a "COUNT" of 3 reads the entries "1", "2" and "3". A count that cannot
// be read is taken as 0.
std::vector<std::string> list_entries(QWidget* list) {
  std::vector<std::string> out;
  int count = atoi(led_get(list, "COUNT").value_or("0").c_str());
  for (int i = 1; i <= count; i++) out.push_back(led_get(list, std::to_string(i)).value_or(""));
  return out;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// New names become category items; queried categories no longer listed are marked done (never
// deleted, so items that refer to them keep a valid id).
void apply_categories(const std::vector<tBASE*>& queried, const std::vector<std::string>& entries) {
  // With Work and Home queried and Work, Garden, Garden listed, Garden is created once and Home is
  // marked done. Names must match exactly, including case.
  std::vector<std::string> existing;
  for (const tBASE* c : queried) existing.push_back(c->title);
  std::vector<std::string> added;
  for (const std::string& name : entries) {
    // `added` catches a name listed twice, since the Add button appends without looking for
    // duplicates.
    if (contains(existing, name) || contains(added, name)) continue;
    if (!category_create(name)) {
      log_linef(" !! category \"%s\" could not be created", name.c_str());
      continue;
    }
    added.push_back(name);
  }
  for (tBASE* c : queried) {
    if (contains(entries, c->title)) continue;
    c->flags |= FLAG_DONE;
    if (!base_save(TYPE_CATEGORY, c)) log_linef(" !! category \"%s\" could not be saved", c->title.c_str());
  }
}

// The date box holds days; the parsed value carries a time of day, so dates compare by local day.
bool same_day(int64_t a, int64_t b) {
  time_t ta = static_cast<time_t>(a), tb = static_cast<time_t>(b);
  struct tm da {}, db {};
  // Year and day of the year decide: 08:00 and 23:30 of one day are equal, 23:30 and 00:15 of the
  // next are not. If a conversion fails, only identical values match.
  if (!localtime_r(&ta, &da) || !localtime_r(&tb, &db)) return a == b;
  return da.tm_year == db.tm_year && da.tm_yday == db.tm_yday;
}

QWidget* category_filter_control(tWIN* win) {
  return win->sidebar ? win->sidebar->findChild<QComboBox*>("categoryFilter") : nullptr;
}

}  // namespace

void categories_fill(tLED_DIALOG* dlg, void* categories) {
  QWidget* list = win_dialog_element(dlg, "IDC_CATEGORIES_LIST");
  // `categories` must point to the vector of records that win_categories passes to the dialog
  // runner; the cast below cannot check it.
  if (!list || !categories) return;
  int i = 1;
  for (const tBASE* c : *static_cast<std::vector<tBASE*>*>(categories)) led_set(list, std::to_string(i++), c->title);
}

void categories_button(tLED_DIALOG* dlg, const std::string& button_id) {
  // Both buttons change the list widget only. Nothing reaches the store before OK, so Cancel needs
  // no undoing.
  QWidget* list = win_dialog_element(dlg, "IDC_CATEGORIES_LIST");
  if (!list) return;
  if (button_id == "IDC_CATEGORIES_ADD") {
    QWidget* edit = win_dialog_element(dlg, "IDC_CATEGORIES_EDIT");
    if (!edit) return;
    std::string name = trimmed(led_get(edit, "VALUE").value_or(""));
    if (!name.empty()) led_set(list, "APPENDITEM", name);
    led_set(edit, "VALUE", "");
    edit->setFocus();
  } else if (button_id == "IDC_CATEGORIES_DELETE") {
    std::string selected = led_get(list, "VALUE").value_or("0");
    // The value is the selected position counted from 1; 0 or unreadable text means there is
    // nothing to remove.
    if (atoi(selected.c_str()) < 1) return;
    if (is_default_category(led_get(list, "VALUESTRING").value_or(""))) {
      sys_message("Quillhaven", lang_text("window", "The default categories cannot be removed."));
      return;
    }
    led_set(list, "REMOVEITEM", selected);
  }
}

void win_categories(tWIN* win) {
  log_line(" == win_categories");
  default_category(0);  // the default names are fixed from the first opening on
  std::vector<tBASE*> queried = query_categories();
  std::unique_ptr<tLED_DIALOG> dlg = win_dialog_show("CATEGORIES", lang_text("prefs", "window_categories.led"),
                                                     categories_button, categories_fill, &queried);
  QWidget* list = win_dialog_element(dlg.get(), "IDC_CATEGORIES_LIST");
  // The names are read from the widget, so this must come before the dialog is freed. A missing
  // list must not pass for an empty one: that would mark all the queried categories done.
  if (dlg->result == 1 && list) apply_categories(queried, list_entries(list));
  dlg.reset();
  win_category_filter_fill(win);
}

void win_category_filter_fill(tWIN* win) {
  win->categories.clear();
  for (const tBASE* c : query_categories()) win->categories.push_back({c->id, c->title});
  auto* combo = qobject_cast<QComboBox*>(category_filter_control(win));
  if (!combo) return;
  // Filling must not look like a choice by the user: the blocker silences the combo box, and
  // `updating` makes win_filter_changed return at once. The increment needs its decrement at the
  // end, or the filter stays dead.
  const QSignalBlocker block(combo);
  win->updating++;
  int selected = combo->currentIndex();
  // The choice is remembered by its text because positions shift when categories come or go.
  QString chosen = combo->currentText();
  led_set(combo, "1", "");
  // Entry 1 is the empty one, so titles start at 2. After three titles n is 5, and entries beyond
  // the fourth, left from a longer list, are removed.
  int n = 2;
  for (const auto& c : win->categories) led_set(combo, std::to_string(n++), c.second);
  while (combo->count() > n - 1) combo->removeItem(combo->count() - 1);
  // Keep the chosen category chosen when it is still listed.
  int keep = selected > 0 ? combo->findText(chosen) : 0;
  // findText gives -1 for a title no longer listed; the empty entry is then selected.
  combo->setCurrentIndex(keep < 0 ? 0 : keep);
  win->updating--;
}

void win_filter_changed(tWIN* win) {
  if (!win || win->updating) return;
  std::string search = win->searchInput ? led_get(win->searchInput, "VALUE").value_or("") : std::string();
  int64_t date = 0;
  if (win->agendaDateSelection)
    date = date_parse_unix("Y/m/d", led_get(win->agendaDateSelection, "VALUE").value_or(""));
  if (date == 0) date = date_clock();
  // The pick goes with its frame: a new item then takes the shown day, week or month, never a day
  // picked in the one shown before.
  win->picked_cell = -1;
  win->picked_column = -1;
  win->agenda_week_pick = 0;
  win->agenda_month_pick = 0;
  // Stays 0, no filter, when the empty entry is chosen or no title matches.
  int32_t category = 0;
  if (QWidget* filter = category_filter_control(win)) {
    std::string chosen = led_get(filter, "VALUESTRING").value_or("");
    for (const auto& c : win->categories)
      if (!chosen.empty() && c.second == chosen) category = c.first;
  }
  int64_t* current = win->view_mode == VIEW_DAY     ? &win->agenda_day
                     : win->view_mode == VIEW_WEEK  ? &win->agenda_week
                     : win->view_mode == VIEW_MONTH ? &win->agenda_month
                                                    : nullptr;
  // Outside the day, week and month views `current` is null, so this early return is not taken
  // there and each call refreshes.
  if (search == win->search_text && current && same_day(date, *current) && category == win->category_filter) return;
  if (current) *current = date;
  win->search_text = search;
  win->category_filter = category;
  win_refresh(win);
}

void win_filter_bind(tWIN* win) {
  // The lambdas keep `win`, so it must outlive the controls. Bind each control once: a second
  // connection would run the handler twice per change.
  if (auto* search = qobject_cast<QLineEdit*>(win->searchInput))
    QObject::connect(search, &QLineEdit::textChanged, search, [win] { win_filter_changed(win); });
  if (auto* date = qobject_cast<QDateEdit*>(win->agendaDateSelection)) {
    // A typed date is taken once it is whole (Enter, Tab): each refresh between its digits would
    // write the shown day, week or month back into the box under the caret.
    date->setKeyboardTracking(false);
    QObject::connect(date, &QDateEdit::dateChanged, date, [win] { win_filter_changed(win); });
  }
  if (auto* combo = qobject_cast<QComboBox*>(category_filter_control(win)))
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [win] { win_filter_changed(win); });
}
