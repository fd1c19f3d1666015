// RTF writer. Every paragraph is written whole: \pard, its properties, its character properties
// (those of its paragraph mark), then one group per run, then \par. Each run's group starts with
// \plain and states every property the run has, font and size included, so nothing leaks into it
// from the paragraph mark or a neighbour, and the reader's document written again gives the same
// bytes. Kept groups (objects, notes, headers, hidden text) and field instructions are written
// back as they were read.
#include <QBuffer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"
#include "ui/richtext/rtf_write_lists.h"

namespace {

constexpr int PAGE_TWIPS = 9360;  // text width of a letter page with 1-inch margins
constexpr int MAX_EDGE_TWIPS = 31680;  // the farthest cell edge the reader takes (22 inches)

// The character set word processors pick a font by, from the text written in it: the East Asian
// ones when the text has their script, else ANSI.
int charset_of_text(QStringView text) {
  int charset = 0;
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F)) return 128;  // kana: Japanese
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F)) return 129;
    if (c >= 0x4E00 && c <= 0x9FFF) charset = 134;  // Han alone: Chinese
  }
  return charset;
}

bool is_section_group(const QTextCharFormat& f) {
  if (f.objectType() != RICH_OBJECT) return false;
  const QString cls = f.stringProperty(RICH_CLASS);
  return cls.startsWith(QLatin1String("header")) || cls.startsWith(QLatin1String("footer"));
}

int twips(double px) { return static_cast<int>(std::lround(px * 15)); }

QByteArray num(int v) { return QByteArray::number(v); }

}  // namespace

void rtf_escape(QByteArray& out, QStringView text) {
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == QChar::LineSeparator || c == '\n' || c == '\r') {
      out += "\\line ";
    } else if (c == 0x00A0) {
      out += "\\~";
    } else if (c == 0x00AD) {
      out += "\\-";
    } else if (c == 0x2011) {
      out += "\\_";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (c >= 0x7F) {  // DEL too: readers drop it as a byte
      out += "\\u" + num(static_cast<int16_t>(c)) + '?';
    }
  }
}

namespace {

class Writer {
 public:
  explicit Writer(const QTextDocument& doc);
  QByteArray run();

 private:
  int font(const QString& family, int charset = 0);
  QByteArray font_word(const QString& family);
  int color(const QColor& c);
  QString family_of(const QTextCharFormat& f) const;
  void char_props(const QTextCharFormat& f, const QString& text);
  void flow(QTextFrame::iterator it, int level);
  void block(const QTextBlock& b, int level);
  void list_props(const QTextBlock& b);
  void runs(QTextBlock::iterator it);
  void run(const QTextFragment& frag);
  void kept(const QTextCharFormat& f);
  void picture(const QTextImageFormat& f);
  void table(QTextTable* t, int level);
  QByteArray row_def(const QTextTable* t, int r, const std::vector<int>& edges);
  QByteArray kept_props(QByteArray kept);

  const QTextDocument& doc_;
  QByteArray out_;
  struct Font {
    int number;
    QString family;  // "": a nameless font of the source, not written, whose number stays taken
    int charset;     // -1: none stated
  };
  std::vector<Font> fonts_;
  QString default_family_;  // the name of the source's default font (\deff), if it has one
  // Whether \deff is written: word processors name a default font missing from the table by its
  // number, so it is left out unless the default has a name, or font 0 has one (the default of
  // readers when it is left out). The font number text with no font of its own reads back in is
  // never given to a font added here.
  bool state_deff_ = false;
  QList<QColor> colors_;  // of numbers 1 and up; an invalid colour for an empty entry
  int codepage_ = 1252, deff_ = 0;
  QByteArray styles_;  // the source's style sheet, written back for the kept groups that name its styles
  QByteArray info_;    // the source's document information
  bool titlepg_ = false, facingp_ = false;
  bool mac_ = false;
  RtfListTable lists_;
  bool after_list_ = false;  // the paragraph written last was a list item
};

// A family as the font table can state it and the reader reads it back: no ";" (it ends a name),
// no control characters or line breaks, no spaces at either end.
QString table_name(QString family) {
  family.removeIf([](QChar c) { return c == ';' || c < QChar(0x20) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; });
  return family.trimmed();
}

// The code page, font table and colour table of the RTF the document was read from come first,
// under their own numbers, so the groups kept byte for byte still name the right font, colour and
// code page.
Writer::Writer(const QTextDocument& doc) : doc_(doc) {
  const QVariantMap source = doc.property(RICH_SOURCE_TABLES).toMap();
  if (source.isEmpty()) return;
  codepage_ = source.value(QStringLiteral("codepage")).toInt();
  mac_ = source.value(QStringLiteral("mac")).toBool();
  deff_ = source.value(QStringLiteral("deff")).toInt();
  for (const QVariant& v : source.value(QStringLiteral("fonts")).toList()) {
    const QVariantList f = v.toList();
    if (f.size() == 3) fonts_.push_back({f[0].toInt(), table_name(f[1].toString()), f[2].toInt()});
  }
  for (const Font& f : fonts_) {
    if (f.number == deff_) default_family_ = f.family;
    if (f.number == 0 && !f.family.isEmpty()) state_deff_ = true;
  }
  state_deff_ = state_deff_ || !default_family_.isEmpty();
  for (const QVariant& c : source.value(QStringLiteral("colors")).toList()) colors_.append(c.value<QColor>());
  styles_ = source.value(QStringLiteral("styles")).toByteArray();
  info_ = source.value(QStringLiteral("info")).toByteArray();
  titlepg_ = source.value(QStringLiteral("titlepg")).toBool();
  facingp_ = source.value(QStringLiteral("facingp")).toBool();
}

// The number of a family in the font table, added when new. Text with no font of its own is in the
// default font: the source's when it has a name, else none, and the text is written with no font (-1).
int Writer::font(const QString& family, int charset) {
  QString name = table_name(family);
  if (name.isEmpty()) name = default_family_;
  if (name.isEmpty()) return -1;
  auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const Font& f) { return f.family == name; });
  if (it == fonts_.end()) {
    int number = 0;
    for (const Font& f : fonts_) number = std::max(number, f.number + 1);
    if (number == (state_deff_ ? deff_ : 0)) number++;
    fonts_.push_back({number, name, 0});
    it = fonts_.end() - 1;
  }
  if (charset && it->charset <= 0) it->charset = charset;
  return it->number;
}

int Writer::color(const QColor& c) {
  const QColor rgb = c.toRgb();
  for (qsizetype i = 0; i < colors_.size(); i++)
    if (colors_[i].isValid() && colors_[i].rgb() == rgb.rgb()) return static_cast<int>(i) + 1;
  colors_.append(rgb);
  return static_cast<int>(colors_.size());
}

// The word that sets a family's font after \plain: none for text with no font of its own.
QByteArray Writer::font_word(const QString& family) {
  const int n = font(family);
  return n < 0 ? QByteArray() : "\\f" + num(n);
}

QString Writer::family_of(const QTextCharFormat& f) const {
  const QStringList families = f.fontFamilies().toStringList();
  if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
  return f.stringProperty(QTextFormat::FontFamily);
}

QByteArray underline_word(const QTextCharFormat& f) {
  if (const QString word = f.stringProperty(RICH_UNDERLINE); !word.isEmpty()) return '\\' + word.toLatin1();
  if (f.underlineStyle() == QTextCharFormat::NoUnderline) return {};
  switch (f.underlineStyle()) {
    case QTextCharFormat::DashUnderline: return "\\uldash";
    case QTextCharFormat::DotLine: return "\\uld";
    case QTextCharFormat::WaveUnderline: return "\\ulwave";
    case QTextCharFormat::DashDotLine: return "\\uldashd";
    case QTextCharFormat::DashDotDotLine: return "\\uldashdd";
    default: return "\\ul";
  }
}

// Every character property of a run or a paragraph mark, after \plain; text is what the run
// holds, to name East Asian fonts as such.
void Writer::char_props(const QTextCharFormat& f, const QString& text) {
  double pt = f.fontPointSize();
  if (pt <= 0 && f.hasProperty(QTextFormat::FontPixelSize)) pt = f.intProperty(QTextFormat::FontPixelSize) * 0.75;
  if (pt <= 0) pt = doc_.defaultFont().pointSizeF();
  if (pt <= 0) pt = doc_.defaultFont().pixelSize() * 0.75;
  const int charset = charset_of_text(text);
  const int number = font(family_of(f), charset);
  const QByteArray af = number < 0 ? QByteArray() : "\\af" + num(number);
  const QByteArray size = num(std::max(2, static_cast<int>(std::lround(pt * 2))));
  const bool bold = f.fontWeight() >= QFont::DemiBold;
  // The associated words under \rtlch as well: right-to-left and complex-script text takes its
  // look from them in word processors. Both sets are the same, so \ltrch changes nothing here.
  out_ += "\\plain\\rtlch" + af + "\\afs" + size;
  if (bold) out_ += "\\ab";
  if (f.fontItalic()) out_ += "\\ai";
  out_ += "\\ltrch";
  if (charset && number >= 0) out_ += "\\dbch" + af;
  if (number >= 0) out_ += "\\f" + num(number);
  out_ += "\\fs" + size;
  if (bold) out_ += "\\b";
  if (f.fontItalic()) out_ += "\\i";
  out_ += underline_word(f);
  if (f.fontStrikeOut()) out_ += f.boolProperty(RICH_STRIKE_DOUBLE) ? "\\striked1" : "\\strike";
  if (f.fontCapitalization() == QFont::AllUppercase) out_ += "\\caps";
  if (f.fontCapitalization() == QFont::SmallCaps) out_ += "\\scaps";
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) out_ += "\\super";
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) out_ += "\\sub";
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
    out_ += "\\cf" + num(color(f.foreground().color()));
  // A table cell's shading is the background of its first paragraph mark, and of what is typed there.
  if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush && !f.boolProperty(RICH_CELL_SHADED))
    out_ += "\\chcbpat" + num(color(f.background().color())) + "\\highlight" + num(color(f.background().color()));
  out_ += ' ';  // ends the last control word
}

// The blocks and tables of a frame, or of a cell of a table at the given nesting level: every
// block ends with \par, except the last one of a cell, which \cell (\nestcell) ends.
void Writer::flow(QTextFrame::iterator it, int level) {
  const QTextFrame::iterator frame_start = it;
  for (; !it.atEnd(); ++it) {
    if (QTextFrame* frame = it.currentFrame()) {
      if (auto* t = qobject_cast<QTextTable*>(frame)) {
        table(t, level + 1);
      } else {
        flow(frame->begin(), level);  // other frames keep their text in order
        if (level) out_ += "\\par\n";
      }
      continue;
    }
    QTextFrame::iterator after = it;
    ++after;
    // The empty paragraph a table at the start of a frame always has before it, unless the text
    // stated it: the reader makes it again.
    if (it == frame_start && it.currentBlock().length() == 1 && !after.atEnd() &&
        qobject_cast<QTextTable*>(after.currentFrame()) && !it.currentBlock().blockFormat().boolProperty(RICH_PARA_STATED))
      continue;
    block(it.currentBlock(), level);
    if (!level || !after.atEnd()) out_ += "\\par\n";
  }
}

// A list paragraph as word processors write one: the list's number as it shows (\listtext), then
// the list (\ls) and level (\ilvl) of the list table that defines its numbering, and its indent:
// the level's, and the paragraph's own beyond it. A level without numbers indents nothing.
void Writer::list_props(const QTextBlock& b) {
  const QTextList* list = b.textList();
  const QTextListFormat lf = list->format();
  const QTextBlockFormat bf = b.blockFormat();
  const int level = rtf_list_level(lf);
  const QByteArray ls = "\\ls" + num(lists_.ls_of(list, after_list_)) + "\\ilvl" + num(level - 1);
  after_list_ = true;
  if (rtf_list_unnumbered(lf)) {
    out_ += ls + "\\fi" + num(twips(bf.textIndent())) + "\\li" + num(twips(bf.leftMargin()));
    return;
  }
  if (rtf_list_bullet(lf)) {
    out_ += "{\\listtext" + font_word(QStringLiteral("Symbol")) + "\\'B7\\tab}";
  } else {
    const QByteArray f = font_word(family_of(b.charFormat()));
    out_ += "{\\listtext" + (f.isEmpty() ? QByteArray("\\plain") : f) + ' ';
    QString item = list->itemText(b);
    const QString before = lf.numberPrefix();
    const QString after = lf.hasProperty(QTextFormat::ListNumberSuffix) ? lf.numberSuffix() : QStringLiteral(".");
    if (b.textDirection() == Qt::RightToLeft && item.startsWith(after) && item.endsWith(before) &&
        item.size() >= before.size() + after.size())  // Qt shows it mirrored; the text is in reading order
      item = before + item.mid(after.size(), item.size() - after.size() - before.size()) + after;
    rtf_escape(out_, item);
    out_ += "\\tab}";
  }
  out_ += ls + "\\fi-360\\li" + num(720 * level + twips(bf.leftMargin()));
}

// A paragraph's kept borders and shading, their "#rrggbb" colours numbered in the colour table.
QByteArray Writer::kept_props(QByteArray kept) {
  for (qsizetype i = kept.indexOf('#'); i >= 0; i = kept.indexOf('#', i)) {
    const QByteArray n = num(color(QColor(QString::fromLatin1(kept.mid(i, 7)))));
    kept.replace(i, 7, n);
  }
  return kept;
}

void Writer::block(const QTextBlock& b, int level) {
  const QTextBlockFormat bf = b.blockFormat();
  // Headers and footers kept at the start of a paragraph go before it, where word processors
  // read them as the section's; outside a table after a \pard, so that they do not belong to a
  // table before them.
  QTextBlock::iterator it = b.begin();
  if (!level && !it.atEnd() && is_section_group(it.fragment().charFormat())) out_ += "\\pard";
  for (; !it.atEnd() && is_section_group(it.fragment().charFormat()); ++it)
    for (qsizetype i = 0; i < it.fragment().length(); i++) out_ += it.fragment().charFormat().property(RICH_GROUP).toByteArray();
  out_ += "\\pard";
  if (level) out_ += "\\intbl";
  if (level > 1) out_ += "\\itap" + num(level);
  if (b.textList()) {
    list_props(b);
  } else {
    after_list_ = false;
    if (const int li = twips(bf.leftMargin())) out_ += "\\li" + num(li);
    if (const int fi = twips(bf.textIndent())) out_ += "\\fi" + num(fi);
  }
  const Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
  if (bf.hasProperty(QTextFormat::BlockAlignment)) {
    if (h & Qt::AlignHCenter) out_ += "\\qc";
    else if (h & Qt::AlignJustify) out_ += "\\qj";
    else if (h & Qt::AlignRight) out_ += "\\qr";
  }
  if (const int ri = twips(bf.rightMargin())) out_ += "\\ri" + num(ri);
  if (const int sb = twips(bf.topMargin())) out_ += "\\sb" + num(sb);
  if (const int sa = twips(bf.bottomMargin())) out_ += "\\sa" + num(sa);
  switch (bf.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
      out_ += "\\sl" + num(static_cast<int>(std::lround(bf.lineHeight() * 2.4))) + "\\slmult1";
      break;
    case QTextBlockFormat::MinimumHeight: out_ += "\\sl" + num(twips(bf.lineHeight())) + "\\slmult0"; break;
    case QTextBlockFormat::FixedHeight: out_ += "\\sl-" + num(twips(bf.lineHeight())) + "\\slmult0"; break;
    default: break;
  }
  for (const QTextOption::Tab& t : bf.tabPositions()) {
    if (t.type == QTextOption::RightTab) out_ += "\\tqr";
    if (t.type == QTextOption::CenterTab) out_ += "\\tqc";
    if (t.type == QTextOption::DelimiterTab) out_ += "\\tqdec";
    out_ += "\\tx" + num(twips(t.position));
  }
  if (bf.layoutDirection() == Qt::RightToLeft) out_ += "\\rtlpar";
  if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) out_ += "\\pagebb";
  out_ += kept_props(bf.property(RICH_PARA_KEPT).toByteArray());
  char_props(b.charFormat(), QString());
  runs(it);
}

// The field instruction a run belongs to: the one it was read with, else a HYPERLINK for a link.
QByteArray field_of(const QTextCharFormat& f) {
  if (const QByteArray inst = f.property(RICH_FIELD).toByteArray(); !inst.isEmpty()) return inst;
  if (!f.isAnchor() || f.anchorHref().isEmpty()) return {};
  QString href = f.anchorHref();
  QByteArray out = "{\\*\\fldinst{HYPERLINK ";
  if (href.startsWith('#')) {  // a bookmark of the document
    out += "\\\\l ";
    href.remove(0, 1);
  }
  out += '"';
  rtf_escape(out, href.replace('"', QLatin1String("%22")));
  return out + "\"}}";
}

// The runs of a block; neighbouring runs of one field share one field group.
void Writer::runs(QTextBlock::iterator it) {
  QByteArray field;
  for (; !it.atEnd(); ++it) {
    const QTextFragment frag = it.fragment();
    const QByteArray inst = field_of(frag.charFormat());
    if (inst != field) {
      if (!field.isEmpty()) out_ += "}}";
      if (!inst.isEmpty()) out_ += "{\\field" + inst + "{\\fldrslt";
      field = inst;
    }
    run(frag);
  }
  if (!field.isEmpty()) out_ += "}}";
}

void Writer::run(const QTextFragment& frag) {
  const QTextCharFormat f = frag.charFormat();
  const QString text = frag.text();
  if (f.isImageFormat()) {
    for (qsizetype i = 0; i < text.size(); i++) picture(f.toImageFormat());
    return;
  }
  if (f.objectType() == RICH_OBJECT) {
    for (qsizetype i = 0; i < text.size(); i++) kept(f);
    return;
  }
  out_ += '{';
  char_props(f, text);
  rtf_escape(out_, text);
  out_ += '}';
}

// A kept group; a footnote in a group that states its mark's format, so that the paragraph's does
// not reach its number, after the automatic number when the source gave it one.
void Writer::kept(const QTextCharFormat& f) {
  const QByteArray group = f.property(RICH_GROUP).toByteArray();
  if (!f.hasProperty(RICH_NOTE_MARK)) {
    out_ += group;
    return;
  }
  out_ += '{';
  char_props(f.property(RICH_NOTE_MARK).value<QTextFormat>().toCharFormat(), QString());
  if (f.boolProperty(RICH_NOTE_NUMBERED)) out_ += "\\chftn ";
  out_ += group + '}';
}

void Writer::picture(const QTextImageFormat& f) {
  QByteArray bytes = f.property(RICH_PICT_BYTES).toByteArray();
  QString type = f.property(RICH_PICT_TYPE).toString();
  const QVariant res = doc_.resource(QTextDocument::ImageResource, QUrl(f.name()));
  QImage image = res.value<QImage>();
  if (image.isNull() && res.canConvert<QPixmap>()) image = res.value<QPixmap>().toImage();
  if (image.isNull()) return;
  if (bytes.isEmpty() || (type != QLatin1String("png") && type != QLatin1String("jpeg"))) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    type = QStringLiteral("png");
  }
  const double w = f.width() > 0 ? f.width() : image.width();
  const double h = f.height() > 0 ? f.height() : image.height();
  out_ += "{\\pict\\" + type.toLatin1() + "blip\\picw" + num(image.width()) + "\\pich" + num(image.height()) +
          "\\picwgoal" + num(twips(w)) + "\\pichgoal" + num(twips(h)) + "\n" + rtf_hex(bytes) + "}";
}

namespace {

// The right edges of a table's columns in twips, each right of the one before, as the reader takes them.
std::vector<int> column_edges(const QTextTable* t) {
  const QList<QTextLength> widths = t->format().columnWidthConstraints();
  std::vector<int> edges;
  for (int c = 0, right = 0; c < t->columns(); c++) {
    int w = PAGE_TWIPS / t->columns();
    if (c < widths.size() && widths[c].type() == QTextLength::FixedLength) w = twips(widths[c].rawValue());
    if (c < widths.size() && widths[c].type() == QTextLength::PercentageLength)
      w = static_cast<int>(std::lround(PAGE_TWIPS * widths[c].rawValue() / 100));
    right = std::max(std::min(right + w, MAX_EDGE_TWIPS), right + 1);
    edges.push_back(right);
  }
  return edges;
}

// The cells of a row, left to right: each the first column of a cell, merged ones once. The columns
// past the row's last cell (no cell of it) are left out while nothing has been typed into them.
std::vector<QTextTableCell> row_cells(const QTextTable* t, int r) {
  std::vector<QTextTableCell> cells;
  for (int c = 0; c < t->columns();) {
    const QTextTableCell cell = t->cellAt(r, c);
    if (cell.column() == c) cells.push_back(cell);
    c = std::max(c + 1, cell.column() + cell.columnSpan());
  }
  while (!cells.empty() && cells.back().row() == r && cells.back().format().boolProperty(RICH_CELL_NONE) &&
         cells.back().firstPosition() == cells.back().lastPosition())
    cells.pop_back();
  return cells;
}

}  // namespace

// A row's definition: each cell's kept words, whether it is merged down, and its right edge. A
// cell covered by the one above states the words it was read with.
QByteArray Writer::row_def(const QTextTable* t, int r, const std::vector<int>& edges) {
  QByteArray def = "\\trowd\\trgaph108\\trleft0";
  for (const QTextTableCell& cell : row_cells(t, r)) {
    const QTextCharFormat f = cell.format();
    if (cell.row() == r) {
      def += kept_props(f.property(RICH_CELL_KEPT).toByteArray());
      if (cell.rowSpan() > 1) def += "\\clvmgf";
    } else {
      def += kept_props(f.property(RICH_CELL_BELOW).toByteArray().split('\n').value(r - cell.row() - 1)) + "\\clvmrg";
    }
    def += "\\cellx" + num(edges[cell.column() + cell.columnSpan() - 1]);
  }
  return def;
}

// A table at the top level (level 1) is written as rows ended by \row; a nested one as rows of
// \nestcell cells, each row's definition in a \nesttableprops group ended by \nestrow.
void Writer::table(QTextTable* t, int level) {
  const std::vector<int> edges = column_edges(t);
  const QByteArray cell_end = level > 1 ? "\\nestcell\n" : "\\cell\n";
  for (int r = 0; r < t->rows(); r++) {
    const QByteArray def = row_def(t, r, edges);
    if (level == 1) out_ += def + "\n";
    for (const QTextTableCell& cell : row_cells(t, r)) {
      if (cell.row() == r) {
        flow(cell.begin(), level);
      } else {  // covered by the cell above
        out_ += "\\pard\\intbl";
        if (level > 1) out_ += "\\itap" + num(level);
      }
      out_ += cell_end;
    }
    out_ += level > 1 ? "{\\*\\nesttableprops" + def + "\\nestrow}\n" : QByteArray("\\row\n");
  }
}

QByteArray Writer::run() {
  flow(doc_.rootFrame()->begin(), 0);
  QByteArray head = QByteArray("{\\rtf1") + (mac_ ? "\\mac" : "\\ansi") + "\\ansicpg" + num(codepage_) +
                    (state_deff_ ? "\\deff" + num(deff_) : QByteArray()) + "\\uc1{\\fonttbl";
  for (const Font& f : fonts_) {
    if (f.family.isEmpty()) continue;  // word processors would name it by its number
    const bool symbol = f.family == QLatin1String("Symbol");
    head += "{\\f" + num(f.number) + (symbol ? "\\ftech" : "\\fnil");
    if (symbol || f.charset >= 0) head += "\\fcharset" + num(symbol ? 2 : f.charset);
    head += ' ';
    rtf_escape(head, f.family);
    head += ";}";
  }
  head += "}\n{\\colortbl ;";
  for (const QColor& c : colors_) {
    if (c.isValid()) head += "\\red" + num(c.red()) + "\\green" + num(c.green()) + "\\blue" + num(c.blue());
    head += ';';
  }
  head += "}\n";
  if (!styles_.isEmpty()) head += "{\\stylesheet" + styles_ + "}\n";
  head += lists_.tables();
  if (!info_.isEmpty()) head += info_ + "\n";
  head += "\\viewkind4";
  if (facingp_) head += "\\facingp";
  if (titlepg_) head += "\\titlepg";
  head += "\n";
  return head + out_ + "}\n";
}

}  // namespace

QByteArray rtf_hex(const QByteArray& bytes) {
  static const char digits[] = "0123456789abcdef";
  QByteArray out;
  out.reserve(bytes.size() * 2 + bytes.size() / 64 + 1);
  for (qsizetype i = 0; i < bytes.size(); i++) {
    const auto b = static_cast<uchar>(bytes[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
    if (i % 64 == 63 && i + 1 < bytes.size()) out += '\n';
  }
  return out;
}

QByteArray rtf_write(const QTextDocument& doc) { return Writer(doc).run(); }
