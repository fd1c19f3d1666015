/*
 * Parses layout text into a node tree and turns that into a tree of Qt widgets, noting element
 * names on the way. led_load_text drives tBUILDER, which creates a widget, builds and attaches its
 * children, then applies attributes through led_set; the first error ends the descent and the root
 * is deleted with its children. Settings travel as dynamic properties such as led_class and
 * led_natural, which the dialog, box and attribute code read later. Finished loads can be kept in
 * a registry by file name.
 */
#include "ui/led/led.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>

#include "content/layout.h"
#include "frame/date.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "ui/canvas/canvas.h"
#include "ui/led/led_internal.h"
#include "ui/led/led_widgets.h"
#include "ui/richtext/rich_edit.h"

// Plain Escape ends here even when no button is found, so QDialog does not reject the dialog by
// itself; closing is up to the clicked button. The name is matched against the object names that
// build sets.
void LedDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    QString name = property("led_defaultesc").toString();
    if (auto* button = name.isEmpty() ? nullptr : findChild<QAbstractButton*>(name)) button->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

QSize LedDialog::sizeHint() const {
  return QDialog::sizeHint().expandedTo(property("led_natural").toSize());
}

// MINSIZE is merged here instead of through setMinimumSize, because an explicit minimum would
// replace the one the layout computes and let a small MINSIZE squeeze the contents.
QSize LedBox::minimumSizeHint() const {
  return QWidget::minimumSizeHint().expandedTo(property("led_minsize").toSize());
}

void LedSplitter::set_permille(int value) {
  value = std::clamp(value, 0, 1000);
  int total = orientation() == Qt::Horizontal ? width() : height();
  // Without two panes and a visible width there is nothing to divide, so the share waits in
  // pending_ until a show or resize event applies it.
  if (count() < 2 || total <= handleWidth() || !isVisible()) {
    pending_ = value;
    return;
  }
  pending_ = -1;
  int room = total - handleWidth();
  // With a width of 306 and a handle of 6, room is 300 and 333 gives (99900 + 500) / 1000 = 100;
  // permille turns that back into (100000 + 150) / 300 = 333.
  int first = (room * value + 500) / 1000;  // round both ways so a stored split does not creep
  setSizes({first, room - first});
}

int LedSplitter::permille() const {
  if (pending_ >= 0) return pending_;
  QList<int> s = sizes();
  if (s.size() < 2 || s[0] + s[1] <= 0) return 500;
  int total = s[0] + s[1];
  return (s[0] * 1000 + total / 2) / total;
}

void LedSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  if (pending_ >= 0 && isVisible()) set_permille(pending_);
}

void LedSplitter::showEvent(QShowEvent* event) {
  QSplitter::showEvent(event);
  if (pending_ >= 0) set_permille(pending_);
}

void LedDateEdit::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  const bool digit = text.size() == 1 && text[0].isDigit();
  const bool slash = text == QStringLiteral("/");
  // The rest of a date whose year was refused is not taken into the other sections.
  if (refused_ && (digit || slash)) return;
  refused_ = false;
  // Qt moves on by itself once a section is full. After "2024" the month is current, so a slash
  // typed next would be one step too many and is dropped. Clearing typed_section_ right below
  // limits this to the key directly after a digit.
  const bool moved_on = typed_section_ >= 0 && currentSectionIndex() != typed_section_;
  typed_section_ = -1;
  if (slash && moved_on) return;
  if (digit) {
    // Has to run before the year check, which reads the current section and the selection.
    select_typing_section();
    if (year_out_of_range(text[0])) {
      // Swallows the digits and slashes still to come, until another key or a new focus clears it.
      refused_ = true;
      setDate(date());  // the date it showed before the typing
      setSelectedSection(YearSection);
      sys_message("Quillhaven", date_range_text());
      return;
    }
    typed_section_ = currentSectionIndex();
  }
  QDateEdit::keyPressEvent(event);
}

void LedDateEdit::focusInEvent(QFocusEvent* event) {
  refused_ = false;
  QDateEdit::focusInEvent(event);
}

// Qt takes no digit over a selection of several sections, nor one put before a full section.
void LedDateEdit::select_typing_section() {
  QLineEdit* line = lineEdit();
  if (line->selectedText().contains(QLatin1Char('/'))) {
    setSelectedSection(sectionAt(0));
    return;
  }
  int start = 0;
  // Finds the offset where the current section begins: in "2024/05/09" section 1 starts at 5 and
  // section 2 at 8. A bare cursor there gets the section selected, so the digit replaces its text.
  for (int i = 0; i < currentSectionIndex(); i++) start = line->text().indexOf(QLatin1Char('/'), start) + 1;
  if (!line->hasSelectedText() && line->cursorPosition() == start) setSelectedSection(currentSection());
}

// Whether the digit makes the year typed so far one that no further digits can bring into the
// box's years ("204" when the last is 2037): Qt would drop such a digit without a word.
bool LedDateEdit::year_out_of_range(QChar digit) {
  if (currentSection() != YearSection) return false;
  QLineEdit* line = lineEdit();
  QString year = sectionText(YearSection);
  if (line->hasSelectedText()) year.clear();
  year += digit;
  if (year.size() > 4) return false;
  // Pads the typed digits to a four-digit span: "204" has scale 10 and covers 2040 to 2049, "20"
  // has scale 100 and covers 2000 to 2099. The digit is refused when the span lies wholly outside
  // the allowed years.
  int scale = 1;
  for (qsizetype i = year.size(); i < 4; i++) scale *= 10;
  const int first = year.toInt() * scale, last = first + scale - 1;
  return last < minimumDate().year() || first > maximumDate().year();
}

namespace {

bool has_attr_yes(const tLAYOUT_NODE& node, const char* name) {
  const std::string* value = layout_get_attr(&node, name);
  return value && led_unquote(*value) == "YES";
}

// A placeholder for an absent child; build skips it without counting it towards the child limit or
// the tab numbers.
bool is_null_node(const tLAYOUT_NODE& node) { return node.type.empty() && node.name == "null"; }

// State of one load. out belongs to the caller. A non-empty error is what tells of failure, since
// build can return a widget even then.
struct tBUILDER {
  tLED* out;
  std::string error;

  bool fail(const std::string& text) {
    if (error.empty()) error = text;
    return false;
  }

  // Reads the attributes that decide which Qt class is made, as a widget cannot change class
  // afterwards; the rest wait for apply_attributes. An unknown class gives nullptr, which build
  // reports.
  QWidget* create(const tLAYOUT_NODE& node, QWidget* parent) {
    const std::string& c = node.type;
    if (c == "dialog") {
      auto* dialog = new LedDialog(parent);
      auto* layout = new QVBoxLayout(dialog);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      return dialog;
    }
    if (c == "vbox" || c == "hbox") {
      auto* box = new LedBox(parent);
      auto* layout = new QBoxLayout(c == "vbox" ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, box);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(0);
      return box;
    }
    if (c == "zbox") return new QStackedWidget(parent);
    if (c == "split") {
      const std::string* o = layout_get_attr(&node, "ORIENTATION");
      // ORIENTATION describes the bar, while QSplitter's orientation is the direction in which the
      // panes follow one another, hence the swap: a HORIZONTAL bar stacks the panes. Without the
      // attribute they lie side by side.
      bool horizontal_bar = o && led_unquote(*o) == "HORIZONTAL";
      auto* split = new LedSplitter(horizontal_bar ? Qt::Vertical : Qt::Horizontal, parent);
      split->setChildrenCollapsible(false);
      return split;
    }
    if (c == "frame") {
      auto* frame = new QGroupBox(parent);
      new QVBoxLayout(frame);
      return frame;
    }
    if (c == "tabs") return new QTabWidget(parent);
    if (c == "scrollbox") {
      auto* scroll = new QScrollArea(parent);
      scroll->setWidgetResizable(true);
      return scroll;
    }
    if (c == "fill") {
      auto* fill = new QWidget(parent);
      bool in_hbox = node.parent && node.parent->type == "hbox";
      fill->setSizePolicy(in_hbox ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                          in_hbox ? QSizePolicy::Preferred : QSizePolicy::Expanding);
      fill->setMinimumSize(0, 0);
      return fill;
    }
    if (c == "label") return new QLabel(parent);
    if (c == "text") {
      if (has_attr_yes(node, "SPIN")) {
        auto* spin = new QSpinBox(parent);
        spin->setRange(0, 100);  // the toolkit's default spin range
        return spin;
      }
      if (has_attr_yes(node, "MULTILINE")) {
        if (has_attr_yes(node, "FORMATTING")) return new RichEdit(parent);
        return new QPlainTextEdit(parent);
      }
      return new QLineEdit(parent);
    }
    if (c == "multiline") {
      if (has_attr_yes(node, "FORMATTING")) return new RichEdit(parent);
      return new QPlainTextEdit(parent);
    }
    if (c == "button") return new QPushButton(parent);
    if (c == "toggle") return new QCheckBox(parent);
    if (c == "list") {
      if (has_attr_yes(node, "DROPDOWN")) {
        auto* combo = new QComboBox(parent);
        combo->setEditable(has_attr_yes(node, "EDITBOX"));
        return combo;
      }
      return new QListWidget(parent);
    }
    if (c == "matrix" || c == "matrixex") {
      auto* matrix = new QTableWidget(parent);
      matrix->horizontalHeader()->setVisible(false);
      matrix->verticalHeader()->setVisible(false);
      matrix->setSelectionMode(QAbstractItemView::SingleSelection);
      return matrix;
    }
    if (c == "canvas") return new Canvas(parent);
    if (c == "datepick") {
      auto* date = new LedDateEdit(QDate::currentDate(), parent);
      date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
      // Only the days the database file can hold: 32-bit Unix seconds.
      date->setDateRange(QDate(DATE_FIRST_YEAR, 1, 1), QDate(DATE_LAST_YEAR, 12, 31));
      date->setCalendarPopup(true);
      return date;
    }
    return nullptr;
  }

  void add_child(QWidget* widget, const tLAYOUT_NODE& node, QWidget* child, int index) {
    const std::string& c = node.type;
    if (auto* stack = qobject_cast<QStackedWidget*>(widget)) {
      stack->addWidget(child);
    } else if (auto* split = qobject_cast<QSplitter*>(widget)) {
      split->addWidget(child);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
      QString title = QString::number(index + 1);
      // The child's attributes have been applied by now, so a title it brought along replaces the
      // running number.
      QVariant own = child->property("led_tabtitle");
      if (own.isValid()) title = own.toString();
      tabs->addTab(child, title);
    } else if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
      scroll->setWidget(child);
    } else if (widget->layout()) {
      widget->layout()->addWidget(child);
    } else {
      fail(text_format("element \"%s\" (%s) cannot hold other elements", node.name.c_str(), c.c_str()));
    }
  }

  size_t max_children(const std::string& c) {
    if (c == "dialog" || c == "frame" || c == "scrollbox") return 1;
    if (c == "split") return 2;
    if (c == "vbox" || c == "hbox" || c == "zbox" || c == "tabs") return SIZE_MAX;
    return 0;
  }

  // After a failure further down, the partly built widget is still returned. It is already
  // parented, so deleting the root frees it too.
  QWidget* build(const tLAYOUT_NODE& node, QWidget* parent) {
    if (node.type.empty()) {
      fail(text_format("unknown element \"%s\"", node.name.c_str()));
      return nullptr;
    }
    QWidget* widget = create(node, parent);
    if (!widget) {
      fail(text_format("element \"%s\": unknown class \"%s\"", node.name.c_str(), node.type.c_str()));
      return nullptr;
    }
    widget->setObjectName(QString::fromStdString(node.name));
    // led_set picks its handler from this property, so it must be in place before the attributes
    // are applied.
    widget->setProperty("led_class", QString::fromStdString(node.type));
    if (out->names.count(node.name))
      log_linef(" ?? layout element name \"%s\" is used twice; the later one counts", node.name.c_str());
    out->names[node.name] = widget;

    size_t allowed = max_children(node.type);
    size_t built = 0;
    for (const auto& child : node.children) {
      if (is_null_node(*child)) continue;
      if (++built > allowed) {
        fail(text_format("element \"%s\" (%s) holds too many elements", node.name.c_str(), node.type.c_str()));
        return widget;
      }
      QWidget* child_widget = build(*child, widget);
      if (!child_widget) return widget;
      add_child(widget, node, child_widget, static_cast<int>(built - 1));
      // Catches a failure deeper in the child, which comes back non-null, as well as one from
      // add_child.
      if (!error.empty()) return widget;
    }
    // The content text goes in before the attributes, so an explicit TITLE attribute wins and size
    // calculations see the text.
    if (!node.text.empty() && led_takes_title(node.type)) led_set(widget, "TITLE", node.text);
    apply_attributes(node, widget);
    if (auto* box = qobject_cast<LedBox*>(widget)) pack_row(box);
    return widget;
  }

  // The fields of a row keep their own widths and lie from its start on: when none of them
  // grows, the room left over goes after the last one instead of between them. Only rows: the
  // program adds to some columns after they are built.
  static void pack_row(LedBox* box) {
    auto* layout = static_cast<QBoxLayout*>(box->layout());
    if (layout->direction() != QBoxLayout::LeftToRight) return;
    for (int i = 0; i < layout->count(); i++) {
      // Spacers have no widget and are passed over. A child pinned to 80 pixels as both minimum
      // and maximum does not count as growing, whatever its policy.
      QWidget* child = layout->itemAt(i)->widget();
      if (child && (child->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag) &&
          child->maximumWidth() > child->minimumWidth())
        return;
    }
    layout->addStretch();
  }

  void apply_attributes(const tLAYOUT_NODE& node, QWidget* widget) {
    // The font comes first: sizes in character units are measured with it.
    for (size_t i = 0; i < node.attr_names.size(); i++)
      if (node.attr_names[i] == "FONT") led_set(widget, "FONT", led_unquote(node.attr_values[i]));
    for (size_t i = 0; i < node.attr_names.size() && error.empty(); i++) {
      const std::string& name = node.attr_names[i];
      if (name == "FONT" || name.empty()) continue;
      // The program's own names are kept as led_custom_ properties, so led_set does not get to
      // reject them as unknown.
      if (led_is_custom_attribute(name)) {
        widget->setProperty(("led_custom_" + name).c_str(), QString::fromStdString(led_unquote(node.attr_values[i])));
        continue;
      }
      if (!led_set(widget, name, led_unquote(node.attr_values[i])))
        fail(text_format("element \"%s\" (%s): unknown attribute \"%s\"", node.name.c_str(), node.type.c_str(),
                         name.c_str()));
    }
    led_fit_geometry(widget);
  }
};

// A map keeps its entries in place, so pointers from led_registered survive the loading of other
// files; a reload of the same file changes the tLED they point to.
std::map<std::string, tLED>& registry() {
  static std::map<std::string, tLED> table;
  return table;
}

std::string file_part(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> led_load_text(const std::string& text, tLED* out) {
  *out = tLED{};
  std::string parse_error;
  std::unique_ptr<tLAYOUT_NODE> root = layout_parse(text, &parse_error);
  if (!root) return parse_error.empty() ? std::string("the layout holds no element") : parse_error;
  tBUILDER builder{out, {}};
  QWidget* widget = builder.build(*root, nullptr);
  if (builder.error.empty()) {
    out->root = widget;
    // Runs on the complete name table, so the button a dialog names may stand anywhere in the
    // layout.
    led_resolve_dialog_buttons(*out);
    return std::nullopt;
  }
  // Child widgets go with the root; the name table is emptied next because its pointers would
  // dangle.
  delete widget;
  *out = tLED{};
  return builder.error;
}

std::optional<std::string> led_load_file(const std::string& path, tLED* out) {
  std::optional<std::string> text = sys_read_file(path);
  if (!text) {
    *out = tLED{};
    return text_format("cannot read the layout file %s", path.c_str());
  }
  return led_load_text(*text, out);
}

QWidget* led_handle(const tLED& led, const std::string& name) {
  auto it = led.names.find(name);
  return it == led.names.end() ? nullptr : it->second;
}

std::optional<std::string> led_load_registered(const std::string& path) {
  // Loading into a local first means that a failed reload leaves the registered entry as it was.
  tLED led;
  std::optional<std::string> error = led_load_file(path, &led);
  if (error) return error;
  registry()[file_part(path)] = std::move(led);
  return std::nullopt;
}

tLED* led_registered(const std::string& file_name) {
  auto it = registry().find(file_part(file_name));
  return it == registry().end() ? nullptr : &it->second;
}
