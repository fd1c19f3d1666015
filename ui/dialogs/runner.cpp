/*
 * Turns layout files into dialogs and runs them modally. win_dialog_show parses the file into a
 * tree, which supplies the button names, and loads it again as widgets, which are looked up by
 * those names. It then binds the buttons, lets the caller fill the dialog and blocks until it
 * closes. If loading fails, an error dialog takes the place of the real one and follows the same
 * path to the end.
 */
#include "ui/dialogs/runner.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "frame/log.h"
#include "frame/sys.h"
#include "ui/window/placement.h"

std::optional<std::string> win_led_load(const std::string& file_name, tLED* out) {
  if (std::optional<std::string> error = sys_load_led(file_name)) return error;
  size_t slash = file_name.find_last_of("/\\");
  // The registry is searched by bare file name: "layouts/a.led" is looked up as "a.led".
  tLED* loaded = led_registered(slash == std::string::npos ? file_name : file_name.substr(slash + 1));
  if (!loaded || !loaded->root) return text_format("the layout %s was not loaded", file_name.c_str());
  // The registry never deletes its widgets; this window takes them over and clears the entry.
  *out = std::move(*loaded);
  // A plain move leaves a raw pointer unchanged, so without this reset the registry would still
  // point at widgets the caller may delete.
  loaded->root = nullptr;
  loaded->names.clear();
  return std::nullopt;
}

std::unique_ptr<tLAYOUT_NODE> win_led_parse(const std::string& file_name) {
  return std::unique_ptr<tLAYOUT_NODE>(sys_parse_led(file_name));
}

QDialog* win_error_dialog(const std::string& title, const std::string& text) {
  auto* dialog = new QDialog;
  dialog->setWindowTitle(QString::fromStdString(title));
  auto* layout = new QVBoxLayout(dialog);
  auto* label = new QLabel(QString::fromStdString(text), dialog);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(label);
  // SIZE=400x200 in character units: a quarter of the average character width by an eighth of its height.
  QFontMetrics metrics(dialog->font());
  // This makes 100 average character widths by 25 font heights: with 8 by 16 pixels, 800 by 400.
  // Multiplying first avoids losing the remainder.
  dialog->resize(400 * metrics.averageCharWidth() / 4, 200 * metrics.height() / 8);
  return dialog;
}

tLED_DIALOG::~tLED_DIALOG() {
  delete dialog;
  // The root differs from the dialog when the error dialog was shown instead; widgets that were
  // loaded but not used are then freed here.
  if (led.root != dialog) delete led.root;
}

QWidget* win_dialog_element(const tLED_DIALOG* dlg, const std::string& name) {
  return dlg ? led_handle(dlg->led, name) : nullptr;
}

void win_dialog_find_buttons(std::vector<std::string>* list, const tLAYOUT_NODE* node) {
  if (!node) return;
  for (const auto& child : node->children) {
    if (child->type == "button") list->push_back(child->name);
    win_dialog_find_buttons(list, child.get());
  }
}

namespace {

// done() ends the exec() in win_dialog_show. Closing the window by other means does not come
// through here and leaves result at its initial 0, the same as Cancel.
void close_with(tLED_DIALOG* dlg, int result) {
  dlg->result = result;
  if (auto* dialog = qobject_cast<QDialog*>(dlg->dialog)) dialog->done(result ? QDialog::Accepted : QDialog::Rejected);
  else if (dlg->dialog) dlg->dialog->hide();
}

// A missing element or one that is not a button is skipped, so a layout may do without OK or
// Cancel.
void on_click(QWidget* element, std::function<void()> action) {
  auto* button = qobject_cast<QAbstractButton*>(element);
  if (button) QObject::connect(button, &QAbstractButton::clicked, button, [action] { action(); });
}

// Finds the dialog and its buttons; the error text when the layout cannot serve as the dialog.
std::optional<std::string> take_elements(tLED_DIALOG* dlg, const std::string& name) {
  QWidget* dialog = led_handle(dlg->led, text_format("IDD_%s", name.c_str()));
  // The type is checked here because win_dialog_show later casts the widget to QDialog without a
  // check.
  if (!qobject_cast<QDialog*>(dialog)) return text_format("the layout has no dialog IDD_%s", name.c_str());
  dlg->dialog = dialog;
  dlg->ok_button = led_handle(dlg->led, text_format("IDC_%s_OK", name.c_str()));
  dlg->cancel_button = led_handle(dlg->led, text_format("IDC_%s_CANCEL", name.c_str()));
  return std::nullopt;
}

void bind_buttons(tLED_DIALOG* dlg, const tDIALOG_BUTTON_CB& button_cb) {
  dlg->dialog->setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  on_click(dlg->ok_button, [dlg] { win_dialog_ok(dlg); });
  on_click(dlg->cancel_button, [dlg] { win_dialog_cancel(dlg); });
  for (const std::string& button_name : dlg->buttons) {
    QWidget* element = led_handle(dlg->led, button_name);
    log_linef("check binding for %s", button_name.c_str());
    // OK and Cancel are in the list as well when they are plain buttons; binding them again would
    // run two handlers for one click.
    if (!element || element == dlg->dialog || element == dlg->ok_button || element == dlg->cancel_button ||
        button_name == "NULL")
      continue;
    element->setProperty("BUTTON_ID", QString::fromStdString(button_name));
    if (button_cb) on_click(element, [dlg, button_cb, button_name] { button_cb(dlg, button_name); });
    log_line("added binding to callback");
  }
}

}  // namespace

std::unique_ptr<tLED_DIALOG> win_dialog_show(const std::string& name, const std::string& file_name,
                                             const tDIALOG_BUTTON_CB& button_cb, const tDIALOG_FILL_CB& fill_cb,
                                             void* user) {
  log_linef(" == win_dialog_show %s", file_name.c_str());
  auto dlg = std::make_unique<tLED_DIALOG>();
  dlg->tree = win_led_parse(file_name);
  std::optional<std::string> error = win_led_load(file_name, &dlg->led);
  if (!error) error = take_elements(dlg.get(), name);
  if (error) {
    log_linef(" !! dialog %s: %s", name.c_str(), error->c_str());
    dlg->ok_button = dlg->cancel_button = nullptr;
    dlg->dialog = win_error_dialog("Quillhaven Dialog Load - ERROR", *error);
  } else {
    win_dialog_find_buttons(&dlg->buttons, dlg->tree.get());
    bind_buttons(dlg.get(), button_cb);
  }
  // Runs for the error dialog too, so the callback must expect win_dialog_element to return
  // nullptr.
  if (fill_cb) fill_cb(dlg.get(), user);
  auto* dialog = static_cast<QDialog*>(dlg->dialog);
  tSYS_MODAL modal;
  win_dialog_centre(dialog);
  dialog->exec();
  // The click handlers hold the record's address, which stays the same when the unique_ptr is
  // handed to the caller.
  return dlg;
}

void win_dialog_ok(tLED_DIALOG* dlg) { close_with(dlg, 1); }

void win_dialog_cancel(tLED_DIALOG* dlg) { close_with(dlg, 0); }
