// Attributes of the matrix: cells and headers, sizes, column widths and alignments, copy and paste, marking.
#include <QHeaderView>
#include <QRegularExpression>
#include <QTableWidget>

#include <algorithm>

#include "content/layout.h"
#include "ui/led/led_attr.h"

namespace {

bool cell_address(const std::string& name, int* line, int* column) {
  static const QRegularExpression re(QStringLiteral("^(\\d+):(\\d+)$"));
  QRegularExpressionMatch m = re.match(led_qstr(name));
  if (!m.hasMatch()) return false;
  *line = m.captured(1).toInt();
  *column = m.captured(2).toInt();
  return true;
}

// A column given a width is at least as wide as its header's title.
void fit_column(QTableWidget* t, int column) {
  // The wanted width lives in a property so that set_cell can apply it again when a title changes.
  // With 40 wanted, a title needing 65 makes the column 65 wide, and a later title needing 30
  // brings it back to 40.
  QVariant width = t->property(("led_width" + std::to_string(column)).c_str());
  if (!width.isValid() || column < 1 || column > t->columnCount()) return;
  // Without a header item of its own the column shows just its default heading, which is not
  // allowed to widen it.
  const int header = t->horizontalHeaderItem(column - 1) ? t->horizontalHeader()->sectionSizeHint(column - 1) : 0;
  t->setColumnWidth(column - 1, std::max(width.toInt(), header));
}

void set_cell(QTableWidget* t, int line, int column, const std::string& text) {
  if (line == 0 && column == 0) return;
  if (line == 0) {
    if (column > t->columnCount()) return;
    // The table takes ownership of the new item and deletes the one it replaces. The header is
    // switched on because a title would otherwise stay unseen, and the column is fitted only after
    // the title is in place.
    t->setHorizontalHeaderItem(column - 1, new QTableWidgetItem(led_qstr(text)));
    t->horizontalHeader()->setVisible(true);
    fit_column(t, column);
    return;
  }
  if (column == 0) {
    if (line > t->rowCount()) return;
    t->setVerticalHeaderItem(line - 1, new QTableWidgetItem(led_qstr(text)));
    t->verticalHeader()->setVisible(true);
    return;
  }
  if (line > t->rowCount() || column > t->columnCount()) return;
  QTableWidgetItem* item = t->item(line - 1, column - 1);
  // Cells get an item on their first write. ALIGNMENT can only reach items that exist at that
  // time, so a new one has to fetch its column's alignment from the stored property.
  if (!item) {
    item = new QTableWidgetItem;
    QVariant align = t->property(("led_alignment" + std::to_string(column)).c_str());
    item->setTextAlignment(align.isValid() ? Qt::Alignment(align.toInt()) | Qt::AlignVCenter
                                           : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    t->setItem(line - 1, column - 1, item);
  }
  item->setText(led_qstr(text));
}

// Uses the same addressing as set_cell. A cell never written, one outside the matrix, and 0:0 all
// read as an empty string.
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
  // The bounds are inclusive and count from 1. Each line, the last one too, ends in a line break,
  // and a range whose bottom is above its top gives an empty string.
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
  // With no current cell Qt reports -1, which max and the + 1 turn into the first row and column.
  int line = std::max(t->currentRow(), 0) + 1;
  int first_column = std::max(t->currentColumn(), 0) + 1;
  QStringList lines = led_qstr(data).split('\n');
  // Text that ends in a line break splits into one empty piece too many, which would otherwise add
  // a row. Empty data loses its single piece here and pastes nothing.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  for (QString row : lines) {
    // Lines ending in carriage return and line feed still carry the former after the split.
    if (row.endsWith('\r')) row.chop(1);
    if (line > t->rowCount()) t->setRowCount(line);
    // Each line starts again at the column where the paste began. With 4 columns and a start in
    // column 3, the third value of a line is left out.
    int column = first_column;
    for (const QString& value : row.split('\t')) {
      if (column > t->columnCount()) break;
      set_cell(t, line, column++, value.toStdString());
    }
    line++;
  }
}

}  // namespace
bool led_set_matrix(QTableWidget* t, const std::string& name, const std::string& value) {
  int line = 0, column = 0;
  // Addresses are tried first; names made of letters and a column number follow, then the plain
  // names.
  if (cell_address(name, &line, &column)) {
    set_cell(t, line, column, value);
    return true;
  }
  static const QRegularExpression numbered(QStringLiteral("^(WIDTH|RASTERWIDTH|ALIGNMENT)(\\d+)$"));
  QRegularExpressionMatch m = numbered.match(led_qstr(name));
  if (m.hasMatch()) {
    int n = m.captured(2).toInt();
    std::string kind = m.captured(1).toStdString();
    if (kind == "ALIGNMENT") {
      // The alignment is stored even for a column that does not exist yet, for items set_cell
      // creates later; the loop below brings the existing items in line.
      t->setProperty(("led_alignment" + std::to_string(n)).c_str(), int(led_horizontal_alignment(value)));
      for (int r = 0; n > 0 && r < t->rowCount(); r++)
        if (QTableWidgetItem* item = t->item(r, n - 1)) item->setTextAlignment(led_horizontal_alignment(value) | Qt::AlignVCenter);
      return true;
    }
    int width = atoi(value.c_str());
    // WIDTH counts in character units and is converted, while RASTERWIDTH is used as pixels
    // directly.
    if (kind == "WIDTH") width = led_char_units(t, QSize(width, 0)).width();
    // Column 0 is the row header, and a width of 0 or less hides it.
    if (n == 0) {
      t->verticalHeader()->setFixedWidth(width);
      t->verticalHeader()->setVisible(width > 0);
    } else if (n <= t->columnCount()) {
      // The width is kept only if the column exists, so NUMCOL has to be applied before it. The
      // property must be set first because fit_column reads it.
      t->setProperty(("led_width" + std::to_string(n)).c_str(), width);
      fit_column(t, n);
    }
    return true;
  }
  if (name == "NUMLIN") t->setRowCount(std::clamp(atoi(value.c_str()), 0, LAYOUT_MAX_MATRIX_LINES));
  else if (name == "NUMCOL") t->setColumnCount(std::clamp(atoi(value.c_str()), 0, LAYOUT_MAX_MATRIX_COLUMNS));
  else if (name == "PASTEDATA") paste_cells(t, value);
  else if (name == "COPYDATA") {
    // Setting COPYDATA takes the copy and keeps it in a property, from which led_get_matrix
    // returns it later. Starting at 1 leaves the headers out.
    int top = 1, left = 1, bottom = t->rowCount(), right = t->columnCount();
    if (value == "MARKED") {
      QList<QTableWidgetSelectionRange> ranges = t->selectedRanges();
      if (ranges.isEmpty()) {
        // Stores an empty text so that a later read does not return an earlier copy.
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
    t->setProperty("led_copydata", led_qstr(copy_cells(t, top, left, bottom, right)));
  } else if (name == "VALUE") set_cell(t, std::max(t->currentRow(), 0) + 1, std::max(t->currentColumn(), 0) + 1, value);
  else if (name == "READONLY") t->setEditTriggers(led_yes(value) ? QAbstractItemView::NoEditTriggers
                                                            : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
  else if (name == "MARKMODE") {
    // Any value other than LIN and COL marks single cells. Only NO changes the selection mode; the
    // others keep the mode in force.
    t->setSelectionBehavior(value == "LIN" ? QAbstractItemView::SelectRows
                            : value == "COL" ? QAbstractItemView::SelectColumns : QAbstractItemView::SelectItems);
    if (value == "NO") t->setSelectionMode(QAbstractItemView::NoSelection);
  } else if (name == "MARKMULTIPLE")
    t->setSelectionMode(led_yes(value) ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  else return false;
  return true;
}

std::optional<std::string> led_get_matrix(QTableWidget* t, const std::string& name) {
  int line = 0, column = 0;
  if (cell_address(name, &line, &column)) return cell(t, line, column);
  if (name == "NUMLIN") return std::to_string(t->rowCount());
  if (name == "NUMCOL") return std::to_string(t->columnCount());
  if (name == "COPYDATA") return t->property("led_copydata").toString().toStdString();
  // Falls back to cell 1:1 when there is no current cell, matching what setting VALUE does.
  if (name == "VALUE") return cell(t, std::max(t->currentRow(), 0) + 1, std::max(t->currentColumn(), 0) + 1);
  return std::nullopt;
}
