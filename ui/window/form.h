// Template forms in the editor pane: a templated note is edited through the controls its
// template's layout text builds, filled from the note's field values and read back when it is saved.
#pragma once
#include <QPointer>
#include <optional>
#include <string>
#include <vector>

class QWidget;
struct tWIN;
struct tBASE;

// The form of the open item. Controls are found by field key in this form's own name table, so a
// template that changed since the form was built never mixes up two fields.
struct tTEMPLATE_FORM {
  QPointer<QWidget> root;                       // placed in the pane's `main`; owns every control
  std::vector<std::string> keys;                // field keys in template order
  std::vector<QPointer<QWidget>> form_controls; // parallel to keys; null where the layout has none
};

// Destroys the open form (its root only: the controls go with it).
void win_form_clear(tWIN* win);
// Builds the form of a templated note into `main`; true when a form is shown.
bool win_form_build(tWIN* win, tBASE* item);
// The templated-note text composed from the open form (values of fields the form does not show
// are kept from the note); none when the note's template cannot be loaded.
std::optional<std::string> win_form_compose(tWIN* win, tBASE* item);

// Template Debugging: puts every label of a built form into a sunken frame.
void win_form_frame_labels(QWidget* root);
// View > Template Debugging: saves the open item, toggles the flag and opens the item again.
void win_template_debugging(tWIN* win);
