// RTF reader: a tokenizer over the bytes with a stack of group states, writing through one
// QTextCursor. Character properties belong to groups; paragraph properties belong to the reader,
// as word processors treat them (a \pard inside a list-text group must not reset the paragraph).
// A \par ends its paragraph and the next one begins only when something is written into it, so
// the final \par that rich-edit controls and word processors write adds no empty paragraph.
#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"

namespace {

enum class Dest { Text, FontTable, ColorTable, Pict, Object, ObjClass, ObjData, Result, FldInst, ListText, Pn, PnBefore, PnAfter, Ignore };

enum ListStyle { LIST_NONE, LIST_BULLET, LIST_DECIMAL, LIST_LALPHA, LIST_UALPHA, LIST_LROMAN, LIST_UROMAN };

constexpr int MAX_COLORS = 4096;
constexpr int SYMBOL_CP = 42;

struct Chars {
  bool bold = false, italic = false, underline = false, strike = false, hidden = false;
  int font = -1;  // -1: the default font
  int half_points = 24;
  int fg = 0, bg = 0;  // colour table indices; 0 is "auto"
  int vpos = 0;        // 1 superscript, -1 subscript
  bool operator==(const Chars&) const = default;
};

struct State {
  Dest dest = Dest::Text;
  Chars chars;
  int uc = 1;
  int field = -1;  // index into the reader's field instructions
  QString href;    // hyperlink of a field result
  bool owns_pict = false, owns_object = false;
};

struct Para {
  int align = 0;  // 0 left, 1 centre, 2 right, 3 justified
  int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
  bool slmult = false, rtl = false, intbl = false;
  QList<QTextOption::Tab> tabs;
  QTextOption::TabType tab_type = QTextOption::LeftTab;
  int pn_style = LIST_NONE, pn_level = 0, pn_start = 1;
  QString pn_before, pn_after;
  int ls = 0, ilvl = 0;
};

struct Font {
  QString name;
  int codepage = 0;  // 0: the document's
};

struct Pict {
  QString type;
  int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
  QByteArray data;
  int hex_high = -1;
  qsizetype start = 0;  // offset of the \pict word: the group kept is "{" and what follows it
};

struct Object {
  QString cls;
  QByteArray data;
  int hex_high = -1;
  int objw = 0, objh = 0;
  QImage result;
  QSizeF result_size;
  qsizetype start = 0;
};

struct Token {
  enum Kind { End, Open, Close, Word, Symbol, Text } kind = End;
  std::string_view word;
  int param = 0;
  bool has_param = false;
  char symbol = 0;
};

enum Kw {
  K_NONE,
  // destinations
  K_FONTTBL, K_COLORTBL, K_PNTEXT, K_LISTTEXT, K_PN, K_PNTXTB, K_PNTXTA, K_FIELD, K_FLDINST, K_FLDRSLT,
  K_SHPPICT, K_PICT, K_OBJECT, K_OBJCLASS, K_OBJDATA, K_RESULT, K_SKIPDEST,
  // document
  K_ANSI, K_MAC, K_PC, K_PCA, K_ANSICPG, K_DEFF, K_UC, K_U, K_BIN, K_FCHARSET, K_CPG, K_F,
  K_RED, K_GREEN, K_BLUE,
  // text
  K_PAR, K_SECT, K_PAGE, K_LINE, K_TAB, K_CHAR,
  // character
  K_PLAIN, K_B, K_I, K_STRIKE, K_UL, K_ULNONE, K_FS, K_CF, K_CB, K_SUPER, K_SUB, K_NOSUPERSUB, K_UP,
  K_DN, K_V,
  // paragraph
  K_PARD, K_QL, K_QC, K_QR, K_QJ, K_LI, K_RI, K_FI, K_SB, K_SA, K_SL, K_SLMULT, K_TX, K_TQR, K_TQC,
  K_TQDEC, K_LTRPAR, K_RTLPAR, K_INTBL, K_LS, K_ILVL, K_PAGEBB,
  // lists
  K_PNLVLBLT, K_PNLVLBODY, K_PNLVL, K_PNDEC, K_PNLCLTR, K_PNUCLTR, K_PNLCRM, K_PNUCRM, K_PNSTART,
  // tables
  K_TROWD, K_CELLX, K_CELL, K_ROW,
  // pictures and objects
  K_BLIP, K_PICW, K_PICH, K_PICWGOAL, K_PICHGOAL, K_PICSCALEX, K_PICSCALEY, K_OBJW, K_OBJH,
};

struct KwEntry {
  Kw kw;
  char16_t ch = 0;  // K_CHAR: the character; K_BLIP: unused
};

const std::unordered_map<std::string_view, KwEntry>& keywords() {
  static const std::unordered_map<std::string_view, KwEntry> table = [] {
    std::unordered_map<std::string_view, KwEntry> t = {
        {"fonttbl", {K_FONTTBL}}, {"colortbl", {K_COLORTBL}}, {"pntext", {K_PNTEXT}},
        {"listtext", {K_LISTTEXT}}, {"pn", {K_PN}}, {"pntxtb", {K_PNTXTB}}, {"pntxta", {K_PNTXTA}},
        {"field", {K_FIELD}}, {"fldinst", {K_FLDINST}}, {"fldrslt", {K_FLDRSLT}},
        {"shppict", {K_SHPPICT}}, {"pict", {K_PICT}}, {"object", {K_OBJECT}},
        {"objclass", {K_OBJCLASS}}, {"objdata", {K_OBJDATA}}, {"result", {K_RESULT}},
        {"ansi", {K_ANSI}}, {"mac", {K_MAC}}, {"pc", {K_PC}}, {"pca", {K_PCA}}, {"ansicpg", {K_ANSICPG}},
        {"deff", {K_DEFF}}, {"uc", {K_UC}}, {"u", {K_U}}, {"bin", {K_BIN}}, {"fcharset", {K_FCHARSET}},
        {"cpg", {K_CPG}}, {"f", {K_F}}, {"red", {K_RED}}, {"green", {K_GREEN}}, {"blue", {K_BLUE}},
        {"par", {K_PAR}}, {"sect", {K_SECT}}, {"page", {K_PAGE}}, {"line", {K_LINE}}, {"tab", {K_TAB}},
        {"emdash", {K_CHAR, 0x2014}}, {"endash", {K_CHAR, 0x2013}}, {"bullet", {K_CHAR, 0x2022}},
        {"lquote", {K_CHAR, 0x2018}}, {"rquote", {K_CHAR, 0x2019}}, {"ldblquote", {K_CHAR, 0x201C}},
        {"rdblquote", {K_CHAR, 0x201D}}, {"emspace", {K_CHAR, 0x2003}}, {"enspace", {K_CHAR, 0x2002}},
        {"qmspace", {K_CHAR, 0x2005}}, {"zwj", {K_CHAR, 0x200D}}, {"zwnj", {K_CHAR, 0x200C}},
        {"ltrmark", {K_CHAR, 0x200E}}, {"rtlmark", {K_CHAR, 0x200F}},
        {"plain", {K_PLAIN}}, {"b", {K_B}}, {"i", {K_I}}, {"strike", {K_STRIKE}}, {"striked", {K_STRIKE}},
        {"ul", {K_UL}}, {"uld", {K_UL}}, {"uldb", {K_UL}}, {"ulw", {K_UL}}, {"ulwave", {K_UL}},
        {"uldash", {K_UL}}, {"uldashd", {K_UL}}, {"uldashdd", {K_UL}}, {"ulth", {K_UL}},
        {"ulnone", {K_ULNONE}}, {"fs", {K_FS}}, {"cf", {K_CF}}, {"cb", {K_CB}}, {"highlight", {K_CB}},
        {"chcbpat", {K_CB}}, {"super", {K_SUPER}}, {"sub", {K_SUB}}, {"nosupersub", {K_NOSUPERSUB}},
        {"up", {K_UP}}, {"dn", {K_DN}}, {"v", {K_V}},
        {"pard", {K_PARD}}, {"ql", {K_QL}}, {"qc", {K_QC}}, {"qr", {K_QR}}, {"qj", {K_QJ}},
        {"li", {K_LI}}, {"lin", {K_LI}}, {"ri", {K_RI}}, {"rin", {K_RI}}, {"fi", {K_FI}}, {"sb", {K_SB}},
        {"sa", {K_SA}}, {"sl", {K_SL}}, {"slmult", {K_SLMULT}}, {"tx", {K_TX}}, {"tb", {K_TX}},
        {"tqr", {K_TQR}}, {"tqc", {K_TQC}}, {"tqdec", {K_TQDEC}}, {"ltrpar", {K_LTRPAR}},
        {"rtlpar", {K_RTLPAR}}, {"intbl", {K_INTBL}}, {"ls", {K_LS}}, {"ilvl", {K_ILVL}},
        {"pagebb", {K_PAGEBB}},
        {"pnlvlblt", {K_PNLVLBLT}}, {"pnlvlbody", {K_PNLVLBODY}}, {"pnlvl", {K_PNLVL}}, {"pndec", {K_PNDEC}},
        {"pnlcltr", {K_PNLCLTR}}, {"pnucltr", {K_PNUCLTR}}, {"pnlcrm", {K_PNLCRM}}, {"pnucrm", {K_PNUCRM}},
        {"pnstart", {K_PNSTART}},
        {"trowd", {K_TROWD}}, {"cellx", {K_CELLX}}, {"cell", {K_CELL}}, {"nestcell", {K_CELL}},
        {"row", {K_ROW}}, {"nestrow", {K_ROW}},
        {"pngblip", {K_BLIP}}, {"jpegblip", {K_BLIP}}, {"emfblip", {K_BLIP}}, {"wmetafile", {K_BLIP}},
        {"dibitmap", {K_BLIP}}, {"wbitmap", {K_BLIP}}, {"macpict", {K_BLIP}}, {"pmmetafile", {K_BLIP}},
        {"picw", {K_PICW}}, {"pich", {K_PICH}}, {"picwgoal", {K_PICWGOAL}}, {"pichgoal", {K_PICHGOAL}},
        {"picscalex", {K_PICSCALEX}}, {"picscaley", {K_PICSCALEY}}, {"objw", {K_OBJW}}, {"objh", {K_OBJH}},
    };
    // Destinations whose content is never shown.
    for (const char* w : {"stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
                          "footerr", "footerf", "footnote", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc",
                          "aftncn", "annotation", "xe", "tc", "txe", "rxe", "nonshppict", "shp", "pnseclvl",
                          "listtable", "listoverridetable", "revtbl", "filetbl", "rsidtbl", "generator",
                          "template", "comment", "title", "author", "operator", "keywords", "subject",
                          "doccomm", "company", "upr", "pgdsctbl", "datafield", "atnid", "atnauthor", "bkmkstart",
                          "bkmkend", "blipuid", "picprop", "themedata", "colorschememapping", "latentstyles",
                          "datastore", "xmlnstbl", "mmathPr", "userprops", "docvar", "fchars", "lchars"})
      t[w] = {K_SKIPDEST};
    return t;
  }();
  return table;
}

int codepage_of_charset(int charset) {
  switch (charset) {
    case 2: return SYMBOL_CP;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
  }
}

QByteArray codec_name(int cp) {
  switch (cp) {
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 10000: return "macintosh";
    case 437: return "IBM437";
    case 850: return "IBM850";
    default: return "windows-" + QByteArray::number(cp);
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Number style of a list from the number or bullet a writer rendered for it ("1.", "a)", "•").
void style_from_text(const QString& text, int* style, int* start, QString* before, QString* after) {
  static const QRegularExpression re(QStringLiteral("^([^0-9A-Za-z]*)([0-9]+|[A-Za-z]+)([^0-9A-Za-z]*)$"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) {
    *style = LIST_BULLET;
    return;
  }
  const QString n = m.captured(2);
  *before = m.captured(1);
  *after = m.captured(3);
  if (n[0].isDigit()) {
    *style = LIST_DECIMAL;
    *start = n.toInt();
    return;
  }
  static const QRegularExpression roman(QStringLiteral("^[ivxlcdm]+$"), QRegularExpression::CaseInsensitiveOption);
  const bool lower = n[0].isLower();
  if (roman.match(n).hasMatch() && (n.size() > 1 || n.compare(QLatin1String("i"), Qt::CaseInsensitive) == 0)) {
    *style = lower ? LIST_LROMAN : LIST_UROMAN;
    return;
  }
  *style = lower ? LIST_LALPHA : LIST_UALPHA;
  *start = n[0].toLower().unicode() - 'a' + 1;
}

// Characters that are structure in a QTextDocument, or control characters, never text of a run.
bool is_not_text(QChar c) {
  const char16_t u = c.unicode();
  return (u < 0x20 && u != '\t') || u == QChar::ParagraphSeparator || u == QChar::ObjectReplacementCharacter ||
         u == 0xFDD0 || u == 0xFDD1;
}

QTextListFormat::Style qt_list_style(int style) {
  switch (style) {
    case LIST_DECIMAL: return QTextListFormat::ListDecimal;
    case LIST_LALPHA: return QTextListFormat::ListLowerAlpha;
    case LIST_UALPHA: return QTextListFormat::ListUpperAlpha;
    case LIST_LROMAN: return QTextListFormat::ListLowerRoman;
    case LIST_UROMAN: return QTextListFormat::ListUpperRoman;
    default: return QTextListFormat::ListDisc;
  }
}

class Reader {
 public:
  Reader(const QByteArray& in, QTextDocument* doc) : in_(in), doc_(doc), cursor_(doc) {
    stack_.emplace_back();
  }
  void run();

 private:
  Token next();
  void skip_group();

  void open_group();
  void close_group();
  void word(const Token& t);
  void symbol(const Token& t);
  bool destination(Kw kw);
  void character(Kw kw, int p, bool has);
  void paragraph(Kw kw, int p);

  void bytes(const char* data, qsizetype n);
  void flush_bytes();
  void put(const QString& s);
  void put_char(char16_t c);
  void flush_text();
  QTextCharFormat char_format();
  int current_codepage() const;
  QColor color(int index) const;

  void prepare();
  void ensure_block();
  void end_paragraph();
  void finish_block();
  QTextBlockFormat block_format() const;
  void apply_list();
  bool enter_table();
  void leave_table();
  void end_cell();
  void end_row();

  void finish_pict();
  void finish_object();
  void insert_object(const QTextCharFormat& fmt);
  void to_cell();

  State& st() { return stack_.back(); }
  const State& st() const { return stack_.back(); }

  const QByteArray& in_;
  QTextDocument* doc_;
  QTextCursor cursor_;
  qsizetype pos_ = 0;
  qsizetype word_start_ = 0;  // offset of the last control word's backslash
  std::vector<State> stack_;
  int skip_ = 0;  // fallback characters still to skip after \uN
  bool star_ = false;

  int ansi_cp_ = 1252;
  int deff_ = 0;
  std::map<int, Font> fonts_;
  int font_entry_ = -1;
  QString font_name_;
  std::vector<QColor> colors_;
  int rgb_[3] = {0, 0, 0};
  bool rgb_set_ = false;

  QByteArray pending_bytes_;
  int pending_cp_ = 0;
  QString pending_text_;
  QTextCharFormat pending_fmt_;
  Chars fmt_chars_;
  QString fmt_href_;
  QTextCharFormat fmt_;
  bool fmt_valid_ = false;
  std::unordered_map<int, QStringDecoder> decoders_;

  Para para_;
  QString list_text_;       // what a \pntext or \listtext group rendered for this paragraph
  bool page_before_ = false;
  bool block_pending_ = false;  // a paragraph ended and the next has not begun
  std::map<std::tuple<int, int, int>, QTextList*> lists_;

  QTextTable* table_ = nullptr;
  int row_ = 0, col_ = 0;
  bool row_ended_ = false, cell_ended_ = false;
  std::vector<int> cellx_;
  int cells_ = 0;  // table cells made so far

  std::vector<QString> fields_;
  Pict pict_;
  bool in_pict_ = false;
  Object obj_;
  bool in_object_ = false;
  int pictures_ = 0;
  bool truncated_ = false;  // the text ended inside groups
};

Token Reader::next() {
  Token t;
  const qsizetype n = in_.size();
  const char* s = in_.constData();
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
  word_start_ = pos_;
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

// Skips the rest of the current group, escaped braces and \bin data included, and drops its state.
void Reader::skip_group() {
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
  if (stack_.size() > 1) stack_.pop_back();
  star_ = false;
}

void Reader::open_group() {
  flush_bytes();
  skip_ = 0;
  star_ = false;
  State s = st();
  s.owns_pict = s.owns_object = false;
  stack_.push_back(s);
  if (static_cast<int>(stack_.size()) > RTF_MAX_DEPTH) skip_group();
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
}

bool Reader::destination(Kw kw) {
  State& s = st();
  switch (kw) {
    case K_FONTTBL: s.dest = Dest::FontTable; return true;
    case K_COLORTBL: s.dest = Dest::ColorTable; return true;
    case K_PNTEXT:
    case K_LISTTEXT:
      s.dest = Dest::ListText;
      list_text_.clear();
      return true;
    case K_PN: s.dest = Dest::Pn; return true;
    case K_PNTXTB: s.dest = Dest::PnBefore; para_.pn_before.clear(); return true;
    case K_PNTXTA: s.dest = Dest::PnAfter; para_.pn_after.clear(); return true;
    case K_FIELD:
      s.field = static_cast<int>(fields_.size());
      fields_.emplace_back();
      return true;
    case K_FLDINST: s.dest = Dest::FldInst; return true;
    case K_FLDRSLT: {
      if (s.field < 0 || s.dest != Dest::Text) return true;  // no text from inside kept groups
      const QString inst = fields_[s.field].trimmed();
      if (!inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return true;
      const QString rest = inst.mid(9).trimmed();
      const qsizetype q1 = rest.indexOf('"');
      const qsizetype q2 = q1 >= 0 ? rest.indexOf('"', q1 + 1) : -1;
      s.href = q2 > q1 ? rest.mid(q1 + 1, q2 - q1 - 1) : rest.section(' ', 0, 0);
      return true;
    }
    case K_SHPPICT: return true;  // the picture to show; its \nonshppict twin is skipped
    case K_PICT:
      if (in_pict_ || (s.dest != Dest::Text && s.dest != Dest::Result)) {
        skip_group();
        return true;
      }
      in_pict_ = true;
      pict_ = Pict{};
      pict_.start = word_start_;
      s.dest = Dest::Pict;
      s.owns_pict = true;
      return true;
    case K_OBJECT:
      if (in_object_ || in_pict_ || s.dest != Dest::Text) {
        skip_group();
        return true;
      }
      in_object_ = true;
      obj_ = Object{};
      obj_.start = word_start_;
      s.dest = Dest::Object;
      s.owns_object = true;
      return true;
    case K_OBJCLASS: s.dest = s.dest == Dest::Object ? Dest::ObjClass : Dest::Ignore; return true;
    case K_OBJDATA: s.dest = s.dest == Dest::Object ? Dest::ObjData : Dest::Ignore; return true;
    case K_RESULT:
      if (s.dest == Dest::Object) s.dest = Dest::Result;
      return true;
    case K_SKIPDEST: skip_group(); return true;
    default: return false;
  }
}

void Reader::word(const Token& t) {
  flush_bytes();
  const auto& table = keywords();
  const auto it = table.find(t.word);
  const Kw kw = it == table.end() ? K_NONE : it->second.kw;
  const bool starred = star_;
  star_ = false;
  if (destination(kw)) return;
  if (starred) {
    skip_group();  // an optional destination we do not know
    return;
  }
  const int p = t.param;
  State& s = st();
  switch (kw) {
    case K_ANSI: ansi_cp_ = 1252; return;
    case K_MAC: ansi_cp_ = 10000; return;
    case K_PC: ansi_cp_ = 437; return;
    case K_PCA: ansi_cp_ = 850; return;
    case K_ANSICPG: ansi_cp_ = p > 0 ? p : 1252; return;
    case K_DEFF: deff_ = p; return;
    case K_UC: s.uc = std::clamp(p, 0, RTF_MAX_UC); return;
    case K_BIN: {
      const qsizetype k = std::min<qsizetype>(std::max(0, p), in_.size() - pos_);
      if (s.dest == Dest::Pict && pict_.data.size() + k <= RTF_MAX_DATA) pict_.data.append(in_.constData() + pos_, k);
      pos_ += k;
      return;
    }
    case K_U:  // in any destination that takes text: runs, font names, list numbers
      put_char(static_cast<char16_t>(p < 0 ? p + 65536 : p));
      skip_ = s.uc;
      return;
    default: break;
  }
  switch (s.dest) {
    case Dest::FontTable:
      if (kw == K_F) font_entry_ = p;
      if (kw == K_FCHARSET && font_entry_ >= 0) fonts_[font_entry_].codepage = codepage_of_charset(p);
      if (kw == K_CPG && font_entry_ >= 0 && p > 0) fonts_[font_entry_].codepage = p;
      return;
    case Dest::ColorTable:
      if (kw == K_RED || kw == K_GREEN || kw == K_BLUE) {
        rgb_[kw - K_RED] = std::clamp(p, 0, 255);
        rgb_set_ = true;
      }
      return;
    case Dest::Pict:
      if (kw == K_BLIP) pict_.type = QString::fromLatin1(t.word.data(), t.word.size());
      if (kw == K_PICW) pict_.picw = p;
      if (kw == K_PICH) pict_.pich = p;
      if (kw == K_PICWGOAL) pict_.goalw = p;
      if (kw == K_PICHGOAL) pict_.goalh = p;
      if (kw == K_PICSCALEX) pict_.scalex = p;
      if (kw == K_PICSCALEY) pict_.scaley = p;
      return;
    case Dest::Object:
      if (kw == K_OBJW) obj_.objw = p;
      if (kw == K_OBJH) obj_.objh = p;
      return;
    case Dest::Pn:
      if (kw == K_PNLVLBLT) para_.pn_style = LIST_BULLET;
      if (kw == K_PNLVLBODY && para_.pn_style == LIST_NONE) para_.pn_style = LIST_DECIMAL;
      if (kw == K_PNLVL) para_.pn_level = std::clamp(p, 1, 9);
      if (kw == K_PNDEC) para_.pn_style = LIST_DECIMAL;
      if (kw == K_PNLCLTR) para_.pn_style = LIST_LALPHA;
      if (kw == K_PNUCLTR) para_.pn_style = LIST_UALPHA;
      if (kw == K_PNLCRM) para_.pn_style = LIST_LROMAN;
      if (kw == K_PNUCRM) para_.pn_style = LIST_UROMAN;
      if (kw == K_PNSTART) para_.pn_start = std::clamp(p, 0, 1 << 20);
      if (kw == K_PNLVLBLT || kw == K_PNLVLBODY || kw == K_PNLVL) {
        para_.pn_before.clear();
        para_.pn_after.clear();
      }
      return;
    case Dest::ListText:
    case Dest::PnBefore:
    case Dest::PnAfter:
      if (kw == K_F) s.chars.font = fonts_.count(p) ? p : -1;  // to decode the bullet
      if (kw == K_PLAIN) s.chars = Chars{};
      return;
    case Dest::Text:
      break;
    default:
      return;
  }
  if (kw == K_CHAR) {
    put_char(it->second.ch);
    return;
  }
  character(kw, p, t.has_param);
  paragraph(kw, p);
}

void Reader::character(Kw kw, int p, bool has) {
  Chars& c = st().chars;
  const bool on = !has || p != 0;
  switch (kw) {
    case K_PLAIN: c = Chars{}; break;
    case K_B: c.bold = on; break;
    case K_I: c.italic = on; break;
    case K_STRIKE: c.strike = on; break;
    case K_UL: c.underline = on; break;
    case K_ULNONE: c.underline = false; break;
    case K_F: c.font = fonts_.count(p) ? p : -1; break;
    case K_FS: c.half_points = p > 0 ? std::min(p, 3276) : 24; break;
    case K_CF: c.fg = p; break;
    case K_CB: c.bg = p; break;
    case K_SUPER: c.vpos = 1; break;
    case K_SUB: c.vpos = -1; break;
    case K_NOSUPERSUB: c.vpos = 0; break;
    case K_UP: c.vpos = p > 0 ? 1 : 0; break;
    case K_DN: c.vpos = p > 0 ? -1 : 0; break;
    case K_V: c.hidden = on; break;
    case K_TAB: put_char(u'\t'); break;
    case K_LINE: put_char(QChar::LineSeparator); break;
    default: break;
  }
}

void Reader::paragraph(Kw kw, int p) {
  switch (kw) {
    case K_PAR:
    case K_SECT: end_paragraph(); break;
    case K_PAGE:
      end_paragraph();
      page_before_ = true;
      break;
    case K_PARD: para_ = Para{}; break;
    case K_QL: para_.align = 0; break;
    case K_QC: para_.align = 1; break;
    case K_QR: para_.align = 2; break;
    case K_QJ: para_.align = 3; break;
    case K_LI: para_.li = p; break;
    case K_RI: para_.ri = p; break;
    case K_FI: para_.fi = p; break;
    case K_SB: para_.sb = p; break;
    case K_SA: para_.sa = p; break;
    case K_SL: para_.sl = p; break;
    case K_SLMULT: para_.slmult = p != 0; break;
    case K_TQR: para_.tab_type = QTextOption::RightTab; break;
    case K_TQC: para_.tab_type = QTextOption::CenterTab; break;
    case K_TQDEC: para_.tab_type = QTextOption::DelimiterTab; break;
    case K_TX:
      if (para_.tabs.size() < 64) para_.tabs.append(QTextOption::Tab(p / 15.0, para_.tab_type, para_.tab_type == QTextOption::DelimiterTab ? QChar('.') : QChar()));
      para_.tab_type = QTextOption::LeftTab;
      break;
    case K_LTRPAR: para_.rtl = false; break;
    case K_RTLPAR: para_.rtl = true; break;
    case K_INTBL: para_.intbl = true; break;
    case K_LS: para_.ls = std::max(0, p); break;
    case K_ILVL: para_.ilvl = std::clamp(p, 0, 8); break;
    case K_PAGEBB: page_before_ = true; break;
    case K_TROWD: cellx_.clear(); break;
    case K_CELLX:
      if (static_cast<int>(cellx_.size()) < RTF_MAX_COLUMNS) cellx_.push_back(p);
      break;
    case K_CELL: end_cell(); break;
    case K_ROW: end_row(); break;
    default: break;
  }
}

void Reader::symbol(const Token& t) {
  star_ = false;
  switch (t.symbol) {
    case '*': star_ = true; return;
    case '\'': {
      if (skip_ > 0) {
        skip_--;
        return;
      }
      const char b = static_cast<char>(t.param);
      bytes(&b, 1);
      return;
    }
    case '\\':
    case '{':
    case '}': bytes(&t.symbol, 1); return;
    default: break;
  }
  if (st().dest != Dest::Text) return;
  switch (t.symbol) {
    case '~': put_char(0x00A0); return;
    case '-': put_char(0x00AD); return;
    case '_': put_char(0x2011); return;
    case '\n':
    case '\r': end_paragraph(); return;
    default: return;
  }
}

void Reader::bytes(const char* data, qsizetype n) {
  const Dest d = st().dest;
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
}

void Reader::flush_bytes() {
  if (pending_bytes_.isEmpty()) return;
  QString text;
  if (pending_cp_ == SYMBOL_CP) {
    for (char b : pending_bytes_) text += static_cast<uchar>(b) == 0xB7 ? QChar(0x2022) : QChar(static_cast<uchar>(b));
  } else {
    auto it = decoders_.find(pending_cp_);
    if (it == decoders_.end()) {
      QStringDecoder dec(codec_name(pending_cp_).constData(), QStringConverter::Flag::Stateless);
      if (!dec.isValid()) dec = QStringDecoder("windows-1252", QStringConverter::Flag::Stateless);
      it = decoders_.emplace(pending_cp_, std::move(dec)).first;
    }
    text = it->second.decode(pending_bytes_);
    it->second.resetState();
  }
  pending_bytes_.clear();
  put(text);
}

int Reader::current_codepage() const {
  if (st().dest == Dest::FontTable) {
    const auto it = fonts_.find(font_entry_);
    return it != fonts_.end() && it->second.codepage ? it->second.codepage : ansi_cp_;
  }
  const auto it = fonts_.find(st().chars.font < 0 ? deff_ : st().chars.font);
  return it != fonts_.end() && it->second.codepage ? it->second.codepage : ansi_cp_;
}

QColor Reader::color(int index) const {
  return index > 0 && index < static_cast<int>(colors_.size()) ? colors_[index] : QColor();
}

void Reader::put_char(char16_t c) {
  flush_bytes();
  put(QString(QChar(c)));
}

void Reader::put(const QString& s) {
  State& st = this->st();
  switch (st.dest) {
    case Dest::Text:
      if (st.chars.hidden) return;
      if (std::any_of(s.begin(), s.end(), is_not_text)) {
        QString clean = s;
        clean.removeIf(is_not_text);
        if (!clean.isEmpty()) put(clean);
        return;
      }
      prepare();
      if (QTextCharFormat f = char_format(); !pending_text_.isEmpty() && f != pending_fmt_) {
        flush_text();
        pending_fmt_ = f;
      } else {
        pending_fmt_ = f;
      }
      pending_text_ += s;
      return;
    case Dest::FontTable:
      for (QChar c : s) {
        if (c != ';') {
          font_name_ += c;
          continue;
        }
        if (font_entry_ >= 0) fonts_[font_entry_].name = font_name_.trimmed();
        font_name_.clear();
      }
      return;
    case Dest::ColorTable:
      for (QChar c : s) {
        if (c != ';' || colors_.size() >= MAX_COLORS) continue;
        colors_.push_back(rgb_set_ ? QColor(rgb_[0], rgb_[1], rgb_[2]) : QColor());
        rgb_set_ = false;
        rgb_[0] = rgb_[1] = rgb_[2] = 0;
      }
      return;
    case Dest::FldInst:
      if (st.field >= 0 && fields_[st.field].size() < 4096) fields_[st.field] += s;
      return;
    case Dest::ObjClass: obj_.cls += s; return;
    case Dest::ListText: list_text_ += s; return;
    case Dest::PnBefore: para_.pn_before += s; return;
    case Dest::PnAfter: para_.pn_after += s; return;
    default: return;
  }
}

QTextCharFormat Reader::char_format() {
  const State& s = st();
  if (fmt_valid_ && s.chars == fmt_chars_ && s.href == fmt_href_) return fmt_;
  const Chars& c = s.chars;
  QTextCharFormat f;
  if (c.bold) f.setFontWeight(QFont::Bold);
  if (c.italic) f.setFontItalic(true);
  if (c.underline) f.setFontUnderline(true);
  if (c.strike) f.setFontStrikeOut(true);
  const auto font = fonts_.find(c.font < 0 ? deff_ : c.font);
  if (font != fonts_.end() && !font->second.name.isEmpty()) f.setFontFamilies(QStringList{font->second.name});
  f.setFontPointSize(c.half_points / 2.0);
  if (const QColor fg = color(c.fg); fg.isValid()) f.setForeground(fg);
  if (const QColor bg = color(c.bg); bg.isValid()) f.setBackground(bg);
  if (c.vpos) f.setVerticalAlignment(c.vpos > 0 ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignSubScript);
  if (!s.href.isEmpty()) {
    f.setAnchor(true);
    f.setAnchorHref(s.href);
  }
  fmt_ = f;
  fmt_chars_ = c;
  fmt_href_ = s.href;
  fmt_valid_ = true;
  return f;
}

void Reader::flush_text() {
  if (pending_text_.isEmpty()) return;
  cursor_.insertText(pending_text_, pending_fmt_);
  pending_text_.clear();
}

// Puts the cursor where the next text of the current paragraph goes.
void Reader::prepare() {
  if (para_.intbl) {
    if (enter_table()) to_cell();
  } else if (table_) {
    leave_table();
  }
  ensure_block();
}

void Reader::ensure_block() {
  if (!block_pending_) return;
  flush_text();
  cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
  block_pending_ = false;
}

void Reader::end_paragraph() {
  flush_bytes();
  prepare();
  flush_text();
  finish_block();
  block_pending_ = true;
}

void Reader::finish_block() {
  cursor_.setBlockFormat(block_format());
  if (st().dest == Dest::Text) cursor_.setBlockCharFormat(char_format());  // the paragraph mark's
  apply_list();
  list_text_.clear();
  page_before_ = false;
}

QTextBlockFormat Reader::block_format() const {
  static constexpr int LIMIT = 31680;  // 22 inches
  const auto px = [](int twips, int low) { return std::clamp(twips, low, LIMIT) / 15.0; };
  QTextBlockFormat bf;
  if (para_.align == 1) bf.setAlignment(Qt::AlignHCenter);
  if (para_.align == 2) bf.setAlignment(Qt::AlignRight);
  if (para_.align == 3) bf.setAlignment(Qt::AlignJustify);
  const bool list = para_.pn_style != LIST_NONE || para_.ls > 0;  // lists indent by their level
  if (!list && para_.li) bf.setLeftMargin(px(para_.li, 0));
  if (!list && para_.fi) bf.setTextIndent(px(para_.fi, -LIMIT));
  if (para_.ri) bf.setRightMargin(px(para_.ri, 0));
  if (para_.sb) bf.setTopMargin(px(para_.sb, 0));
  if (para_.sa) bf.setBottomMargin(px(para_.sa, 0));
  if (para_.sl && para_.slmult) bf.setLineHeight(std::clamp(para_.sl, 1, LIMIT) * 100.0 / 240, QTextBlockFormat::ProportionalHeight);
  if (para_.sl > 0 && !para_.slmult) bf.setLineHeight(px(para_.sl, 0), QTextBlockFormat::MinimumHeight);
  if (para_.sl < 0 && !para_.slmult) bf.setLineHeight(px(-para_.sl, 0), QTextBlockFormat::FixedHeight);
  if (!para_.tabs.isEmpty()) {
    QList<QTextOption::Tab> tabs = para_.tabs;
    for (auto& t : tabs) t.position = std::clamp(t.position, 0.0, LIMIT / 15.0);
    bf.setTabPositions(tabs);
  }
  if (para_.rtl) bf.setLayoutDirection(Qt::RightToLeft);
  if (page_before_) bf.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  return bf;
}

void Reader::apply_list() {
  int style = LIST_NONE, level = 1, start = 1;
  QString before, after;
  std::tuple<int, int, int> key;
  if (para_.pn_style != LIST_NONE) {
    style = para_.pn_style;
    level = para_.pn_level > 0 ? para_.pn_level : std::clamp(static_cast<int>(std::lround(para_.li / 720.0)), 1, 9);
    start = para_.pn_start;
    before = para_.pn_before;
    after = para_.pn_after;
    key = {0, style, level};
  } else if (para_.ls > 0) {
    style_from_text(list_text_, &style, &start, &before, &after);
    level = para_.ilvl + 1;
    key = {para_.ls, para_.ilvl, -1};
  } else {
    lists_.clear();
    return;
  }
  if (const auto it = lists_.find(key); it != lists_.end()) {
    it->second->add(cursor_.block());
    return;
  }
  QTextListFormat lf;
  lf.setStyle(qt_list_style(style));
  lf.setIndent(level);
  if (style != LIST_BULLET) {
    lf.setProperty(RICH_LIST_START, start);
    lf.setNumberPrefix(before.trimmed());
    lf.setNumberSuffix(after.trimmed());
  }
  lists_[key] = cursor_.createList(lf);
}

// Puts the cursor into the current row of a table, making the table or the row when needed.
// Past the document's budget of cells, table paragraphs become plain paragraphs.
bool Reader::enter_table() {
  if (table_ && !row_ended_) return true;
  flush_text();
  if (table_) {  // the next row
    const int want = std::min(static_cast<int>(cellx_.size()), RTF_MAX_COLUMNS);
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
    if (want > table_->columns()) table_->appendColumns(want - table_->columns());
    cursor_ = table_->cellAt(row_, 0).firstCursorPosition();
    lists_.clear();
    return true;
  }
  const int columns = std::clamp(static_cast<int>(cellx_.size()), 1, RTF_MAX_COLUMNS);
  if (cells_ + columns > RTF_MAX_CELLS) return false;
  cells_ += columns;
  // The table follows the paragraph that ended, or takes the place of the current empty one.
  block_pending_ = false;
  QTextTableFormat tf;
  QList<QTextLength> widths;
  for (size_t i = 0, left = 0; i < cellx_.size(); i++) {
    const int right = std::clamp(cellx_[i], static_cast<int>(left), 31680);
    widths.append(QTextLength(QTextLength::FixedLength, (right - static_cast<int>(left)) / 15.0));
    left = right;
  }
  tf.setColumnWidthConstraints(widths);
  tf.setCellPadding(2);
  table_ = cursor_.insertTable(1, columns, tf);
  row_ = col_ = 0;
  row_ended_ = cell_ended_ = false;
  lists_.clear();
  cursor_ = table_->cellAt(0, 0).firstCursorPosition();
  return true;
}

// After a \cell, moves to the next cell, adding a column when the row has more cells than
// columns; cells past the limits join the row's last cell, after a tab.
void Reader::to_cell() {
  if (!table_ || !cell_ended_) return;
  flush_text();
  cell_ended_ = false;
  lists_.clear();
  if (col_ + 1 >= table_->columns()) {
    if (table_->columns() >= RTF_MAX_COLUMNS || cells_ + table_->rows() > RTF_MAX_CELLS) {
      cursor_ = table_->cellAt(row_, col_).lastCursorPosition();
      cursor_.insertText(QStringLiteral("\t"));
      return;
    }
    cells_ += table_->rows();
    table_->appendColumns(1);
  }
  col_++;
  // The cursor is at the end of the cell just ended, and the next cell starts one character
  // on: cheaper than looking the cell up, which re-reads the whole table after every insertion.
  cursor_.setPosition(cursor_.position() + 1);
}

void Reader::leave_table() {
  flush_text();
  cursor_.setPosition(table_->lastPosition() + 1);
  table_ = nullptr;
  row_ended_ = cell_ended_ = false;
  lists_.clear();
}

void Reader::end_cell() {
  flush_bytes();
  para_.intbl = true;  // a \cell puts its paragraph in a table
  if (!enter_table()) {
    end_paragraph();
    return;
  }
  to_cell();
  ensure_block();
  flush_text();
  finish_block();
  cell_ended_ = true;
}

void Reader::end_row() {
  flush_bytes();
  if (!table_ || row_ended_) return;
  if (!cell_ended_) end_cell();
  row_ended_ = true;
  cell_ended_ = false;
}

void Reader::insert_object(const QTextCharFormat& fmt) {
  prepare();
  flush_text();
  cursor_.insertText(QString(QChar::ObjectReplacementCharacter), fmt);
}

void Reader::finish_pict() {
  in_pict_ = false;
  if (truncated_) return;
  const QByteArray group = '{' + in_.mid(pict_.start, pos_ - pict_.start);
  const bool shown = pict_.type == QLatin1String("pngblip") || pict_.type == QLatin1String("jpegblip");
  const QImage image = shown ? rich_decode_picture(pict_.data) : QImage();
  const double sx = std::clamp(pict_.scalex, 1, 10000) / 100.0, sy = std::clamp(pict_.scaley, 1, 10000) / 100.0;
  double w = pict_.goalw > 0 ? pict_.goalw / 15.0 : !image.isNull() ? image.width() : pict_.picw * 96.0 / 2540;
  double h = pict_.goalh > 0 ? pict_.goalh / 15.0 : !image.isNull() ? image.height() : pict_.pich * 96.0 / 2540;
  const QSizeF size(std::clamp(w * sx, 1.0, double(RICH_DRAW_MAX_SIDE)), std::clamp(h * sy, 1.0, double(RICH_DRAW_MAX_SIDE)));
  if (in_object_) {
    obj_.result = image;
    obj_.result_size = size;
    return;
  }
  if (image.isNull()) {
    insert_object(rich_object_format(group, size, pict_.type, QImage(), QByteArray()));
  } else {
    const QString name = QStringLiteral("rtfpict:%1").arg(++pictures_);
    doc_->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(size.width());
    f.setHeight(size.height());
    f.setProperty(RICH_PICT_BYTES, pict_.data);
    f.setProperty(RICH_PICT_TYPE, pict_.type == QLatin1String("pngblip") ? QStringLiteral("png") : QStringLiteral("jpeg"));
    insert_object(f);
  }
  pict_ = Pict{};
}

void Reader::finish_object() {
  in_object_ = false;
  if (truncated_) return;
  const QByteArray group = '{' + in_.mid(obj_.start, pos_ - obj_.start);
  QSizeF size(obj_.objw / 15.0, obj_.objh / 15.0);
  if (size.width() <= 0 || size.height() <= 0) size = obj_.result_size;
  if (size.width() <= 0 || size.height() <= 0) size = QSizeF(64, 64);
  size = QSizeF(std::clamp(size.width(), 1.0, double(RICH_DRAW_MAX_SIDE)), std::clamp(size.height(), 1.0, double(RICH_DRAW_MAX_SIDE)));
  insert_object(rich_object_format(group, size, obj_.cls.trimmed(), obj_.result, obj_.data));
  obj_ = Object{};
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
      case Token::Text: bytes(t.word.data(), static_cast<qsizetype>(t.word.size())); break;
      case Token::End: break;
    }
    if (stack_.size() == 1 && pos_ > 0) break;  // the document's own group has closed
  }
  truncated_ = stack_.size() > 1;
  while (stack_.size() > 1) close_group();
  flush_bytes();
  flush_text();
  if (table_)
    leave_table();
  else if (!block_pending_)
    finish_block();
  batch.endEditBlock();
}

}  // namespace

bool rtf_read(const QByteArray& rtf, QTextDocument* doc, std::string* error) {
  qsizetype i = 0;
  while (i < rtf.size() && (rtf[i] == ' ' || rtf[i] == '\t' || rtf[i] == '\r' || rtf[i] == '\n')) i++;
  if (!rtf.mid(i, 5).startsWith("{\\rtf")) {
    if (error) *error = "not RTF text";
    return false;
  }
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
