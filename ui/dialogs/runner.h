// Layout-file dialogs: loading a dialog's layout file into widgets this window owns, the error dialog
// shown when that fails, and the runner that turns any layout following the IDD_/IDC_ naming
// pattern into a modal dialog with OK, Cancel and caller-bound buttons.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/layout.h"
#include "ui/led/led.h"

class QWidget;
class QDialog;

// Loads a layout file through the frame's loader (sys_load_led) and moves the widgets and their
// name table into *out, so the caller owns out->root. The error text when loading fails.
std::optional<std::string> win_led_load(const std::string& file_name, tLED* out);
// Parses the same layout file into its tree (sys_parse_led); nullptr when it cannot be read.
std::unique_ptr<tLAYOUT_NODE> win_led_parse(const std::string& file_name);
// A resizable 400x200 dialog holding one label with the text, shown in place of a dialog whose
// layout could not be used.
QDialog* win_error_dialog(const std::string& title, const std::string& text);

struct tLED_DIALOG;
// Called with the record and the name of the button ("BUTTON_ID") that was pressed.
using tDIALOG_BUTTON_CB = std::function<void(tLED_DIALOG* dlg, const std::string& button_id)>;
// Fills the dialog before it is shown.
using tDIALOG_FILL_CB = std::function<void(tLED_DIALOG* dlg, void* user)>;

struct tLED_DIALOG {
  QWidget* dialog = nullptr;         // "IDD_<name>", or the error dialog
  QWidget* ok_button = nullptr;      // "IDC_<name>_OK"
  QWidget* cancel_button = nullptr;  // "IDC_<name>_CANCEL"
  std::unique_ptr<tLAYOUT_NODE> tree;
  std::vector<std::string> buttons;  // every button element of the layout, depth first
  int result = 0;                    // 1 after OK, 0 after Cancel or closing
  tLED led;                          // the widgets of this load by element name
  ~tLED_DIALOG();                    // destroys the dialog
};

// The element of that name in the dialog's own load, or nullptr.
QWidget* win_dialog_element(const tLED_DIALOG* dlg, const std::string& name);

// Loads the layout file, binds OK, Cancel and (when given) every other button to button_cb, runs
// fill_cb, shows the dialog modally and returns the record once it is closed. The caller reads
// `result` and the elements; dropping the record destroys the dialog.
std::unique_ptr<tLED_DIALOG> win_dialog_show(const std::string& name, const std::string& file_name,
                                             const tDIALOG_BUTTON_CB& button_cb, const tDIALOG_FILL_CB& fill_cb,
                                             void* user);
void win_dialog_ok(tLED_DIALOG* dlg);
void win_dialog_cancel(tLED_DIALOG* dlg);
// Appends the name of every element below the node whose class is exactly "button", each child
// before its own children.
void win_dialog_find_buttons(std::vector<std::string>* list, const tLAYOUT_NODE* node);
