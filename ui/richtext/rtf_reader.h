// The RTF reader's parts: a tokenizer over the bytes with a stack of group states, writing
// through one QTextCursor. Character properties belong to groups; paragraph properties belong to
// the reader, as word processors treat them (a \pard inside a list-text group must not reset the
// paragraph). A \par ends its paragraph and the next one begins only when something is written
// into it, so the final \par that rich-edit controls and word processors write adds no empty
// paragraph. Shared by rtf_read*.cpp only.
#pragma once
#include <QAbstractTextDocumentLayout>
#include <QPointer>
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
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"

namespace rtf_reader {

enum class Dest { Text, FontTable, ColorTable, StyleSheet, ListTable, ListOverrides, Pict, Object, ObjClass, ObjData, Result, FldInst, ListText, Pn, PnBefore, PnAfter, Ignore };

// LIST_UNNUMBERED: a list level that shows no number or bullet (an outline level of headings).
enum ListStyle { LIST_NONE, LIST_BULLET, LIST_DECIMAL, LIST_LALPHA, LIST_UALPHA, LIST_LROMAN, LIST_UROMAN, LIST_UNNUMBERED };

constexpr int MAX_COLORS = 4096;
constexpr int SYMBOL_CP = 42;
constexpr int ANSI_CP = -1;
constexpr int RTF_MAX_NEST = 8;              // tables in tables
constexpr int RTF_MAX_FONT_NUMBER = 65535;  // fonts numbered higher are not written back
constexpr int MAX_NOTES_SHOWN = 1000;         // notes of one document whose text is shown
constexpr int MAX_NOTE_TEXT = 2000;           // characters of a note shown
constexpr qsizetype RTF_MAX_STYLE_SHEET = 1 << 20;  // bytes of style definitions kept for the writer
constexpr int RTF_MAX_NESTED_TABLES = 200;    // of one document; past it, nested cells join their cell

struct Chars {
  bool bold = false, italic = false, hidden = false, caps = false, small_caps = false;
  int strike = 0;  // 1 \strike, 2 \striked1 (double, drawn single)
  int underline = 0;  // index into underline_words(); 0: none
  int font = -1;  // -1: the default font
  int half_points = 24;
  int fg = 0, bg = 0;  // colour table indices; 0 is "auto"
  int vpos = 0;        // 1 superscript, -1 subscript
  // Associated properties (\ab, \ai, \afs): those of right-to-left (\rtlch) runs; \ltrch runs use
  // the ones above, and so do double-byte (\dbch) runs but for what is said after \dbch.
  bool abold = false, aitalic = false, rtl = false, dbch = false;
  bool dbold = false, ditalic = false;  // \ab and \ai said after \dbch: bold and italic of double-byte text
  int db_half_points = 0;               // \afs said after \dbch: the size of double-byte text; 0: that of \fs
  // Which letters the associated words (\af, \ab, \ai) describe, by the last of \rtlch or \ltrch
  // (complex scripts), \loch or \hich (ANSI letters, whose font \f gives) and \dbch (double-byte).
  enum { FOR_COMPLEX, FOR_ANSI, FOR_DBCH } associated_for = FOR_COMPLEX;
  int a_half_points = 24;
  int afont = -1;   // \af: the font of right-to-left and complex-script letters; -1: that of \f
  int dbfont = -1;  // \af said after \dbch: the font of double-byte text; -1: that of \f
  bool operator==(const Chars&) const = default;
};

struct State {
  Dest dest = Dest::Text;
  Chars chars;
  int uc = 1;
  int field = -1;  // index into the reader's field instructions
  QString href;    // hyperlink of a field result
  QByteArray field_inst;  // instruction group of the field whose result this is
  qsizetype open = 0;     // offset of the group's "{"
  int emitted_at_open = 0;
  qsizetype hidden_at_open = 0;  // length of the hidden text not yet kept, at the "{"
  bool owns_pict = false, owns_object = false, owns_inst = false, owns_field = false, owns_style = false;
  int transparent = 0;  // groups around this one that only wrap what they hold (\upr, \ud)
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
  int itap = 0;  // nesting level of a table paragraph; 0 with \intbl: 1
  QByteArray kept;     // borders and shading, colours as "#rrggbb"
  bool border = false;  // border words now describe the paragraph's borders
  QColor shade_fore, shade_back;  // the shading's pattern colours (\cfpat, \cbpat); invalid: none
  int shading = 0;                // how much of the fore colour shows, in hundredths of a percent
};

// A cell of a row definition: its right edge and what is said of it before its \cellx.
struct CellDef {
  int right = 0;
  int vmerge = 0;   // 1 \clvmgf: the first of cells merged down; 2 \clvmrg: merged with the cell above
  QByteArray kept;  // borders, shading and vertical alignment, colours as "#rrggbb", written back as they were
  QColor shade_fore, shade_back;  // \clcfpat, \clcbpat; invalid: none
  int shading = 0;                // \clshdng: how much of the fore colour shows, in hundredths of a percent
};

// Where a cell of a top-level table's row lies: from column start to column end.
struct GridCell {
  int start = 0, end = 0;
  CellDef def;
};

// The format of a cell's first paragraph, kept across a merge of cells.
struct CellParagraph {
  int row = 0, column = 0;
  QTextBlockFormat format;
};

struct Font {
  QString name;
  int charset = -1;  // -1: none given
  int codepage = 0;  // 0: the document's
};

struct Pict {
  QString type;
  int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
  QByteArray data;
  int hex_high = -1;
  qsizetype start = 0;  // offset of the \pict word: the group kept is "{" and what follows it
};

struct Field {
  QString inst;  // the instruction's text
  QByteArray group;
  int emitted_at_open = 0;
  Para para;  // the paragraph's properties at the field's start, taken back when it is kept whole
  bool opens_group = false;  // \field is the group's first word: only then can the group be kept whole
};

// A level of a list in the list table: its number style, first number, and the text its number
// shows, characters 0-8 standing for the numbers of those levels. In the list override table,
// -1 and "" leave the list's own value.
struct ListLevel {
  int style = LIST_DECIMAL;  // ListStyle
  int start = 1;
  QString text;
};

// An entry of the list override table: the list a \ls number stands for, and the levels whose
// number style or first number it changes.
struct ListOverride {
  int list_id = 0;
  std::vector<ListLevel> levels;
};

// What a paragraph's list words make of it: its list's number style (LIST_NONE: not a list
// item), level from 1, first number, the text around the number, and the key of its QTextList.
struct ListItem {
  int style = LIST_NONE, level = 1, start = 1;
  QString before, after, text;
  std::tuple<int, int, int> key;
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
  K_SHPPICT, K_PICT, K_OBJECT, K_OBJCLASS, K_OBJDATA, K_RESULT, K_SKIPDEST, K_KEEP, K_SHP, K_SHPPART,
  K_TRANSPARENT, K_STYLESHEET, K_LISTTABLE, K_LISTOVERRIDETABLE, K_INFO,
  // document
  K_ANSI, K_MAC, K_PC, K_PCA, K_ANSICPG, K_DEFF, K_UC, K_U, K_BIN, K_FCHARSET, K_CPG, K_F, K_AF,
  K_RED, K_GREEN, K_BLUE, K_TITLEPG, K_FACINGP,
  // text
  K_PAR, K_SECT, K_PAGE, K_LINE, K_TAB, K_CHAR, K_CHFTN,
  // character
  K_PLAIN, K_B, K_I, K_STRIKE, K_CAPS, K_SCAPS, K_UL, K_ULNONE, K_FS, K_CF, K_CB, K_SUPER, K_SUB, K_NOSUPERSUB, K_UP,
  K_DN, K_V, K_S, K_CS, K_SBASEDON, K_AB, K_AI, K_AFS, K_RTLCH, K_LTRCH, K_DBCH, K_LOCH,
  // paragraph
  K_PARD, K_QL, K_QC, K_QR, K_QJ, K_LI, K_RI, K_FI, K_SB, K_SA, K_SL, K_SLMULT, K_TX, K_TQR, K_TQC,
  K_TQDEC, K_LTRPAR, K_RTLPAR, K_INTBL, K_LS, K_ILVL, K_PAGEBB, K_BORDER_SIDE, K_BORDER, K_BORDER_COLOR,
  K_SHADING, K_SHADING_COLOR, K_OTHER_BORDER, K_CELL_BORDER_SIDE, K_CELL_SHADING, K_CELL_SHADING_COLOR, K_CELL_VALIGN,
  K_CLVMGF, K_CLVMRG,
  // list table
  K_LIST, K_LISTLEVEL, K_LEVELNFC, K_LEVELSTARTAT, K_LISTID, K_LISTOVERRIDE, K_LFOLEVEL, K_LEVELTEXT,
  // lists
  K_PNLVLBLT, K_PNLVLBODY, K_PNLVL, K_PNDEC, K_PNLCLTR, K_PNUCLTR, K_PNLCRM, K_PNUCRM, K_PNSTART,
  // tables
  K_TROWD, K_CELLX, K_CELL, K_ROW, K_NESTCELL, K_NESTROW, K_ITAP,
  // pictures and objects
  K_BLIP, K_PICW, K_PICH, K_PICWGOAL, K_PICHGOAL, K_PICSCALEX, K_PICSCALEY, K_OBJW, K_OBJH,
  K_SHPLEFT, K_SHPTOP, K_SHPRIGHT, K_SHPBOTTOM,
};

struct KwEntry {
  Kw kw;
  char16_t ch = 0;  // K_CHAR: the character; K_UL: the underline kind
};

const std::unordered_map<std::string_view, KwEntry>& keywords();
int codepage_of_charset(int charset);
// Whether a byte is the first of a double-byte letter in a code page; false in single-byte ones.
bool dbcs_lead(int cp, uchar b);
// Underline words in the order of Chars::underline, and the Qt style each is drawn with.
struct Underline {
  const char* word;
  QTextCharFormat::UnderlineStyle style;
  bool qt_exact;  // the word the writer gives this Qt style, so it needs no property of its own
};
const std::vector<Underline>& underline_words();
// The next token of in at pos; word_start: offset of the last control word's backslash.
Token next_token(const QByteArray& in, qsizetype& pos, qsizetype* word_start);
int hex_digit(char c);
void style_from_text(const QString& text, int* style, int* start, QString* before, QString* after);
bool is_not_text(QChar c);
QTextListFormat::Style qt_list_style(int style);
QColor shading_mix(const QColor& fore, const QColor& back, int shading);

class Reader {
 public:
  Reader(const QByteArray& in, QTextDocument* doc) : in_(in), doc_(doc), cursor_(doc) {
    stack_.emplace_back();
  }
  void run();

 private:
  Token next();
  bool skip_group();

  void open_group();
  void close_group();
  void word(const Token& t);
  void symbol(const Token& t);
  bool destination(Kw kw, std::string_view word);
  void keep_group(std::string_view cls);
  QString note_text(const QByteArray& group) const;
  QTextCharFormat note_mark();
  void character(Kw kw, int p, bool has, char16_t arg);
  void para_kept(Kw kw, std::string_view word, int p);
  void apply_style(int number, int depth);
  void list_table(Kw kw, int p);
  void level_text();
  std::optional<ListLevel> list_level(int ls, int ilvl) const;
  ListItem list_item() const;
  bool in_list() const;
  int list_left_indent() const;
  void paragraph(Kw kw, int p);

  void bytes(const char* data, qsizetype n);
  void raw_text(std::string_view text);
  void flush_bytes();
  void put(const QString& s);
  void put_char(char16_t c);
  void flush_text();
  QTextCharFormat char_format(bool complex);
  bool complex_side(QChar c);
  int current_codepage() const;
  QString decode(int cp, const QByteArray& bytes);
  bool ascii_compatible(int cp);
  QColor shading_colour() const;
  void cell_word(Kw kw, std::string_view word, int p);
  bool word_opens_group() const;
  QColor color(int index) const;

  void prepare();
  void ensure_block();
  void end_paragraph();
  void finish_block();
  QTextBlockFormat block_format() const;
  void apply_list();
  void end_pn_lists();
  int depth() const;
  bool starts_frame(const QTextBlock& block) const;
  std::vector<CellDef>& row_def(int level);
  int grid_column(int right);
  std::optional<GridCell> next_grid_cell(std::vector<GridCell>& row);
  std::optional<GridCell> split_last_cell(std::vector<GridCell>& row, int left);
  bool open_grid_row();
  std::vector<CellParagraph> first_paragraphs(int top, int bottom, int column, int span) const;
  void finish_grid();
  void set_widths(const std::vector<int>& edges);
  bool enter_level(int want);
  bool open_row();
  bool new_table();
  void leave_table();
  void end_cell(bool nested);
  void end_row(bool nested);

  void finish_pict();
  void finish_object();
  void flush_hidden();
  void close_field(const State& closed);
  void insert_object(const QTextCharFormat& fmt);
  void place_object(const QTextCharFormat& fmt);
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
  bool mac_ = false;  // \mac
  int deff_ = 0;
  std::map<int, Font> fonts_;
  int font_entry_ = -1;
  QString font_name_;
  std::vector<QColor> colors_;
  int rgb_[3] = {0, 0, 0};
  bool rgb_set_ = false;

  QByteArray pending_bytes_;
  int pending_cp_ = 0;
  bool lead_open_ = false;  // the pending bytes end with the first byte of a double-byte letter
  QString pending_text_;
  QTextCharFormat pending_fmt_;
  Chars fmt_chars_;
  bool fmt_complex_ = false;
  bool complex_ = false;  // the last letter of the paragraph is of a complex script
  QString fmt_href_;
  QByteArray fmt_field_;
  QTextCharFormat fmt_;
  bool fmt_valid_ = false;
  std::unordered_map<int, QStringDecoder> decoders_;

  Para para_;
  QString list_text_;       // what a \pntext or \listtext group rendered for this paragraph
  bool page_before_ = false;
  bool block_pending_ = false;  // a paragraph ended and the next has not begun
  std::map<std::tuple<int, int, int>, QPointer<QTextList>> lists_;  // a list whose last item a merge of cells removed is gone

  QTextTable* table_ = nullptr;
  int row_ = 0, col_ = 0;
  bool row_ended_ = false, cell_ended_ = false;
  std::vector<CellDef> cellx_[RTF_MAX_NEST];  // cells of the last row definition, by nesting level
  CellDef cell_def_;           // what is said of the next cell of the row definition so far
  bool cell_border_ = false;   // border words now describe a cell's border
  // The top-level table's columns, by right edge in twips, and where each of its rows' cells lie.
  std::vector<int> edges_;
  std::vector<std::vector<GridCell>> grid_;
  size_t grid_cell_ = 0;  // the current cell of the top-level table's current row
  struct Outer {
    QTextTable* table;
    int row, col;
    bool row_ended, cell_ended;
  };
  std::vector<Outer> outer_;
  int nested_tables_ = 0;
  int cells_ = 0;  // table cells made so far

  std::vector<Field> fields_;
  int emitted_ = 0;         // characters, objects, paragraph, cell and row ends and kept paragraph words put so far
  QString hidden_text_;     // hidden text not yet kept
  struct LastHidden {
    QString text;
    int position = -1;
  } hidden_;  // the last hidden text kept, and where
  std::map<int, QByteArray> styles_;  // paragraph style number: its definition group
  QByteArray style_sheet_;            // the style sheet's groups, for the writer: what kept groups' style numbers mean
  QByteArray info_;                   // the document information group, written back as it was
  bool titlepg_ = false, facingp_ = false;  // which kept headers and footers show: first page's, left and right
  std::map<int, std::vector<ListLevel>> list_defs_;  // \listid: levels
  std::map<int, ListOverride> list_overrides_;       // \ls: its list and changes
  std::vector<ListLevel> list_levels_;  // of the list being read in the list table
  ListOverride override_;               // being read in the list override table
  int style_depth_ = -1;  // depth of the style sheet's group
  bool in_shape_ = false;
  bool notes_as_text_ = false;  // footnotes and comments are read as text, not kept
  int notes_ = 0;
  // Where the last footnote number (\chftn) stood, by emitted_, and its format: the number of the
  // footnote that follows it with nothing put between.
  int number_at_ = -1;
  QTextCharFormat number_format_;
  Pict pict_;
  bool in_pict_ = false;
  Object obj_;
  bool in_object_ = false;
  int pictures_ = 0;
  bool truncated_ = false;  // the text ended inside groups
};

}  // namespace rtf_reader
