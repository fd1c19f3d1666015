// RTF reader: the tokenizer, groups, and the entry point. The other parts of the reader are
// rtf_read_*.cpp, sharing rtf_reader.h.
#include "ui/richtext/rtf_reader.h"

#include <QAbstractTextDocumentLayout>

#include "ui/richtext/rich_object.h"

namespace rtf_reader {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Token Reader::next() { return next_token(in_, pos_, &word_start_); }

Token next_token(const QByteArray& in, qsizetype& pos_, qsizetype* word_start) {
  Token t;
  const qsizetype n = in.size();
  const char* s = in.constData();
  while (pos_ < n && (s[pos_] == '\r' || s[pos_] == '\n')) pos_++;
  if (pos_ >= n) return t;
  const char c = s[pos_];
  if (c == '{' || c == '}') {
    pos_++;
    t.kind = c == '{' ? Token::Open : Token::Close;
    return t;
  }
  if (c != '\\') {
    const qsizetype begin = pos_;
    while (pos_ < n && s[pos_] != '\\' && s[pos_] != '{' && s[pos_] != '}' && s[pos_] != '\r' && s[pos_] != '\n')
      pos_++;
    t.kind = Token::Text;
    t.word = std::string_view(s + begin, pos_ - begin);
    return t;
  }
  *word_start = pos_;
  if (++pos_ >= n) return t;
  const char d = s[pos_];
  if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))) {
    pos_++;
    t.kind = Token::Symbol;
    t.symbol = d;
    if (d == '\'') {
      const int hi = pos_ < n ? hex_digit(s[pos_]) : -1;
      const int lo = pos_ + 1 < n ? hex_digit(s[pos_ + 1]) : -1;
      if (hi < 0 || lo < 0) {
        t.symbol = 0;  // a broken \' is dropped
        return t;
      }
      pos_ += 2;
      t.param = hi * 16 + lo;
    }
    return t;
  }
  const qsizetype begin = pos_;
  while (pos_ < n && pos_ - begin < 32 && ((s[pos_] >= 'a' && s[pos_] <= 'z') || (s[pos_] >= 'A' && s[pos_] <= 'Z')))
    pos_++;
  t.kind = Token::Word;
  t.word = std::string_view(s + begin, pos_ - begin);
  bool neg = false;
  if (pos_ < n && s[pos_] == '-') {
    neg = true;
    pos_++;
  }
  long long v = 0;
  int digits = 0;
  for (; pos_ < n && s[pos_] >= '0' && s[pos_] <= '9'; pos_++, digits++)
    if (digits < 11) v = v * 10 + (s[pos_] - '0');
  if (digits) {
    t.has_param = true;
    v = std::min<long long>(v, 0x7fffffff);
    t.param = static_cast<int>(neg ? -v : v);
  }
  if (pos_ < n && s[pos_] == ' ') pos_++;
  return t;
}

// Skips the rest of the current group, escaped braces and \bin data included, and drops its state;
// false when the text ends inside it.
bool Reader::skip_group() {
  const qsizetype n = in_.size();
  const char* s = in_.constData();
  int depth = 1;
  while (pos_ < n && depth > 0) {
    const char c = s[pos_++];
    if (c == '{') {
      depth++;
    } else if (c == '}') {
      depth--;
    } else if (c == '\\' && pos_ < n) {
      if (s[pos_] == '{' || s[pos_] == '}' || s[pos_] == '\\') {
        pos_++;
      } else if (n - pos_ > 3 && std::string_view(s + pos_, 3) == "bin" && s[pos_ + 3] >= '0' && s[pos_ + 3] <= '9') {
        pos_--;
        const Token t = next();
        pos_ = std::min<qsizetype>(n, pos_ + std::max(0, t.param));
      }
    }
  }
  star_ = false;
  truncated_ = truncated_ || depth > 0;  // the text ended inside the group: what it holds is not kept whole
  if (stack_.size() <= 1) return depth == 0;
  const State closed = st();
  stack_.pop_back();
  // A picture or object whose own group is skipped ends here, or the rest of the text would be taken for it.
  if (closed.owns_pict) finish_pict();
  if (closed.owns_object) finish_object();
  return depth == 0;
}

void Reader::open_group() {
  flush_bytes();
  skip_ = 0;
  star_ = false;
  State s = st();
  s.owns_pict = s.owns_object = s.owns_inst = s.owns_field = false;
  s.owns_style = s.dest == Dest::StyleSheet && static_cast<int>(stack_.size()) == style_depth_;
  s.open = pos_ - 1;
  s.emitted_at_open = emitted_;
  s.hidden_at_open = hidden_text_.size();
  stack_.push_back(s);
  if (static_cast<int>(stack_.size()) <= RTF_MAX_DEPTH) return;
  skip_group();
  emitted_++;  // what was dropped here may be read when written back shallower: no group around it is kept whole
}

void Reader::close_group() {
  flush_bytes();
  skip_ = 0;
  star_ = false;
  if (stack_.size() <= 1) return;  // an unbalanced "}" closes nothing
  const State closed = st();
  if (closed.dest == Dest::FontTable && font_entry_ >= 0 && !font_name_.trimmed().isEmpty()) {
    fonts_[font_entry_].name = font_name_.trimmed();
    font_name_.clear();
  }
  stack_.pop_back();
  if (closed.owns_pict) finish_pict();
  if (closed.owns_object) finish_object();
  if (closed.owns_inst && closed.field >= 0) fields_[closed.field].group = in_.mid(closed.open, pos_ - closed.open);
  if (closed.owns_field) close_field(closed);
  if (closed.owns_style && !truncated_) {
    const QByteArray group = in_.mid(closed.open, pos_ - closed.open);
    if (style_sheet_.size() + group.size() <= RTF_MAX_STYLE_SHEET) style_sheet_ += group;
    qsizetype at = 1, word = 0;
    for (Token t = next_token(group, at, &word); t.kind == Token::Word || t.kind == Token::Symbol; t = next_token(group, at, &word)) {
      if (t.kind == Token::Word && (t.word == "s" || t.word == "cs" || t.word == "ds" || t.word == "ts")) {
        if (t.word == "s" && styles_.size() < 4096) styles_[t.param] = group;
        break;
      }
    }
  }
}

void Reader::bytes(const char* data, qsizetype n) {
  const Dest d = st().dest;
  if (d == Dest::Pict || d == Dest::ObjData || d == Dest::Object || d == Dest::Result || d == Dest::Pn || d == Dest::Ignore ||
      skip_ >= n)
    lead_open_ = false;  // bytes that are not text end no letter
  if (d == Dest::Pict || d == Dest::ObjData) {
    QByteArray& out = d == Dest::Pict ? pict_.data : obj_.data;
    int& high = d == Dest::Pict ? pict_.hex_high : obj_.hex_high;
    for (qsizetype i = 0; i < n; i++) {
      const int v = hex_digit(data[i]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        if (out.size() < RTF_MAX_DATA) out.append(static_cast<char>(high * 16 + v));
        high = -1;
      }
    }
    return;
  }
  if (d == Dest::Object || d == Dest::Result || d == Dest::Pn || d == Dest::Ignore) return;
  if (skip_ > 0) {
    const qsizetype k = std::min<qsizetype>(skip_, n);
    skip_ -= static_cast<int>(k);
    data += k;
    n -= k;
    if (n == 0) return;
  }
  const int cp = current_codepage();
  if (cp != pending_cp_) flush_bytes();
  pending_cp_ = cp;
  pending_bytes_.append(data, n);
  for (qsizetype i = 0; i < n; i++) lead_open_ = !lead_open_ && dbcs_lead(cp, static_cast<uchar>(data[i]));
}

// Text written as it is. A first byte of a double-byte letter written as it is takes the byte after
// it as its second, even a backslash or a brace: code page 932 puts letters there ("ソ" is 0x83 0x5C).
// Not in a field instruction or the style sheet: those groups are written back byte for byte, where
// the code page around them may differ, so where they end must not depend on it.
void Reader::raw_text(std::string_view text) {
  bytes(text.data(), static_cast<qsizetype>(text.size()));
  const Dest d = st().dest;
  if (!lead_open_ || d == Dest::FldInst || d == Dest::StyleSheet || pos_ >= in_.size()) return;
  const char c = in_[pos_];
  if (c != '\\' && c != '{' && c != '}') return;
  pos_++;
  bytes(&c, 1);
}

void Reader::run() {
  QTextCursor batch(doc_);
  batch.beginEditBlock();
  for (Token t = next(); t.kind != Token::End; t = next()) {
    switch (t.kind) {
      case Token::Open: open_group(); break;
      case Token::Close: close_group(); break;
      case Token::Word: word(t); break;
      case Token::Symbol: symbol(t); break;
      case Token::Text: raw_text(t.word); break;
      case Token::End: break;
    }
    if (stack_.size() == 1 && pos_ > 0) break;  // the document's own group has closed
  }
  truncated_ = stack_.size() > 1;
  while (stack_.size() > 1) close_group();
  flush_hidden();
  QVariantList fonts, colors;
  for (const auto& [n, font] : fonts_)
    if (n >= 0 && n <= RTF_MAX_FONT_NUMBER) fonts.append(QVariant(QVariantList{n, font.name, font.charset}));
  for (size_t i = 1; i < colors_.size(); i++) colors.append(QVariant::fromValue(colors_[i]));
  doc_->setProperty(RICH_SOURCE_TABLES, QVariantMap{{QStringLiteral("codepage"), ansi_cp_}, {QStringLiteral("mac"), mac_},
                                                    {QStringLiteral("deff"), deff_}, {QStringLiteral("fonts"), fonts},
                                                    {QStringLiteral("colors"), colors}, {QStringLiteral("styles"), style_sheet_},
                                                    {QStringLiteral("info"), info_}, {QStringLiteral("titlepg"), titlepg_},
                                                    {QStringLiteral("facingp"), facingp_}});
  flush_bytes();
  flush_text();
  if (table_) {
    while (table_) leave_table();
    cursor_.setBlockCharFormat(char_format(false));  // the mark after the table, stated as the writer states it
  } else if (!block_pending_) {
    finish_block();
  }
  batch.endEditBlock();
}

}  // namespace rtf_reader

using rtf_reader::Reader;

bool rtf_read(const QByteArray& rtf, QTextDocument* doc, std::string* error) {
  qsizetype i = 0;
  while (i < rtf.size() && (rtf[i] == ' ' || rtf[i] == '\t' || rtf[i] == '\r' || rtf[i] == '\n')) i++;
  if (!rtf.mid(i, 5).startsWith("{\\rtf")) {
    if (error) *error = "not RTF text";
    return false;
  }
  rich_set_width(doc, doc->textWidth());  // before a layout is made, which lays the text out
  const bool undo = doc->isUndoRedoEnabled();
  doc->setUndoRedoEnabled(false);
  doc->clear();
  // A document without a layout yet is read without one, which is much faster; one that has a
  // layout (an editor's) needs the object handler before objects arrive, to measure them.
  if (doc->findChild<QAbstractTextDocumentLayout*>(QString(), Qt::FindDirectChildrenOnly)) rich_register_objects(doc);
  Reader(rtf.mid(i), doc).run();
  rich_register_objects(doc);
  doc->setUndoRedoEnabled(undo);
  return true;
}
