/*
 * Turns a one-line field list into a small modal dialog and hands back what was entered.
 * wizard_parse splits the list into fields; wizard_show gives each a label and adds a control to
 * those that take input. Only these controls count as positions in *values, so a note line between
 * two text boxes does not shift the second one's index.
 */
#include "ui/dialogs/wizard.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "frame/log.h"
#include "frame/text.h"
#include "ui/window/placement.h"

namespace {

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

tWIZARD_FIELD parse_field(const std::string& part) {
  tWIZARD_FIELD field;
  const size_t eq = part.find('=');
  // Without '=' eq is npos and the whole part becomes the label; with several, the label ends at
  // the first.
  field.label = part.substr(0, eq);
  if (eq == std::string::npos || part.find('=', eq + 1) != std::string::npos) return field;
  std::string type = part.substr(eq + 1);
  // For a type of blanks only, the search gives npos and erase empties it, which leaves a text
  // field.
  type.erase(0, type.find_first_not_of(' '));
  if (type.empty()) return field;
  if (type[0] == 'L') field.kind = 'L';
  if (type[0] != 'D') return field;
  field.kind = 'D';
  // Options start after the letter and one separator: "D:a|b" gives a and b. A D without options
  // gets a label but no control.
  if (type.size() > 2)
    for (std::string& option : text_split(type.substr(2), '|'))
      if (!option.empty()) field.options.push_back(std::move(option));
  return field;
}

// IUP's dialog units: a quarter of the average character width by an eighth of the line height.
QSize dialog_units(const QWidget* widget, int w, int h) {
  QFontMetrics metrics(widget->font());
  return QSize(metrics.averageCharWidth() * w / 4, metrics.height() * h / 8);
}

}  // namespace

std::vector<tWIZARD_FIELD> wizard_parse(const std::string& field_list) {
  std::vector<tWIZARD_FIELD> fields;
  for (const std::string& part : text_split(field_list, ';'))
    if (!blank(part)) fields.push_back(parse_field(part));
  return fields;
}

int wizard_show(const std::string& caption, const std::string& field_list, std::vector<std::string>* values, int height) {
  log_linef(" == wizard_show caption=%s fields=%s", caption.c_str(), field_list.c_str());
  const std::vector<tWIZARD_FIELD> fields = wizard_parse(field_list);
  log_linef(" -- fieldCount %d", static_cast<int>(fields.size()));
  std::vector<std::string> none;
  // Lets a caller pass null when it needs no values; the code below then works on the local list.
  if (!values) values = &none;

  QDialog dialog;
  dialog.setWindowTitle(QString::fromStdString(caption));
  auto* box = new QVBoxLayout(&dialog);
  box->setContentsMargins(10, 10, 10, 10);
  std::vector<QWidget*> inputs;
  for (const tWIZARD_FIELD& field : fields) {
    log_linef(" -- field label=%s type=%c", field.label.c_str(), field.kind);
    auto* label = new QLabel(QString::fromStdString(field.label), &dialog);
    label->setMinimumSize(dialog_units(label, 100, 10));
    box->addWidget(label);
    if (!field.input()) continue;
    const size_t i = inputs.size();
    const std::string start = i < values->size() ? (*values)[i] : std::string();
    if (field.kind == 'D') {
      auto* list = new QComboBox(&dialog);
      for (const std::string& option : field.options) list->addItem(QString::fromStdString(option));
      list->setCurrentIndex(atoi(start.c_str()) - 1);  // item numbers count from 1; 0 selects nothing
      inputs.push_back(list);
    } else {
      auto* text = new QLineEdit(QString::fromStdString(start), &dialog);
      inputs.push_back(text);
    }
    inputs.back()->setMinimumWidth(dialog_units(&dialog, 200, 0).width());
    box->addWidget(inputs.back());
  }
  box->addStretch(1);
  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(5, 10, 5, 10);
  buttons->setSpacing(5);
  auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
  ok->setObjectName("wizard_ok");
  cancel->setObjectName("wizard_cancel");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  box->addLayout(buttons);
  // `height` is in dialog units; the size hint wins where it is larger, so the controls fit.
  dialog.resize(dialog_units(&dialog, 225, height).expandedTo(dialog.sizeHint()));
  win_dialog_centre(&dialog);
  const int result = dialog.exec() == QDialog::Accepted ? 1 : 0;

  // Only grows the list, so entries beyond the input fields stay as they were.
  if (values->size() < inputs.size()) values->resize(inputs.size());
  for (size_t i = 0; i < inputs.size(); i++) {
    // A drop-down hands back its item's text, although its starting value is a number.
    if (auto* list = qobject_cast<QComboBox*>(inputs[i])) (*values)[i] = list->currentText().toStdString();
    else (*values)[i] = static_cast<QLineEdit*>(inputs[i])->text().toStdString();
  }
  return result;
}
