// Attributes of text, multi-line text and spin boxes.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextEdit>

#include "ui/led/led_attr.h"

// Width for n visible columns of a text field: n of the widest letter, plus the field's frame
// and inner margins as its style draws them.
static int text_columns_width(QWidget* w, int n) {
  // Ten letters are measured and divided at the end, which keeps the fraction that whole pixels
  // would lose: if ten take 93 pixels, 5 columns give 93 * 5 / 10 = 46, not 5 * 9 = 45.
  const int text = QFontMetrics(w->font()).horizontalAdvance(QString(10, QLatin1Char('W'))) * n / 10;
  auto* line = qobject_cast<QLineEdit*>(w);
  // Other controls get a flat allowance of 8 pixels instead of the style's figures.
  if (!line) return text + 8;
  // The option is filled by hand as a line edit would do it, because QLineEdit's own
  // initStyleOption is protected.
  QStyleOptionFrame option;
  option.initFrom(line);
  option.lineWidth = line->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, line);
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  option.features = QStyleOptionFrame::None;
  const QMargins margins = line->textMargins();
  const int inner = text + 2 * 2 + margins.left() + margins.right();  // a line edit keeps 2 pixels each side
  // The style adds its frame around the contents given here. The height is needed for the call,
  // but just the width of the result is used.
  return line->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, line->fontMetrics().height()), line).width();
}

// One function serves four kinds of control. An attribute that does not suit the control at hand
// is mostly accepted without effect; the SPIN range and step attributes are refused instead.
bool led_set_text(QWidget* w, const std::string& name, const std::string& value) {
  auto* line = qobject_cast<QLineEdit*>(w);
  auto* plain = qobject_cast<QPlainTextEdit*>(w);
  // QPlainTextEdit does not derive from QTextEdit, so each needs its own cast and branch.
  auto* rich = qobject_cast<QTextEdit*>(w);
  auto* spin = qobject_cast<QSpinBox*>(w);
  if (name == "VALUE") {
    if (line) line->setText(led_qstr(value));
    else if (plain) plain->setPlainText(led_qstr(value));
    else if (rich) rich->setPlainText(led_qstr(value));
    else if (spin) spin->setValue(atoi(value.c_str()));
  } else if (name == "READONLY") {
    if (line) line->setReadOnly(led_yes(value));
    else if (plain) plain->setReadOnly(led_yes(value));
    else if (rich) rich->setReadOnly(led_yes(value));
    else if (spin) spin->setReadOnly(led_yes(value));
  } else if (name == "NC") {
    // A limit below 1 becomes 1. Lowering the limit also cuts text already in the field.
    if (line) line->setMaxLength(std::max(1, atoi(value.c_str())));
  } else if (name == "CUEBANNER") {
    if (line) line->setPlaceholderText(led_qstr(value));
    else if (plain) plain->setPlaceholderText(led_qstr(value));
    else if (rich) rich->setPlaceholderText(led_qstr(value));
  } else if (name == "PASSWORD") {
    if (line) line->setEchoMode(led_yes(value) ? QLineEdit::Password : QLineEdit::Normal);
  } else if (name == "SPINMIN" || name == "SPINMAX" || name == "SPININC") {
    if (!spin) return false;
    int v = atoi(value.c_str());
    // A spin box clamps its value to the range in force, so a VALUE applied before a wider SPINMAX
    // can be cut. The step is kept at 1 or more.
    if (name == "SPINMIN") spin->setMinimum(v);
    else if (name == "SPINMAX") spin->setMaximum(v);
    else spin->setSingleStep(std::max(1, v));
  } else if (name == "WORDWRAP") {
    if (plain) plain->setLineWrapMode(led_yes(value) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    else if (rich) rich->setLineWrapMode(led_yes(value) ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  } else if (name == "ALIGNMENT") {
    if (line) line->setAlignment(led_horizontal_alignment(value));
  } else if (name == "VISIBLECOLUMNS" || name == "VISIBLELINES") {
    QFontMetrics metrics(w->font());
    int n = std::max(1, atoi(value.c_str()));
    // Starts from the size kept so far, so that setting columns leaves the height alone and
    // setting lines leaves the width alone.
    QSize natural = w->property("led_natural").toSize();
    // Lines use the font's line spacing plus 8 pixels: 5 lines at a spacing of 16 give 88.
    if (name == "VISIBLECOLUMNS") natural.setWidth(text_columns_width(w, n));
    else natural.setHeight(n * metrics.lineSpacing() + 8);
    led_set_natural(w, natural);
  } else if (name == "SPIN" || name == "MULTILINE" || name == "FORMATTING") {
    // fixed when the element is made
  } else {
    return false;
  }
  return true;
}

// Only VALUE can be read back. A rich control gives its plain text, without formatting.
std::optional<std::string> led_get_text(QWidget* w, const std::string& name) {
  if (name != "VALUE") return std::nullopt;
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text().toStdString();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText().toStdString();
  if (auto* rich = qobject_cast<QTextEdit*>(w)) return rich->toPlainText().toStdString();
  if (auto* spin = qobject_cast<QSpinBox*>(w)) return std::to_string(spin->value());
  return std::nullopt;
}
