// The RTF reader's tables: rows and cells of \trowd/\cell/\row as QTextTable, and tables nested
// in cells (\itapN, \nestcell, \nestrow) as tables inside the cell. The table being filled is
// table_; the tables around it wait in outer_.
//
// A top-level row states its cells' edges before its cells, and rows differ: a row of two cells
// over a row of three. The table's columns are the union of its rows' edges. While it is read,
// every row has every column and each cell's text goes into the first column of the cell; when
// the table ends, cells spanning columns are merged, cells merged down (\clvmrg) joined to the
// cell above, and the columns past a row's last cell marked as no cell of it. A nested row
// states its cells at its end, so its cells take the columns in order.
#include "ui/richtext/rtf_reader.h"

namespace rtf_reader {

namespace {

constexpr int MAX_EDGE = 31680;           // the farthest cell edge taken: 22 inches
constexpr int DEFAULT_CELL_TWIPS = 1440;  // the width of a cell its row states no edge for
constexpr int MIN_EXTRA_CELL_TWIPS = 144;  // the least width of a cell past its row's definition

// A cell's right edge as the table takes it: within 22 inches, and right of the cell before, so
// every cell has a column of its own.
int cell_edge(int right, int left) { return std::max(std::min(right, MAX_EDGE), left + 1); }

QList<QTextLength> widths_of(const std::vector<int>& edges) {
  QList<QTextLength> widths;
  for (size_t i = 0, left = 0; i < edges.size(); i++) {
    const int right = std::clamp(edges[i], static_cast<int>(left), MAX_EDGE + RTF_MAX_COLUMNS);
    widths.append(QTextLength(QTextLength::FixedLength, (right - static_cast<int>(left)) / 15.0));
    left = right;
  }
  return widths;
}

// Adds columns at the given index, their paragraphs plain and their marks in the given format
// (Qt gives them those of a neighbour, list included). Qt's own copying of
// the widths inserts an element of the list into itself, which can read freed memory, so the
// widths are cleared first and set again by the caller.
void insert_columns(QTextTable* table, int at, int n, const QTextCharFormat& mark) {
  QTextTableFormat tf = table->format();
  tf.clearColumnWidthConstraints();
  table->setFormat(tf);
  table->insertColumns(at, n);
  for (int c = at; c < at + n; c++)
    for (int r = 0; r < table->rows(); r++) {
      QTextCursor at = table->cellAt(r, c).firstCursorPosition();
      at.setBlockFormat(QTextBlockFormat());
      at.setBlockCharFormat(mark);
    }
}

// The words a cell's definition keeps, and its shading as the cell's background.
void format_cell(QTextTableCell cell, const CellDef& def) {
  QTextCharFormat f = cell.format();
  if (!def.kept.isEmpty()) f.setProperty(RICH_CELL_KEPT, def.kept);
  if (const QColor shade = shading_mix(def.shade_fore, def.shade_back, def.shading); shade.isValid()) {
    f.setBackground(shade);
    f.setProperty(RICH_CELL_SHADED, true);
  }
  cell.setFormat(f);
}

}  // namespace

// Whether the block is the first of the document or of the current table's cell it is in.
bool Reader::starts_frame(const QTextBlock& block) const {
  if (!table_) return block.position() == 0;
  return table_->cellAt(block.position()).firstPosition() == block.position();
}

int Reader::depth() const { return static_cast<int>(outer_.size()) + (table_ ? 1 : 0); }

std::vector<CellDef>& Reader::row_def(int level) { return cellx_[std::clamp(level, 1, RTF_MAX_NEST) - 1]; }

void Reader::set_widths(const std::vector<int>& edges) {
  QTextTableFormat tf = table_->format();
  tf.setColumnWidthConstraints(widths_of(edges));
  table_->setFormat(tf);
}

// Words of a row definition about its next cell: kept for the writer, as a paragraph's borders are.
void Reader::cell_word(Kw kw, std::string_view word, int p) {
  const auto add = [&] {
    if (cell_def_.kept.size() > 1024) return false;
    emitted_++;  // written back with the row, so a group holding it is not kept whole too
    cell_def_.kept += '\\';
    cell_def_.kept.append(word.data(), static_cast<qsizetype>(word.size()));
    return true;
  };
  switch (kw) {
    case K_CELL_BORDER_SIDE:
      cell_border_ = true;
      add();
      return;
    case K_BORDER_SIDE:
    case K_OTHER_BORDER: cell_border_ = false; return;
    case K_BORDER:
      if (cell_border_ && add() && (word == "brdrw" || word == "brsp")) cell_def_.kept += QByteArray::number(p);
      return;
    case K_BORDER_COLOR:
      if (cell_border_ && add()) cell_def_.kept += color(p).isValid() ? color(p).name().toLatin1() : QByteArray("0");
      return;
    case K_CELL_SHADING:
      if (!add() || word != "clshdng") return;
      cell_def_.kept += QByteArray::number(p);
      cell_def_.shading = std::clamp(p, 0, 10000);
      return;
    case K_CELL_SHADING_COLOR:
      if (!add()) return;
      cell_def_.kept += color(p).isValid() ? color(p).name().toLatin1() : QByteArray("0");
      (word == "clcfpat" ? cell_def_.shade_fore : cell_def_.shade_back) = color(p);
      return;
    case K_CELL_VALIGN: add(); return;
    case K_CLVMGF:
    case K_CLVMRG:
      emitted_++;
      cell_def_.vmerge = kw == K_CLVMGF ? 1 : 2;
      return;
    default: return;
  }
}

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

// The column of the top-level table whose right edge is at right, made by splitting the column
// it falls in: the left part keeps the column's cells and their text, and the rows so far span
// both parts. Past the limits, the column of the nearest edge to the right, or the last one.
int Reader::grid_column(int right) {
  const auto it = std::lower_bound(edges_.begin(), edges_.end(), right);
  const int k = static_cast<int>(it - edges_.begin());
  const int n = static_cast<int>(edges_.size());
  if (it != edges_.end() && *it == right) return k;
  if (n >= RTF_MAX_COLUMNS || cells_ + table_->rows() > RTF_MAX_CELLS) return std::min(k, n - 1);
  cells_ += table_->rows();
  insert_columns(table_, std::min(k + 1, n), 1, char_format(false));
  hidden_ = {};  // positions moved: the last hidden group is not found by its position any more
  edges_.insert(it, right);  // the widths are set when the table ends
  for (std::vector<GridCell>& row : grid_)
    for (GridCell& c : row) {
      if (c.start > k) c.start++;
      if (c.end >= k) c.end++;
    }
  return k;
}

// The cell after the last of a row, for a \cell its definition does not state: up to the next
// column edge, or as wide as the row's last cell. Where the row reaches the farthest edge, the
// row's last cell gives the new one its right half. None past the limits.
std::optional<GridCell> Reader::next_grid_cell(std::vector<GridCell>& row) {
  const int left = row.empty() ? 0 : row.back().def.right;
  const int start = row.empty() ? 0 : row.back().end + 1;
  const auto next = std::upper_bound(edges_.begin(), edges_.end(), left);
  const int last_left = row.size() > 1 ? row[row.size() - 2].def.right : 0;
  if (next == edges_.end() && !row.empty() && MAX_EDGE - left < MIN_EXTRA_CELL_TWIPS) return split_last_cell(row, last_left);
  int right = left + (row.empty() ? DEFAULT_CELL_TWIPS : std::max(left - last_left, MIN_EXTRA_CELL_TWIPS));
  if (next != edges_.end()) right = *next;
  GridCell cell{start, 0, CellDef{}};
  cell.def.right = cell_edge(right, left);
  cell.end = grid_column(cell.def.right);
  if (cell.end < start) return std::nullopt;
  return cell;
}

// The right half of the row's last cell, left of edge left, as a cell of its own; none when the
// halves would be narrower than MIN_EXTRA_CELL_TWIPS or past the limits.
std::optional<GridCell> Reader::split_last_cell(std::vector<GridCell>& row, int left) {
  GridCell& last = row.back();
  const int right = last.def.right;
  const int mid = left + (right - left) / 2;
  if (mid - left < MIN_EXTRA_CELL_TWIPS) return std::nullopt;
  const int k = grid_column(mid);  // the last cell now spans the column's two parts
  if (edges_[k] != mid || last.end <= k) return std::nullopt;
  GridCell cell{k + 1, last.end, CellDef{}};
  cell.def.right = right;
  last.end = k;
  last.def.right = mid;
  return cell;
}

// Starts a row of the top-level table: the columns its edges need, then the row, its cells
// placed on them.
bool Reader::open_grid_row() {
  std::vector<GridCell> row;
  int left = 0;
  for (CellDef def : row_def(1)) {
    def.right = left = cell_edge(def.right, left);
    row.push_back({0, 0, def});
  }
  for (const GridCell& c : row) grid_column(c.def.right);
  const int columns = static_cast<int>(edges_.size());
  int start = 0;
  for (GridCell& c : row) {
    const int at = static_cast<int>(std::lower_bound(edges_.begin(), edges_.end(), c.def.right) - edges_.begin());
    c.start = start;
    c.end = std::min(std::max(start, at), columns - 1);
    start = c.end + 1;
  }
  // Cells past the columns made (past the limits) join the last cell that has one.
  while (!row.empty() && row.back().start >= columns) row.pop_back();
  if (cells_ + table_->columns() > RTF_MAX_CELLS) {
    leave_table();
    return false;
  }
  cells_ += table_->columns();
  table_->appendRows(1);
  row_++;
  grid_.push_back(std::move(row));
  if (grid_.back().empty()) grid_.back().push_back(*next_grid_cell(grid_.back()));
  grid_cell_ = 0;
  cursor_ = table_->cellAt(row_, grid_.back()[0].start).firstCursorPosition();
  return true;
}

// After a \row, starts the next row of the current table.
bool Reader::open_row() {
  if (!row_ended_) return true;
  flush_text();
  row_ended_ = false;
  if (outer_.empty()) {
    if (!open_grid_row()) return false;
    end_pn_lists();
    return true;
  }
  const int columns = table_->columns();
  if (cells_ + columns > RTF_MAX_CELLS) {
    leave_table();
    return false;
  }
  cells_ += columns;
  table_->appendRows(1);
  row_++;
  col_ = 0;
  cursor_ = table_->cellAt(row_, 0).firstCursorPosition();
  end_pn_lists();
  return true;
}

// A table at the cursor: at the top level, or inside the current cell of the current table.
bool Reader::new_table() {
  if (depth() >= RTF_MAX_NEST || (table_ && nested_tables_ >= RTF_MAX_NESTED_TABLES)) return false;
  if (table_) nested_tables_++;
  std::vector<int> edges;
  for (const CellDef& c : row_def(depth() + 1)) edges.push_back(cell_edge(c.right, edges.empty() ? 0 : edges.back()));
  if (!table_ && edges.empty()) edges.push_back(DEFAULT_CELL_TWIPS);
  const int columns = std::clamp(static_cast<int>(edges.size()), 1, RTF_MAX_COLUMNS);
  if (cells_ + columns > RTF_MAX_CELLS) return false;
  flush_text();
  cells_ += columns;
  if (table_) outer_.push_back({table_, row_, col_, row_ended_, cell_ended_});
  // The table follows the paragraph that ended, or takes the place of the current empty one. An
  // ended empty paragraph at the start of a frame is marked as the text's own: the writer leaves
  // out the unmarked one that a table there always has before it.
  const bool stated = block_pending_ && cursor_.block().length() == 1 && starts_frame(cursor_.block());
  QTextBlockFormat stated_format = cursor_.blockFormat();
  const QTextCharFormat stated_mark = cursor_.blockCharFormat();
  block_pending_ = false;
  QTextTableFormat tf;
  tf.setColumnWidthConstraints(widths_of(edges));
  tf.setCellPadding(2);
  table_ = cursor_.insertTable(1, columns, tf);
  if (stated) {  // Qt leaves the paragraph's format after the table, and a new one before it
    QTextCursor before(table_->firstCursorPosition());
    before.movePosition(QTextCursor::PreviousBlock);
    stated_format.setProperty(RICH_PARA_STATED, true);
    before.setBlockFormat(stated_format);
    before.setBlockCharFormat(stated_mark);
  }
  row_ = col_ = 0;
  row_ended_ = cell_ended_ = false;
  if (outer_.empty()) {
    edges_ = edges;
    grid_.assign(1, {});
    for (int i = 0; i < columns; i++) grid_[0].push_back({i, i, i < static_cast<int>(row_def(1).size()) ? row_def(1)[i] : CellDef{}});
    for (int i = 0; i < columns; i++) grid_[0][i].def.right = edges_[i];
    grid_cell_ = 0;
  }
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
  if (outer_.empty()) {
    std::vector<GridCell>& row = grid_.back();
    if (grid_cell_ + 1 < row.size()) {
      // The cursor is at the end of the cell just ended; the next cell starts one character on for
      // each column between, all empty: cheaper than looking the cell up, which re-reads the
      // whole table after every insertion.
      cursor_.setPosition(cursor_.position() + row[grid_cell_ + 1].start - row[grid_cell_].start);
      grid_cell_++;
      return;
    }
    if (const std::optional<GridCell> cell = next_grid_cell(row)) {
      row.push_back(*cell);
      cursor_ = table_->cellAt(row_, row[++grid_cell_].start).firstCursorPosition();  // the new cells moved the cursor
      return;
    }
    cursor_ = table_->cellAt(row_, row[grid_cell_].start).lastCursorPosition();
    cursor_.insertText(QStringLiteral("\t"));
    return;
  }
  if (col_ + 1 >= table_->columns()) {
    if (table_->columns() >= RTF_MAX_COLUMNS || cells_ + table_->rows() > RTF_MAX_CELLS) {
      cursor_ = table_->cellAt(row_, col_).lastCursorPosition();
      cursor_.insertText(QStringLiteral("\t"));
      return;
    }
    cells_ += table_->rows();
    QList<QTextLength> widths = table_->format().columnWidthConstraints();
    insert_columns(table_, table_->columns(), 1, char_format(false));
    hidden_ = {};
    if (!widths.isEmpty()) {  // the new column as wide as the last
      widths.append(QTextLength(widths.last()));
      QTextTableFormat tf = table_->format();
      tf.setColumnWidthConstraints(widths);
      table_->setFormat(tf);
    }
    cursor_ = table_->cellAt(row_, ++col_).firstCursorPosition();  // the new cells moved the cursor
    return;
  }
  col_++;
  cursor_.setPosition(cursor_.position() + 1);
}

// The format of the first paragraph of each cell in rows top to bottom, but for the cells at
// `column` to `column + span - 1` of the bottom row, which a merge down joins to the cell above.
// Qt's merge of empty cells drops one paragraph and moves formats between the cells it passes, so
// they are set again after it.
std::vector<CellParagraph> Reader::first_paragraphs(int top, int bottom, int column, int span) const {
  std::vector<CellParagraph> out;
  for (int r = top; r <= bottom; r++)
    for (int c = 0; c < table_->columns(); c++) {
      const QTextTableCell cell = table_->cellAt(r, c);
      if (cell.row() != r || cell.column() != c) continue;  // covered by a cell spanning it
      if (r == bottom && c >= column && c < column + span) continue;
      out.push_back({r, c, cell.firstCursorPosition().blockFormat()});
    }
  return out;
}

// Ends the top-level table: cells spanning columns are merged, cells merged down joined to the
// cell above when they hold nothing, every cell takes what its definition keeps, and the columns
// past a row's last cell are marked as no cell of it.
void Reader::finish_grid() {
  const int rows = std::min(table_->rows(), static_cast<int>(grid_.size()));
  const int columns = table_->columns();
  for (int r = 0; r < rows; r++) {
    for (const GridCell& c : grid_[r]) format_cell(table_->cellAt(r, c.start), c.def);
    for (int col = grid_[r].empty() ? 0 : grid_[r].back().end + 1; col < columns; col++) {
      QTextTableCell cell = table_->cellAt(r, col);
      QTextCharFormat f = cell.format();
      f.setProperty(RICH_CELL_NONE, true);
      cell.setFormat(f);
    }
  }
  for (int r = 0; r < rows; r++)
    for (const GridCell& c : grid_[r])
      if (c.end > c.start) table_->mergeCells(r, c.start, 1, c.end - c.start + 1);
  for (int r = 1; r < rows; r++)
    for (const GridCell& c : grid_[r]) {
      if (c.def.vmerge != 2) continue;
      const QTextTableCell here = table_->cellAt(r, c.start);
      const QTextTableCell above = table_->cellAt(r - 1, c.start);
      const int span = c.end - c.start + 1;
      if (here.firstPosition() != here.lastPosition() || above.column() != c.start || above.columnSpan() != span ||
          above.format().boolProperty(RICH_CELL_NONE))
        continue;
      const int top = above.row();
      QTextCharFormat f = above.format();
      const QByteArray below = f.property(RICH_CELL_BELOW).toByteArray();
      f.setProperty(RICH_CELL_BELOW, above.rowSpan() == 1 ? c.def.kept : below + '\n' + c.def.kept);
      const std::vector<CellParagraph> kept = first_paragraphs(top, r, c.start, span);
      table_->mergeCells(top, c.start, r - top + 1, span);
      table_->cellAt(top, c.start).setFormat(f);
      for (const CellParagraph& p : kept) table_->cellAt(p.row, p.column).firstCursorPosition().setBlockFormat(p.format);
    }
  set_widths(edges_);
  hidden_ = {};
  grid_.clear();
  edges_.clear();
}

// Ends the current table: the cursor goes after it, into the cell around it for a nested one.
void Reader::leave_table() {
  flush_text();
  if (outer_.empty()) finish_grid();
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
  if (level > 1) {
    // A nested row states its cells at its end: the first gives the columns their widths, and
    // each cell takes what its definition keeps. Its definition is no guide to the next row or table.
    std::vector<CellDef>& def = row_def(level);
    std::vector<int> edges;
    for (const CellDef& c : def) edges.push_back(cell_edge(c.right, edges.empty() ? 0 : edges.back()));
    if (row_ == 0 && !edges.empty()) set_widths(edges);
    for (int c = 0; c < std::min(static_cast<int>(def.size()), table_->columns()); c++) {
      CellDef cell = def[c];
      cell.vmerge = 0;
      format_cell(table_->cellAt(row_, c), cell);
    }
    def.clear();
  }
  row_ended_ = true;
  emitted_++;
  cell_ended_ = false;
}

}  // namespace rtf_reader
