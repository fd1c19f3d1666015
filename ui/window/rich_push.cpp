#include "ui/window/rich_push.h"

#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

#include "net/sync_wire.h"
#include "ui/richtext/rtf.h"

namespace {

// Beyond this many paragraph pairs the texts are lined up by their common start and end only.
constexpr size_t FULL_MATCH_LIMIT = 4'000'000;

// For each new paragraph, the old paragraph whose text it keeps (-1: none), from the longest run
// of paragraphs the two texts share in order.
std::vector<int> common_paragraphs(const QStringList& old_texts, const QStringList& new_texts) {
  const size_t n = static_cast<size_t>(old_texts.size()), m = static_cast<size_t>(new_texts.size());
  std::vector<int> kept(m, -1);
  if (n * m > FULL_MATCH_LIMIT) {
    size_t head = 0;
    while (head < n && head < m && old_texts[head] == new_texts[head]) kept[head] = static_cast<int>(head), ++head;
    for (size_t tail = 1; tail <= n - head && tail <= m - head && old_texts[n - tail] == new_texts[m - tail]; ++tail)
      kept[m - tail] = static_cast<int>(n - tail);
    return kept;
  }
  std::vector<std::vector<int>> run(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      run[i][j] = old_texts[i] == new_texts[j] ? run[i + 1][j + 1] + 1 : std::max(run[i + 1][j], run[i][j + 1]);
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (old_texts[i] == new_texts[j]) kept[j++] = static_cast<int>(i++);
    else if (run[i + 1][j] >= run[i][j + 1]) ++i;
    else ++j;
  }
  return kept;
}

// What becomes of each old paragraph: the new paragraphs it turns into, in order (none: removed).
// A kept paragraph turns into itself; the new paragraphs between two kept ones replace the old ones
// between them one for one, and those left over follow the last paragraph they could replace.
struct tPARAGRAPH_PLAN {
  std::vector<std::vector<int>> into;  // per old paragraph: indexes of new paragraphs
  std::vector<bool> keeps;             // per old paragraph: its first new paragraph is its own text
  std::vector<int> before_first;       // new paragraphs ahead of every old one
};

tPARAGRAPH_PLAN plan_paragraphs(int old_count, const std::vector<int>& kept) {
  tPARAGRAPH_PLAN plan{std::vector<std::vector<int>>(old_count), std::vector<bool>(old_count, false), {}};
  int next_old = 0;  // the first old paragraph not yet given a new one
  int last = -1;     // the old paragraph new ones follow when there is none left to replace
  const int new_count = static_cast<int>(kept.size());
  for (int j = 0; j < new_count;) {
    const int stop_old = [&] {
      for (int k = j; k < new_count; ++k)
        if (kept[k] >= 0) return kept[k];
      return old_count;
    }();
    for (; j < new_count && kept[j] < 0; ++j) {
      if (next_old < stop_old) last = next_old++;
      if (last >= 0) plan.into[last].push_back(j);
      else plan.before_first.push_back(j);
    }
    next_old = stop_old;  // old paragraphs left between are removed
    if (j < new_count) {
      last = kept[j];
      plan.keeps[last] = true;
      plan.into[last].push_back(j);
      next_old = last + 1;
      ++j;
    }
  }
  return plan;
}

QTextCharFormat first_char_format(const QTextBlock& block) {
  const QTextBlock::iterator first = block.begin();
  return first.atEnd() ? block.charFormat() : first.fragment().charFormat();
}

// Replaces the block's text, keeping its block format and the character format it starts with.
void set_block_text(QTextDocument* doc, const QTextBlock& block, const QString& text) {
  QTextCursor cursor(doc);
  cursor.setPosition(block.position());
  cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  const QTextCharFormat format = first_char_format(block);
  cursor.removeSelectedText();
  cursor.insertText(text, format);
}

void remove_block(QTextDocument* doc, const QTextBlock& block) {
  QTextCursor cursor(doc);
  const QTextBlock next = block.next();
  if (next.isValid()) {
    cursor.setPosition(block.position());
    cursor.setPosition(next.position(), QTextCursor::KeepAnchor);
  } else {
    cursor.setPosition(block.previous().isValid() ? block.position() - 1 : block.position());
    cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
  }
  cursor.removeSelectedText();
}

// Adds paragraphs after the block, in its formats.
void add_after(QTextDocument* doc, const QTextBlock& block, const QStringList& texts) {
  QTextCursor cursor(doc);
  cursor.setPosition(block.position() + block.length() - 1);
  const QTextCharFormat format = first_char_format(block);
  for (const QString& text : texts) {
    cursor.insertBlock(block.blockFormat(), format);
    cursor.insertText(text, format);
  }
}

void add_before(QTextDocument* doc, const QTextBlock& block, const QStringList& texts) {
  QTextCursor cursor(doc);
  cursor.setPosition(block.position());
  const QTextCharFormat format = first_char_format(block);
  for (const QString& text : texts) {
    cursor.insertText(text, format);
    cursor.insertBlock(block.blockFormat(), format);
  }
}

QStringList pick(const QStringList& texts, const std::vector<int>& at, size_t from) {
  QStringList out;
  for (size_t k = from; k < at.size(); ++k) out << texts[at[k]];
  return out;
}

}  // namespace

std::optional<std::string> rich_retext(const std::string& rtf, const std::string& text) {
  QTextDocument doc;
  if (!rtf_read(QByteArray::fromStdString(rtf), &doc)) return std::nullopt;
  QStringList old_texts;
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) old_texts << block.text();
  QString plain = QString::fromStdString(text);
  plain.replace("\r\n", "\n");
  const QStringList new_texts = plain.split(QChar('\n'));
  const tPARAGRAPH_PLAN plan = plan_paragraphs(static_cast<int>(old_texts.size()), common_paragraphs(old_texts, new_texts));
  // From the last paragraph to the first, so that the blocks not yet handled keep their places.
  for (int i = static_cast<int>(old_texts.size()) - 1; i >= 0; --i) {
    const QTextBlock block = doc.findBlockByNumber(i);
    const std::vector<int>& into = plan.into[i];
    if (into.empty()) {
      if (doc.blockCount() > 1) remove_block(&doc, block);
      else set_block_text(&doc, block, QString());
      continue;
    }
    add_after(&doc, block, pick(new_texts, into, 1));
    if (!plan.keeps[i]) set_block_text(&doc, block, new_texts[into[0]]);
  }
  if (!plan.before_first.empty()) add_before(&doc, doc.begin(), pick(new_texts, plan.before_first, 0));
  return rtf_write(doc).toStdString();
}

void rich_push_install() { http_set_rich_retext_hook(rich_retext); }
