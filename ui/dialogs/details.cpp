/*
 * Shows one item in a modal details dialog built from a layout and writes the changes back on OK.
 * win_details_show builds the dialog if the caller has no record yet, fills it from the item and
 * runs it; details_ok stores the input and saves, while rejecting the dialog throws a new item
 * away. The record carries the shared state: the item, the controls by name, the category ids and
 * `shown`, which is 1 while an answer is awaited. The buttons for the book and the repeat master
 * call win_details_show again from inside the open dialog, which then changes to the other item.
 */
#include "ui/dialogs/details.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <climits>
#include <cstdlib>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/query.h"
#include "store/repeat.h"
#include "store/todo.h"
#include "ui/dialogs/repeat.h"
#include "ui/led/led.h"
#include "ui/window/editor.h"
#include "ui/window/placement.h"
#include "ui/window/win.h"

namespace {

// Counts showings across all records, including those that only change the item of an open dialog.
int32_t show_counter = 0;

enum tSTATE { EDITABLE, HIDDEN };

void set_state(tDETAILS_DLG* rec, const std::string& name, tSTATE state) {
  QWidget* w = details_control(rec, name);
  if (!w) return;
  // Line edits become read-only and combo boxes and buttons are disabled along with being hidden;
  // other widgets, such as labels, are only shown or hidden.
  w->setHidden(state == HIDDEN);
  if (auto* line = qobject_cast<QLineEdit*>(w)) line->setReadOnly(state != EDITABLE);
  else if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractButton*>(w)) w->setEnabled(state == EDITABLE);
}

// Unit list value of a duration or alarm: 3 days, 2 hours, 1 minutes.
const char* unit_value(uint32_t flags, uint32_t days, uint32_t hours) {
  // Days win if both flags are set; with neither the unit is minutes.
  return (flags & days) ? "3" : (flags & hours) ? "2" : "1";
}

void fill_categories(tDETAILS_DLG* rec, const tBASE* item) {
  // rec->categories runs parallel to the combo entries, shifted by one for [None]. With ids 7 and
  // 9 listed, an item whose category is 9 selects entry 2. Both are rebuilt together at each fill,
  // so an index always belongs to this list.
  rec->categories.clear();
  std::vector<std::string> titles;
  if (tLIST* list = base_query({.findtypes = TYPE_CATEGORY})) {
    for (int i = 0; i < list_count(list); i++) {
      const auto* category = static_cast<const tBASE*>(list_get(list, i));
      rec->categories.push_back(category->id);
      // Titles are copied because the list is freed before the combo boxes are filled.
      titles.push_back(category->title);
    }
    list_free(list);
  }
  const std::pair<const char*, int16_t> lists[] = {{"details_category1", item->category1},
                                                   {"details_category2", item->category2}};
  for (const auto& [name, id] : lists) {
    auto* combo = qobject_cast<QComboBox*>(details_control(rec, name));
    if (!combo) continue;
    combo->clear();
    combo->addItem(QString::fromStdString(lang_text("prefs", "[None]")));
    int select = id == 0 ? 0 : -1;
    for (size_t i = 0; i < rec->categories.size(); i++) {
      combo->addItem(QString::fromStdString(titles[i]));
      if (rec->categories[i] == id) select = static_cast<int>(i) + 1;
    }
    // A category that is no longer listed (removed) is shown as no selection and kept on OK.
    combo->setCurrentIndex(select);
  }
}

void fill_due(tDETAILS_DLG* rec, const tBASE* item) {
  const bool clock12 = prefs_clock_12h();
  details_set(rec, "details_scheduled", item->due_ts != 0 ? "ON" : "OFF");
  log_linef(" -- item due %d", item->due_ts);
  details_visible(rec, "details_time_ampm", clock12);
  // A due_ts of 0 means the item is not scheduled.
  if (item->due_ts == 0) {
    // Nothing of an item shown before may stay in the fields: OK would give it to this item.
    details_set(rec, "details_date", "");
    details_set(rec, "details_time", "");
    details_set(rec, "details_time_ampm", "0");
    return;
  }
  if (item->due_ts < 0) return;
  int error = 0;
  tTIME t = date_from_unix(item->due_ts, &error);
  details_set(rec, "details_date", text_format("%04lld/%02lld/%02lld", static_cast<long long>(t.y),
                                               static_cast<long long>(t.m), static_cast<long long>(t.d)));
  if (!clock12) {
    details_set(rec, "details_time", text_format("%02lld:%02lld", static_cast<long long>(t.h), static_cast<long long>(t.i)));
    return;
  }
  // Hour 0 shows as 12 with "1", hour 12 as 12 with "2", and hour 13 as 1 with "2". The remainder
  // alone would show midnight and noon as 0.
  const long long hour12 = t.h % 12 == 0 ? 12 : t.h % 12;
  details_set(rec, "details_time", text_format("%02lld:%02lld", hour12, static_cast<long long>(t.i)));
  details_set(rec, "details_time_ampm", t.h >= 12 ? "2" : "1");
}

void fill_dated(tDETAILS_DLG* rec, tTODO* item) {
  // The two highest bytes of the priority hold its characters, and a zero byte is left out:
  // 0x41310000 gives "A1", 0x41000000 gives "A". The cast to unsigned keeps a set top bit from
  // being shifted in as a sign.
  std::string priority;
  for (int shift : {24, 16})
    if (char c = static_cast<char>((static_cast<uint32_t>(item->priority) >> shift) & 0xFF)) priority += c;
  details_set(rec, "details_priority", priority);
  if (item->duration >= 0 && item->duration <= 86400) details_set(rec, "details_duration", std::to_string(item->duration));
  details_set(rec, "details_duration_units", unit_value(item->flags, FLAG_DURATION_DAYS, FLAG_DURATION_HOURS));
  details_repeat_fill(rec);
  details_set(rec, "details_alarm1", (item->flags & FLAG_ALARM1) ? "ON" : "OFF");
  details_set(rec, "details_alarm1_duration", std::to_string(item->alarm1_offset));
  details_set(rec, "details_alarm1_units", unit_value(item->flags, FLAG_ALARM1_DAYS, FLAG_ALARM1_HOURS));
  details_set(rec, "details_alarm2", (item->flags & FLAG_ALARM2) ? "ON" : "OFF");
  details_set(rec, "details_alarm2_duration", std::to_string(item->alarm2_offset));
  details_set(rec, "details_alarm2_units", unit_value(item->flags, FLAG_ALARM2_DAYS, FLAG_ALARM2_HOURS));
  details_set(rec, "details_private", (item->flags & FLAG_PRIVATE) ? "ON" : "OFF");
  details_set(rec, "details_sync", (item->flags & FLAG_SYNC) ? "ON" : "OFF");
}

void apply_type_layout(tDETAILS_DLG* rec, const tBASE* item) {
  const uint32_t type = item->type;
  const char* title = type == TYPE_TODO          ? "Todo Details"
                      : type == TYPE_DAY         ? "Day Entry Details"
                      : type == TYPE_ANNIVERSARY ? "Anniversary Details"
                      : type == TYPE_NOTE        ? "Note Details"
                      : type == TYPE_FOLDER      ? "Folder Details"
                      : type == TYPE_BOOK        ? "Book Details"
                      : type == TYPE_HABIT       ? "Habit Details"
                                                 : "Entry Details";
  rec->dialog->setWindowTitle(QString::fromStdString(lang_text("prefs", title)));
  // The three sets nest: a to-do is also timed, and timed items are also dated. An anniversary is
  // dated but not timed, so it keeps its date field and loses the time, duration, repeat and alarm
  // controls.
  const bool todo = type == TYPE_TODO;
  const bool timed = todo || type == TYPE_DAY;
  const bool dated = details_is_dated(item);
  details_visible(rec, "details_schedule_box", dated);
  details_visible(rec, "details_repeat_box", timed);
  for (const char* name : {"details_priority", "details_priority_label"}) set_state(rec, name, todo ? EDITABLE : HIDDEN);
  for (const char* name : {"details_completed", "details_marked"}) set_state(rec, name, EDITABLE);
  for (const char* name : {"details_scheduled", "details_time", "details_duration", "details_duration_label",
                           "details_duration_units"})
    set_state(rec, name, timed ? EDITABLE : HIDDEN);
  // fill_due shows this control by the clock setting alone, so the type has to be applied after
  // it.
  if (!timed) details_visible(rec, "details_time_ampm", false);
  set_state(rec, "details_date", dated ? EDITABLE : HIDDEN);
  for (const char* name : {"details_alarm_box", "details_alarm1", "details_alarm1_duration", "details_alarm1_units",
                           "details_alarm2", "details_alarm2_duration", "details_alarm2_units"})
    set_state(rec, name, timed ? EDITABLE : HIDDEN);
  // These two are filled from the item's flags but stay hidden for every type.
  for (const char* name : {"details_private", "details_sync"}) set_state(rec, name, HIDDEN);
}

void fill(tDETAILS_DLG* rec, tBASE* item) {
  // Must come first: details_repeat_fill is handed only the record, so the new item has to be in
  // it by then.
  rec->item = item;
  details_set(rec, "details_title", item->title);
  details_set(rec, "details_completed", (item->flags & FLAG_DONE) ? "ON" : "OFF");
  details_set(rec, "details_marked", (item->flags & FLAG_MARKED) ? "ON" : "OFF");
  fill_due(rec, item);
  fill_categories(rec, item);
  // Both tests must pass: the class has to provide the scheduling fields and the type has to be
  // one that shows them.
  if (auto* dated = dynamic_cast<tTODO*>(item); dated && details_is_dated(item)) fill_dated(rec, dated);
  const bool page = item->type == TYPE_NOTE && (item->flags & FLAG_BOOK_PAGE);
  details_visible(rec, "details_edit_parent", page);
  if (page) details_set(rec, "details_edit_parent", lang_text("prefs", "Edit Book..."), "TITLE");
  apply_type_layout(rec, item);
  // The type layout has just hidden or shown controls; activating the layout lets adjustSize work
  // with the new arrangement.
  if (QLayout* layout = rec->dialog->layout()) layout->activate();
  rec->dialog->adjustSize();
}

// Takes the place of the layout's dialog, so rec->dialog is set after a failed build too. The flag
// tells the other functions that there are no controls: bind connects no buttons, OK does nothing,
// and closing does not purge a new item.
void error_dialog(tDETAILS_DLG* rec, const std::string& text) {
  auto* dialog = new QDialog;
  dialog->setWindowTitle(QStringLiteral("ERROR"));
  auto* label = new QLabel(QString::fromStdString(text), dialog);
  label->setWordWrap(true);
  (new QVBoxLayout(dialog))->addWidget(label);
  dialog->resize(400, 200);
  rec->dialog = dialog;
  rec->error_dialog = 1;
}

void bind(tDETAILS_DLG* rec) {
  QDialog* d = rec->dialog;
  // Runs once for each dialog built. The connections use the dialog as context and end with it,
  // but their lambdas keep `rec`, so the record must live at least as long as the dialog.
  d->setProperty("WIND", QVariant::fromValue(static_cast<void*>(rec)));
  for (const char* key : {"F5", "Ctrl+R"})
    QObject::connect(new QShortcut(QKeySequence(QString::fromLatin1(key)), d), &QShortcut::activated, d,
                     [rec] { details_reload(rec); });
  // Esc, the close box and Cancel all end in reject(): one place throws a new item away.
  QObject::connect(d, &QDialog::rejected, d, [rec] {
    // A dialog already answered has `shown` at 0, so a second reject() does nothing and an item
    // cannot be purged twice. Clearing it here also tells win_details_show that the dialog was
    // closed.
    if (!rec->shown) return;
    rec->shown = 0;
    if (rec->error_dialog || !rec->item || !rec->item->is_new) return;
    log_linef(" -- freeing new item because details dialog was cancelled: %i", rec->item->id);
    db_purge(rec->item->id, rec->item);
  });
  if (rec->error_dialog) return;
  const std::pair<const char*, void (*)(tDETAILS_DLG*)> buttons[] = {
      {"details_ok", details_ok},
      {"details_cancel", details_cancel},
      {"details_edit_parent", details_edit_book},
      {"repeat_occurance_edit_parent", details_edit_repeat_parent}};
  // A button the layout does not have is passed over.
  for (const auto& [name, handler] : buttons)
    if (auto* button = qobject_cast<QAbstractButton*>(details_control(rec, name)))
      QObject::connect(button, &QAbstractButton::clicked, d, [rec, handler = handler] { handler(rec); });
  details_repeat_bind(rec);
}

// Every showing starts in the title with its text selected. The dialog is reused, and Qt would
// give the focus back to the control that had it when the dialog last closed, often OK: keys typed
// right after the command that opened it (a space) would then answer the dialog for the user.
void focus_title(tDETAILS_DLG* rec) {
  auto* title = qobject_cast<QLineEdit*>(details_control(rec, "details_title"));
  if (!title) return;
  title->setFocus(Qt::OtherFocusReason);
  title->selectAll();
}

void run(tDETAILS_DLG* rec) {
  // The modal state and the hold on the item last for the whole function, so they cover the hook
  // as well as exec().
  tSYS_MODAL modal;
  tBASE_HOLD hold(rec->item);
  // A hook replaces exec() and should answer through details_ok or details_cancel. If it returns
  // without an answer, win_details_show cancels for it.
  if (details_run_hook()) {
    details_run_hook()(rec);
    return;
  }
  rec->dialog->exec();
}

}  // namespace

bool details_is_dated(const tBASE* item) {
  return item->type == TYPE_TODO || item->type == TYPE_DAY || item->type == TYPE_ANNIVERSARY;
}

QWidget* details_control(const tDETAILS_DLG* rec, const std::string& name) {
  // An unknown name gives nullptr, so details_set and details_visible do nothing for a control the
  // layout lacks.
  auto it = rec->controls.find(name);
  return it == rec->controls.end() ? nullptr : it->second;
}

std::string details_get(const tDETAILS_DLG* rec, const std::string& name, const std::string& attr) {
  // A value that cannot be read comes back as empty text, the same as an empty field.
  return led_get(details_control(rec, name), attr).value_or(std::string());
}

void details_set(tDETAILS_DLG* rec, const std::string& name, const std::string& value, const std::string& attr) {
  if (QWidget* w = details_control(rec, name)) led_set(w, attr, value);
}

bool details_on(const tDETAILS_DLG* rec, const std::string& name) {
  const std::string v = details_get(rec, name);
  // The second letter tells "ON" from "OFF"; empty or one-letter text counts as off.
  return v.size() > 1 && v[1] == 'N';
}

int64_t details_int(const tDETAILS_DLG* rec, const std::string& name) {
  // Reads leading digits: "15 min" gives 15, while empty text or text without a number gives 0.
  return atoll(details_get(rec, name).c_str());
}

void details_visible(tDETAILS_DLG* rec, const std::string& name, bool visible) {
  if (QWidget* w = details_control(rec, name)) w->setHidden(!visible);
}

std::function<void(tDETAILS_DLG*)>& details_run_hook() {
  // Returned by reference so that a caller can install a hook. It starts empty, which means exec()
  // is used.
  static std::function<void(tDETAILS_DLG*)> hook;
  return hook;
}

void win_details_refresh(tDETAILS_DLG* rec) {
  log_line(" == win_details_refresh");
  std::optional<QPoint> position;
  if (rec->dialog) {
    position = rec->dialog->pos();
    log_linef(" -- current position = %d,%d", position->x(), position->y());
    rec->dialog->hide();
    // The rebuild can be started by the dialog's own shortcut. Deleting at once would destroy the
    // dialog while its signal is still being handled.
    rec->dialog->deleteLater();
    rec->dialog = nullptr;
  }
  // The map holds plain pointers into the old dialog; it is emptied so that no lookup can reach a
  // widget about to go.
  rec->controls.clear();
  rec->error_dialog = 0;
  const std::string name = lang_text("prefs", "window_details.led");
  std::optional<std::string> error = sys_load_led(name);
  tLED* led = error ? nullptr : led_registered(name);
  auto* dialog = led ? qobject_cast<QDialog*>(led_handle(*led, "window_details")) : nullptr;
  if (!error && !dialog) error = std::string("the layout has no dialog \"window_details\"");
  if (error) {
    log_linef(" !! details layout: %s", error->c_str());
    // The layout was loaded but has no usable dialog, so nothing else takes over its widgets.
    if (led) delete led->root;
    error_dialog(rec, *error);
  } else {
    rec->dialog = dialog;
    rec->controls = led->names;
    delete details_control(rec, "details_schedule_automatically");
    // The entry goes with the widget, or details_control would return a deleted pointer.
    rec->controls.erase("details_schedule_automatically");
  }
  if (led) *led = tLED{};  // the record owns the widgets now
  bind(rec);
  if (QLayout* layout = rec->dialog->layout()) layout->activate();
  if (position) rec->dialog->move(*position);
}

void win_details_free(tDETAILS_DLG* rec) {
  if (!rec) return;
  // The dialog goes first, since its handlers keep a pointer to the record.
  delete rec->dialog;
  delete rec;
}

tDETAILS_DLG* win_details_show(tDETAILS_DLG* rec, tBASE* item, QWidget* parent) {
  log_line(" == win_details_show");
  if (!item) {
    log_line("No object selected to edit");
    return nullptr;
  }
  log_linef("id=%d", item->id);
  // An occurrence computed for the views is stored once the user opens it.
  item = repeat_stored(item);
  // Without a stored item there is nothing to show; the caller gets back what it passed, which may
  // be NULL.
  if (!item) return rec;
  const bool made_here = !rec;
  if (made_here) {
    rec = new tDETAILS_DLG;
    win_details_refresh(rec);
  }
  rec->id = ++show_counter;
  if (item->load_level != LOAD_FULL && item->load_level != LOAD_NEW) {
    sys_message("Error", "Attempting to get details of obj that has not been fully loaded. (58)");
    // A record the caller holds (or whose dialog is open) stays; it keeps showing its item.
    if (made_here) win_details_free(rec);
    return made_here ? nullptr : rec;
  }
  if (rec->error_dialog) {
    rec->item = item;
  } else {
    fill(rec, item);
  }
  // The outer call is still waiting in run(). Running the dialog again would nest a second modal
  // loop in the first.
  if (rec->shown) return rec;  // asked for from inside the open dialog: it now shows this item
  focus_title(rec);
  rec->parent = parent;
  win_dialog_centre(rec->dialog);
  // Set before run(), because the rejected handler ignores a dialog that is not marked as shown.
  rec->shown = 1;
  run(rec);
  if (rec->shown) details_cancel(rec);  // closed some other way than OK or Cancel
  log_line("details show returned");
  return rec;
}

void details_ok(tDETAILS_DLG* rec) {
  if (!rec->item || rec->error_dialog) return;
  // Input that is refused leaves the dialog open with what was typed, and nothing is saved.
  if (std::optional<std::string> error = details_store_input(rec)) {
    sys_message("Error", *error);
    return;
  }
  if (!base_save(rec->item->type, rec->item)) {
    log_linef(" !! details: item %d was not saved", rec->item->id);
    return;  // the store said why; the dialog stays open
  }
  // Cleared before the dialog ends: if it were still 1, win_details_show would take the showing as
  // unanswered and cancel it after the save.
  rec->shown = 0;
  rec->dialog->accept();
}

void details_cancel(tDETAILS_DLG* rec) {
  // reject() must run while `shown` is still 1. Its handler returns early on 0, and a new item
  // would then not be purged.
  rec->dialog->reject();
  rec->shown = 0;
}

void details_reload(tDETAILS_DLG* rec) {
  // Ignored while the dialog is open: a rebuild would remove the window that exec() is running and
  // lose what was typed.
  if (!rec->shown) win_details_refresh(rec);
}

void details_edit_book(tDETAILS_DLG* rec) {
  if (!rec->item || rec->item->type != TYPE_NOTE) return;
  tBOOK* book = book_get(rec->item->parent_id, LOAD_FULL);
  if (!book) {
    log_linef(" !! book %d of page %d not found", rec->item->parent_id, rec->item->id);
    return;
  }
  // Passing the same record makes the open dialog change to the book. The book was asked for at
  // full level because win_details_show refuses header records.
  win_details_show(rec, book, rec->parent);
}

void details_edit_repeat_parent(tDETAILS_DLG* rec) {
  tBASE* master = nullptr;
  auto* item = dynamic_cast<tTODO*>(rec->item);
  if (item && item->type == TYPE_TODO) master = todo_get_repeat_parent(item);
  else if (item && item->type == TYPE_DAY) master = day_get_repeat_parent(item);
  else log_linef("get_repeat_parent not implemented for type %d", rec->item ? static_cast<int>(rec->item->type) : 0);
  // The master is found at header level; the dialog edits full records only.
  if (master && master->load_level == LOAD_HEADER) master = db_get_typed(master->type, master->id);
  // Tested after the reload, so the message covers both a master that was not found and one that
  // could not be loaded.
  if (!master) {
    sys_message("Quillhaven", lang_text("prefs", "Could not find parent item."));
    return;
  }
  win_details_show(rec, master, rec->parent);
}

void win_details(tWIN* win) {
  tBASE* item = nullptr;
  auto line = [win](const tLIST* list) -> tBASE* {
    if (!list || win->clicked_line < 1 || win->clicked_line > list_count(list)) return nullptr;
    return static_cast<tBASE*>(list_get(list, win->clicked_line - 1));
  };
  switch (win->clicked_view) {
    case 0: case 1: item = win->edited; break;
    case 2: item = line(win->list_results); break;
    case 7: item = line(win->habit_results); break;
    case 3: case 4: case 5: case 6: item = win->agenda_item; break;
    default:
      sys_message("Error", lang_text("window", "No selected item found"));
      return;
  }
  if (!item) return;
  // Lists may hold header records, which win_details_show would refuse, so the full record is
  // fetched first.
  if (item->load_level == LOAD_HEADER) item = db_get_typed(item->type, item->id);
  if (!item) return;
  // The record is kept for the next showing; a NULL result leaves the stored pointer as it was.
  if (tDETAILS_DLG* rec = win_details_show(win->details_dlg, item, win->dlg_main)) win->details_dlg = rec;
  if (win->edited == item) win_load_controls(win);  // the editor's title row shows the new title
  win_refresh(win);
}
