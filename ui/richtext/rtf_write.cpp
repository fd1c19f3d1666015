// RTF writer. Every paragraph is written whole: \pard, its properties, its character properties
// (those of its paragraph mark), then one group per run, then \par. Runs carry every property
// they have, font and size included, so the text does not depend on the reader's defaults, and
// the reader's document written again gives the same bytes.
#include <QBuffer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <cmath>

#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"

namespace {

constexpr int PAGE_TWIPS = 9360;  // text width of a letter page with 1-inch margins

int twips(double px) { return static_cast<int>(std::lround(px * 15)); }

QByteArray num(int v) { return QByteArray::number(v); }

// Text with RTF's special characters escaped and everything beyond ASCII as \uN?.
void escape(QByteArray& out, QStringView text) {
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
    } else if (c >= 0x20 && c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0x80) {
      out += "\\u" + num(static_cast<int16_t>(c)) + '?';
    }
  }
}

class Writer {
 public:
  explicit Writer(const QTextDocument& doc) : doc_(doc) {}
  QByteArray run();

 private:
  int font(const QString& family);
  int color(const QColor& c);
  QString family_of(const QTextCharFormat& f) const;
  QByteArray font_props(const QTextCharFormat& f);
  void char_props(const QTextCharFormat& f, bool mark);
  void flow(QTextFrame::iterator it, bool in_cell);
  void block(const QTextBlock& b, bool in_cell);
  void list_props(const QTextBlock& b);
  void runs(const QTextBlock& b);
  void run(const QTextFragment& frag);
  void picture(const QTextImageFormat& f);
  void table(QTextTable* t);

  const QTextDocument& doc_;
  QByteArray out_;
  QStringList fonts_;
  QList<QColor> colors_;
  QByteArray mark_font_;  // font and size of the paragraph mark being written
};

int Writer::font(const QString& family) {
  qsizetype i = fonts_.indexOf(family);
  if (i < 0) {
    fonts_.append(family);
    i = fonts_.size() - 1;
  }
  return static_cast<int>(i);
}

int Writer::color(const QColor& c) {
  const QColor rgb = c.toRgb();
  for (qsizetype i = 0; i < colors_.size(); i++)
    if (colors_[i].rgb() == rgb.rgb()) return static_cast<int>(i) + 1;
  colors_.append(rgb);
  return static_cast<int>(colors_.size());
}

QString Writer::family_of(const QTextCharFormat& f) const {
  const QStringList families = f.fontFamilies().toStringList();
  if (!families.isEmpty() && !families.first().isEmpty()) return families.first();
  if (const QString family = f.stringProperty(QTextFormat::FontFamily); !family.isEmpty()) return family;
  return doc_.defaultFont().family();
}

QByteArray Writer::font_props(const QTextCharFormat& f) {
  double pt = f.fontPointSize();
  if (pt <= 0 && f.hasProperty(QTextFormat::FontPixelSize)) pt = f.intProperty(QTextFormat::FontPixelSize) * 0.75;
  if (pt <= 0) pt = doc_.defaultFont().pointSizeF();
  if (pt <= 0) pt = doc_.defaultFont().pixelSize() * 0.75;
  return "\\f" + num(font(family_of(f))) + "\\fs" + num(std::max(2, static_cast<int>(std::lround(pt * 2))));
}

// A run's font and size are left out where they are those of its paragraph mark, which the run's
// group inherits.
void Writer::char_props(const QTextCharFormat& f, bool mark) {
  const QByteArray font = font_props(f);
  if (mark) mark_font_ = font;
  if (mark || font != mark_font_) out_ += font;
  if (f.fontWeight() >= QFont::DemiBold) out_ += "\\b";
  if (f.fontItalic()) out_ += "\\i";
  if (f.fontUnderline()) out_ += "\\ul";
  if (f.fontStrikeOut()) out_ += "\\strike";
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) out_ += "\\super";
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) out_ += "\\sub";
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
    out_ += "\\cf" + num(color(f.foreground().color()));
  if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
    out_ += "\\chcbpat" + num(color(f.background().color())) + "\\highlight" + num(color(f.background().color()));
}

// The blocks and tables of a frame or cell: every block ends with \par, except the last one of
// a cell, which \cell ends.
void Writer::flow(QTextFrame::iterator it, bool in_cell) {
  for (; !it.atEnd(); ++it) {
    if (QTextFrame* frame = it.currentFrame()) {
      if (auto* t = qobject_cast<QTextTable*>(frame); t && !in_cell) {
        table(t);
      } else {
        flow(frame->begin(), in_cell);  // nested tables and frames keep their text in order
        if (in_cell) out_ += "\\par\n";
      }
      continue;
    }
    block(it.currentBlock(), in_cell);
    QTextFrame::iterator after = it;
    ++after;
    if (!in_cell || !after.atEnd()) out_ += "\\par\n";
  }
}

void Writer::list_props(const QTextBlock& b) {
  const QTextList* list = b.textList();
  const QTextListFormat lf = list->format();
  const int level = std::clamp(lf.indent(), 1, 9);
  const QTextListFormat::Style style = lf.style();
  const bool bullet = style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
                      style == QTextListFormat::ListSquare || style == QTextListFormat::ListStyleUndefined;
  if (bullet) {
    const QByteArray sym = num(font(QStringLiteral("Symbol")));
    out_ += "{\\pntext\\f" + sym + "\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf" + sym + "\\pnindent0{\\pntxtb\\'B7}}";
  } else {
    QByteArray kind = "\\pndec";
    if (style == QTextListFormat::ListLowerAlpha) kind = "\\pnlcltr";
    if (style == QTextListFormat::ListUpperAlpha) kind = "\\pnucltr";
    if (style == QTextListFormat::ListLowerRoman) kind = "\\pnlcrm";
    if (style == QTextListFormat::ListUpperRoman) kind = "\\pnucrm";
    const QByteArray f = num(font(family_of(b.charFormat())));
    out_ += "{\\pntext\\f" + f + ' ';
    escape(out_, list->itemText(b));
    out_ += "\\tab}{\\*\\pn\\pnlvlbody\\pnf" + f + "\\pnindent0\\pnstart" + num(lf.intProperty(RICH_LIST_START) > 0 ? lf.intProperty(RICH_LIST_START) : 1) + kind + "{\\pntxtb ";
    escape(out_, lf.numberPrefix());
    out_ += "}{\\pntxta ";
    escape(out_, lf.hasProperty(QTextFormat::ListNumberSuffix) ? lf.numberSuffix() : QStringLiteral("."));
    out_ += "}}";
  }
  out_ += "\\fi-360\\li" + num(720 * level);
}

void Writer::block(const QTextBlock& b, bool in_cell) {
  const QTextBlockFormat bf = b.blockFormat();
  out_ += "\\pard";
  if (in_cell) out_ += "\\intbl";
  if (b.textList()) {
    list_props(b);
  } else {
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
  out_ += "\\plain";
  char_props(b.charFormat(), true);
  out_ += ' ';
  runs(b);
}

// The runs of a block; neighbouring runs with one link target share one HYPERLINK field.
void Writer::runs(const QTextBlock& b) {
  QString href;
  for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
    const QTextFragment frag = it.fragment();
    const QTextCharFormat f = frag.charFormat();
    const QString link = f.isAnchor() ? f.anchorHref() : QString();
    if (link != href) {
      if (!href.isEmpty()) out_ += "}}}";
      if (!link.isEmpty()) {
        out_ += "{\\field{\\*\\fldinst{HYPERLINK \"";
        escape(out_, QString(link).replace('"', QLatin1String("%22")));
        out_ += "\"}}{\\fldrslt{";
      }
      href = link;
    }
    run(frag);
  }
  if (!href.isEmpty()) out_ += "}}}";
}

void Writer::run(const QTextFragment& frag) {
  const QTextCharFormat f = frag.charFormat();
  const QString text = frag.text();
  if (f.isImageFormat()) {
    for (qsizetype i = 0; i < text.size(); i++) picture(f.toImageFormat());
    return;
  }
  if (f.objectType() == RICH_OBJECT) {
    for (qsizetype i = 0; i < text.size(); i++) out_ += f.property(RICH_GROUP).toByteArray();
    return;
  }
  out_ += '{';
  const qsizetype start = out_.size();
  char_props(f, false);
  if (out_.size() > start) out_ += ' ';  // ends the last control word
  escape(out_, text);
  out_ += '}';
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

void Writer::table(QTextTable* t) {
  const QTextTableFormat tf = t->format();
  const QList<QTextLength> widths = tf.columnWidthConstraints();
  QByteArray row_def = "\\trowd\\trgaph108\\trleft0";
  for (int c = 0, right = 0; c < t->columns(); c++) {
    int w = PAGE_TWIPS / t->columns();
    if (c < widths.size() && widths[c].type() == QTextLength::FixedLength) w = twips(widths[c].rawValue());
    if (c < widths.size() && widths[c].type() == QTextLength::PercentageLength)
      w = static_cast<int>(std::lround(PAGE_TWIPS * widths[c].rawValue() / 100));
    right += std::max(w, 1);
    row_def += "\\cellx" + num(right);
  }
  for (int r = 0; r < t->rows(); r++) {
    out_ += row_def + "\n";
    for (int c = 0; c < t->columns(); c++) {
      const QTextTableCell cell = t->cellAt(r, c);
      if (cell.row() == r && cell.column() == c)
        flow(cell.begin(), true);
      else
        out_ += "\\pard\\intbl";  // covered by a merged cell
      out_ += "\\cell\n";
    }
    out_ += "\\row\n";
  }
}

QByteArray Writer::run() {
  flow(doc_.rootFrame()->begin(), false);
  QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
  for (qsizetype i = 0; i < fonts_.size(); i++) {
    const bool symbol = fonts_[i] == QLatin1String("Symbol");
    head += "{\\f" + num(static_cast<int>(i)) + (symbol ? "\\ftech\\fcharset2 " : "\\fnil\\fcharset0 ");
    escape(head, QString(fonts_[i]).remove(';'));  // ";" ends a name
    head += ";}";
  }
  head += "}\n{\\colortbl ;";
  for (const QColor& c : colors_)
    head += "\\red" + num(c.red()) + "\\green" + num(c.green()) + "\\blue" + num(c.blue()) + ';';
  head += "}\n\\viewkind4\n";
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
