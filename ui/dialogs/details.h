// The details dialog: edits the properties of one item that are not edited in place (title, done
// mark, due date and time, duration, priority, categories, repeat rule, alarms, marked flag). One
// record per main window; the dialog is built from "window_details.led" once and reused.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QWidget;
class QDialog;
struct tBASE;
struct tWIN;

struct tDETAILS_DLG {
  int32_t id = 0;              // process-wide count of shows
  QWidget* parent = nullptr;   // the window that opened the dialog
  QDialog* dialog = nullptr;   // built from the layout, or the error dialog
  std::map<std::string, QWidget*> controls;  // element name -> control of the current dialog
  std::vector<int32_t> categories;           // ids of the categories listed, in list order
  tBASE* item = nullptr;       // the item being edited (borrowed from the store's caches)
  int32_t shown = 0;           // 1 while the dialog is open
  int32_t preset_busy = 0;     // re-entry guard of the preset selection
  int32_t error_dialog = 0;    // 1 when the layout could not be loaded
};

// The control of an element name, nullptr when the dialog has none.
QWidget* details_control(const tDETAILS_DLG* rec, const std::string& name);
// A control's attribute by element name ("" when the control or attribute is missing), and set.
std::string details_get(const tDETAILS_DLG* rec, const std::string& name, const std::string& attr = "VALUE");
void details_set(tDETAILS_DLG* rec, const std::string& name, const std::string& value,
                 const std::string& attr = "VALUE");
// A toggle is on when its value's second letter is 'N' ("ON").
bool details_on(const tDETAILS_DLG* rec, const std::string& name);
// The leading integer of a control's value, 0 when there is none.
int64_t details_int(const tDETAILS_DLG* rec, const std::string& name);
// Shows or hides a control (a hidden control takes no room).
void details_visible(tDETAILS_DLG* rec, const std::string& name, bool visible);

// Fills the dialog for the item and runs it modally. Without an item nothing happens (NULL, the
// record untouched). A NULL record is made and built first. An item loaded at header level only
// is refused with a message (NULL; a record made here is released). The caller keeps the record.
tDETAILS_DLG* win_details_show(tDETAILS_DLG* rec, tBASE* item, QWidget* parent);
// Builds (or rebuilds) the dialog from the layout file and binds the handlers.
void win_details_refresh(tDETAILS_DLG* rec);
// Releases the record and its dialog.
void win_details_free(tDETAILS_DLG* rec);

// OK: takes the controls into the item and saves it; the dialog stays open on an input error.
void details_ok(tDETAILS_DLG* rec);
// Reads and checks every control, then takes the values into the item; the error text when a
// control cannot be read, and then the item is unchanged.
std::optional<std::string> details_store_input(tDETAILS_DLG* rec);
// To-dos, day entries and anniversaries have a date, duration and alarms.
bool details_is_dated(const tBASE* item);
// Cancel: closes the dialog; an item marked new is thrown away (system bin).
void details_cancel(tDETAILS_DLG* rec);
// F5 / Ctrl+R: rebuilds the dialog while it is not shown.
void details_reload(tDETAILS_DLG* rec);
// "Edit Book...": the book of the shown book page in the same dialog.
void details_edit_book(tDETAILS_DLG* rec);
// The occurrence's edit-parent button: its repeating master in the same dialog.
void details_edit_repeat_parent(tDETAILS_DLG* rec);

// Entry > Edit Details... (Ctrl+Enter): the details of the selected item; then the views refresh.
void win_details(tWIN* win);

// How the filled dialog is run. Unset: QDialog::exec. Tests install a function that acts on the
// open dialog (fills controls, presses OK or Cancel) instead of waiting for a user.
std::function<void(tDETAILS_DLG*)>& details_run_hook();
