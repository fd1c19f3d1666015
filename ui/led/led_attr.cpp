// Attribute access on the widgets the LED builder makes.
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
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
#include <QRegularExpression>
#include <algorithm>
#include <set>

#include "content/layout.h"
#include "frame/log.h"
#include "ui/led/led.h"
#include "ui/led/led_internal.h"
#include "ui/led/led_widgets.h"

std::string led_unquote(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  return value;
}

bool led_takes_title(const std::string& c) {
  return c == "label" || c == "button" || c == "toggle" || c == "frame" || c == "dialog";
}

bool led_is_custom_attribute(const std::string& name) {
  for (char ch : name)
    if (ch >= 'a' && ch <= 'z') return true;
  return false;
}

std::string led_class(const QWidget* widget) {
  return widget ? widget->property("led_class").toString().toStdString() : std::string();
}

void led_resolve_dialog_buttons(const tLED& led) {
  for (const auto& [name, widget] : led.names) {
    auto* dialog = qobject_cast<LedDialog*>(widget);
    if (!dialog) continue;
    QString enter = dialog->property("led_defaultenter").toString();
    auto it = led.names.find(enter.toStdString());
    if (!enter.isEmpty() && it != led.names.end())
      if (auto* button = qobject_cast<QPushButton*>(it->second)) button->setDefault(true);
  }
}

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
bool yes(const std::string& v) { return v == "YES" || v == "ON"; }

// "WxH" with either part possibly empty; nullopt when there is no 'x'.
std::optional<QSize> parse_pair(const std::string& value) {
  size_t x = value.find('x');
  if (x == std::string::npos) return std::nullopt;
  return QSize(atoi(value.substr(0, x).c_str()), atoi(value.substr(x + 1).c_str()));
}

// "r g b" colours.
std::optional<QColor> parse_color(const std::string& value) {
  int r = 0, g = 0, b = 0;
  if (sscanf(value.c_str(), "%d %d %d", &r, &g, &b) != 3) return std::nullopt;
  return QColor(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
}

// "Face, Style Size": styles Bold, Italic, Underline, Strikeout; a negative size is in pixels.
QFont parse_font(const std::string& value, const QFont& base) {
  QFont font(base);
  std::string face = value, rest;
  size_t comma = value.find(',');
  if (comma != std::string::npos) {
    face = value.substr(0, comma);
    rest = value.substr(comma + 1);
  }
  QString f = q(face).trimmed();
  if (!f.isEmpty()) font.setFamily(f);
  for (const QString& word : q(rest).split(' ', Qt::SkipEmptyParts)) {
    bool number = false;
    int size = word.toInt(&number);
    if (number && size > 0) font.setPointSize(size);
    else if (number && size < 0) font.setPixelSize(-size);
    else if (word.compare("Bold", Qt::CaseInsensitive) == 0) font.setBold(true);
    else if (word.compare("Italic", Qt::CaseInsensitive) == 0) font.setItalic(true);
    else if (word.compare("Underline", Qt::CaseInsensitive) == 0) font.setUnderline(true);
    else if (word.compare("Strikeout", Qt::CaseInsensitive) == 0) font.setStrikeOut(true);
  }
  return font;
}

Qt::Alignment horizontal_alignment(const std::string& v) {
  std::string h = v.substr(0, v.find(':'));
  if (h == "ACENTER") return Qt::AlignHCenter;
  if (h == "ARIGHT") return Qt::AlignRight;
  return Qt::AlignLeft;
}

Qt::Alignment vertical_alignment(const std::string& v) {
  if (v == "ATOP") return Qt::AlignTop;
  if (v == "ABOTTOM") return Qt::AlignBottom;
  return Qt::AlignVCenter;
}

// Sizes in character units: a quarter of the average character width by an eighth of the line.
QSize char_units(const QWidget* widget, QSize units) {
  QFontMetrics metrics(widget->font());
  return QSize(units.width() * metrics.averageCharWidth() / 4, units.height() * metrics.height() / 8);
}

bool expands_by_default(const std::string& c) {
  static const std::set<std::string> classes = {"dialog", "vbox",   "hbox",   "zbox",     "split",
                                                "frame",  "tabs",   "scrollbox", "canvas", "multiline",
                                                "matrix", "matrixex"};
  return classes.count(c) > 0;
}

// Natural size, EXPAND, MINSIZE and MAXSIZE together decide the widget's size constraints.
void apply_geometry(QWidget* w) {
  QSize natural = w->property("led_natural").toSize();
  QSize minimum = w->property("led_minsize").toSize();
  QSize maximum = w->property("led_maxsize").toSize();
  QVariant expand_value = w->property("led_expand");
  std::string expand = expand_value.isValid() ? expand_value.toString().toStdString()
                                              : (expands_by_default(led_class(w)) ? "YES" : "NO");
  bool grow_w = expand == "YES" || expand.rfind("HORIZONTAL", 0) == 0;
  bool grow_h = expand == "YES" || expand.rfind("VERTICAL", 0) == 0;
  QSizePolicy policy = w->sizePolicy();
  if (expand_value.isValid()) {
    policy.setHorizontalPolicy(grow_w ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    policy.setVerticalPolicy(grow_h ? QSizePolicy::Expanding : QSizePolicy::Preferred);
  }
  int min_w = std::max(0, minimum.width()), min_h = std::max(0, minimum.height());
  int max_w = maximum.width() > 0 ? maximum.width() : QWIDGETSIZE_MAX;
  int max_h = maximum.height() > 0 ? maximum.height() : QWIDGETSIZE_MAX;
  if (natural.width() > 0) {
    int want = std::clamp(natural.width(), min_w, std::max(min_w, max_w));
    min_w = want;
    if (!grow_w) max_w = want;
  }
  if (natural.height() > 0) {
    int want = std::clamp(natural.height(), min_h, std::max(min_h, max_h));
    min_h = want;
    if (!grow_h) max_h = want;
  }
  w->setSizePolicy(policy);
  w->setMinimumSize(min_w, min_h);
  w->setMaximumSize(max_w, max_h);
}

void set_natural(QWidget* w, QSize pixels) {
  if (w->isWindow()) {
    w->resize(pixels.width() > 0 ? pixels.width() : w->width(), pixels.height() > 0 ? pixels.height() : w->height());
    return;
  }
  w->setProperty("led_natural", pixels);
  apply_geometry(w);
}

// ---- matrix ----

bool cell_address(const std::string& name, int* line, int* column) {
  static const QRegularExpression re(QStringLiteral("^(\\d+):(\\d+)$"));
  QRegularExpressionMatch m = re.match(q(name));
  if (!m.hasMatch()) return false;
  *line = m.captured(1).toInt();
  *column = m.captured(2).toInt();
  return true;
}

void set_cell(QTableWidget* t, int line, int column, const std::string& text) {
  if (line == 0 && column == 0) return;
  if (line == 0) {
    if (column > t->columnCount()) return;
    t->setHorizontalHeaderItem(column - 1, new QTableWidgetItem(q(text)));
    t->horizontalHeader()->setVisible(true);
    return;
  }
  if (column == 0) {
    if (line > t->rowCount()) return;
    t->setVerticalHeaderItem(line - 1, new QTableWidgetItem(q(text)));
    t->verticalHeader()->setVisible(true);
    return;
  }
  if (line > t->rowCount() || column > t->columnCount()) return;
  QTableWidgetItem* item = t->item(line - 1, column - 1);
  if (!item) {
    item = new QTableWidgetItem;
    QVariant align = t->property(("led_alignment" + std::to_string(column)).c_str());
    item->setTextAlignment(align.isValid() ? Qt::Alignment(align.toInt()) | Qt::AlignVCenter
                                           : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    t->setItem(line - 1, column - 1, item);
  }
  item->setText(q(text));
}

std::string cell(const QTableWidget* t, int line, int column) {
  QTableWidgetItem* item = nullptr;
  if (line == 0 && column > 0) item = t->horizontalHeaderItem(column - 1);
  else if (column == 0 && line > 0) item = t->verticalHeaderItem(line - 1);
  else if (line > 0 && column > 0) item = t->item(line - 1, column - 1);
  return item ? item->text().toStdString() : std::string();
}

// Tab-separated lines; a cell's own tabs and line breaks become spaces so the grid stays intact.
std::string copy_cells(const QTableWidget* t, int top, int left, int bottom, int right) {
  std::string out;
  for (int line = top; line <= bottom; line++) {
    for (int column = left; column <= right; column++) {
      std::string text = cell(t, line, column);
      for (char& ch : text)
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
      if (column > left) out += '\t';
      out += text;
    }
    out += '\n';
  }
  return out;
}

// Pastes tab-separated lines from the current cell on; lines that do not fit are added,
// columns beyond the matrix are left out.
void paste_cells(QTableWidget* t, const std::string& data) {
  int line = std::max(t->currentRow(), 0) + 1;
  int first_column = std::max(t->currentColumn(), 0) + 1;
  QStringList lines = q(data).split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  for (QString row : lines) {
    if (row.endsWith('\r')) row.chop(1);
    if (line > t->rowCount()) t->setRowCount(line);
    int column = first_column;
    for (const QString& value : row.split('\t')) {
      if (column > t->columnCount()) break;
      set_cell(t, line, column++, value.toStdString());
    }
    line++;
  }
}

bool set_matrix(QTableWidget* t, const std::string& name, const std::string& value) {
  int line = 0, column = 0;
  if (cell_address(name, &line, &column)) {
    set_cell(t, line, column, value);
    return true;
  }
  static const QRegularExpression numbered(QStringLiteral("^(WIDTH|RASTERWIDTH|ALIGNMENT)(\\d+)$"));
  QRegularExpressionMatch m = numbered.match(q(name));
  if (m.hasMatch()) {
    int n = m.captured(2).toInt();
    std::string kind = m.captured(1).toStdString();
    if (kind == "ALIGNMENT") {
      t->setProperty(("led_alignment" + std::to_string(n)).c_str(), int(horizontal_alignment(value)));
      for (int r = 0; n > 0 && r < t->rowCount(); r++)
        if (QTableWidgetItem* item = t->item(r, n - 1)) item->setTextAlignment(horizontal_alignment(value) | Qt::AlignVCenter);
      return true;
    }
    int width = atoi(value.c_str());
    if (kind == "WIDTH") width = char_units(t, QSize(width, 0)).width();
    if (n == 0) {
      t->verticalHeader()->setFixedWidth(width);
      t->verticalHeader()->setVisible(width > 0);
    } else if (n <= t->columnCount()) {
      t->setColumnWidth(n - 1, width);
    }
    return true;
  }
  if (name == "NUMLIN") t->setRowCount(std::clamp(atoi(value.c_str()), 0, LAYOUT_MAX_MATRIX_LINES));
  else if (name == "NUMCOL") t->setColumnCount(std::clamp(atoi(value.c_str()), 0, LAYOUT_MAX_MATRIX_COLUMNS));
  else if (name == "PASTEDATA") paste_cells(t, value);
  else if (name == "COPYDATA") {
    int top = 1, left = 1, bottom = t->rowCount(), right = t->columnCount();
    if (value == "MARKED") {
      QList<QTableWidgetSelectionRange> ranges = t->selectedRanges();
      if (ranges.isEmpty()) {
        t->setProperty("led_copydata", QString());
        return true;
      }
      top = bottom = ranges[0].topRow() + 1;
      left = right = ranges[0].leftColumn() + 1;
      for (const auto& r : ranges) {
        top = std::min(top, r.topRow() + 1), bottom = std::max(bottom, r.bottomRow() + 1);
        left = std::min(left, r.leftColumn() + 1), right = std::max(right, r.rightColumn() + 1);
      }
    }
    t->setProperty("led_copydata", q(copy_cells(t, top, left, bottom, right)));
  } else if (name == "VALUE") set_cell(t, std::max(t->currentRow(), 0) + 1, std::max(t->currentColumn(), 0) + 1, value);
  else if (name == "READONLY") t->setEditTriggers(yes(value) ? QAbstractItemView::NoEditTriggers
                                                            : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  else if (name == "MARKMODE") {
    t->setSelectionBehavior(value == "LIN" ? QAbstractItemView::SelectRows
                            : value == "COL" ? QAbstractItemView::SelectColumns : QAbstractItemView::SelectItems);
    if (value == "NO") t->setSelectionMode(QAbstractItemView::NoSelection);
  } else if (name == "MARKMULTIPLE")
    t->setSelectionMode(yes(value) ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  else return false;
  return true;
}

std::optional<std::string> get_matrix(QTableWidget* t, const std::string& name) {
  int line = 0, column = 0;
  if (cell_address(name, &line, &column)) return cell(t, line, column);
  if (name == "NUMLIN") return std::to_string(t->rowCount());
  if (name == "NUMCOL") return std::to_string(t->columnCount());
  if (name == "COPYDATA") return t->property("led_copydata").toString().toStdString();
  if (name == "VALUE") return cell(t, std::max(t->currentRow(), 0) + 1, std::max(t->currentColumn(), 0) + 1);
  return std::nullopt;
}

// ---- lists ----

bool list_item_number(const std::string& name, int* n) {
  if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) return false;
  *n = atoi(name.c_str());
  return *n > 0;
}

bool set_list(QWidget* w, const std::string& name, const std::string& value) {
  auto* combo = qobject_cast<QComboBox*>(w);
  auto* list = qobject_cast<QListWidget*>(w);
  int count = combo ? combo->count() : list->count();
  int n = 0;
  if (list_item_number(name, &n)) {
    if (n <= count) {
      if (combo) combo->setItemText(n - 1, q(value));
      else list->item(n - 1)->setText(q(value));
    } else if (combo) combo->addItem(q(value));
    else list->addItem(q(value));
    return true;
  }
  if (name == "APPENDITEM") {
    if (combo) combo->addItem(q(value));
    else list->addItem(q(value));
  } else if (name == "REMOVEITEM") {
    if (value == "ALL") {
      if (combo) combo->clear();
      else list->clear();
    } else if (int k = atoi(value.c_str()); k >= 1 && k <= count) {
      if (combo) combo->removeItem(k - 1);
      else delete list->takeItem(k - 1);
    }
  } else if (name == "VALUE") {
    if (combo && combo->isEditable()) {
      combo->setEditText(q(value));
      return true;
    }
    int k = atoi(value.c_str());
    int index = k >= 1 && k <= count ? k - 1 : -1;
    if (combo) combo->setCurrentIndex(index);
    else list->setCurrentRow(index);
  } else if (name == "VALUESTRING") {
    int index = combo ? combo->findText(q(value)) : -1;
    if (list) {
      QList<QListWidgetItem*> found = list->findItems(q(value), Qt::MatchExactly);
      index = found.isEmpty() ? -1 : list->row(found[0]);
    }
    if (combo) combo->setCurrentIndex(index);
    else list->setCurrentRow(index);
  } else if (name == "VISIBLEITEMS") {
    if (combo) combo->setMaxVisibleItems(std::max(1, atoi(value.c_str())));
  } else if (name == "DROPDOWN" || name == "EDITBOX") {
    // fixed when the element is made
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> get_list(QWidget* w, const std::string& name) {
  auto* combo = qobject_cast<QComboBox*>(w);
  auto* list = qobject_cast<QListWidget*>(w);
  int count = combo ? combo->count() : list->count();
  int n = 0;
  if (list_item_number(name, &n)) {
    if (n > count) return std::nullopt;
    return (combo ? combo->itemText(n - 1) : list->item(n - 1)->text()).toStdString();
  }
  int current = combo ? combo->currentIndex() : list->currentRow();
  if (name == "COUNT") return std::to_string(count);
  if (name == "VALUE") {
    if (combo && combo->isEditable()) return combo->currentText().toStdString();
    return std::to_string(current + 1);
  }
  if (name == "VALUESTRING") {
    if (current < 0) return std::string();
    return (combo ? combo->itemText(current) : list->item(current)->text()).toStdString();
  }
  return std::nullopt;
}

// ---- texts ----

bool set_text(QWidget* w, const std::string& name, const std::string& value) {
  auto* line = qobject_cast<QLineEdit*>(w);
  auto* plain = qobject_cast<QPlainTextEdit*>(w);
  auto* rich = qobject_cast<QTextEdit*>(w);
  auto* spin = qobject_cast<QSpinBox*>(w);
  if (name == "VALUE") {
    if (line) line->setText(q(value));
    else if (plain) plain->setPlainText(q(value));
    else if (rich) rich->setPlainText(q(value));
    else if (spin) spin->setValue(atoi(value.c_str()));
  } else if (name == "READONLY") {
    if (line) line->setReadOnly(yes(value));
    else if (plain) plain->setReadOnly(yes(value));
    else if (rich) rich->setReadOnly(yes(value));
    else if (spin) spin->setReadOnly(yes(value));
  } else if (name == "NC") {
    if (line) line->setMaxLength(std::max(1, atoi(value.c_str())));
  } else if (name == "CUEBANNER") {
    if (line) line->setPlaceholderText(q(value));
    else if (plain) plain->setPlaceholderText(q(value));
    else if (rich) rich->setPlaceholderText(q(value));
  } else if (name == "PASSWORD") {
    if (line) line->setEchoMode(yes(value) ? QLineEdit::Password : QLineEdit::Normal);
  } else if (name == "SPINMIN" || name == "SPINMAX" || name == "SPININC") {
    if (!spin) return false;
    int v = atoi(value.c_str());
    if (name == "SPINMIN") spin->setMinimum(v);
    else if (name == "SPINMAX") spin->setMaximum(v);
    else spin->setSingleStep(std::max(1, v));
  } else if (name == "WORDWRAP") {
    if (plain) plain->setLineWrapMode(yes(value) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    else if (rich) rich->setLineWrapMode(yes(value) ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
  } else if (name == "ALIGNMENT") {
    if (line) line->setAlignment(horizontal_alignment(value));
  } else if (name == "VISIBLECOLUMNS" || name == "VISIBLELINES") {
    QFontMetrics metrics(w->font());
    int n = std::max(1, atoi(value.c_str()));
    QSize natural = w->property("led_natural").toSize();
    if (name == "VISIBLECOLUMNS") natural.setWidth(n * metrics.averageCharWidth() + 8);
    else natural.setHeight(n * metrics.lineSpacing() + 8);
    set_natural(w, natural);
  } else if (name == "SPIN" || name == "MULTILINE" || name == "FORMATTING") {
    // fixed when the element is made
  } else {
    return false;
  }
  return true;
}

std::optional<std::string> get_text(QWidget* w, const std::string& name) {
  if (name != "VALUE") return std::nullopt;
  if (auto* line = qobject_cast<QLineEdit*>(w)) return line->text().toStdString();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) return plain->toPlainText().toStdString();
  if (auto* rich = qobject_cast<QTextEdit*>(w)) return rich->toPlainText().toStdString();
  if (auto* spin = qobject_cast<QSpinBox*>(w)) return std::to_string(spin->value());
  return std::nullopt;
}

// ---- containers ----

void align_children(QWidget* w, Qt::Alignment alignment) {
  auto* layout = qobject_cast<QBoxLayout*>(w->layout());
  if (!layout) return;
  for (int i = 0; i < layout->count(); i++)
    if (QWidget* child = layout->itemAt(i)->widget()) layout->setAlignment(child, alignment);
}

QWidget* child_named(QWidget* container, const std::string& name, int* index) {
  auto* stack = qobject_cast<QStackedWidget*>(container);
  auto* tabs = qobject_cast<QTabWidget*>(container);
  int count = stack ? stack->count() : tabs->count();
  for (int i = 0; i < count; i++) {
    QWidget* child = stack ? stack->widget(i) : tabs->widget(i);
    if (child->objectName().toStdString() == name) {
      *index = i;
      return child;
    }
  }
  return nullptr;
}

bool set_pages(QWidget* w, const std::string& name, const std::string& value) {
  auto* stack = qobject_cast<QStackedWidget*>(w);
  auto* tabs = qobject_cast<QTabWidget*>(w);
  int index = -1;
  if (name == "VALUE") {
    if (!child_named(w, value, &index)) {
      log_linef(" ?? no page \"%s\" in \"%s\"", value.c_str(), w->objectName().toUtf8().constData());
      return true;
    }
  } else if (name == "VALUEPOS") {
    index = atoi(value.c_str());
  } else if (tabs && name.rfind("TABTITLE", 0) == 0 && name.size() > 8 &&
             name.find_first_not_of("0123456789", 8) == std::string::npos) {
    int n = atoi(name.c_str() + 8);
    if (n < tabs->count()) tabs->setTabText(n, q(value));
    return true;
  } else {
    return false;
  }
  if (stack && index >= 0 && index < stack->count()) stack->setCurrentIndex(index);
  if (tabs && index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);
  return true;
}

std::optional<std::string> get_pages(QWidget* w, const std::string& name) {
  auto* stack = qobject_cast<QStackedWidget*>(w);
  auto* tabs = qobject_cast<QTabWidget*>(w);
  QWidget* current = stack ? stack->currentWidget() : tabs->currentWidget();
  if (name == "VALUE") return current ? current->objectName().toStdString() : std::string();
  if (name == "VALUEPOS") return std::to_string(stack ? stack->currentIndex() : tabs->currentIndex());
  return std::nullopt;
}

bool set_box(QWidget* w, const std::string& c, const std::string& name, const std::string& value) {
  QLayout* layout = w->layout();
  if (name == "GAP" && layout) layout->setSpacing(std::max(0, atoi(value.c_str())));
  else if (name == "MARGIN" && layout) {
    QSize m = parse_pair(value).value_or(QSize());
    layout->setContentsMargins(m.width(), m.height(), m.width(), m.height());
  } else if (name == "ALIGNMENT" && (c == "vbox" || c == "hbox")) {
    align_children(w, c == "vbox" ? horizontal_alignment(value) : vertical_alignment(value));
  } else return false;
  return true;
}

// Attributes that Qt's widgets handle by themselves; the layout may name them.
bool accepted_as_is(const std::string& name) {
  static const std::set<std::string> names = {"BORDER", "SHRINK", "SCROLLBAR", "HIDEFOCUS", "RESIZEMATRIX",
                                              "SUNKEN", "EXPANDCHILDREN", "FLOATING"};
  return names.count(name) > 0;
}

bool set_common(QWidget* w, const std::string& name, const std::string& value) {
  if (name == "ACTIVE") w->setEnabled(yes(value));
  else if (name == "VISIBLE") {
    if (!yes(value)) w->setHidden(true);
    else if (!w->isWindow()) w->setHidden(false);
    else w->show();
  } else if (name == "EXPAND") {
    w->setProperty("led_expand", q(value));
    apply_geometry(w);
  } else if (name == "SIZE") {
    set_natural(w, char_units(w, parse_pair(value).value_or(QSize())));
  } else if (name == "RASTERSIZE") {
    set_natural(w, parse_pair(value).value_or(QSize()));
  } else if (name == "MINSIZE" || name == "MAXSIZE") {
    w->setProperty(name == "MINSIZE" ? "led_minsize" : "led_maxsize", parse_pair(value).value_or(QSize()));
    apply_geometry(w);
  } else if (name == "FONT") {
    w->setFont(parse_font(value, w->font()));
  } else if (name == "TIP") {
    w->setToolTip(q(value));
  } else if (name == "CANFOCUS") {
    w->setFocusPolicy(yes(value) ? Qt::StrongFocus : Qt::NoFocus);
  } else if (name == "BGCOLOR" || name == "FGCOLOR") {
    std::optional<QColor> color = parse_color(value);
    if (!color) return true;
    QPalette palette = w->palette();
    if (name == "BGCOLOR") {
      palette.setColor(QPalette::Window, *color);
      palette.setColor(QPalette::Base, *color);
      w->setAutoFillBackground(true);
    } else {
      palette.setColor(QPalette::WindowText, *color);
      palette.setColor(QPalette::Text, *color);
      palette.setColor(QPalette::ButtonText, *color);
    }
    w->setPalette(palette);
  } else if (accepted_as_is(name)) {
    w->setProperty(("led_" + name).c_str(), q(value));
  } else return false;
  return true;
}

bool set_title(QWidget* w, const std::string& value) {
  if (auto* label = qobject_cast<QLabel*>(w)) label->setText(q(value));
  else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(q(value));
  else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(q(value));
  else if (w->isWindow()) w->setWindowTitle(q(value));
  else return false;
  return true;
}

std::optional<std::string> get_title(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text().toStdString();
  if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title().toStdString();
  if (w->isWindow()) return w->windowTitle().toStdString();
  return std::nullopt;
}

bool set_class_specific(QWidget* w, const std::string& c, const std::string& name, const std::string& value) {
  if (c == "matrix" || c == "matrixex") return set_matrix(static_cast<QTableWidget*>(w), name, value);
  if (c == "list") return set_list(w, name, value);
  if (c == "text" || c == "multiline") return set_text(w, name, value);
  if (c == "zbox" || c == "tabs") return set_pages(w, name, value) || set_box(w, c, name, value);
  if (c == "split") {
    auto* split = static_cast<LedSplitter*>(w);
    if (name == "VALUE") split->set_permille(atoi(value.c_str()));
    else if (name == "BARSIZE") split->setHandleWidth(std::max(1, atoi(value.c_str())));
    else if (name != "ORIENTATION") return false;
    return true;
  }
  if (c == "toggle" && name == "VALUE") {
    static_cast<QCheckBox*>(w)->setChecked(yes(value));
    return true;
  }
  if (c == "datepick" && name == "VALUE") {
    QDate date = value == "TODAY" ? QDate::currentDate() : QDate::fromString(q(value), QStringLiteral("yyyy/M/d"));
    if (date.isValid()) static_cast<QDateEdit*>(w)->setDate(date);
    return true;
  }
  if (c == "label") {
    auto* label = static_cast<QLabel*>(w);
    if (name == "ALIGNMENT") {
      size_t colon = value.find(':');
      Qt::Alignment v = colon == std::string::npos ? Qt::AlignVCenter : vertical_alignment(value.substr(colon + 1));
      label->setAlignment(horizontal_alignment(value) | v);
    } else if (name == "WORDWRAP") label->setWordWrap(yes(value));
    else if (name == "SEPARATOR") {
      label->setFrameShape(value == "VERTICAL" ? QFrame::VLine : QFrame::HLine);
      label->setFrameShadow(QFrame::Sunken);
    } else return false;
    return true;
  }
  if (c == "button" && name == "FLAT") {
    static_cast<QPushButton*>(w)->setFlat(yes(value));
    return true;
  }
  if (c == "dialog") {
    if (name == "DEFAULTENTER") w->setProperty("led_defaultenter", q(value));
    else if (name == "DEFAULTESC") w->setProperty("led_defaultesc", q(value));
    else if (name == "RESIZE" && !yes(value)) w->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
    else if (name == "MINBOX") w->setWindowFlag(Qt::WindowMinimizeButtonHint, yes(value));
    else if (name == "MAXBOX") w->setWindowFlag(Qt::WindowMaximizeButtonHint, yes(value));
    else if (name == "MENUBOX") w->setWindowFlag(Qt::WindowSystemMenuHint, yes(value));
    else if (name == "RESIZE") {
    } else return set_box(w, c, name, value);
    return true;
  }
  if (c == "vbox" || c == "hbox" || c == "frame") return set_box(w, c, name, value);
  return false;
}

}  // namespace

bool led_set(QWidget* w, const std::string& name, const std::string& value) {
  if (!w) return false;
  std::string c = led_class(w);
  if (name == "TITLE") return set_title(w, value);
  if (set_class_specific(w, c, name, value)) return true;
  return set_common(w, name, value);
}

std::optional<std::string> led_get(QWidget* w, const std::string& name) {
  if (!w) return std::nullopt;
  std::string c = led_class(w);
  if (name == "TITLE") return get_title(w);
  if (name == "ACTIVE") return std::string(w->isEnabled() ? "YES" : "NO");
  if (name == "VISIBLE") return std::string(w->isHidden() ? "NO" : "YES");
  if (name == "RASTERSIZE") return std::to_string(w->width()) + "x" + std::to_string(w->height());
  if (c == "matrix" || c == "matrixex") return get_matrix(static_cast<QTableWidget*>(w), name);
  if (c == "list") return get_list(w, name);
  if (c == "text" || c == "multiline") return get_text(w, name);
  if (c == "zbox" || c == "tabs") return get_pages(w, name);
  if (c == "split" && name == "VALUE") return std::to_string(static_cast<LedSplitter*>(w)->permille());
  if (c == "toggle" && name == "VALUE") return std::string(static_cast<QCheckBox*>(w)->isChecked() ? "ON" : "OFF");
  if (c == "datepick" && name == "VALUE") {
    QDate d = static_cast<QDateEdit*>(w)->date();
    return std::to_string(d.year()) + "/" + std::to_string(d.month()) + "/" + std::to_string(d.day());
  }
  return std::nullopt;
}
