// A document as text: one line per block (in reading order, table cells marked) with its
// paragraph properties, and one line per run with its character properties. Two documents with
// the same dump read and draw the same.
#pragma once
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>

#include "ui/richtext/rich_object.h"

// Turns a QTextDocument into plain text that tests can compare as strings. rtf_dump starts at the
// root frame, and rtf_dump_frame walks it, calling itself for table cells and nested frames. Each
// block it meets goes to rtf_dump_block, which asks rtf_dump_chars for the block's own character
// format and for that of each run. No state is kept between calls; the text is built from return
// values alone.
inline QString rtf_dump_chars(const QTextCharFormat& f) {
  QStringList p;
  if (f.objectType() == RICH_OBJECT)
    p << QStringLiteral("object(%1 %2x%3 %4 bytes)")
             .arg(f.stringProperty(RICH_CLASS))
             .arg(f.property(RICH_SIZE).toSizeF().width())
             .arg(f.property(RICH_SIZE).toSizeF().height())
             .arg(f.property(RICH_GROUP).toByteArray().size());
  if (f.isImageFormat())
    p << QStringLiteral("image(%1 %2x%3)").arg(f.stringProperty(RICH_PICT_TYPE)).arg(f.toImageFormat().width()).arg(f.toImageFormat().height());
  // Written even when unset: no families give an empty string and no size gives 0.
  p << f.fontFamilies().toStringList().join('/') << QString::number(f.fontPointSize());
  if (f.fontWeight() >= QFont::DemiBold) p << "b";
  if (f.fontItalic()) p << "i";
  if (f.underlineStyle() != QTextCharFormat::NoUnderline) p << "u" + QString::number(f.underlineStyle()) + f.stringProperty(RICH_UNDERLINE);
  if (f.fontStrikeOut()) p << (f.boolProperty(RICH_STRIKE_DOUBLE) ? "s2" : "s");
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) p << "super";
  if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) p << "sub";
  // Tests for the property, not the colour: an unset brush also reads as black, so only a stated
  // black gives "fg#000000".
  if (f.hasProperty(QTextFormat::ForegroundBrush)) p << "fg" + f.foreground().color().name();
  if (f.hasProperty(QTextFormat::BackgroundBrush)) p << "bg" + f.background().color().name();
  if (f.isAnchor()) p << "href=" + f.anchorHref();
  if (f.hasProperty(RICH_FIELD)) p << "field=" + QString::fromLatin1(f.property(RICH_FIELD).toByteArray());
  if (f.hasProperty(RICH_NOTE_MARK))
    p << "mark(" + rtf_dump_chars(f.property(RICH_NOTE_MARK).value<QTextFormat>().toCharFormat()) +
             (f.boolProperty(RICH_NOTE_NUMBERED) ? " numbered)" : ")");
  return p.join(' ');
}

inline QString rtf_dump_block(const QTextBlock& b, const QString& where) {
  const QTextBlockFormat f = b.blockFormat();
  QStringList p{where};
  // Vertical flags are masked off and the rest is in hex: justified gives 8, right with the
  // absolute flag gives 12.
  p << QString::number(int(f.alignment() & Qt::AlignHorizontal_Mask), 16);
  p << QStringLiteral("m%1,%2,%3,%4,%5").arg(f.leftMargin()).arg(f.rightMargin()).arg(f.textIndent()).arg(f.topMargin()).arg(f.bottomMargin());
  if (f.lineHeightType()) p << QStringLiteral("lh%1:%2").arg(f.lineHeightType()).arg(f.lineHeight());
  for (const auto& t : f.tabPositions()) p << QStringLiteral("tab%1:%2").arg(t.type).arg(t.position);
  if (f.layoutDirection() == Qt::RightToLeft) p << "rtl";
  if (f.hasProperty(RICH_PARA_KEPT)) p << QString::fromLatin1(f.property(RICH_PARA_KEPT).toByteArray());
  if (f.boolProperty(RICH_PARA_STATED)) p << "stated";
  if (const QTextList* l = b.textList()) {
    // which list (by its first item's block) and which item of it, so numbering shows too
    const QTextListFormat lf = l->format();
    // Prefix and suffix go in through one arg call, so a "%4" inside the prefix is not taken for a
    // placeholder. Both numbers of the "of" part count from 0: "of4#2" is the third item of the
    // list that begins in the document's fifth block.
    p << QStringLiteral("list%1:%2:%3:%4").arg(lf.style()).arg(lf.indent()).arg(lf.numberPrefix(), lf.numberSuffix())
      << QStringLiteral("of%1#%2").arg(l->item(0).blockNumber()).arg(l->itemNumber(b));
    if (lf.hasProperty(RICH_LIST_START)) p << "start" + QString::number(lf.intProperty(RICH_LIST_START));
    if (lf.hasProperty(RICH_LIST_LEVEL)) p << "level" + QString::number(lf.intProperty(RICH_LIST_LEVEL));
    // Percent-encoding keeps control characters and line breaks out of the line; "%1." becomes
    // "%251.".
    if (lf.hasProperty(RICH_LIST_TEXT)) p << "text" + lf.stringProperty(RICH_LIST_TEXT).toUtf8().toPercentEncoding();
  }
  // An empty block has no runs, so its character format shows only here.
  QString line = p.join(' ') + " [" + rtf_dump_chars(b.charFormat()) + "]\n";
  for (auto it = b.begin(); !it.atEnd(); ++it)
    line += "  '" + it.fragment().text() + "' " + rtf_dump_chars(it.fragment().charFormat()) + "\n";
  return line;
}

inline QString rtf_dump_frame(QTextFrame::iterator it, const QString& where) {
  QString out;
  for (; !it.atEnd(); ++it) {
    // A table is a frame too, so it must be tested before the plain frame. On a block
    // currentFrame() is null and both tests fail.
    if (auto* t = qobject_cast<QTextTable*>(it.currentFrame())) {
      out += QStringLiteral("table %1x%2").arg(t->rows()).arg(t->columns());
      for (const QTextLength& w : t->format().columnWidthConstraints()) out += QStringLiteral(" %1").arg(w.rawValue());
      out += '\n';
      for (int r = 0; r < t->rows(); r++)
        for (int c = 0; c < t->columns(); c++) {
          const QTextTableCell cell = t->cellAt(r, c);
          // cellAt returns a merged cell for every position it covers. A 2x2 cell at 0,0 is met
          // four times but passes only at 0,0, so its content is dumped once.
          if (cell.row() != r || cell.column() != c) continue;
          const QTextCharFormat f = cell.format();
          out += QStringLiteral("cell%1,%2 %3x%4 %5 below=%6 none=%7 shaded=%8\n")
                     .arg(r).arg(c).arg(cell.rowSpan()).arg(cell.columnSpan())
                     .arg(QString::fromLatin1(f.property(RICH_CELL_KEPT).toByteArray()))
                     .arg(QString::fromLatin1(f.property(RICH_CELL_BELOW).toByteArray().toPercentEncoding()))
                     .arg(f.boolProperty(RICH_CELL_NONE)).arg(f.boolProperty(RICH_CELL_SHADED) ? f.background().color().name() : "");
          out += rtf_dump_frame(cell.begin(), QStringLiteral("cell%1,%2").arg(r).arg(c));
        }
    } else if (it.currentFrame()) {
      // A plain frame adds no line of its own; its blocks keep the surrounding label.
      out += rtf_dump_frame(it.currentFrame()->begin(), where);
    } else {
      out += rtf_dump_block(it.currentBlock(), where);
    }
  }
  return out;
}

inline QString rtf_dump(const QTextDocument& doc) { return rtf_dump_frame(doc.rootFrame()->begin(), "p"); }
