// A plain text pushed onto a rich note, applied to its RTF as a set of small edits.
//
// A rich note's plain text is its document's text: one line per paragraph, and a table gives one
// line per paragraph of each cell, in reading order (the editor's plain text, which the web page
// and the sync carry). A character of that text sits at the same position in the document, so the
// pushed text is lined up with it, lines first and then words within the lines that differ, and
// only what differs is edited: every unchanged run keeps its formatting, its paragraph and its
// table cell. Text put in takes the format of the text it replaces, else of its neighbour. A cell
// boundary cannot be removed from a table, so an edit that would remove one (a cell's line taken
// out or joined to another) first turns that table into plain paragraphs: the pushed words then all
// arrive, in the pushed order.
#include "ui/window/rich_push.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextTable>
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "net/sync_wire.h"
#include "ui/richtext/rtf.h"

namespace {

// Equal elements of two sequences: (index in the first, index in the second), in order.
using tMATCHES = std::vector<std::pair<int, int>>;

// Past this many differences between two sequences, or this many steps of the search, what lies
// between their common start and end is taken as wholly changed: the push is answered at once
// however large and however different the texts are.
constexpr int MAX_DIFFERENCES = 1000;
constexpr int64_t MAX_STEPS = 20'000'000;

// The matches on the path found by the search of shortest edits; trace[d] holds the furthest
// reach of each diagonal k before step d, at k + d + 1.
tMATCHES backtrack(const std::vector<std::vector<int>>& trace, int x, int y) {
  tMATCHES matches;
  for (int d = static_cast<int>(trace.size()) - 1; d > 0; --d) {
    const std::vector<int>& reach = trace[d];
    const auto at = [&](int k) { return reach[k + d + 1]; };
    const int k = x - y;
    const int prev_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
    const int prev_x = at(prev_k), prev_y = prev_x - prev_k;
    while (x > prev_x && y > prev_y) matches.emplace_back(--x, --y);
    x = prev_x, y = prev_y;
  }
  while (x > 0 && y > 0) matches.emplace_back(--x, --y);
  std::reverse(matches.begin(), matches.end());
  return matches;
}

// The longest common subsequence of a and b by the shortest edit search (Myers); nullopt past
// the limits.
std::optional<tMATCHES> shortest_edit(const int* a, int n, const int* b, int m) {
  const int max_d = std::min(MAX_DIFFERENCES, n + m), off = max_d + 1;
  std::vector<int> reach(2 * max_d + 3, 0);
  std::vector<std::vector<int>> trace;
  int64_t steps = 0;
  for (int d = 0; d <= max_d; ++d) {
    trace.emplace_back(reach.begin() + off - d - 1, reach.begin() + off + d + 2);
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && reach[off + k - 1] < reach[off + k + 1])) ? reach[off + k + 1] : reach[off + k - 1] + 1;
      int y = x - k;
      const int from = x;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      steps += 1 + x - from;
      if (steps > MAX_STEPS) return std::nullopt;
      reach[off + k] = x;
      if (x >= n && y >= m) return backtrack(trace, n, m);
    }
  }
  return std::nullopt;
}

// Equal elements of a and b: their common start and end, and between them the longest common
// subsequence when it is found within the limit.
tMATCHES common_elements(const std::vector<int>& a, const std::vector<int>& b) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  int head = 0, tail = 0;
  while (head < n && head < m && a[head] == b[head]) ++head;
  while (tail < n - head && tail < m - head && a[n - 1 - tail] == b[m - 1 - tail]) ++tail;
  tMATCHES matches;
  for (int i = 0; i < head; ++i) matches.emplace_back(i, i);
  if (const auto middle = shortest_edit(a.data() + head, n - head - tail, b.data() + head, m - head - tail))
    for (const auto& [i, j] : *middle) matches.emplace_back(head + i, head + j);
  for (int t = tail; t > 0; --t) matches.emplace_back(n - t, m - t);
  return matches;
}

struct tSPAN {
  int start, end;  // [start, end) in its text
};

// Lines of a text, without their line feeds.
std::vector<tSPAN> lines_of(const QString& text) {
  std::vector<tSPAN> lines;
  for (int start = 0;;) {
    const int end = static_cast<int>(text.indexOf('\n', start));
    lines.push_back({start, end < 0 ? static_cast<int>(text.size()) : end});
    if (end < 0) return lines;
    start = end + 1;
  }
}

// Words of text[from, to), and every other character on its own (a surrogate pair as one).
std::vector<tSPAN> words_of(const QString& text, int from, int to) {
  std::vector<tSPAN> words;
  const auto in_word = [&](int i) { return text[i].isLetterOrNumber() || text[i].isMark(); };
  for (int i = from; i < to;) {
    int end = i + 1;
    if (in_word(i)) {
      while (end < to && in_word(end)) ++end;
    } else if (text[i].isHighSurrogate() && end < to && text[end].isLowSurrogate()) {
      ++end;
    }
    words.push_back({i, end});
    i = end;
  }
  return words;
}

// The spans as numbers, equal spans (in either text) the same number.
std::vector<int> numbered(const QString& text, const std::vector<tSPAN>& spans, QHash<QStringView, int>& numbers) {
  std::vector<int> out;
  out.reserve(spans.size());
  for (const tSPAN& s : spans) {
    const QStringView piece = QStringView(text).mid(s.start, s.end - s.start);
    auto known = numbers.constFind(piece);
    if (known == numbers.cend()) known = numbers.insert(piece, static_cast<int>(numbers.size()));
    out.push_back(known.value());
  }
  return out;
}

// old[from, to) becomes text.
struct tEDIT {
  int from, to;
  QString text;
};

// The document as the text lined up: positions as in the document, every paragraph and cell
// boundary a line feed, and the marks of tables (their start, each cell's start, their end), which
// no edit may remove.
struct tOLD {
  QString text;
  std::map<int, QTextTable*> marks;
  const QTextDocument* doc;

  bool marked(int pos) const { return marks.count(pos) > 0; }
  // How many tables hold the position.
  int depth(int pos) const {
    int n = 0;
    for (QTextFrame* f = doc->frameAt(pos); f; f = f->parentFrame()) n += qobject_cast<QTextTable*>(f) ? 1 : 0;
    return n;
  }
};

void collect_marks(QTextFrame* frame, std::map<int, QTextTable*>& marks) {
  for (QTextFrame* child : frame->childFrames()) {
    if (auto* table = qobject_cast<QTextTable*>(child)) {
      marks[table->lastPosition()] = table;
      for (int r = 0; r < table->rows(); ++r)
        for (int c = 0; c < table->columns(); ++c) marks[table->cellAt(r, c).firstPosition() - 1] = table;
    }
    collect_marks(child, marks);
  }
}

tOLD old_of(const QTextDocument& doc) {
  tOLD old{doc.toRawText(), {}, &doc};
  for (QChar& c : old.text) {
    const char16_t u = c.unicode();
    if (u == 0xfdd0 || u == 0xfdd1 || u == QChar::ParagraphSeparator || u == QChar::LineSeparator) c = u'\n';
    else if (u == QChar::Nbsp) c = u' ';
  }
  collect_marks(doc.rootFrame(), old.marks);
  return old;
}

// The pushed text with the document's own line ends: line feeds only, and the document's trailing
// empty lines instead of the ones it came with (a client may add or drop a final line feed).
QString pushed_text(const std::string& text, const QString& old) {
  QString out = QString::fromStdString(text);
  out.remove(u'\r').remove(QChar(0xfdd0)).remove(QChar(0xfdd1));
  out.replace(QChar(QChar::ParagraphSeparator), u'\n').replace(QChar(QChar::LineSeparator), u'\n');
  while (out.endsWith(u'\n')) out.chop(1);
  qsizetype trailing = 0;
  while (trailing < old.size() && old[old.size() - 1 - trailing] == u'\n') ++trailing;
  return out + QString(trailing, u'\n');
}

// The old lines [i0, i1) become the pushed lines [j0, j1).
struct tHUNK {
  int i0, i1, j0, j1;
};

std::vector<tHUNK> hunks_of(tMATCHES matches, int n, int m) {
  matches.emplace_back(n, m);
  std::vector<tHUNK> hunks;
  int i = 0, j = 0;
  for (const auto& [mi, mj] : matches) {
    if (mi > i || mj > j) hunks.push_back({i, mi, j, mj});
    i = mi + 1, j = mj + 1;
  }
  return hunks;
}

// The two texts and their lines, as the edits between them are worked out.
struct tTEXTS {
  const tOLD& old;
  const QString& fresh;
  std::vector<tSPAN> old_lines, new_lines;
  std::vector<tEDIT> edits;

  QString fresh_lines(int j0, int j1) const {
    return fresh.mid(new_lines[j0].start, new_lines[j1 - 1].end - new_lines[j0].start);
  }
};

// New lines go after the line before them, as paragraphs in its format, unless that line lies
// deeper in tables than the one after them (a cell's last line before the text after its table).
void insert_lines(tTEXTS& t, const tHUNK& h) {
  const QString lines = t.fresh_lines(h.j0, h.j1);
  const int n = static_cast<int>(t.old_lines.size());
  const bool after_previous =
      h.i0 > 0 && (h.i0 == n || t.old.depth(t.old_lines[h.i0 - 1].start) <= t.old.depth(t.old_lines[h.i0].start));
  if (after_previous) t.edits.push_back({t.old_lines[h.i0 - 1].end, t.old_lines[h.i0 - 1].end, u'\n' + lines});
  else t.edits.push_back({t.old_lines[h.i0].start, t.old_lines[h.i0].start, lines + u'\n'});
}

// Lines go with the line feed before them, or after them when that one is a table's mark and the
// one after is not. The document's first or last paragraph next to a table is emptied instead: a
// table always has a paragraph before and after it.
void remove_lines(tTEXTS& t, const tHUNK& h) {
  const int first = t.old_lines[h.i0].start, last = t.old_lines[h.i1 - 1].end;
  const bool before = h.i0 > 0 && !(h.i1 == static_cast<int>(t.old_lines.size()) && t.old.marked(first - 1));
  const bool after = h.i1 < static_cast<int>(t.old_lines.size()) && !(h.i0 == 0 && t.old.marked(last));
  if (before && (!after || !t.old.marked(first - 1) || t.old.marked(last))) t.edits.push_back({first - 1, last, {}});
  else if (after) t.edits.push_back({first, last + 1, {}});
  else t.edits.push_back({first, last, {}});
}

// A removed run that ends on a table's mark and starts after a plain line feed removes the same
// text with that line feed instead, and the other way round.
tEDIT clear_of_marks(const tOLD& old, tEDIT e) {
  if (!e.text.isEmpty() || e.to - e.from < 1) return e;
  const QString& s = old.text;
  if (old.marked(e.to - 1) && e.from > 0 && s[e.from - 1] == u'\n' && s[e.to - 1] == u'\n' && !old.marked(e.from - 1))
    return {e.from - 1, e.to - 1, {}};
  if (old.marked(e.from) && e.to < s.size() && s[e.from] == u'\n' && s[e.to] == u'\n' && !old.marked(e.to))
    return {e.from + 1, e.to + 1, {}};
  return e;
}

// Lines that changed: their words lined up, and each run of words that differs replaced.
void change_lines(tTEXTS& t, const tHUNK& h) {
  const int from = t.old_lines[h.i0].start, to = t.old_lines[h.i1 - 1].end;
  const std::vector<tSPAN> old_words = words_of(t.old.text, from, to);
  const std::vector<tSPAN> new_words = words_of(t.fresh, t.new_lines[h.j0].start, t.new_lines[h.j1 - 1].end);
  QHash<QStringView, int> numbers;
  const std::vector<int> a = numbered(t.old.text, old_words, numbers), b = numbered(t.fresh, new_words, numbers);
  tMATCHES matches = common_elements(a, b);
  matches.emplace_back(static_cast<int>(a.size()), static_cast<int>(b.size()));
  int i = 0, j = 0;
  for (const auto& [mi, mj] : matches) {
    if (mi > i || mj > j) {
      const int start = i < static_cast<int>(a.size()) ? old_words[i].start : to;
      const int end = mi > i ? old_words[mi - 1].end : start;
      const QString text = mj > j ? t.fresh.mid(new_words[j].start, new_words[mj - 1].end - new_words[j].start) : QString();
      t.edits.push_back(clear_of_marks(t.old, {start, end, text}));
    }
    i = mi + 1, j = mj + 1;
  }
}

// The edits that make the document's text the pushed one, in order of position.
std::vector<tEDIT> edits_for(const tOLD& old, const QString& fresh) {
  tTEXTS t{old, fresh, lines_of(old.text), lines_of(fresh), {}};
  QHash<QStringView, int> numbers;
  const std::vector<int> a = numbered(old.text, t.old_lines, numbers), b = numbered(fresh, t.new_lines, numbers);
  for (const tHUNK& h : hunks_of(common_elements(a, b), static_cast<int>(a.size()), static_cast<int>(b.size()))) {
    if (h.i0 == h.i1) insert_lines(t, h);
    else if (h.j0 == h.j1) remove_lines(t, h);
    else change_lines(t, h);
  }
  return t.edits;
}

// The table one of whose marks an edit removes, or none.
QTextTable* crossed_table(const tOLD& old, const std::vector<tEDIT>& edits) {
  for (const tEDIT& e : edits) {
    const auto mark = old.marks.lower_bound(e.from);
    if (mark != old.marks.end() && mark->first < e.to) return mark->second;
  }
  return nullptr;
}

// Turns the table into paragraphs in its place, its cells' in reading order, each with the
// formats it had: the document's text stays the same, character for character.
void dissolve(QTextDocument* doc, QTextTable* table) {
  struct tCELL {
    QTextBlockFormat block;
    QTextCharFormat mark;
    QTextDocumentFragment content;
  };
  std::vector<tCELL> cells;
  for (int r = 0; r < table->rows(); ++r)
    for (int c = 0; c < table->columns(); ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      if (cell.row() != r || cell.column() != c) continue;  // covered by a cell spanning it
      QTextCursor content = cell.firstCursorPosition();
      content.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
      cells.push_back({content.block().blockFormat(), content.block().charFormat(), content.selection()});
    }
  QTextCursor at(doc);
  at.setPosition(table->firstPosition() - 1);
  const QTextBlockFormat closing = at.blockFormat();
  const QTextCharFormat closing_mark = at.block().charFormat();
  for (const tCELL& cell : cells) {
    at.insertBlock(cell.block, cell.mark);
    at.insertFragment(cell.content);
  }
  at.insertBlock(closing, closing_mark);  // takes the place of the table's end
  table->removeRows(0, table->rows());
}

// The format of text put in: that of the first character it replaces, else that of its neighbour
// (the character before it; at the start of a paragraph, the one after it). A picture or an
// embedded object lends its paragraph's format instead.
QTextCharFormat format_for(QTextDocument* doc, const QString& old_text, const tEDIT& e) {
  QTextCursor at(doc);
  at.setPosition(e.from < e.to && old_text[e.from] != u'\n' ? e.from + 1 : e.from);
  const QTextCharFormat format = at.charFormat();
  if (format.objectType() == QTextFormat::NoObject) return format;
  QTextCharFormat plain = at.block().charFormat();
  plain.clearProperty(QTextFormat::ObjectType);
  return plain;
}

// From the last edit to the first, so that the positions of those not yet made stay valid.
void apply(QTextDocument* doc, const QString& old_text, const std::vector<tEDIT>& edits) {
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) {
    QTextCursor cursor(doc);
    cursor.setPosition(e->from);
    cursor.setPosition(e->to, QTextCursor::KeepAnchor);
    if (e->text.isEmpty()) cursor.removeSelectedText();
    else cursor.insertText(e->text, format_for(doc, old_text, *e));
  }
}

}  // namespace

std::optional<std::string> rich_retext(const std::string& rtf, const std::string& text) {
  QTextDocument doc;
  if (!rtf_read(QByteArray::fromStdString(rtf), &doc)) return std::nullopt;
  for (;;) {
    const tOLD old = old_of(doc);
    const std::vector<tEDIT> edits = edits_for(old, pushed_text(text, old.text));
    // Each round takes one table away, so the rounds end.
    if (QTextTable* table = crossed_table(old, edits)) {
      dissolve(&doc, table);
      continue;
    }
    apply(&doc, old.text, edits);
    return rtf_write(doc).toStdString();
  }
}

void rich_push_install() { http_set_rich_retext_hook(rich_retext); }
