// The RTF reader's tables: rows and cells of \trowd/\cell/\row as QTextTable, and tables nested
// in cells (\itapN, \nestcell, \nestrow) as tables inside the cell. The table being filled is
// table_; the tables around it wait in outer_.
#include "ui/richtext/rtf_reader.h"

namespace rtf_reader {

namespace {

QList<QTextLength> widths_of(const std::vector<int>& cellx) {
  QList<QTextLength> widths;
  for (size_t i = 0, left = 0; i < cellx.size(); i++) {
    const int right = std::clamp(cellx[i], static_cast<int>(left), 31680);
    widths.append(QTextLength(QTextLength::FixedLength, (right - static_cast<int>(left)) / 15.0));
    left = right;
  }
  return widths;
}

// Adds columns, as wide as the last one, their paragraph marks in the given format. Qt's own
// copying of the width inserts an element of the list into itself, which can read freed memory,
// so the widths are set here.
void append_columns(QTextTable* table, int n, const QTextCharFormat& mark) {
  QTextTableFormat tf = table->format();
  QList<QTextLength> widths = tf.columnWidthConstraints();
  if (!widths.isEmpty()) {
    tf.clearColumnWidthConstraints();
    table->setFormat(tf);
  }
  table->appendColumns(n);
  for (int c = table->columns() - n; c < table->columns(); c++)
    for (int r = 0; r < table->rows(); r++) table->cellAt(r, c).firstCursorPosition().setBlockCharFormat(mark);
  if (widths.isEmpty()) return;
  widths.resize(table->columns(), QTextLength(widths.last()));
  tf = table->format();
  tf.setColumnWidthConstraints(widths);
  table->setFormat(tf);
}

}  // namespace

int Reader::depth() const { return static_cast<int>(outer_.size()) + (table_ ? 1 : 0); }

std::vector<int>& Reader::row_def(int level) { return cellx_[std::clamp(level, 1, RTF_MAX_NEST) - 1]; }

// Puts the cursor into the cell of the table at the given nesting level, making tables, rows and
// cells when needed. Past the document's budget of cells, the paragraph stays where it is; false
// when it is not at that level.
bool Reader::enter_level(int want) {
  while (depth() > want) leave_table();
  while (want > 0) {
    if (table_) {
      if (!open_row()) return false;
      to_cell();
    }
    if (depth() == want) return true;
    if (!new_table()) return false;
  }
  return want == 0;
}

// After a \row, starts the next row of the current table.
bool Reader::open_row() {
  if (!row_ended_) return true;
  flush_text();
  const int want = std::min(static_cast<int>(row_def(depth()).size()), RTF_MAX_COLUMNS);
  const int columns = std::max(want, table_->columns());
  if (cells_ + columns > RTF_MAX_CELLS) {
    leave_table();
    return false;
  }
  cells_ += columns;
  row_ended_ = false;
  table_->appendRows(1);
  row_++;
  col_ = 0;
  if (want > table_->columns()) {
    append_columns(table_, want - table_->columns(), char_format(false));
    // The row with the most cells gives the columns their widths: the table stays as wide as its rows say.
    QTextTableFormat tf = table_->format();
    tf.setColumnWidthConstraints(widths_of(row_def(depth())));
    table_->setFormat(tf);
  }
  cursor_ = table_->cellAt(row_, 0).firstCursorPosition();
  end_pn_lists();
  return true;
}

// A table at the cursor: at the top level, or inside the current cell of the current table.
bool Reader::new_table() {
  if (depth() >= RTF_MAX_NEST || (table_ && nested_tables_ >= RTF_MAX_NESTED_TABLES)) return false;
  if (table_) nested_tables_++;
  const std::vector<int>& cellx = row_def(depth() + 1);
  const int columns = std::clamp(static_cast<int>(cellx.size()), 1, RTF_MAX_COLUMNS);
  if (cells_ + columns > RTF_MAX_CELLS) return false;
  flush_text();
  cells_ += columns;
  if (table_) outer_.push_back({table_, row_, col_, row_ended_, cell_ended_});
  // The table follows the paragraph that ended, or takes the place of the current empty one.
  block_pending_ = false;
  QTextTableFormat tf;
  tf.setColumnWidthConstraints(widths_of(cellx));
  tf.setCellPadding(2);
  table_ = cursor_.insertTable(1, columns, tf);
  row_ = col_ = 0;
  row_ended_ = cell_ended_ = false;
  end_pn_lists();
  cursor_ = table_->cellAt(0, 0).firstCursorPosition();
  return true;
}

// After a \cell, moves to the next cell, adding a column when the row has more cells than
// columns; cells past the limits join the row's last cell, after a tab.
void Reader::to_cell() {
  if (!table_ || !cell_ended_) return;
  flush_text();
  cell_ended_ = false;
  end_pn_lists();
  if (col_ + 1 >= table_->columns()) {
    if (table_->columns() >= RTF_MAX_COLUMNS || cells_ + table_->rows() > RTF_MAX_CELLS) {
      cursor_ = table_->cellAt(row_, col_).lastCursorPosition();
      cursor_.insertText(QStringLiteral("\t"));
      return;
    }
    cells_ += table_->rows();
    append_columns(table_, 1, char_format(false));
    cursor_ = table_->cellAt(row_, ++col_).firstCursorPosition();  // the new cells moved the cursor
    return;
  }
  col_++;
  // The cursor is at the end of the cell just ended, and the next cell starts one character
  // on: cheaper than looking the cell up, which re-reads the whole table after every insertion.
  cursor_.setPosition(cursor_.position() + 1);
}

// Ends the current table: the cursor goes after it, into the cell around it for a nested one.
void Reader::leave_table() {
  flush_text();
  cursor_.setPosition(table_->lastPosition() + 1);
  table_ = nullptr;
  row_ended_ = cell_ended_ = false;
  if (!outer_.empty()) {
    const Outer o = outer_.back();
    outer_.pop_back();
    table_ = o.table;
    row_ = o.row;
    col_ = o.col;
    row_ended_ = o.row_ended;
    cell_ended_ = o.cell_ended;
  }
  end_pn_lists();
}

// \cell ends a cell of the top-level table, \nestcell one of the nested table its paragraph is in.
void Reader::end_cell(bool nested) {
  flush_bytes();
  para_.intbl = true;  // a \cell puts its paragraph in a table
  para_.itap = nested ? std::max(2, para_.itap) : 1;
  if (!enter_level(para_.itap)) {
    end_paragraph();
    return;
  }
  ensure_block();
  flush_text();
  finish_block();
  emitted_++;
  cell_ended_ = true;
}

void Reader::end_row(bool nested) {
  flush_bytes();
  const int level = nested ? std::max(2, para_.itap) : 1;
  while (depth() > level) leave_table();
  if (depth() != level || row_ended_) return;
  if (!cell_ended_) end_cell(nested);
  if (depth() != level) return;
  if (row_ == 0 && !row_def(level).empty()) {  // the widths the row states, not those of another row
    QTextTableFormat tf = table_->format();
    tf.setColumnWidthConstraints(widths_of(row_def(level)));
    table_->setFormat(tf);
  }
  // A nested row states its cells at its end, so its definition is no guide to the next row or table.
  if (level > 1) row_def(level).clear();
  row_ended_ = true;
  emitted_++;
  cell_ended_ = false;
}

}  // namespace rtf_reader
