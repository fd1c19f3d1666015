/*
 * Turns a template's layout text into live controls for a templated note, and turns those controls
 * back into the note's text. Building looks up a control for each field key of the template, fills
 * it from the note's stored values and remembers key and control side by side in the window's form
 * state. Composing reads that state again, so it has to run before the form is cleared or rebuilt,
 * which destroys the controls and what was typed in them.
 */
#include "ui/window/form.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QVBoxLayout>
#include <QWidget>

#include "content/dlc_file.h"
#include "content/tmpl_note.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "ui/led/led.h"
#include "ui/window/editor.h"
#include "ui/window/win.h"

namespace {

// Created on first use, so callers can take the form state before a templated note was ever
// opened.
tTEMPLATE_FORM& form_of(tWIN* win) {
  if (!win->template_form) win->template_form = new tTEMPLATE_FORM();
  return *win->template_form;
}

// The first character of a key selects its handling: "$plan" is a matrix, copied and pasted as a
// block, while "3rows" is a structure key, which the build does not fill from the note.
bool is_matrix_key(const std::string& key) { return !key.empty() && key[0] == '$'; }
bool is_structure_key(const std::string& key) { return !key.empty() && key[0] >= '0' && key[0] <= '9'; }

tTEMPLATE* template_of(const tBASE* item) {
  if (!item->tmpl_name) return nullptr;
  return dlc_load_template(item->tmpl_dlc, *item->tmpl_name);
}

// The element of a field key; a matrix key's element is named without its '$'.
QWidget* control_of(const tLED& led, const std::string& key) {
  if (QWidget* w = led_handle(led, key)) return w;
  return is_matrix_key(key) ? led_handle(led, key.substr(1)) : nullptr;
}

// The note's stored value of a data key; the last entry wins, as when the form is filled.
std::optional<std::string> stored_value(const tBASE* item, const std::string& data_key) {
  std::optional<std::string> value;
  // Keys and values are parallel lists; a key beyond the end of the values counts as not stored.
  for (size_t k = 0; k < item->data_keys.size() && k < item->data_values.size(); k++)
    if (item->data_keys[k] == data_key) value = item->data_values[k];
  return value;
}

void fill(QWidget* control, const std::string& key, const std::string& value) {
  led_set(control, is_matrix_key(key) ? "PASTEDATA" : "VALUE", value);
}

std::string read(QWidget* control, const std::string& key) {
  if (!is_matrix_key(key)) return led_get(control, "VALUE").value_or("");
  // Setting COPYDATA to ALL comes first; the read after it fetches the resulting text.
  led_set(control, "COPYDATA", "ALL");
  return led_get(control, "COPYDATA").value_or("");
}

}  // namespace

void win_form_clear(tWIN* win) {
  tTEMPLATE_FORM& form = form_of(win);
  // The pointer turns null by itself if the root was already destroyed with its parent, and
  // deleting null does nothing.
  delete form.root.data();
  form.root = nullptr;
  form.keys.clear();
  form.form_controls.clear();
}

bool win_form_build(tWIN* win, tBASE* item) {
  win_form_clear(win);
  tTEMPLATE* tmpl = template_of(item);
  if (!tmpl || !tmpl->layout) {
    log_line(text_format(lang_text("window", "Note or template is missing LED data: %d").c_str(), item->id));
    return false;
  }
  log_linef("--------- loading LED buffer ---------\n%s", tmpl->layout->c_str());
  tLED led;
  if (std::optional<std::string> error = led_load_text(*tmpl->layout, &led)) {
    sys_message("Error", text_format(lang_text("window", "Error loading template LED: %s").c_str(), error->c_str()));
    return false;
  }
  tTEMPLATE_FORM& form = form_of(win);
  form.root = led.root;
  // Stored values are named by template id and field key: id "t1" and key "name" give "t1.name";
  // without an id it is ".name".
  const std::string prefix = tmpl->id.value_or("") + ".";
  int found = 0;
  for (const std::string& key : tmpl->field_keys) {
    QWidget* control = control_of(led, key);
    // Pushed even when no control was found, to keep both lists the same length.
    form.keys.push_back(key);
    form.form_controls.emplace_back(control);
    if (!control) continue;
    found++;
    control->setProperty("IS_MATRIX", is_matrix_key(key) ? 1 : 0);
    if (is_structure_key(key)) continue;
    if (std::optional<std::string> value = stored_value(item, prefix + key)) fill(control, key, *value);
  }
  QLayout* pane = win->main ? win->main->layout() : nullptr;
  // With only one field control found, the form is dropped and its root destroyed before it
  // reaches the pane. The key list is then empty, so composing falls back to the note's stored
  // values.
  if (found < 2 || !pane) {
    win_form_clear(win);
    return false;
  }
  if (win->editor.template_debugging) win_form_frame_labels(led.root);
  pane->addWidget(led.root);
  led.root->show();
  return true;
}

std::optional<std::string> win_form_compose(tWIN* win, tBASE* item) {
  tTEMPLATE* tmpl = template_of(item);
  if (!tmpl) return std::nullopt;
  const tTEMPLATE_FORM& form = form_of(win);
  const std::string prefix = tmpl->id.value_or("") + ".";
  auto value_of = [&](const std::string& key) {
    for (size_t i = 0; i < form.keys.size(); i++)
      if (form.keys[i] == key && form.form_controls[i]) return read(form.form_controls[i], key);
    // A field the form does not show (the template changed under it) keeps its stored value.
    return stored_value(item, prefix + key).value_or("");
  };
  return tmpl_note_full(*item->tmpl_dlc, *item->tmpl_name, *tmpl, value_of, item);
}

void win_form_frame_labels(QWidget* root) {
  // The list is taken before the loop, so moving labels into new frames does not disturb it.
  for (QLabel* label : root->findChildren<QLabel*>()) {
    QWidget* parent = label->parentWidget();
    QLayout* layout = parent ? parent->layout() : nullptr;
    if (!layout || layout->indexOf(label) < 0) continue;
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setObjectName("template_debug_frame");
    // The layout hands back the item that held the label, and the caller must delete it; the label
    // itself lives on and moves into the frame.
    QLayoutItem* old = layout->replaceWidget(label, frame);
    delete old;
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(1, 1, 1, 1);
    inner->addWidget(label);
  }
}

void win_template_debugging(tWIN* win) {
  item_note_save(win);
  tBASE* item = win->edited;
  // Cleared so that win_editobj does not save the item a second time.
  win->edited = nullptr;
  win->editor.template_debugging = !win->editor.template_debugging;
  if (item) {
    win_editobj(win, item);
  } else if (win->item_template_debugging) {
    win->item_template_debugging->setChecked(win->editor.template_debugging != 0);
  }
}
