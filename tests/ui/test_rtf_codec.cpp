// The RTF codec: one row per construct (read gives the expected document; write then read gives
// the same document again), the writer's fixed point, fixtures written by a word processor, the
// reader's limits on hostile input, and files embedded as "Package" objects.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>
#include <QTextTable>
#include <algorithm>
#include <ctime>
#include <functional>
#include <map>

#include "rtf_doc_dump.h"
#include "ui/richtext/rich_object.h"
#include "ui/richtext/rtf.h"

namespace {

// QH_SOURCE_DIR is a string literal given by the build, joined to the rest by the compiler.
// fixture() opens files in this directory, and two of the tests below list its *.rtf files, so a
// new one placed here is taken up by those two without a change to the code.
const QString FIXTURES = QStringLiteral(QH_SOURCE_DIR "/tests/data/rtf");

// Puts a body inside a document with fixed tables, and the numbers used in the rows depend on
// them: \f0 is Arial, \f1 a symbol font, \f2 a font of character set 238; \cf1 is red, \cf2 blue,
// and \cf0 the empty first entry, which means no stated colour. A change to these tables changes
// what many rows expect.
QByteArray rtf(const char* body) {
  // The body goes in as a C string, so it ends at its first zero byte, and binary content has to
  // be written as hex or as \' escapes. The document's closing brace is added here: a body closes
  // the groups it opens and no more.
  return QByteArray("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}"
                    "{\\f2\\froman\\fcharset238 Times New Roman CE;}}"
                    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\n") + body + "}";
}

// Encodes a picture of one colour in memory and returns its bytes as hex, ready to stand in a
// \pict group. The type is the name of a Qt image format; the jpeg row passes "JPG" and pairs it
// with \jpegblip.
QByteArray png_hex(int w, int h, QColor color, const char* type = "PNG") {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, type);
  return rtf_hex(bytes);
}

// The runs of the document in order, across blocks.
struct TextRun {
  // Qt joins neighbouring characters of equal format into one fragment, so a run ends where the
  // format changes or the block ends. That is why rows can compare the number of runs: an extra
  // run means a format differs where it should not. A picture or a kept object is a run too, its
  // text being U+FFFC.
  QString text;
  QTextCharFormat format;
};
// Walks the blocks and, in each, its fragments. An empty paragraph has no fragment and adds
// nothing here, so checks on empty paragraphs use blockCount() instead.
std::vector<TextRun> runs(const QTextDocument& doc) {
  std::vector<TextRun> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) out.push_back({it.fragment().text(), it.fragment().charFormat()});
  return out;
}

// Finds the first run whose whole text equals the given one, so a run that took in a neighbouring
// space is not found: "Latin " and "Latin" differ. The result points at the element inside rs, not
// at a copy, and is null when no run matches, hence the assertions before many of the uses.
const TextRun* run_of(const std::vector<TextRun>& rs, const QString& text) {
  for (const TextRun& r : rs)
    if (r.text == text) return &r;
  return nullptr;
}

// Looks at the direct children of the root frame and no deeper: a table nested in a cell is a
// child frame of its outer table and is not returned. Null when the document has no table at that
// level.
QTextTable* first_table(const QTextDocument& doc) {
  for (QTextFrame* f : doc.rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(f)) return t;
  return nullptr;
}

// A cell's text, its paragraphs joined by "|", and its rows and columns.
QString cell_of(const QTextTable* t, int r, int c) {
  // Qt answers for a position covered by a merged cell with the merged cell itself, so asking for
  // any position under a span gives the text and span of the cell that covers it. The rows come
  // first in the result: "a 1x2" is one row high and two columns wide, and an empty cell gives "
  // 1x1" with its leading space.
  const QTextTableCell cell = t->cellAt(r, c);
  QStringList paragraphs;
  // The end is inclusive because an empty last paragraph begins exactly at the cell's last
  // position. With a strict comparison a cell holding "a" and then an empty paragraph would give
  // "a" rather than "a|".
  for (QTextBlock b = t->document()->findBlock(cell.firstPosition()); b.isValid() && b.position() <= cell.lastPosition();
       b = b.next())
    paragraphs << b.text();
  return paragraphs.join('|') + QStringLiteral(" %1x%2").arg(cell.rowSpan()).arg(cell.columnSpan());
}

// The groups kept in the document, in order.
QList<QByteArray> kept(const QTextDocument& doc) {
  // A kept group is a single object character in the text whose format carries the group's bytes
  // in RICH_GROUP. Comparing the whole list therefore checks three things together: which groups
  // were kept, that none is there twice, and their order in the text.
  QList<QByteArray> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().objectType() == RICH_OBJECT)
        out << it.fragment().charFormat().property(RICH_GROUP).toByteArray();
  return out;
}

// A list table: list 1 numbered "1." at its first level and "a)" at its second, as \ls1 and \ls2.
QByteArray with_lists(const char* body) {
  // In a \leveltext the first byte is the length of the text and a byte below it stands for a
  // level's number, so \'02\'00. is two characters, the first level's number and a dot. Both
  // overrides name list 1: \ls1 and \ls2 look alike but are two lists that count separately, which
  // the row with interleaved lists relies on.
  return rtf((QByteArray("{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}"
                         "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}}\\listid1}}{\\*\\listoverridetable"
                         "{\\listoverride\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid1\\listoverridecount0\\ls2}}") +
             body).constData());
}

// The font table of written RTF: each font's number and name.
std::map<int, QString> fonts_written(const QByteArray& out) {
  // Takes the number after \f, passes over the control words up to a space, and takes the name up
  // to the semicolon: "{\f2\fnil\fcharset204 AB;}" gives 2 and "AB". The name may match as empty,
  // so a nameless entry is reported with an empty name and not lost, which
  // EveryFontWrittenHasAName needs in order to see it.
  static const QRegularExpression entry(QStringLiteral(R"(\{\\f(\d+)[^ ;{}]* ?([^;{}]*);\})"));
  // The table is taken to end at the first closing brace that is followed by a line break. This
  // leans on the writer's layout, where that break comes after the table and not between its
  // entries; were the entries put on lines of their own, the map would stop after the first one.
  const qsizetype start = out.indexOf("{\\fonttbl"), end = out.indexOf("}\n", start);
  std::map<int, QString> fonts;
  for (auto it = entry.globalMatch(QString::fromLatin1(out.mid(start, end - start + 1))); it.hasNext();) {
    const auto m = it.next();
    fonts[m.captured(1).toInt()] = m.captured(2);
  }
  return fonts;
}

// Finds the first block that contains the text. QTextDocument::find() matches parts of words and
// ignores case by default, so the items of a row need texts that do not occur inside an earlier
// paragraph. When nothing matches the block is invalid and its textList() is null, which the
// assertions on the lists catch.
QTextBlock block_of(const QTextDocument& doc, const char* text) { return doc.find(QString::fromLatin1(text)).block(); }

// One construct and what reading it must give. The check runs twice, on the document read from rtf
// and on the one read back from the writer's output, so it may state only what both share. It gets
// a const document; a row that has to type into it edits a clone.
struct Row {
  // Also the source of the test's name, in which characters other than letters and digits become
  // "_". GoogleTest wants the names of one suite to be unique, so two rows may not differ in
  // punctuation alone.
  const char* name;
  QByteArray rtf;
  std::function<void(const QTextDocument&)> check;
};

// Builds the whole table anew at each call. Besides the Codec suite, the fixed-point tests run
// over it, so a row added here is also tested for stable output, named fonts, balanced groups and
// no added bytes past ASCII.
std::vector<Row> rows() {
  return {
      {"toggles", rtf("\\b B\\b0 \\i I\\i0 \\ul U\\ulnone \\strike S\\strike0 N\\uldb D\\ul0 \\striked1 SD\\striked0 ."),
       [](const QTextDocument& doc) {
         // The one space after a control word ends the word and is not text, so the runs are "B",
         // "I" and so on without spaces, and run_of() can look them up by their bare letters.
         const auto rs = runs(doc);
         ASSERT_TRUE(run_of(rs, "B") && run_of(rs, "N") && run_of(rs, "D"));
         EXPECT_GE(run_of(rs, "B")->format.fontWeight(), QFont::Bold);
         EXPECT_TRUE(run_of(rs, "I")->format.fontItalic());
         EXPECT_TRUE(run_of(rs, "U")->format.fontUnderline());
         EXPECT_TRUE(run_of(rs, "S")->format.fontStrikeOut());
         EXPECT_FALSE(run_of(rs, "S")->format.boolProperty(RICH_STRIKE_DOUBLE));
         ASSERT_TRUE(run_of(rs, "SD"));
         EXPECT_TRUE(run_of(rs, "SD")->format.fontStrikeOut());
         EXPECT_TRUE(run_of(rs, "SD")->format.boolProperty(RICH_STRIKE_DOUBLE));  // written back as \striked1
         EXPECT_FALSE(run_of(rs, ".")->format.fontStrikeOut());
         EXPECT_TRUE(run_of(rs, "D")->format.fontUnderline());
         const QTextCharFormat n = run_of(rs, "N")->format;
         EXPECT_FALSE(n.fontWeight() >= QFont::DemiBold || n.fontItalic() || n.fontUnderline() || n.fontStrikeOut());
       }},
      {"font and size", rtf("\\f0\\fs40 big\\fs21 half\\plain plain"),
       [](const QTextDocument& doc) {
         // \fs counts half points: \fs40 is 20 points and the odd \fs21 is 10.5, which a reader
         // using whole numbers would lose. The three sizes make three runs.
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 3u);
         EXPECT_EQ(rs[0].format.fontPointSize(), 20);
         EXPECT_EQ(rs[1].format.fontPointSize(), 10.5);
         EXPECT_EQ(rs[2].format.fontPointSize(), 12);  // \plain: 12 points
         EXPECT_EQ(rs[0].format.fontFamilies().toStringList(), QStringList{"Arial"});
       }},
      {"colours, auto and out of range", rtf("\\cf1 red\\cf0 auto\\cf2\\highlight1 blue\\cf9 far"),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 4u);
         EXPECT_EQ(rs[0].format.foreground().color(), QColor(255, 0, 0));
         // \cf0 names the empty first entry of the colour table. The run must have no foreground
         // at all, rather than black, so that the text goes on following the colour of the view it
         // is shown in.
         EXPECT_FALSE(rs[1].format.hasProperty(QTextFormat::ForegroundBrush));
         EXPECT_EQ(rs[2].format.foreground().color(), QColor(0, 0, 255));
         EXPECT_EQ(rs[2].format.background().color(), QColor(255, 0, 0));
         // The table ends at entry 2, so \cf9 names nothing. It takes back the blue of the run
         // before it instead of leaving it in force.
         EXPECT_FALSE(rs[3].format.hasProperty(QTextFormat::ForegroundBrush));
       }},
      {"code pages", rtf("caf\\'e9 {\\f2 \\'b9}"),
       [](const QTextDocument& doc) { EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("café ą")); }},
      {"unicode font name", "{\\rtf1{\\fonttbl{\\f0\\fnil \\u26085?\\u26412? Sans;}}\\f0 x}",
       [](const QTextDocument& doc) {
         // 26085 and 26412 are the code points of the two characters in decimal. The "?" after
         // each is the fallback for readers without Unicode and is skipped in font names just as
         // it is in the text.
         EXPECT_EQ(runs(doc).at(0).format.fontFamilies().toStringList(), QStringList{QString::fromUtf8("日本 Sans")});
       }},
      {"double-byte code page, a second byte that is a backslash",
       "{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \\'82\\'a0\\'93\\'fa\\'84\\'5c\\'95\\\\ x}",
       [](const QTextDocument& doc) { EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("あ日Ы表 x")); }},
      // Written as they are, "本", "マ" and "ソ" end in a brace or a backslash; an escaped first byte does not
      // take the backslash after it.
      {"double-byte letters written as they are, second bytes that are braces and backslashes",
       "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 \x96{\x83}\x83\\x\\'83\\'74 y}",
       [](const QTextDocument& doc) { EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("本マソxフ y")); }},
      // Field instructions and the style sheet are written back byte for byte, where the code page around
      // them may differ: a first byte at their end takes no brace, or they would end elsewhere when read again.
      {"double-byte first bytes ending a field instruction and a style name",
       "{\\rtf1\\ansi\\ansicpg932{\\stylesheet{\\s1 S\x83}}{\\field{\\*\\fldinst X\x83}{\\fldrslt r}}y}",
       [](const QTextDocument& doc) { EXPECT_EQ(doc.toPlainText(), QStringLiteral("ry")); }},
      {"unicode and fallback skip", rtf("\\u8364? \\u-10179?\\u-8694? {\\uc2\\u8364\\'80\\'80x}\\u233\\'e9y"),
       [](const QTextDocument& doc) { EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("€ 😊 €xéy")); }},
      {"symbols", rtf("a\\~b\\emdash c\\lquote d\\rquote\\-\\_\\{\\}\\\\"),
       [](const QTextDocument& doc) {
         // toRawText() is used because toPlainText() turns a no-break space into an ordinary one,
         // which would hide whether \~ was read correctly.
         EXPECT_EQ(doc.toRawText(), QString::fromUtf8("a\u00a0b\u2014c\u2018d\u2019\u00ad\u2011{}\\"));
       }},
      {"line and tab", rtf("a\\tab b\\line c"),
       [](const QTextDocument& doc) {
         // \line breaks the line inside the paragraph. It becomes U+2028 in the same block, so the
         // block count stays 1; a new block would take paragraph spacing and be written back as
         // \par.
         EXPECT_EQ(doc.blockCount(), 1);
         EXPECT_EQ(doc.begin().text(), QString("a\tb") + QChar(QChar::LineSeparator) + "c");
       }},
      {"super and subscript", rtf("x{\\super 2}{\\sub i}{\\up6 u}"),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         EXPECT_EQ(run_of(rs, "2")->format.verticalAlignment(), QTextCharFormat::AlignSuperScript);
         EXPECT_EQ(run_of(rs, "i")->format.verticalAlignment(), QTextCharFormat::AlignSubScript);
         EXPECT_EQ(run_of(rs, "u")->format.verticalAlignment(), QTextCharFormat::AlignSuperScript);
       }},
      {"paragraphs, alignment and indents",
       rtf("\\pard\\qc\\li720\\ri360\\fi-180\\sb120\\sa240 one\\par\\pard\\qr two\\par\\pard\\qj\\sl360\\slmult1 three\\par"),
       [](const QTextDocument& doc) {
         ASSERT_EQ(doc.blockCount(), 3);  // the final \par adds no empty paragraph
         const QTextBlockFormat one = doc.begin().blockFormat();
         EXPECT_EQ(one.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
         // Lengths in RTF are twips, 1440 to the inch, and the document's are pixels, 96 to the
         // inch, so 15 twips make a pixel: \li720 is 48, \ri360 is 24, \fi-180 is -12, \sb120 is 8
         // and \sa240 is 16. The same division explains the widths and sizes in the rows below.
         EXPECT_EQ(one.leftMargin(), 48);
         EXPECT_EQ(one.rightMargin(), 24);
         EXPECT_EQ(one.textIndent(), -12);
         EXPECT_EQ(one.topMargin(), 8);
         EXPECT_EQ(one.bottomMargin(), 16);
         EXPECT_EQ(doc.begin().next().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
         const QTextBlockFormat three = doc.lastBlock().blockFormat();
         EXPECT_EQ(three.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
         EXPECT_EQ(three.lineHeightType(), QTextBlockFormat::ProportionalHeight);
         // With \slmult1 the value of \sl is a multiple of a single line, which is 240: 360 / 240
         // is one and a half lines, 150 percent in Qt's terms.
         EXPECT_EQ(three.lineHeight(), 150);
       }},
      {"tab stops", rtf("\\pard\\tx720\\tqr\\tx2880\\tqc\\tx4320 a\\tab b"),
       [](const QTextDocument& doc) {
         const auto tabs = doc.begin().blockFormat().tabPositions();
         ASSERT_EQ(tabs.size(), 3);
         // \tx720 is 48 pixels. \tqr and \tqc state the kind of the next tab stop and of no other,
         // so the second stop is a right tab while the third is a centred one.
         EXPECT_EQ(tabs[0].position, 48);
         EXPECT_EQ(tabs[1].type, QTextOption::RightTab);
         EXPECT_EQ(tabs[2].type, QTextOption::CenterTab);
       }},
      {"bullet list as rich edit writes it",
       rtf("\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 one\\par"
           "{\\pntext\\f1\\'B7\\tab}two\\par\\pard after\\par"),
       [](const QTextDocument& doc) {
         ASSERT_EQ(doc.blockCount(), 3);
         const QTextBlock one = doc.begin(), two = one.next();
         ASSERT_TRUE(one.textList());
         // The second paragraph has no \pard and no \pn group of its own: it takes the list over
         // from the first. Equal pointers show that both are items of one QTextList, not of two
         // lists that each begin anew. The \pard before "after" ends the list.
         EXPECT_EQ(one.textList(), two.textList());
         EXPECT_EQ(one.textList()->format().style(), QTextListFormat::ListDisc);
         EXPECT_EQ(one.text(), "one");  // the rendered bullet is not text
         EXPECT_EQ(doc.lastBlock().textList(), nullptr);
       }},
      {"numbered list as word processors write it",
       rtf("\\pard\\ls1\\ilvl0{\\listtext\\pard\\plain 1.\\tab}\\qc one\\par{\\listtext\\pard\\plain 2.\\tab}two\\par"),
       [](const QTextDocument& doc) {
         ASSERT_EQ(doc.blockCount(), 2);
         ASSERT_TRUE(doc.begin().textList());
         // The tables put in by rtf() hold no list table, so \ls1 names a list that is defined
         // nowhere. The paragraphs still become items of one decimal list.
         EXPECT_EQ(doc.begin().textList()->format().style(), QTextListFormat::ListDecimal);
         EXPECT_EQ(doc.begin().textList()->count(), 2);
         // the \pard inside the list text leaves the paragraph's own properties
         EXPECT_EQ(doc.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
       }},
      {"table, cells in order",
       rtf("before\\par\\trowd\\cellx1500\\cellx3000\\pard\\intbl a\\cell b\\cell\\row"
           "\\trowd\\cellx1500\\cellx3000\\pard\\intbl c\\par c2\\cell d\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         QTextTable* table = nullptr;
         for (QTextFrame* f : doc.rootFrame()->childFrames()) table = qobject_cast<QTextTable*>(f);
         ASSERT_TRUE(table);
         ASSERT_EQ(table->rows(), 2);
         ASSERT_EQ(table->columns(), 2);
         // The text of a cell is selected from its first to its last cursor position.
         // selectedText() gives U+2029 between paragraphs, which is how the cell with \par in it
         // is seen to hold "c" and "c2" as two paragraphs.
         auto cell = [&](int r, int c) {
           QTextCursor a = table->cellAt(r, c).firstCursorPosition();
           a.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
           return a.selectedText();
         };
         EXPECT_EQ(cell(0, 0), "a");
         EXPECT_EQ(cell(0, 1), "b");
         EXPECT_EQ(cell(1, 0), QString("c") + QChar(QChar::ParagraphSeparator) + "c2");
         EXPECT_EQ(cell(1, 1), "d");
         EXPECT_EQ(doc.begin().text(), "before");
         EXPECT_EQ(doc.lastBlock().text(), "after");
         // The second column runs from 1500 to 3000 twips: 1500 / 15 is 100 pixels.
         EXPECT_EQ(table->format().columnWidthConstraints().value(1).rawValue(), 100);
       }},
      {"table row with more cells than the first",
       rtf("\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\cell\\row"
           "\\trowd\\cellx1000\\cellx2000\\cellx3500\\pard\\intbl c\\cell d\\cell e\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         QTextTable* table = nullptr;
         for (QTextFrame* f : doc.rootFrame()->childFrames()) table = qobject_cast<QTextTable*>(f);
         ASSERT_TRUE(table);
         // The first row has two cells and the second three. The table is as wide as its widest
         // row, so the cell "e" has a place of its own and is not dropped or joined to "d".
         ASSERT_EQ(table->columns(), 3);
         EXPECT_EQ(table->cellAt(1, 2).firstCursorPosition().block().text(), "e");
         const QList<QTextLength> widths = table->format().columnWidthConstraints();
         ASSERT_EQ(widths.size(), 3);
         EXPECT_EQ(widths[2].type(), QTextLength::FixedLength);
         EXPECT_EQ(widths[2].rawValue(), 100);  // (3500-2000)/15: the widest row's edges, so the table does not grow
       }},
      // A row of two cells over a row of three: the columns are the union of the rows' edges, and
      // each row is written back with its own edges.
      {"rows with different cell edges",
       rtf("\\trowd\\cellx3000\\cellx6000\\pard\\intbl a\\cell b\\cell\\row"
           "\\trowd\\cellx1000\\cellx3000\\cellx6000\\pard\\intbl c\\cell d\\cell e\\cell\\row"
           "\\trowd\\cellx6000\\pard\\intbl f\\cell\\row"
           "\\trowd\\cellx1000\\pard\\intbl g\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         const QTextTable* t = first_table(doc);
         ASSERT_TRUE(t);
         ASSERT_EQ(t->rows(), 4);
         // The edges of the four rows together are 1000, 3000 and 6000, which gives three columns.
         // "a" ends at 3000 and so covers the first two, "f" ends at 6000 and covers all three,
         // and "g" ends at 1000 and covers just the first.
         ASSERT_EQ(t->columns(), 3);
         const QList<QTextLength> widths = t->format().columnWidthConstraints();
         ASSERT_EQ(widths.size(), 3);
         // The first column alone is 1000 / 15, which is no whole number of pixels, so the first
         // two are checked by their sum: 3000 / 15 is 200. The third, from 3000 to 6000, is 200 as
         // well.
         EXPECT_EQ(widths[0].rawValue() + widths[1].rawValue(), 200);  // 3000 twips
         EXPECT_EQ(widths[2].rawValue(), 200);
         const std::vector<std::tuple<int, int, QString>> cells = {
             {0, 0, "a 1x2"}, {0, 2, "b 1x1"}, {1, 0, "c 1x1"}, {1, 1, "d 1x1"}, {1, 2, "e 1x1"}, {2, 0, "f 1x3"}, {3, 0, "g 1x1"}};
         for (const auto& [r, c, want] : cells) EXPECT_EQ(cell_of(t, r, c), want) << r << "," << c;
         // The last row ends after its first cell, while a Qt table is always a full rectangle.
         // The positions to the right of "g" exist in the table but carry this mark, which says
         // that the row has no cell there.
         EXPECT_TRUE(t->cellAt(3, 1).format().boolProperty(RICH_CELL_NONE));
         const QByteArray out = rtf_write(doc);
         // The line break at the end of the pattern matters: it shows that the row's edges stop
         // there. Without it, a row written with edges it never had would match too.
         EXPECT_TRUE(out.contains("\\trleft0\\cellx3000\\cellx6000\n")) << out.toStdString();
         EXPECT_TRUE(out.contains("\\trleft0\\cellx6000\n"));
         EXPECT_TRUE(out.contains("\\trleft0\\cellx1000\n"));
         // Two, three, one and one cells make seven. The two positions marked as no cell in the
         // last row are not written.
         EXPECT_EQ(out.count("\\cell\n"), 7);
         // Text typed past a row's last cell makes that column a cell of the row.
         std::unique_ptr<QTextDocument> typed(doc.clone());
         // The check has to leave its document alone, so the text goes into a clone. It is typed
         // in the third column, two past the row's last cell; the row then needs the column
         // between as well, and gains both edges, 3000 and 6000.
         first_table(*typed)->cellAt(3, 2).firstCursorPosition().insertText("typed");
         EXPECT_TRUE(rtf_write(*typed).contains("\\trleft0\\cellx1000\\cellx3000\\cellx6000\n"));
         EXPECT_TRUE(rtf_write(*typed).contains("typed"));
       }},
      // Cells merged down join the cell above when they hold nothing; one that holds text stays a cell.
      {"cells merged down",
       rtf("\\trowd\\clvmgf\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
           "\\trowd\\clbrdrb\\brdrs\\clvmrg\\cellx2000\\cellx4000\\pard\\intbl\\cell c\\cell\\row"
           "\\trowd\\clvmrg\\cellx2000\\cellx4000\\pard\\intbl\\cell d\\cell\\row"
           "\\trowd\\clvmrg\\cellx2000\\cellx4000\\pard\\intbl kept\\cell e\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         const QTextTable* t = first_table(doc);
         ASSERT_TRUE(t);
         ASSERT_EQ(t->rows(), 4);
         // The rows below "a" with \clvmrg and no text are joined to it, three rows in all. The
         // fourth also says \clvmrg, yet it holds "kept", and joining it would move that text into
         // another cell.
         EXPECT_EQ(cell_of(t, 0, 0), "a 3x1");
         EXPECT_EQ(cell_of(t, 2, 1), "d 1x1");
         EXPECT_EQ(cell_of(t, 3, 0), "kept 1x1");
         const QByteArray out = rtf_write(doc);
         EXPECT_EQ(out.count("\\clvmgf\\cellx2000"), 1);
         EXPECT_EQ(out.count("\\clbrdrb\\brdrs\\clvmrg\\cellx2000"), 1) << out.toStdString();  // the covered cell's border
         // Two rows are written as continuing the merge, the one with the border counted on the
         // line above and the plain one after it. The row holding "kept" is written as an ordinary
         // cell, or it would be taken as merged when read again.
         EXPECT_EQ(out.count("\\clvmrg\\cellx2000"), 2);
       }},
      // An empty cell merged into an empty cell above leaves the top cell's paragraph as it was.
      {"empty cells merged down keep the top paragraph's format",
       rtf("\\trowd\\clvmgf\\cellx2000\\pard\\intbl\\qc\\sl-360\\slmult0\\cell\\row"
           "\\trowd\\clvmrg\\cellx2000\\pard\\intbl\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         const QTextTable* t = first_table(doc);
         ASSERT_TRUE(t);
         // An empty cell has no text before the space, so the string begins with it: no text, two
         // rows, one column. A "|" here would mean that the lower cell's empty paragraph had been
         // added to the upper one.
         EXPECT_EQ(cell_of(t, 0, 0), " 2x1");
         const QTextBlockFormat bf = t->cellAt(0, 0).firstCursorPosition().blockFormat();
         EXPECT_EQ(bf.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
         // A negative \sl with \slmult0 states an exact line height, which is Qt's fixed height.
         // This and the centring are what the lower cell's plain paragraph would overwrite if the
         // merge took its format.
         EXPECT_EQ(bf.lineHeightType(), QTextBlockFormat::FixedHeight);
       }},
      // Cell borders, shading and alignment are written back as they were; the shading is drawn as
      // the cell's background, and text typed into the cell does not take it as a highlight.
      {"cell borders and shading",
       rtf("\\trowd\\clbrdrt\\brdrs\\brdrw10\\brdrcf1\\clbrdrb\\brdrdb\\clcbpat2\\clshdng0\\clvertalc\\cellx2000\\cellx4000"
           "\\pard\\intbl a\\cell b\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         const QTextTable* t = first_table(doc);
         ASSERT_TRUE(t);
         const QTextCharFormat f = t->cellAt(0, 0).format();
         // Colours inside the kept words are stored by value, \brdrcf1 as \brdrcf#ff0000 and
         // \clcbpat2 as \clcbpat#0000ff, so they stay right when the cell comes to a document with
         // another colour table. The writer looks the values up again: the output checked below
         // has the numbers 1 and 2 once more.
         EXPECT_EQ(f.property(RICH_CELL_KEPT).toByteArray(),
                   "\\clbrdrt\\brdrs\\brdrw10\\brdrcf#ff0000\\clbrdrb\\brdrdb\\clcbpat#0000ff\\clshdng0\\clvertalc");
         EXPECT_EQ(f.background().color(), QColor(Qt::blue));
         EXPECT_FALSE(t->cellAt(0, 1).format().hasProperty(RICH_CELL_KEPT));
         std::unique_ptr<QTextDocument> typed(doc.clone());
         QTextCursor at = first_table(*typed)->cellAt(0, 0).firstCursorPosition();
         // Text inserted at the start of the cell could take the cell's blue background into its
         // own format. The writer would then state it as \highlight, which is why the output is
         // searched for that word.
         at.insertText("typed");
         const QByteArray out = rtf_write(*typed);
         EXPECT_TRUE(out.contains("\\clbrdrt\\brdrs\\brdrw10\\brdrcf1\\clbrdrb\\brdrdb\\clcbpat2\\clshdng0\\clvertalc\\cellx2000"));
         EXPECT_FALSE(out.contains("\\highlight")) << out.toStdString();
       }},
      // A kept footer names its paragraph style by number: the style sheet goes back with it.
      {"style sheet written back for the kept groups",
       rtf("{\\stylesheet{\\s0 Normal;}{\\s15\\qc\\fs16 footer;}}{\\footer\\pard\\s15 page\\par}\\pard body\\par"),
       [](const QTextDocument& doc) {
         // The list holds the footer alone: the style sheet is not an object in the text. It is
         // kept beside the text and written once near the top, where the \s15 inside the footer
         // finds it.
         EXPECT_EQ(kept(doc), QList<QByteArray>{"{\\footer\\pard\\s15 page\\par}"});
         EXPECT_TRUE(rtf_write(doc).contains("{\\stylesheet{\\s0 Normal;}{\\s15\\qc\\fs16 footer;}}\n"));
       }},
      // A header at the start of the paragraph after a table is written after a \pard, or it
      // would open a row of the table when read again.
      {"header after a table",
       rtf("\\trowd\\cellx1000\\pard\\intbl c\\cell\\row\\pard{\\header h}after\\par"),
       [](const QTextDocument& doc) {
         ASSERT_TRUE(first_table(doc));
         EXPECT_EQ(first_table(doc)->rows(), 1);
         EXPECT_TRUE(rtf_write(doc).contains("\\row\n\\pard{\\header h}\\pard\\plain"));
       }},
      {"png picture", rtf(QByteArray("x{\\pict\\pngblip\\picw4\\pich3\\picwgoal900\\pichgoal450 " + png_hex(4, 3, Qt::red) + "}y").constData()),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 3u);
         ASSERT_TRUE(rs[1].format.isImageFormat());
         const QTextImageFormat img = rs[1].format.toImageFormat();
         // The size shown comes from the goal size in twips, 900 / 15 by 450 / 15, so 60 by 30.
         // The picture kept as the document's resource still has its own 4 by 3 pixels: the goal
         // size scales the drawing, not the data.
         EXPECT_EQ(img.width(), 60);
         EXPECT_EQ(img.height(), 30);
         const QImage res = doc.resource(QTextDocument::ImageResource, QUrl(img.name())).value<QImage>();
         EXPECT_EQ(res.size(), QSize(4, 3));
       }},
      {"jpeg picture", rtf(QByteArray("{\\pict\\jpegblip\\picw5\\pich5 " + png_hex(5, 5, Qt::blue, "JPG") + "}").constData()),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 1u);
         ASSERT_TRUE(rs[0].format.isImageFormat());
         // The source's type stays with the picture. As the check also runs on the document read
         // back, it shows that a JPEG is written as a JPEG and not turned into a PNG on saving.
         EXPECT_EQ(rs[0].format.stringProperty(RICH_PICT_TYPE), "jpeg");
         EXPECT_EQ(rs[0].format.toImageFormat().width(), 5);  // no goal size: its own
       }},
      {"metafile picture kept as it is",
       rtf("{\\*\\shppict{\\pict\\emfblip\\picwgoal1500\\pichgoal750 0102ff}}{\\nonshppict{\\pict\\wmetafile8 00}}"),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         // The source gives the picture twice, in \shppict and, for older readers, in \nonshppict.
         // There must be one run, so the second is left out, and what is kept is the inner \pict
         // group without the \shppict around it.
         ASSERT_EQ(rs.size(), 1u);
         EXPECT_EQ(rs[0].format.objectType(), RICH_OBJECT);
         EXPECT_EQ(rs[0].format.property(RICH_GROUP).toByteArray(), "{\\pict\\emfblip\\picwgoal1500\\pichgoal750 0102ff}");
         // 1500 / 15 by 750 / 15 pixels. The metafile is not drawn, but its goal size is known, so
         // the object can take the right room in the line.
         EXPECT_EQ(rs[0].format.property(RICH_SIZE).toSizeF(), QSizeF(100, 50));
       }},
      {"object kept byte for byte",
       rtf("a{\\object\\objemb{\\*\\objclass Foo.Bar.1}\\objw600\\objh300{\\*\\objdata 0105}{\\result{\\pict\\wmetafile8 0102}}}b"),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 3u);
         EXPECT_EQ(rs[1].format.objectType(), RICH_OBJECT);
         // The group comes back exactly as it stood, with the class, the data and the result
         // picture inside it. The class, the size and the decoded data are set beside it as
         // properties of their own, so that other code need not parse the group: \objw600 is 40
         // pixels, \objh300 is 20, and the hex 0105 is two bytes.
         EXPECT_EQ(rs[1].format.property(RICH_GROUP).toByteArray(),
                   "{\\object\\objemb{\\*\\objclass Foo.Bar.1}\\objw600\\objh300{\\*\\objdata 0105}{\\result{\\pict\\wmetafile8 0102}}}");
         EXPECT_EQ(rs[1].format.stringProperty(RICH_CLASS), "Foo.Bar.1");
         EXPECT_EQ(rs[1].format.property(RICH_SIZE).toSizeF(), QSizeF(40, 20));
         EXPECT_EQ(rs[1].format.property(RICH_OBJDATA).toByteArray(), QByteArray("\x01\x05"));
         // The whole object is one character between "a" and "b". Its result picture lies within
         // the group and does not appear a second time as a picture of the text.
         EXPECT_EQ(doc.toPlainText(), QString("a") + QChar(QChar::ObjectReplacementCharacter) + "b");
       }},
      {"hyperlink field", rtf("see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a?b=1\"}}{\\fldrslt{\\ul\\cf2 the site}}} now"),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         const TextRun* link = run_of(rs, "the site");
         ASSERT_TRUE(link);
         EXPECT_TRUE(link->format.isAnchor());
         EXPECT_EQ(link->format.anchorHref(), "https://example.org/a?b=1");
         // The link ends with its field. The space in front of "now" belongs to the text after it
         // and must not be part of the link.
         EXPECT_FALSE(run_of(rs, " now")->format.isAnchor());
       }},
      {"other fields show their result and keep their instruction", rtf("p{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.toPlainText(), "p3");
         EXPECT_FALSE(runs(doc).back().format.isAnchor());
         // The instruction travels with the result's characters as a property. That lets the
         // writer put a \field around "3" again, so a word processor can still update the page
         // number, while the editor shows ordinary text.
         EXPECT_EQ(runs(doc).back().format.property(RICH_FIELD).toByteArray(), "{\\*\\fldinst PAGE}");
         EXPECT_TRUE(rtf_write(doc).contains("{\\field{\\*\\fldinst PAGE}{\\fldrslt{\\plain"));
       }},
      // The instruction word after text of its group: the text is shown once, never also kept.
      {"field instruction word after text", rtf("a{\\field{x\\fldinst PAGE}{\\fldrslt 3}}b"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.toPlainText().count('x'), 1);
         EXPECT_FALSE(rtf_write(doc).contains("fldinst"));
       }},
      {"optional destination word out of place at the document level", rtf("a\\par\\*\\unknownword b\\par"),
       [](const QTextDocument& doc) {
         EXPECT_TRUE(kept(doc).isEmpty());
         // \* with an unknown word makes a reader skip the rest of the group it begins. Here it
         // stands in the document's own group, after text, and skipping to the group's end would
         // lose "b".
         EXPECT_EQ(doc.toPlainText(), "a\nb");
       }},
      {"field without a result kept whole", rtf("a{\\field{\\*\\fldinst TOC \\\\o \"1-3\"}{\\fldrslt }}b"),
       [](const QTextDocument& doc) {
         // The result holds no text that could carry the instruction, so the field cannot be kept
         // as a property of its result the way the PAGE field above is. It becomes an object
         // holding the complete group instead.
         EXPECT_EQ(kept(doc), QList<QByteArray>{"{\\field{\\*\\fldinst TOC \\\\o \"1-3\"}{\\fldrslt }}"});
       }},
      {"bookmark link", rtf("{\\*\\bkmkstart sec1}{\\*\\bkmkend sec1}{\\field{\\*\\fldinst HYPERLINK \\\\l \"sec1\"}{\\fldrslt to}}"),
       [](const QTextDocument& doc) {
         const TextRun* link = run_of(runs(doc), "to");
         ASSERT_TRUE(link);
         // The \l switch names a place in the same document, so the target becomes "#" and the
         // bookmark's name, the usual form of a link within a page. The bookmark's own two groups
         // are kept in the text, or the link would lead nowhere after saving.
         EXPECT_EQ(link->format.anchorHref(), "#sec1");
         EXPECT_EQ(kept(doc), (QList<QByteArray>{"{\\*\\bkmkstart sec1}", "{\\*\\bkmkend sec1}"}));
       }},
      {"what the editor does not show is kept where it stands",
       rtf("{\\*\\generator Foo;}{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}{\\*\\unknown {nested} x}"
           "{\\header head}shown{\\v hid\\u209?den}.{\\super\\chftn}{\\*\\footnote\\pard\\plain {\\super\\chftn} Note \\{x\\}.}"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.toPlainText().remove(QChar::ObjectReplacementCharacter), "shown.");
         EXPECT_EQ(kept(doc), (QList<QByteArray>{"{\\*\\unknown {nested} x}", "{\\header head}", "{\\v hid\\u209?den}",
                                                 "{\\*\\footnote\\pard\\plain {\\super\\chftn} Note \\{x\\}.}"}));
       }},
      {"hidden text at the end of a cell stays in that cell",
       rtf("\\trowd\\cellx1000\\pard\\intbl a{\\v h}\\cell\\row\\pard b"),
       [](const QTextDocument& doc) {
         QTextTable* table = nullptr;
         for (QTextFrame* f : doc.rootFrame()->childFrames())
           if (!table) table = qobject_cast<QTextTable*>(f);
         ASSERT_TRUE(table);
         QTextCursor cell = table->cellAt(0, 0).firstCursorPosition();
         cell.setPosition(table->cellAt(0, 0).lastCursorPosition().position(), QTextCursor::KeepAnchor);
         // The object that stands for the hidden text is inside the cell, after "a". The hidden
         // text comes right before \cell, so an object placed too late would land in the next cell
         // or in the paragraph after the table.
         EXPECT_EQ(cell.selectedText(), QString("a") + QChar(QChar::ObjectReplacementCharacter));
         EXPECT_EQ(kept(doc), QList<QByteArray>{"{\\v h}"});
       }},
      {"hidden text before an optional word is kept once; the group is not kept, its words came too late",
       rtf("{\\v i{}\\*\\n}"), [](const QTextDocument& doc) { EXPECT_EQ(kept(doc), QList<QByteArray>{"{\\v i}"}); }},
      {"hidden text inside a kept group is kept once, with its group", rtf("{\\*\\n{\\v i}}"),
       [](const QTextDocument& doc) { EXPECT_EQ(kept(doc), QList<QByteArray>{"{\\*\\n{\\v i}}"}); }},
      {"a field that ends a paragraph is read, not kept whole", rtf("a{\\field{\\*\\fldinst X}\\par}b"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.blockCount(), 2);
         EXPECT_TRUE(kept(doc).isEmpty());
       }},
      {"hidden text before a field is placed before the field kept whole", rtf("{\\v h}{\\field{\\*\\fldinst PAGE}}"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(kept(doc), (QList<QByteArray>{"{\\v h}", "{\\field{\\*\\fldinst PAGE}}"}));
       }},
      {"hidden text on both sides of a field's hidden result is one group",
       rtf("{\\v a{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}b}"),
       [](const QTextDocument& doc) { EXPECT_EQ(kept(doc), QList<QByteArray>{"{\\v a1b}"}); }},
      {"paragraph words of an object or a field instruction leave the paragraph as it is",
       rtf("{\\object\\objemb{\\*\\objclass Foo}\\qc{\\*\\objdata 01}}{\\field{\\*\\fldinst PAGE\\qr}{\\fldrslt 1}}x"),
       [](const QTextDocument& doc) { EXPECT_EQ(doc.begin().blockFormat().alignment(), Qt::AlignLeft); }},
      {"DEL, a soft hyphen in a font name and an EBCDIC code page read back as they were",
       "{\\rtf1\\ansi\\ansicpg37{\\fonttbl{\\f0 Soft\\'adFont;}}\\f0 a\\'7fb}",
       [](const QTextDocument& doc) {
         // Code page 37 is an EBCDIC page, where byte 7F is a quotation mark. The text expected is
         // U+007F, so the byte is not decoded by that page even though the document names it.
         EXPECT_EQ(doc.toPlainText(), QString("a") + QChar(0x7F) + "b");
         EXPECT_EQ(runs(doc).front().format.fontFamilies().toStringList().value(0), QString("Soft") + QChar(0xAD) + "Font");
       }},
      {"a field holding bytes its code page reads as control characters is not kept whole",
       "{\\rtf1\\ansi\\ansicpg932 a{\\field\\'ff\\'ff{\\*\\fldinst{HYPERLINK x}}}b}",
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.toPlainText(), "ab");
         EXPECT_TRUE(kept(doc).isEmpty());
       }},
      {"a size under one point is read as one point, the least the writer states", rtf("{\\fs1 a}{\\afs1\\rtlch\\fs2 b}"),
       [](const QTextDocument& doc) {
         // \fs1 is half a point and is raised to one point. In the second group \fs2 is one point
         // already and \afs1 is raised to it. If the smaller size were kept, the value written
         // would not match the one read, and the second trip would change the document.
         for (const TextRun& r : runs(doc)) EXPECT_EQ(r.format.fontPointSize(), 1) << r.text.toStdString();
       }},
      {"a font table inside a field is not the document's", "{\\rtf1{\\fonttbl{\\f0 A;}}{\\field{\\*\\fldinst PAGE}{{\\fonttbl{\\f0 B;}}}}\\f0 x}",
       [](const QTextDocument& doc) {
         const TextRun* x = run_of(runs(doc), "x");
         ASSERT_TRUE(x);
         EXPECT_EQ(x->format.fontFamilies().toStringList().value(0), "A");
       }},
      {"a picture whose group holds a header ends with its group; the paragraphs after it stay",
       rtf("{\\pict\\wmetafile8 \\footerr0102}a\\par b"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.blockCount(), 2);
         EXPECT_EQ(doc.lastBlock().text(), "b");
       }},
      {"paragraph shading is shown as the paragraph's background and written back as it was",
       rtf("\\pard\\cbpat1 red\\par\\pard\\shading5000\\cfpat2\\cbpat1 mixed\\par\\pard\\shading10000 black\\par\\pard plain"),
       [](const QTextDocument& doc) {
         QTextBlock b = doc.begin();
         EXPECT_EQ(b.blockFormat().background().color(), QColor(255, 0, 0));
         // \shading counts hundredths of a percent, so 5000 lays the foreground colour over half
         // of the background: half blue and half red give 128 of each, 80 in hex. \cbpat alone is
         // the plain background, and 10000 with no colours is solid black.
         EXPECT_EQ(b.next().blockFormat().background().color().name(), "#800080");
         EXPECT_EQ(b.next().next().blockFormat().background().color(), QColor(Qt::black));
         EXPECT_FALSE(doc.lastBlock().blockFormat().hasProperty(QTextFormat::BackgroundBrush));
         EXPECT_TRUE(rtf_write(doc).contains("\\shading5000\\cfpat2\\cbpat1\\plain"));
       }},
      {"complex-script and right-to-left letters take the associated font, double-byte text the one said after \\dbch",
       "{\\rtf1{\\fonttbl{\\f0 Latin;}{\\f1 Hebrew;}{\\f2 Han;}}\\pard\\rtlch\\af1\\ltrch\\f0 abc \\u1513?\\u1500? def{\\rtlch\\af1\\f0 rtl}"
       "{\\dbch\\af2\\loch\\af1 lo}{\\loch\\af1\\dbch\\af2 \\u25105?}\\par\\pard\\rtlch\\af1\\ltrch\\hich\\af0\\dbch\\af2 \\u1488?}",
       [](const QTextDocument& doc) {
         std::map<QString, QString> family;
         // Runs are looked up by their trimmed text because a space takes the format of the
         // letters before it, so the run is "abc " and not "abc".
         for (const TextRun& r : runs(doc)) family[r.text.trimmed()] = r.format.fontFamilies().toStringList().value(0);
         EXPECT_EQ(family["abc"], "Latin");
         // 1513 and 1500 are Hebrew letters. They stand after \ltrch\f0, as "abc" does, and still
         // take \af1: the script of the letter decides here, not the direction word before it.
         EXPECT_EQ(family[QString(QChar(1513)) + QChar(1500)], "Hebrew");
         EXPECT_EQ(family["def"], "Latin");
         EXPECT_EQ(family["rtl"], "Hebrew");
         EXPECT_EQ(family["lo"], "Latin");
         // 25105 is a Chinese character. Its group names two associated fonts, \af1 after \loch
         // and \af2 after \dbch, and the one said after \dbch is the one that counts for it.
         EXPECT_EQ(family[QString(QChar(25105))], "Han");
         EXPECT_EQ(family[QString(QChar(1488))], "Hebrew");  // \af after \hich names the ANSI letters' font
       }},
      {"a page or section break after a paragraph mark adds no empty paragraph",
       rtf("one\\par\\page\\pard two\\par three\\sect four\\par\\sect\\pard five"),
       [](const QTextDocument& doc) {
         // The five paragraphs are "one" to "five". \page and the second \sect each follow a \par
         // directly, where there is no open paragraph to end; the first \sect follows "three" and
         // does end it. The page break is kept as a property of the paragraph after it.
         ASSERT_EQ(doc.blockCount(), 5);
         EXPECT_EQ(doc.findBlockByNumber(1).text(), "two");
         EXPECT_EQ(doc.findBlockByNumber(1).blockFormat().pageBreakPolicy(), QTextFormat::PageBreak_AlwaysBefore);
         EXPECT_EQ(doc.lastBlock().text(), "five");
       }},
      {"capitals and small capitals", rtf("{\\caps all} {\\scaps small}{\\caps\\caps0 none}"),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_TRUE(run_of(rs, "all") && run_of(rs, "small") && run_of(rs, "none"));
         EXPECT_EQ(run_of(rs, "all")->format.fontCapitalization(), QFont::AllUppercase);
         EXPECT_EQ(run_of(rs, "small")->format.fontCapitalization(), QFont::SmallCaps);
         EXPECT_EQ(run_of(rs, "none")->format.fontCapitalization(), QFont::MixedCase);
       }},
      {"a colour table inside a picture is the picture's", "{\\rtf1{\\pict\\emfblip{\\colortbl;\\red1\\green2\\blue3;}0102}{\\cf1 r}}",
       [](const QTextDocument& doc) {
         const TextRun* r = run_of(runs(doc), "r");
         ASSERT_TRUE(r);
         EXPECT_FALSE(r->format.hasProperty(QTextFormat::ForegroundBrush));
       }},
      {"text before a field word in its group stands once", rtf("{t\\field\\A}"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.toPlainText(), "t");
         EXPECT_TRUE(kept(doc).isEmpty());
       }},
      {"a field word in the document's own group keeps nothing", "{\\rtf1\\field\\t\\colortbl;}",
       [](const QTextDocument& doc) { EXPECT_TRUE(kept(doc).isEmpty()); }},
      {"footnote text shown at its mark, its group kept",
       rtf("a{\\super\\chftn}{\\*\\footnote\\pard\\plain {\\super\\chftn} Note {\\f2 \\'b9} {\\*\\footnote in} {\\v hid}{\\b end}.}b"),
       [](const QTextDocument& doc) {
         const QByteArray group = "{\\*\\footnote\\pard\\plain {\\super\\chftn} Note {\\f2 \\'b9} {\\*\\footnote in} {\\v hid}{\\b end}.}";
         // The note holds a nested note and hidden text, either of which would be kept by itself
         // in the body. Inside a kept group they are part of its bytes, so the list has one entry.
         ASSERT_EQ(kept(doc), QList<QByteArray>{group});
         EXPECT_EQ(doc.toPlainText().remove(QChar::ObjectReplacementCharacter), "ab");
         for (const TextRun& r : runs(doc))
           if (r.format.objectType() == RICH_OBJECT) {
             // The note's text for display is worked out from the group: \'b9 is read by the
             // character set of \f2, the nested note's "in" is included, and the number mark and
             // the hidden "hid" are left out.
             EXPECT_EQ(r.format.stringProperty(RICH_NOTE), QString::fromUtf8("Note ą in end."));
           }
       }},
      // A footnote's number keeps the format said with it (\chftn in the note's group or just before
      // it), written in a group that states it whole, so the paragraph's underline, bold and italic
      // do not reach it. A note with no number said takes the format of the text around it.
      {"a footnote's number keeps its own format",
       rtf("\\pard\\ul{Alpha beta}{\\ulnone\\super\\chftn {\\footnote\\pard\\plain{\\super\\chftn} Gamma.}}{ delta}\\par"
           "\\pard\\plain\\b\\i x{\\b0\\i0\\super\\chftn}{\\*\\footnote\\pard\\plain Delta.}\\par\\pard\\plain\\ul y{\\*\\footnote Mark.}\\par"),
       [](const QTextDocument& doc) {
         std::vector<QTextCharFormat> notes;
         for (const TextRun& r : runs(doc))
           if (r.format.objectType() == RICH_OBJECT) notes.push_back(r.format);
         ASSERT_EQ(notes.size(), 3u);
         // The format of the number is stored whole as one property of the note's object, apart
         // from the object's own character format, so it has to be taken out of the variant first.
         const auto mark = [&](size_t i) { return notes[i].property(RICH_NOTE_MARK).value<QTextFormat>().toCharFormat(); };
         for (size_t i : {0, 1}) {
           EXPECT_TRUE(notes[i].boolProperty(RICH_NOTE_NUMBERED)) << i;
           EXPECT_EQ(mark(i).verticalAlignment(), QTextCharFormat::AlignSuperScript) << i;
           EXPECT_FALSE(mark(i).fontUnderline() || mark(i).fontItalic() || mark(i).fontWeight() >= QFont::DemiBold) << i;
         }
         EXPECT_FALSE(notes[2].boolProperty(RICH_NOTE_NUMBERED));
         // No \chftn goes with the third note, so its number has no format of its own and takes
         // the underline of "y" beside it.
         EXPECT_TRUE(mark(2).fontUnderline());
         EXPECT_TRUE(run_of(runs(doc), "Alpha beta")->format.fontUnderline());
         const QByteArray out = rtf_write(doc);
         // Each expected group begins with \plain, which clears what the paragraph has set, and
         // then states the associated size and font as well as the ordinary ones: \afs24 and \fs24
         // are the 12 points that \plain stands for. The note's own group follows as it was in the
         // source, with or without its \*.
         for (const char* group : {"{\\plain\\rtlch\\af0\\afs24\\ltrch\\f0\\fs24\\super \\chftn {\\footnote\\pard\\plain{\\super\\chftn} Gamma.}}",
                                   "{\\plain\\rtlch\\af0\\afs24\\ltrch\\f0\\fs24\\super \\chftn {\\*\\footnote\\pard\\plain Delta.}}",
                                   "{\\plain\\rtlch\\af0\\afs24\\ltrch\\f0\\fs24\\ul {\\*\\footnote Mark.}}"})
           EXPECT_TRUE(out.contains(group)) << group << " in " << out.toStdString();
       }},
      // Kept groups name fonts, colours and the code page by the source's numbers: the writer keeps those.
      {"kept groups keep their code page, fonts and colours",
       "{\\rtf1\\ansi\\ansicpg1251\\deff3{\\fonttbl{\\f3 Arial;}{\\f7\\fcharset238 Times CE;}}{\\colortbl ;\\red0\\green0\\blue0;"
       "\\red0\\green128\\blue0;}{\\cf2 x}{\\*\\footnote \\'c6{\\f7 \\'b9}{\\cf1 .}}}",
       [](const QTextDocument& doc) {
         for (const TextRun& r : runs(doc))
           if (r.format.objectType() == RICH_OBJECT) {
             // Byte C6 is decoded by the document's code page 1251 and byte B9 by the character
             // set of \f7. Both stand in the kept bytes as plain \' escapes, which would mean
             // other letters if the output named another code page or renumbered that font.
             EXPECT_EQ(r.format.stringProperty(RICH_NOTE), QString::fromUtf8("Жą."));
           }
         const QByteArray out = rtf_write(doc);
         // No visible text uses \f7, and colour 1 is used inside the note alone. A writer that
         // listed just the fonts and colours of the visible runs would drop both, and the numbers
         // in the kept group would then point at nothing or at something else.
         EXPECT_TRUE(out.contains("{\\f7\\fnil\\fcharset238 Times CE;}")) << out.toStdString();
         EXPECT_TRUE(out.contains("{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green128\\blue0;}"));
         EXPECT_TRUE(out.contains("\\ansicpg1251\\deff3"));
       }},
      {"plain text after bold at a paragraph mark", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard plain \\b bold\\par}",
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 2u);
         EXPECT_LT(rs[0].format.fontWeight(), QFont::DemiBold);
         EXPECT_GE(rs[1].format.fontWeight(), QFont::DemiBold);
       }},
      // Right-to-left runs take bold, italic and size from the associated words, double-byte runs the size and
      // the bold and italic said after \dbch (not those after \rtlch); the writer states those too, so the
      // output read with every run right to left looks the same.
      {"associated properties of right-to-left runs",
       rtf("{\\rtlch\\ab\\afs36 \\ltrch\\fs20 ltr}{\\b0\\fs20\\rtlch\\ab\\ai\\afs36 rtl}{\\rtlch\\ab\\plain plain}{\\dbch\\ab\\afs36 db}{\\dbch\\ab\\loch lo}{\\dbch\\i dbi}"
           "{\\rtlch\\ab \\ltrch\\dbch ctl}\\dbch{\\b x}{\\rtlch\\ab\\ltrch\\dbch ctl2}"),
       [](const QTextDocument& doc) {
         // The first pass checks the document as it was read. The second checks one read from
         // altered output, to show that the writer states both sets of properties and not only the
         // one in use.
         for (const bool as_rtl : {false, true}) {
           QTextDocument seen;
           if (as_rtl) {
             // With the \ltrch words taken out, the \rtlch before them stays in force, and each
             // run is read by its associated set. It looks the same only where the writer has put
             // the run's real look into that set too.
             ASSERT_TRUE(rtf_read(rtf_write(doc).replace("\\ltrch", ""), &seen));
           }
           const QTextDocument& d = as_rtl ? seen : doc;
           const auto rs = runs(d);
           ASSERT_TRUE(run_of(rs, "ltr") && run_of(rs, "rtl") && run_of(rs, "plain")) << as_rtl;
           const QTextCharFormat ltr = run_of(rs, "ltr")->format, rtl = run_of(rs, "rtl")->format;
           EXPECT_LT(ltr.fontWeight(), QFont::DemiBold) << as_rtl;
           // \fs20 is 10 points. The \ab\afs36 said after \rtlch belongs to right-to-left text and
           // must not reach this run, whereas "rtl" takes the 18 points of \afs36 and not its own
           // \fs20.
           EXPECT_EQ(ltr.fontPointSize(), 10) << as_rtl;
           EXPECT_GE(rtl.fontWeight(), QFont::DemiBold) << as_rtl;
           EXPECT_TRUE(rtl.fontItalic()) << as_rtl;
           EXPECT_EQ(rtl.fontPointSize(), 18) << as_rtl;
           // \plain clears the associated bold along with everything else, so the \ab before it
           // has no effect on the text after it.
           EXPECT_LT(run_of(rs, "plain")->format.fontWeight(), QFont::DemiBold) << as_rtl;
           ASSERT_TRUE(run_of(rs, "db") && run_of(rs, "lo")) << as_rtl;
           EXPECT_GE(run_of(rs, "db")->format.fontWeight(), QFont::DemiBold) << as_rtl;
           EXPECT_EQ(run_of(rs, "db")->format.fontPointSize(), 18) << as_rtl;
           // \loch ends what \dbch began: "lo" is ordinary text again, and the \ab said for
           // double-byte text no longer applies to it.
           EXPECT_LT(run_of(rs, "lo")->format.fontWeight(), QFont::DemiBold) << as_rtl;
           ASSERT_TRUE(run_of(rs, "dbi") && run_of(rs, "ctl") && run_of(rs, "ctl2")) << as_rtl;
           EXPECT_TRUE(run_of(rs, "dbi")->format.fontItalic()) << as_rtl;
           for (const char* ctl : {"ctl", "ctl2"}) {
             // Asked in the first pass only. The source makes the associated set of these two runs
             // bold by \rtlch\ab, and the second pass is the one that reads runs by that set.
             if (!as_rtl) {
               EXPECT_LT(run_of(rs, ctl)->format.fontWeight(), QFont::DemiBold) << ctl;
             }
           }
         }
       }},
      // Hebrew, Arabic, Thai letters take the associated set even after \ltrch, as word processors draw them;
      // spaces and digits go with the letter before them.
      {"complex-script letters take the associated properties",
       rtf("\\pard\\rtlch\\afs24 \\ltrch\\i\\fs30 Latin \\u1513?\\u1500? 1 {\\rtlch\\ab\\afs40 \\ltrch \\u3626?\\u3623?}x\\par"),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         // The Hebrew run includes the digit and the spaces after it. Taken as Latin text, "1"
         // would be a run of its own, italic and 15 points, between letters of 12.
         const QString hebrew = QString::fromUtf8("של 1 "), thai = QString::fromUtf8("สว");
         ASSERT_TRUE(run_of(rs, "Latin ") && run_of(rs, hebrew) && run_of(rs, thai) && run_of(rs, "x"));
         EXPECT_TRUE(run_of(rs, "Latin ")->format.fontItalic());
         EXPECT_EQ(run_of(rs, "Latin ")->format.fontPointSize(), 15);
         const QTextCharFormat he = run_of(rs, hebrew)->format, th = run_of(rs, thai)->format;
         EXPECT_FALSE(he.fontItalic());
         // \afs24 gives 12 points here, while \i\fs30 makes the Latin text beside it italic and 15
         // points. The Thai group says \ab\afs40 and is bold at 20 points; it is not italic
         // either, as no \ai was said.
         EXPECT_EQ(he.fontPointSize(), 12);
         EXPECT_GE(th.fontWeight(), QFont::DemiBold);
         EXPECT_FALSE(th.fontItalic());
         EXPECT_EQ(th.fontPointSize(), 20);
         // The Thai group's properties end with its brace. "x" is Latin text and goes back to the
         // italic stated before the group.
         EXPECT_TRUE(run_of(rs, "x")->format.fontItalic());
         EXPECT_LT(run_of(rs, "x")->format.fontWeight(), QFont::DemiBold);
       }},
      // Double-byte text takes its size from \fs, as other text does; \af after \dbch names its font
      // only, and an \afs said after \dbch is its own size.
      {"double-byte text keeps its size when its font is named",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset128 MS Mincho;}}{\\fs36 \\dbch\\af2 Abc}"
       "{\\rtlch\\afs24 \\ltrch\\fs36\\loch\\af0\\hich\\af0\\dbch\\af2 \\u26085?\\u26412?}{\\fs36\\dbch bare}{\\fs36\\dbch\\af2\\afs40 own}}",
       [](const QTextDocument& doc) {
         // find() returns a cursor that has the text selected, and charFormat() gives the format
         // of its last character. When the text is missing, the size is 0 and the comparison fails
         // rather than the test crashing.
         const auto format_of = [&](const QString& text) { return doc.find(text).charFormat(); };
         for (const QString& text : {QString("Abc"), QString::fromUtf8("日本")}) {
           // Both texts have \fs36, so 18 points. The second also has \afs24, but that was said
           // after \rtlch, for right-to-left text, and must not shrink the double-byte text to 12.
           EXPECT_EQ(format_of(text).fontPointSize(), 18) << text.toStdString();
           EXPECT_EQ(format_of(text).fontFamilies().toStringList(), QStringList{"MS Mincho"});
         }
         EXPECT_EQ(format_of("bare").fontPointSize(), 18);
         EXPECT_EQ(format_of("own").fontPointSize(), 20);
         // Text in a double-byte font is written with its size as \afs and as \fs, and its font as
         // \af and as \f, so that a reader going by either set shows the same.
         EXPECT_TRUE(rtf_write(doc).contains("\\afs36\\ltrch\\dbch\\af2\\f2\\fs36 Abc"));
       }},
      {"underline styles", rtf("{\\uld a}{\\uldash b}{\\ulwave c}{\\uldb d}{\\ulth e}{\\ulw f}{\\ul\\ulnone g}"),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 7u);
         EXPECT_EQ(rs[0].format.underlineStyle(), QTextCharFormat::DotLine);
         EXPECT_EQ(rs[1].format.underlineStyle(), QTextCharFormat::DashUnderline);
         EXPECT_EQ(rs[2].format.underlineStyle(), QTextCharFormat::WaveUnderline);
         // Qt has no double, thick or word-by-word underline. These are shown as a plain
         // underline, and the control word is kept by name so that the writer can state the same
         // style again.
         EXPECT_EQ(rs[3].format.stringProperty(RICH_UNDERLINE), "uldb");
         EXPECT_EQ(rs[4].format.stringProperty(RICH_UNDERLINE), "ulth");
         EXPECT_EQ(rs[5].format.stringProperty(RICH_UNDERLINE), "ulw");
         EXPECT_TRUE(rs[3].format.fontUnderline());
         EXPECT_FALSE(rs[6].format.fontUnderline());
       }},
      // A style's character formatting is not the text's: word processors write it again in the
      // text, and draw text after \plain without it. A paragraph style's alignment is the paragraph's.
      {"style sheet formatting", rtf("{\\stylesheet{\\s1\\qc\\b\\ul\\i\\strike\\fs32 Heading;}{\\*\\cs2\\additive\\i\\sbasedon3 Emph;}"
                                     "{\\*\\cs3\\ul\\strike\\cf1 Base;}}\\pard\\s1 Title\\par\\pard\\plain {\\cs2 em} plain\\par"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.toPlainText(), "Title\nem plain");
         for (const TextRun& r : runs(doc)) {
           const QTextCharFormat f = r.format;
           // Both styles used here state character formatting, bold, underline, italic and strike
           // for the heading and italic for \cs2, yet none of it may appear on the runs. The size
           // stays at 12 points too, where \fs32 in the heading's style would make it 16.
           EXPECT_FALSE(f.fontWeight() >= QFont::DemiBold || f.fontItalic() || f.fontUnderline() || f.fontStrikeOut())
               << r.text.toStdString();
           EXPECT_EQ(f.fontPointSize(), 12) << r.text.toStdString();
           EXPECT_FALSE(f.hasProperty(QTextFormat::ForegroundBrush)) << r.text.toStdString();  // no colour it does not state
         }
         EXPECT_EQ(doc.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
         EXPECT_TRUE(rtf_write(doc).contains("{\\stylesheet{\\s1\\qc\\b\\ul\\i\\strike\\fs32 Heading;}"));
       }},
      {"a style's bold after \\plain", rtf("{\\stylesheet{\\s2 \\b\\fs26 heading 2;}}\\pard\\plain\\s2\\fs26 Heading 2\\par"),
       [](const QTextDocument& doc) {
         const QTextCharFormat f = runs(doc).at(0).format;
         // The paragraph repeats the style's \fs26 in its text but not its \b. Only what is said
         // in the text counts, so the size is 13 points and the weight normal.
         EXPECT_LT(f.fontWeight(), QFont::DemiBold);
         EXPECT_EQ(f.fontPointSize(), 13);
       }},
      // Fields showing the document's title, subject, keywords and comments read them from the
      // information group, which is written back as it was.
      {"document information kept",
       rtf("{\\info{\\title T\\'e9}{\\subject Sub}{\\keywords k1 k2}{\\doccomm C}{\\creatim\\yr2020\\mo1\\dy2}}"
           "\\pard {\\field{\\*\\fldinst SUBJECT}{\\fldrslt Sub}}\\par"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(doc.toPlainText(), "Sub");
         const QByteArray out = rtf_write(doc);
         // The group is compared with its escape \'e9 and its date words in place: it is copied,
         // not put together again from decoded values. The count after it shows that it is not
         // written twice.
         EXPECT_TRUE(out.contains("\n{\\info{\\title T\\'e9}{\\subject Sub}{\\keywords k1 k2}{\\doccomm C}{\\creatim\\yr2020\\mo1\\dy2}}\n"))
             << out.toStdString();
         EXPECT_EQ(out.count("\\info"), 1);
       }},
      {"document information only at the document's level", rtf("{\\field{\\*\\fldinst X}{\\fldrslt {\\info{\\title no}}r}}"),
       [](const QTextDocument& doc) { EXPECT_FALSE(rtf_write(doc).contains("\\info")); }},
      // Which kept header and footer a word processor shows: the first page's by \titlepg, left
      // and right ones by \facingp.
      {"title page and facing pages kept with their headers",
       rtf("\\facingp\\sectd\\titlepg{\\headerf\\pard first\\par}{\\headerl\\pard left\\par}{\\header\\pard right\\par}\\pard body\\par"),
       [](const QTextDocument& doc) {
         EXPECT_EQ(kept(doc).size(), 3);
         const QByteArray out = rtf_write(doc);
         // In the source these words stand apart, \facingp for the document and \titlepg after
         // \sectd. The writer puts both on the line of document settings before the text, and
         // without them a word processor would show one of the three headers on every page.
         EXPECT_TRUE(out.contains("\\viewkind4\\facingp\\titlepg\n")) << out.toStdString();
         EXPECT_TRUE(out.contains("{\\headerf\\pard first\\par}"));
       }},
      {"no title page unless stated", rtf("\\titlepg0{\\header\\pard h\\par}\\pard body\\par"),
       [](const QTextDocument& doc) { EXPECT_FALSE(rtf_write(doc).contains("\\titlepg")); }},
      {"list levels from the list table",
       rtf("{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc4\\levelstartat3{\\leveltext\\'02\\'00);}"
           "{\\levelnumbers\\'01;}}{\\listlevel\\levelnfc2\\levelstartat1{\\leveltext\\'02\\'01.;}{\\levelnumbers\\'01;}}"
           "\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\listoverridecount0\\ls1}}"
           "\\pard\\ls1 a\\par\\pard\\ls1\\ilvl1 b\\par"),
       [](const QTextDocument& doc) {
         ASSERT_EQ(doc.blockCount(), 2);
         const QTextList* a = doc.begin().textList();
         const QTextList* b = doc.lastBlock().textList();
         ASSERT_TRUE(a && b);
         EXPECT_EQ(a->format().style(), QTextListFormat::ListLowerAlpha);
         // Qt counts list levels from 1 and \ilvl counts from 0, so the first level has indent 1
         // and \ilvl1 has indent 2. Each level takes its style and its start from its own
         // \listlevel, letters from 3 and roman numerals from 1.
         EXPECT_EQ(a->format().indent(), 1);
         EXPECT_EQ(a->format().intProperty(RICH_LIST_START), 3);
         EXPECT_EQ(b->format().style(), QTextListFormat::ListLowerRoman);
         EXPECT_EQ(b->format().indent(), 2);
       }},
      {"lists written with a list table, right-to-left numbers in reading order",
       rtf("\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}\\fi-360\\li720 \\u1513?\\u1496?\\par"
           "\\pard{\\pntext a)\\tab}{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxta )}}\\fi-360\\li1440 b\\par"),
       [](const QTextDocument& doc) {
         ASSERT_TRUE(doc.begin().textList() && doc.lastBlock().textList());
         // \pnlvlbody has no level: the list is at the first, the paragraph keeps the indent beyond it
         EXPECT_EQ(doc.lastBlock().textList()->format().indent(), 1);
         // \li1440 is 96 pixels. The first list level accounts for 48 of them, and the other 48
         // stay on the paragraph as its margin; the output checked below adds the two again to
         // give \li1440.
         EXPECT_EQ(doc.lastBlock().blockFormat().leftMargin(), 48);
         const QByteArray out = rtf_write(doc);
         // The paragraph's text is Hebrew, but its number is written as "1." and not ".1". The two
         // lists of the source, which had no list table, each get an entry and an \ls number of
         // their own.
         EXPECT_TRUE(out.contains("{\\listtext\\f0 1.\\tab}\\ls1\\ilvl0")) << out.toStdString();
         EXPECT_TRUE(out.contains("{\\listtext\\f0 a)\\tab}\\ls2\\ilvl0\\fi-360\\li1440"));
         EXPECT_TRUE(out.contains("{\\listoverride\\listid2\\listoverridecount0\\ls2}"));
       }},
      {"list levels without numbers stay lists, \\ls before \\pn",
       rtf("{\\*\\listtable{\\list{\\listlevel\\levelnfc255{\\leveltext\\'00;}}{\\listlevel\\levelnfc255{\\leveltext\\'00;}}"
           "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}"
           "\\pard\\ls1\\ilvl1\\li360 Heading\\par\\pard body\\par\\pard{\\*\\pn\\pnlvlblt{\\pntxtb\\'B7}}\\ls1\\ilvl0 Top\\par"),
       [](const QTextDocument& doc) {
         const QTextList* heading = doc.begin().textList();
         const QTextList* top = doc.lastBlock().textList();
         ASSERT_TRUE(heading && top);
         EXPECT_EQ(heading->format().style(), QTextListFormat::ListStyleUndefined);  // Qt draws no marker
         // No marker is drawn, so the list itself adds no indent. The level is still needed for
         // writing, and RICH_LIST_LEVEL holds it counted from 1: 2 for \ilvl1 and 1 for \ilvl0.
         EXPECT_EQ(heading->format().indent(), 0);
         EXPECT_EQ(heading->format().intProperty(RICH_LIST_LEVEL), 2);
         EXPECT_EQ(doc.begin().blockFormat().leftMargin(), 24);  // its own indent, not the level's
         // This paragraph has both a \pn group that asks for a bullet and an \ls that names a
         // level without numbers. The \ls decides, so the style is undefined and not a disc.
         EXPECT_EQ(top->format().style(), QTextListFormat::ListStyleUndefined);
         EXPECT_EQ(top->format().intProperty(RICH_LIST_LEVEL), 1);
         const QByteArray out = rtf_write(doc);
         EXPECT_TRUE(out.contains("\\ls1\\ilvl1\\fi0\\li360")) << out.toStdString();
         EXPECT_TRUE(out.contains("\\levelnfc255"));
       }},
      {"\\ls lists number on past other paragraphs and cells, deeper levels start again",
       with_lists("\\pard\\ls1 one\\par\\pard plain\\par\\trowd\\cellx2000\\cellx4000\\pard\\intbl\\ls1 two\\cell"
                  "\\pard\\intbl\\ls1\\ilvl1 alpha\\cell\\row\\pard\\ls1 three\\par\\pard\\ls1\\ilvl1 beta\\par"),
       [](const QTextDocument& doc) {
         const QTextBlock one = block_of(doc, "one"), two = block_of(doc, "two"), three = block_of(doc, "three");
         const QTextBlock alpha = block_of(doc, "alpha"), beta = block_of(doc, "beta");
         ASSERT_TRUE(one.textList() && alpha.textList() && beta.textList());
         // The second item stands in a table cell and the third after the table, with an
         // unnumbered paragraph also between them. They share \ls1 and level 0, so they are items
         // of one QTextList.
         EXPECT_EQ(two.textList(), one.textList());
         EXPECT_EQ(three.textList(), one.textList());
         // itemNumber() counts from 0, so the third item of the list has 2 and shows "3.".
         EXPECT_EQ(one.textList()->itemNumber(three), 2);
         EXPECT_NE(alpha.textList(), beta.textList());  // "a)" again under "3."
         EXPECT_EQ(beta.textList()->format().style(), QTextListFormat::ListLowerAlpha);
         EXPECT_EQ(beta.textList()->format().indent(), 2);
         EXPECT_EQ(beta.textList()->format().numberSuffix(), ")");
         const QByteArray out = rtf_write(doc);  // one list of the list table, as it was read
         EXPECT_TRUE(out.contains("\\ls1\\ilvl1")) << out.toStdString();
         // Three QTextLists are in the document, one for the first level and two for the second,
         // yet they came from one \ls and go back as one. A second \ls would cut the nesting apart
         // in a word processor.
         EXPECT_FALSE(out.contains("\\ls2"));
       }},
      {"lists of two \\ls interleaved keep their numbering",
       with_lists("\\pard\\ls1\\ilvl1 x1\\par\\pard\\ls2 b1\\par\\pard\\ls1\\ilvl1 x2\\par"),
       [](const QTextDocument& doc) {
         const QTextBlock x1 = block_of(doc, "x1"), b1 = block_of(doc, "b1"), x2 = block_of(doc, "x2");
         ASSERT_TRUE(x1.textList() && b1.textList());
         // An item of \ls2 stands between these two. It belongs to another list and is no outer
         // level of theirs, so "x2" goes on after "x1" instead of starting at "a)" again.
         EXPECT_EQ(x2.textList(), x1.textList());  // not started again by an item of another list
         EXPECT_NE(b1.textList(), x1.textList());
       }},
      {"list overrides and number texts with outer levels' numbers",
       rtf("{\\*\\listtable{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}}{\\listlevel\\levelnfc0"
           "{\\leveltext\\leveltemplateid5\\'04\\'00.\\'01.;}}\\listid3}}{\\*\\listoverridetable"
           "{\\listoverride\\listid3\\listoverridecount2{\\lfolevel\\listoverridestartat\\levelstartat5}"
           "{\\lfolevel\\listoverrideformat{\\listlevel\\levelnfc4\\levelstartat2}}\\ls2}"
           "{\\listoverride\\listid3\\listoverridecount0\\ls1}}"
           "\\pard\\ls1 first\\par\\pard\\ls1\\ilvl1 sub\\par\\pard\\ls2 fifth\\par\\pard\\ls2\\ilvl1 letter\\par"),
       [](const QTextDocument& doc) {
         const QTextList* first = block_of(doc, "first").textList();
         const QTextList* sub = block_of(doc, "sub").textList();
         const QTextList* fifth = block_of(doc, "fifth").textList();
         const QTextList* letter = block_of(doc, "letter").textList();
         ASSERT_TRUE(first && sub && fifth && letter);
         EXPECT_EQ(first->format().intProperty(RICH_LIST_START), 1);
         // \ls1 uses list 3 as it is defined, and \ls2 changes it by two \lfolevel groups, one for
         // each level in order: the first gives level 0 the start 5, the second replaces level 1
         // with lower-case letters starting at 2.
         EXPECT_EQ(fifth->format().intProperty(RICH_LIST_START), 5);
         EXPECT_EQ(letter->format().style(), QTextListFormat::ListLowerAlpha);
         EXPECT_EQ(letter->format().intProperty(RICH_LIST_START), 2);
         EXPECT_EQ(sub->format().numberSuffix(), ".");
         // The text of the level is kept with its placeholders, a character 0 for the first
         // level's number and a character 1 for the second's, so "1.1." can be told from a plain
         // "1.". The suffix is what follows the level's own number.
         EXPECT_EQ(sub->format().stringProperty(RICH_LIST_TEXT), QString(QChar(0)) + '.' + QChar(1) + '.');
         const QByteArray out = rtf_write(doc);
         // \'04 is the length of the text. The placeholders are its first and third characters,
         // and \levelnumbers lists those positions, 1 and 3.
         EXPECT_TRUE(out.contains("{\\leveltext\\'04\\'00.\\'01.;}{\\levelnumbers\\'01\\'03;}")) << out.toStdString();
       }},
      {"number texts with what a list table cannot hold",
       rtf("\\pard\\ls1{\\listtext ;\\'01(1)\\tab}one\\par"
           "{\\*\\listtable{\\list{\\listlevel{\\leveltext\\'08\\'00\\tab;x\\'00;}}\\listid2}}"
           "{\\*\\listoverridetable{\\listoverride\\listid2\\ls2}}\\pard\\ls2 two\\par"),
       [](const QTextDocument& doc) {
         ASSERT_TRUE(block_of(doc, "one").textList() && block_of(doc, "two").textList());
         // The rendered number is " ;", a control character and "(1)". Just the bracket is taken
         // as the prefix: a semicolon would end the level's text early in a list table, and a
         // control character there would stand for a level's number.
         EXPECT_EQ(block_of(doc, "one").textList()->format().numberPrefix(), "(");
         EXPECT_EQ(block_of(doc, "two").textList()->format().numberSuffix(), "");  // the text ends at ";"
       }},
      // Cells past a row's definition are as wide as the row's last cell; past the farthest edge the
      // last cell gives its right half, so no cell is a twip wide (a word processor's export fails
      // on those). The empty paragraph before the table is the text's own.
      {"row with more cells than edges, past the widest edge",
       rtf("\\pard\\par\\trowd\\cellx10836\\pard\\intbl a\\cell b\\cell c\\cell d\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         const QTextTable* t = first_table(doc);
         ASSERT_TRUE(t);
         ASSERT_EQ(t->columns(), 4);
         for (int c = 0; c < 4; c++) EXPECT_EQ(cell_of(t, 0, c), QString("abcd"[c]) + " 1x1");
         const QByteArray out = rtf_write(doc);
         // Cells without an edge repeat the width of the last one, 10836, so "b" ends at 21672.
         // "c" would end at 32508 but stops at the farthest edge, 31680. "d" then has no room left
         // and takes the right half of "c": 21672 + (31680 - 21672) / 2 is 26676.
         EXPECT_TRUE(out.contains("\\cellx10836\\cellx21672\\cellx26676\\cellx31680\n")) << out.toStdString();
         EXPECT_TRUE(out.contains("\\viewkind4\n\\pard\\plain"));
         EXPECT_TRUE(out.contains("\\par\n\\trowd"));
         EXPECT_EQ(doc.blockCount(), 6);  // the empty paragraph, four cells, after
       }},
      {"row with more cells than edges, past an edge beyond the farthest",
       rtf("\\trowd\\cellx1000\\cellx40000\\pard\\intbl a\\cell b\\cell c\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         const QTextTable* t = first_table(doc);
         ASSERT_TRUE(t);
         ASSERT_EQ(t->columns(), 3);
         EXPECT_EQ(cell_of(t, 0, 2), "c 1x1");
         // The stated edge 40000 is brought back to 31680, so "b" runs from 1000 to 31680, 30680
         // wide. "c" lies past it and takes the right half: 1000 + 15340 is 16340.
         EXPECT_TRUE(rtf_write(doc).contains("\\cellx1000\\cellx16340\\cellx31680\n"));
       }},
      {"a table at the start has no paragraph before it", rtf("\\trowd\\cellx1000\\pard\\intbl a\\cell\\row\\pard after\\par"),
       [](const QTextDocument& doc) { EXPECT_TRUE(rtf_write(doc).contains("\\viewkind4\n\\trowd")); }},
      {"paragraph borders and shading",
       rtf("\\trowd\\clbrdrt\\brdrs\\cellx900\\pard\\intbl cell\\cell\\row"
           "\\pard\\brdrb\\brdrs\\brdrw10\\brdrcf2\\brsp20\\shading2000\\cbpat1 ruled\\par\\pard plain\\par"),
       [](const QTextDocument& doc) {
         // As with cells, the colours are held by value, here for the border and for the
         // background. The cell's own \clbrdrt from the table above must not turn up among the
         // paragraph's words.
         EXPECT_EQ(doc.lastBlock().previous().blockFormat().property(RICH_PARA_KEPT).toByteArray(),
                   "\\brdrb\\brdrs\\brdrw10\\brdrcf#0000ff\\brsp20\\shading2000\\cbpat#ff0000");
         EXPECT_FALSE(doc.lastBlock().blockFormat().hasProperty(RICH_PARA_KEPT));
       }},
      {"nested table",
       rtf("\\trowd\\cellx3000\\cellx6000\\pard\\intbl\\itap1 outer\\par"
           "\\pard\\intbl\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1500\\cellx2250\\nestrow}"
           "{\\nonesttables in1 in2\\par}\\pard\\intbl\\itap1\\cell right\\cell\\trowd\\cellx3000\\cellx6000\\row\\pard after\\par"),
       [](const QTextDocument& doc) {
         QTextTable* outer = nullptr;
         for (QTextFrame* f : doc.rootFrame()->childFrames()) outer = qobject_cast<QTextTable*>(f);
         ASSERT_TRUE(outer);
         ASSERT_EQ(outer->rows(), 1);
         ASSERT_EQ(outer->columns(), 2);
         QTextTable* inner = nullptr;
         for (QTextFrame* f : outer->childFrames()) inner = qobject_cast<QTextTable*>(f);
         // For a nested row the definition comes last: the text of "in1" and "in2" is read before
         // \nesttableprops states their edges. The inner table is a child frame of the outer one,
         // so the loop looks among the outer table's children.
         ASSERT_TRUE(inner);
         EXPECT_EQ(inner->columns(), 2);
         EXPECT_EQ(inner->cellAt(0, 0).firstCursorPosition().block().text(), "in1");
         EXPECT_EQ(inner->cellAt(0, 1).firstCursorPosition().block().text(), "in2");
         EXPECT_EQ(inner->format().columnWidthConstraints().value(1).rawValue(), 50);  // (2250-1500)/15
         EXPECT_EQ(outer->cellAt(0, 1).firstCursorPosition().block().text(), "right");
         // A source repeats the nested cells as plain text in \nonesttables for readers without
         // nested tables. Showing that too would give the words twice, and writing it back would
         // add it to the text of the cell.
         EXPECT_EQ(doc.toPlainText().count("in1"), 1);  // no fallback text
         EXPECT_FALSE(rtf_write(doc).contains("nonesttables"));
       }},
      {"nested tables side by side each have their own cells",
       rtf("\\trowd\\cellx3000\\cellx6000\\pard\\intbl\\itap2 a\\nestcell b\\nestcell{\\*\\nesttableprops\\trowd\\cellx100\\cellx200\\nestrow}"
           "\\pard\\intbl\\itap1\\cell\\pard\\intbl\\itap2 c\\nestcell{\\*\\nesttableprops\\trowd\\cellx900\\nestrow}"
           "\\pard\\intbl\\itap1\\cell\\row"),
       [](const QTextDocument& doc) {
         QTextTable* outer = nullptr;
         for (QTextFrame* f : doc.rootFrame()->childFrames()) outer = qobject_cast<QTextTable*>(f);
         ASSERT_TRUE(outer);
         std::vector<int> columns;
         for (QTextFrame* f : outer->childFrames())
           if (auto* inner = qobject_cast<QTextTable*>(f)) columns.push_back(inner->columns());
         // Each cell of the outer row has a nested table of its own, the first with two columns
         // and the second with one. A reader that kept its collected nested cells past the outer
         // \cell would add the first table's cells to the second.
         EXPECT_EQ(columns, (std::vector<int>{2, 1}));
       }},
      {"picture in a shape", rtf(QByteArray("a{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright1500\\shpbottom750{\\sp{\\sn pib}"
                                            "{\\sv {\\pict\\pngblip\\picw4\\pich3 " + png_hex(4, 3, Qt::red) +
                                            "}}}}{\\shprslt fallback}}b").constData()),
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 3u);
         EXPECT_EQ(rs[1].format.objectType(), RICH_OBJECT);
         // The picture lies deep inside the shape, as the value of its pib property. It is found
         // there and set as the image to draw, while the shape as a whole stays a kept object.
         EXPECT_EQ(rs[1].format.property(RICH_RESULT).value<QImage>().size(), QSize(4, 3));
         // The size is that of the shape's box, 1500 by 750 twips or 100 by 50 pixels, and not the
         // 4 by 3 pixels of the picture in it.
         EXPECT_EQ(rs[1].format.property(RICH_SIZE).toSizeF(), QSizeF(100, 50));
         EXPECT_TRUE(rs[1].format.property(RICH_GROUP).toByteArray().startsWith("{\\shp{\\*\\shpinst"));
         EXPECT_TRUE(rs[1].format.property(RICH_GROUP).toByteArray().endsWith("{\\shprslt fallback}}"));
       }},
      {"unicode font table of a word processor",
       "{\\rtf1\\ansi{\\upr{\\fonttbl{\\f0\\fnil Arial;}}{\\*\\ud{\\fonttbl{\\f0\\fnil Arial \\u26085?;}}}}\\f0 x}",
       [](const QTextDocument& doc) {
         EXPECT_EQ(runs(doc).at(0).format.fontFamilies().toStringList(), QStringList{QString::fromUtf8("Arial 日")});
       }},
      {"font names with control characters, two fonts of one name",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 ;}{\\f2\\fcharset204 A\\'01\\tab B;}{\\f5 A B;}}\\f2 x{\\f5 y}{\\f0 z}}",
       [](const QTextDocument& doc) {
         const auto rs = runs(doc);
         ASSERT_EQ(rs.size(), 3u);
         // The control character and the tab are dropped from the first name, leaving "AB". The
         // next font is "A B" with a space, so the two stay different names and keep their
         // numbers, which the kept character set 204 in the output depends on.
         EXPECT_EQ(rs[0].format.fontFamilies().toStringList(), QStringList{"AB"});
         EXPECT_EQ(rs[1].format.fontFamilies().toStringList(), QStringList{"A B"});
         EXPECT_TRUE(rtf_write(doc).contains("{\\f2\\fnil\\fcharset204 AB;}"));
       }},
      {"no font table, no font", "{\\rtf1\\ansi x}",
       [](const QTextDocument& doc) {
         EXPECT_TRUE(runs(doc).at(0).format.fontFamilies().toStringList().isEmpty());
         EXPECT_FALSE(rtf_write(doc).contains("Sans"));
       }},
      // Text in a default font that has no name is written in no font, and the default names no font:
      // word processors would name a nameless font by its number.
      {"a nameless default font is not written",
       "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 ;}{\\f1 Arial;}}\\pard\\par\\trowd\\cellx1000\\pard\\intbl\\f1 a\\cell\\row\\pard\\f1 b\\par}",
       [](const QTextDocument& doc) {
         EXPECT_TRUE(doc.begin().blockFormat().boolProperty(RICH_PARA_STATED));
         EXPECT_TRUE(doc.begin().charFormat().fontFamilies().toStringList().isEmpty());
         const QByteArray out = rtf_write(doc);
         EXPECT_EQ(fonts_written(out), (std::map<int, QString>{{1, "Arial"}})) << out.toStdString();
         EXPECT_FALSE(out.contains("\\deff")) << "readers name a default font missing from the table by its number";
         // Typed where the source's tables are not known (a copy): the fonts added leave the default's number free.
         std::unique_ptr<QTextDocument> typed(doc.clone());
         // A cursor made from a document stands at its start, so this text goes into the empty
         // first paragraph, whose default font has no name. It must come back without a font, and
         // not in Arial, the only font left in the table.
         QTextCursor(typed.get()).insertText("typed");
         const QByteArray typed_out = rtf_write(*typed);
         EXPECT_EQ(fonts_written(typed_out), (std::map<int, QString>{{1, "Arial"}})) << typed_out.toStdString();
         QTextDocument back;
         ASSERT_TRUE(rtf_read(typed_out, &back));
         EXPECT_TRUE(back.find("typed").charFormat().fontFamilies().toStringList().isEmpty());
         EXPECT_EQ(back.find("b").charFormat().fontFamilies().toStringList(), QStringList{"Arial"});
       }},
      {"ANSI font in a Japanese document, Mac Japanese font",
       "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset78 Osaka;}{\\f2\\fcharset128 MS Gothic;}}"
       "\\f0 J\\'e4rvi {\\f1 \\'82\\'a0}{\\f2 \\'93\\'fa}}",
       [](const QTextDocument& doc) {
         // Byte E4 begins a two-byte character in code page 932 and would take the "r" after it.
         // The font's character set 0 makes it a letter by itself. The font of character set 78 is
         // read by the Windows Japanese page, which fits these bytes.
         EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("Järvi あ日"));
         const QByteArray out = rtf_write(doc);
         EXPECT_TRUE(out.contains("\\fcharset128 MS Gothic;")) << out.toStdString();
         EXPECT_TRUE(out.contains("\\dbch\\af"));
         EXPECT_TRUE(out.contains("\\fcharset0 Arial;"));
       }},
  };
}

// Has no members: it exists to give the suite its parameter type, so that each Row becomes a test
// of its own with its own name in the report.
class Codec : public testing::TestWithParam<Row> {};

// Reads a row, checks it, writes it, reads the result and checks that too. The row's check alone
// could miss a property it does not name, and the comparison of the two dumps alone could miss a
// mistake made alike in both readings, so both are needed.
TEST_P(Codec, ReadsAndSurvivesARoundTrip) {
  QTextDocument doc;
  ASSERT_TRUE(rtf_read(GetParam().rtf, &doc));
  GetParam().check(doc);
  QTextDocument again;
  ASSERT_TRUE(rtf_read(rtf_write(doc), &again));
  // Dumps are compared as std::string so that a failure prints the text and its differences.
  EXPECT_EQ(rtf_dump(again).toStdString(), rtf_dump(doc).toStdString());
  GetParam().check(again);
}

INSTANTIATE_TEST_SUITE_P(Rtf, Codec, testing::ValuesIn(rows()), [](const auto& info) {
  std::string name;
  // Test names may hold letters, digits and underscores only, so "font and size" becomes
  // "font_and_size". The cast is needed because isalnum() is undefined for a negative char.
  for (const char* c = info.param.name; *c; c++) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// A failed read is recorded but does not stop the function: it then writes whatever the document
// holds, and the caller's comparison goes on.
QByteArray roundtrip(const QByteArray& in) {
  QTextDocument doc;
  EXPECT_TRUE(rtf_read(in, &doc));
  return rtf_write(doc);
}

// When the file cannot be opened, the test is marked as failed with the file's name and the result
// is empty, so the cause is in the report before any later failure it leads to.
QByteArray fixture(const QString& name) {
  QFile f(FIXTURES + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
  return f.readAll();
}

// Written once, the RTF is stable: reading and writing again gives the same bytes, with no
// paragraph added per save.
TEST(RtfFixedPoint, EveryRowAndFixtureIsStableAfterOneTrip) {
  std::vector<std::pair<std::string, QByteArray>> inputs;
  for (const Row& r : rows()) inputs.emplace_back(r.name, r.rtf);
  for (const QString& name : QDir(FIXTURES).entryList({"*.rtf"}, QDir::Files))
    inputs.emplace_back(name.toStdString(), fixture(name));
  // Shows that at least one fixture was found. With a wrong directory the list would be empty
  // without an error, and the test would pass on the rows alone.
  ASSERT_GT(inputs.size(), rows().size());
  for (const auto& [name, in] : inputs) {
    // The first trip may change the bytes, because the source's wording is replaced by the
    // writer's. From then on nothing may change: a paragraph added or a margin rounded at each
    // save would show as a difference between once and twice.
    const QByteArray once = roundtrip(in);
    const QByteArray twice = roundtrip(once);
    EXPECT_EQ(twice.toStdString(), once.toStdString()) << name;
    EXPECT_EQ(roundtrip(twice), twice) << name;
  }
}

// Word processors name a font without a name by its number: the writer names every font it lists.
TEST(RtfFixedPoint, EveryFontWrittenHasAName) {
  std::vector<std::pair<std::string, QByteArray>> inputs;
  for (const Row& r : rows()) inputs.emplace_back(r.name, r.rtf);
  for (const QString& name : QDir(FIXTURES).entryList({"*.rtf"}, QDir::Files))
    inputs.emplace_back(name.toStdString(), fixture(name));
  for (const auto& [name, in] : inputs) {
    const QByteArray out = roundtrip(in);
    // fonts_written() looks for the table by this text, so its presence is made sure of first;
    // otherwise a missing table could pass as one without nameless fonts.
    ASSERT_TRUE(out.contains("{\\fonttbl")) << name;
    for (const auto& [number, font] : fonts_written(out)) EXPECT_FALSE(font.trimmed().isEmpty()) << name << " \\f" << number;
  }
}

// Lists nested in the editor (each level its own QTextList) come back with the same nesting and
// numbering: one list of the list table for the nest, another for the list after the paragraph.
TEST(RtfLists, NestedListsComeBackAsTheyWere) {
  QTextDocument doc;
  doc.setHtml("<ol><li>one<ol type=\"a\"><li>x</li><li>y</li></ol></li><li>two<ol type=\"a\"><li>z</li></ol></li></ol>"
              "<p>after</p><ol><li>again</li></ol>");
  // Describes a document as one line a block, with the list's style and indent, the block where
  // the list begins and the item's place in it. Pointers cannot be compared across two documents,
  // so the first item's block number stands for the list: "y" gives the same start as "x" and ends
  // in "#1", as items count from 0.
  const auto shape = [](const QTextDocument& d) {
    QStringList out;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
      const QTextList* l = b.textList();
      out << b.text() + (l ? QStringLiteral(" list%1:%2 of%3#%4").arg(l->format().style()).arg(l->format().indent())
                                  .arg(l->item(0).blockNumber()).arg(l->itemNumber(b))
                           : QString());
    }
    return out.join('\n').toStdString();
  };
  // The check on the setup: "x" and "z" have the same level and style but are in different lists,
  // each starting at "a". If they shared one, the test would not show that numbering begins again.
  ASSERT_NE(block_of(doc, "z").textList(), block_of(doc, "x").textList());
  const QByteArray out = rtf_write(doc);
  EXPECT_TRUE(out.contains("\\ls1\\ilvl1")) << out.toStdString();
  // The list after the paragraph is separate and gets its own \ls, while the four lists of the
  // editor fit into two: the outer one with both inner ones as \ls1, and the last as \ls2.
  EXPECT_TRUE(out.contains("\\ls2\\ilvl0"));
  EXPECT_FALSE(out.contains("\\ls3"));
  QTextDocument again;
  ASSERT_TRUE(rtf_read(out, &again));
  EXPECT_EQ(shape(again), shape(doc));
}

TEST(RtfFixedPoint, EditedDocumentKeepsItsParagraphs) {
  QTextDocument doc;
  QTextCursor c(&doc);
  c.insertText("one");
  c.insertBlock();
  c.insertBlock();  // an empty paragraph between, and one at the end
  c.insertText("three");
  c.insertBlock();
  QTextDocument back;
  ASSERT_TRUE(rtf_read(rtf_write(doc), &back));
  // The blocks are "one", an empty one, "three" and an empty last one. A final \par adds no
  // paragraph when it is read, so the empty block at the end is the one most easily lost on the
  // way.
  EXPECT_EQ(back.blockCount(), 4);
  EXPECT_EQ(back.toPlainText(), "one\n\nthree\n");
  QTextDocument empty, empty_back;
  ASSERT_TRUE(rtf_read(rtf_write(empty), &empty_back));
  // A Qt document has at least one block, so an empty one must come back as one empty block and
  // not as two.
  EXPECT_EQ(empty_back.blockCount(), 1);
  EXPECT_TRUE(empty_back.isEmpty());
}

// Groups the editor does not show stay where they stand when text is typed around them.
TEST(RtfFixedPoint, KeptGroupsStayInPlaceThroughEdits) {
  QTextDocument doc;
  ASSERT_TRUE(rtf_read(rtf("one{\\*\\footnote note}two{\\header head}\\par three"), &doc));
  QTextCursor c(&doc);
  // "one" fills positions 0 to 2 and the footnote's object is the character at 3. After "A" is
  // inserted there, the object is at 4 and position 5 is just behind it.
  c.setPosition(3);  // just before the footnote
  c.insertText("A");
  c.setPosition(5);  // just after it
  c.insertText("B");
  c.movePosition(QTextCursor::End);
  c.insertText(" end");
  const QByteArray out = rtf_write(doc);
  qsizetype at = 0;
  // The closing brace in a part shows where its run ends: "oneA}" means that "A" joined the run of
  // "one" and stands before the note. The search goes on from the last part found, so a part in
  // the wrong place fails as surely as a missing one.
  for (const char* part : {"oneA}", "{\\*\\footnote note}", " B}", "two}", "{\\header head}", "three end}"}) {
    const qsizetype next = out.indexOf(part, at);
    EXPECT_GE(next, at) << part << " in " << out.toStdString();
    // A part that is not found gives -1. Taking the larger value keeps the search from going back
    // to the start, so the parts after it are still tested for their order.
    at = std::max(at, next);
  }
  QTextDocument back;
  ASSERT_TRUE(rtf_read(out, &back));
  EXPECT_EQ(back.toPlainText().remove(QChar::ObjectReplacementCharacter), "oneABtwo\nthree end");
  EXPECT_EQ(rtf_write(back), out);
}

TEST(RtfFixedPoint, WriterOutputIsAsciiWithBalancedGroups) {
  const auto high_bytes = [](const QByteArray& b) { return std::count_if(b.begin(), b.end(), [](char c) { return c & 0x80; }); };
  for (const Row& r : rows()) {
    const QByteArray out = roundtrip(r.rtf);
    // Kept groups are copied byte for byte: bytes past ASCII only where the source wrote them as they are.
    EXPECT_LE(high_bytes(out), high_bytes(r.rtf)) << r.name;
    int depth = 0;
    for (qsizetype i = 0; i < out.size(); i++) {
      if (out[i] == '\\') {
        i++;
      } else if (out[i] == '{') {
        depth++;
      } else if (out[i] == '}') {
        // Falling below zero means that a group was closed before it was opened, which the final
        // count would miss if a later group made up for it. It ends the test, as the depth has no
        // meaning from there on.
        ASSERT_GE(--depth, 0) << r.name;
      }
    }
    EXPECT_EQ(depth, 0) << r.name;
  }
}

// Fixtures converted to RTF by a word processor (LibreOffice Writer): the words and formatting
// its authors put in.
// Bytes of every Windows and Mac code page a document or a font can name, decoded by the
// converters; the Mac East Asian ones by the Windows converter of their script.
TEST(RtfCodePages, DocumentAndFontCodePagesDecode) {
  // One source per code page: a head that chooses the page, the bytes as \' escapes, and the UTF-8
  // text they must give. A head with a font table also selects that font, since the character set
  // applies only to text in it.
  struct Case {
    QByteArray head;  // \ansicpgN, or a font table naming a character set
    const char* bytes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"\\ansicpg874", "\\'a1", "ก"},        {"\\ansicpg1250", "\\'b9", "ą"},      {"\\ansicpg1251", "\\'c6", "Ж"},
      {"\\ansicpg1252", "\\'e9", "é"},       {"\\ansicpg1253", "\\'e1", "α"},      {"\\ansicpg1254", "\\'f0", "ğ"},
      {"\\ansicpg1255", "\\'e0", "א"},       {"\\ansicpg1256", "\\'c7", "ا"},      {"\\ansicpg1257", "\\'e0", "ą"},
      {"\\ansicpg1258", "\\'d0", "Đ"},       {"\\ansicpg932", "\\'82\\'a0", "あ"}, {"\\ansicpg936", "\\'b0\\'a1", "啊"},
      {"\\ansicpg949", "\\'b0\\'a1", "가"},  {"\\ansicpg950", "\\'a4\\'40", "一"}, {"\\ansicpg437", "\\'82", "é"},
      {"\\ansicpg866", "\\'80", "А"},        {"\\ansicpg10000", "\\'8a", "ä"},     {"\\ansicpg10001", "\\'82\\'a0", "あ"},
      {"\\ansicpg10002", "\\'a4\\'40", "一"}, {"\\ansicpg10003", "\\'b0\\'a1", "가"}, {"\\ansicpg10004", "\\'c7", "ا"},
      {"\\ansicpg10005", "\\'e0", "א"},      {"\\ansicpg10006", "\\'e1", "α"},     {"\\ansicpg10007", "\\'80", "А"},
      {"\\ansicpg10008", "\\'b0\\'a1", "啊"}, {"\\ansicpg10029", "\\'80", "Ä"},    {"\\ansicpg10079", "\\'8a", "ä"},
      {"\\ansicpg10081", "\\'da", "Ğ"},
      {"\\mac", "\\'8a", "ä"},                  {"\\ansicpg1361", "\\'88\\'61", "가"},
      {"\\ansicpg1252{\\fonttbl{\\f0\\fcharset204 X;}}\\f0", "\\'c6", "Ж"},
      {"\\ansicpg1251{\\fonttbl{\\f0\\fcharset0 X;}}\\f0", "\\'c6", "Æ"},  // ANSI, not the document's
      {"\\ansicpg1252{\\fonttbl{\\f0\\fcharset78 X;}}\\f0", "\\'82\\'a0", "あ"},
      {"\\ansicpg1252{\\fonttbl{\\f0\\fcharset77 X;}}\\f0", "\\'8a", "ä"},
      {"\\ansicpg1252{\\fonttbl{\\f0\\fcharset0\\cpg1253 X;}}\\f0", "\\'e1", "α"},
  };
  for (const Case& c : cases) {
    QTextDocument doc;
    // The space between the head and the bytes ends the head's last control word and is not text,
    // so the first source is "{\rtf1\ansi\ansicpg874 \'a1}" and its whole text is one letter.
    ASSERT_TRUE(rtf_read("{\\rtf1\\ansi" + c.head + " " + c.bytes + "}", &doc));
    EXPECT_EQ(doc.toPlainText().toStdString(), c.text) << c.head.toStdString();
  }
}

TEST(RtfFixtures, WordProcessorFormatting) {
  QTextDocument doc;
  ASSERT_TRUE(rtf_read(fixture("lo_formatting.rtf"), &doc));
  const auto rs = runs(doc);
  // run_of() compares whole runs, so finding "bold" shows more than that the word is there: its
  // format begins and ends exactly with the word, with no space taken in from either side.
  ASSERT_TRUE(run_of(rs, "bold"));
  EXPECT_GE(run_of(rs, "bold")->format.fontWeight(), QFont::Bold);
  EXPECT_TRUE(run_of(rs, "italic")->format.fontItalic());
  EXPECT_TRUE(run_of(rs, "underlined")->format.fontUnderline());
  EXPECT_TRUE(run_of(rs, "struck")->format.fontStrikeOut());
  EXPECT_EQ(run_of(rs, "red")->format.foreground().color(), QColor(255, 0, 0));
  EXPECT_EQ(run_of(rs, "large")->format.fontPointSize(), 18);
  EXPECT_TRUE(doc.toPlainText().contains(QString::fromUtf8("Ünïcödé € “quoted” – ok")));
  // Looks for a block whose whole text is "Centred" and which is centred. Both must hold for the
  // same block, so a centred paragraph elsewhere does not count.
  bool centred = false;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    centred |= b.text() == "Centred" && (b.blockFormat().alignment() & Qt::AlignHCenter);
  EXPECT_TRUE(centred);
}

TEST(RtfFixtures, WordProcessorListsTablesLinksAndPictures) {
  QTextDocument doc;
  ASSERT_TRUE(rtf_read(fixture("lo_structure.rtf"), &doc));
  int bullets = 0, numbers = 0;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    if (!b.textList()) continue;
    const auto style = b.textList()->format().style();
    // Each comparison adds 0 or 1, so these count list paragraphs and not lists: two bullets and
    // two numbered items.
    bullets += style == QTextListFormat::ListDisc;
    numbers += style == QTextListFormat::ListDecimal;
  }
  EXPECT_EQ(bullets, 2);
  EXPECT_EQ(numbers, 2);
  QTextTable* table = nullptr;
  // Keeps the first table found; a plain assignment would set the pointer to null again at a later
  // frame that is no table.
  for (QTextFrame* f : doc.rootFrame()->childFrames()) table = table ? table : qobject_cast<QTextTable*>(f);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->rows(), 2);
  EXPECT_EQ(table->columns(), 2);
  EXPECT_EQ(table->cellAt(1, 1).firstCursorPosition().block().text(), "D2");
  const auto rs = runs(doc);
  const TextRun* link = run_of(rs, "example link");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->format.anchorHref(), "https://example.org/page");
  bool picture = false;
  for (const TextRun& r : rs) picture |= r.format.isImageFormat();
  EXPECT_TRUE(picture);
}

// An input with no expected document. What must hold for it is the same for all of them and stands
// in the test: it is read, it stays within limits, and its text survives being written.
struct Hostile {
  const char* name;
  QByteArray rtf;
};

// Each input strains one limit of the reader: depth of groups, counts in control words, sizes,
// table columns, or the sheer number of constructs. Some are cut off in the middle of a group or
// an escape, where the reader has to finish without the rest.
std::vector<Hostile> hostile() {
  // 100000 groups opened and closed again. A reader that called itself for each group would run
  // out of stack, and one that lost count would take " after" as part of the nest.
  const QByteArray deep = "{\\rtf1 " + QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + " after}";
  return {
      {"unbalanced open", "{\\rtf1 {{{ a {\\b b"},
      {"unbalanced close", "{\\rtf1 a}}}}} b}"},
      {"depth 100000", deep},
      {"huge bin", "{\\rtf1 a\\bin999999999 xyz}"},
      {"huge bin in picture", "{\\rtf1 {\\pict\\pngblip\\bin999999999 xyz}}"},
      {"huge uc", "{\\rtf1 \\uc99999\\u8364 abcdef}"},
      {"far font", "{\\rtf1 \\f9999 x\\f-5 y}"},
      {"negative colour", "{\\rtf1 {\\colortbl;\\red1\\green2\\blue3;}\\cf-1 x\\cb99999999 y\\highlight-7 z}"},
      {"truncated hex picture", "{\\rtf1 {\\pict\\pngblip\\picwgoal99999999\\pichgoal-5 89504e470d0a1a0"},
      {"truncated object", "{\\rtf1 a{\\object\\objemb{\\*\\objdata 0105"},
      {"huge picture size", "{\\rtf1 {\\pict\\pngblip\\picw30000\\pich30000\\picwgoal450000000\\pichgoal450000000 00}}"},
      {"wide table", "{\\rtf1 \\trowd" + QByteArray("\\cellx100").repeated(5000) + "\\pard\\intbl " +
                         QByteArray("x\\cell ").repeated(5000) + "\\row}"},
      {"many tables", "{\\rtf1 \\trowd" + QByteArray("\\cellx100").repeated(64) + QByteArray("\\cell\\pard x").repeated(5000) + "}"},
      {"many rows", "{\\rtf1 \\trowd" + QByteArray("\\cellx100").repeated(64) + QByteArray("\\intbl\\cell\\row").repeated(5000) + "}"},
      {"cells without table", "{\\rtf1 \\cell\\cell\\row\\row\\intbl\\cell x}"},
      {"every row with new edges", "{\\rtf1 " + [] {
         QByteArray rows;
         // Row i has edges at i, 9000 - i and 9000, so the 3000 rows together have 6001 different
         // edges. As columns are the union of the rows' edges, each row would add two; the limit
         // on columns has to hold here, and the work per row must not grow with the rows before
         // it.
         for (int i = 1; i <= 3000; i++)
           rows += "\\trowd\\clvmrg\\cellx" + QByteArray::number(i) + "\\cellx" + QByteArray::number(9000 - i) +
                   "\\cellx9000\\pard\\intbl x\\cell\\cell y\\cell\\row";
         return rows;
       }() + "}"},
      {"rows with more cells than edges",
       "{\\rtf1 before\\par\\trowd\\cellx1000\\cedlx2000\\pard\\intbl a\\cell b\\par b2\\cell\\row\\trowd\\cellx1000"
       "\\cellx2000\\cellx3000\\pard\\intbl c\\cell d\\cell e\\cell\\row\\pard after}"},
      {"huge numbers", "{\\rtf1 \\fs99999999999999\\li-99999999999\\sl-2147483648\\u-99999999 x\\tx99999999999 y}"},
      {"broken escapes", "{\\rtf1 \\'zz\\'4\\"},
      {"deeply nested tables", "{\\rtf1 " + QByteArray("\\pard\\intbl\\itap99 x\\nestcell\\itap3 y\\nestrow").repeated(60) + "}"},
      {"kept groups everywhere", "{\\rtf1 " + QByteArray("{\\*\\k{\\v a}}{\\v b\\par}{\\field{\\*\\fldinst X}{\\fldrslt }}").repeated(2000) + "}"},
      {"many fields", "{\\rtf1 " + QByteArray("{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt y}}").repeated(2000) + "}"},
      {"nested objects and pictures", "{\\rtf1 {\\object{\\object{\\pict{\\pict\\pngblip 00}}}}{\\pict{\\object x}}}"},
      {"hidden text leaving a nested table", "{\\rtf\\v\\itap2\\par\\pard{4\\par"},
  };
}

// Carries the parameter type for the hostile inputs. They are a suite apart from Codec because
// they have no check of their own and no demand for an equal dump.
class RtfHostile : public testing::TestWithParam<Hostile> {};

// Reads, writes and reads again; the milliseconds of processor time it took, or -1 when a read fails.
qint64 read_write_read_ms(const QByteArray& rtf, QTextDocument* doc, QTextDocument* again) {
  timespec t0, t1;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
  if (!rtf_read(rtf, doc) || !rtf_read(rtf_write(*doc), again)) return -1;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
  // The difference in nanoseconds may be negative, and the sum is still right: from 1.9 s to 2.1 s
  // is 1 second and -800 million nanoseconds, 1000 - 800 = 200 ms.
  return (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
}

// Plain paragraphs of words as long as a hostile input, and no shorter than 256 KB so that the
// measure stands well above the clock's noise: the peer a hostile input is timed against, so a busy or
// slow machine slows both alike. The fastest of three runs, so that one stall does not make it cheap.
qint64 benign_peer_ms(qsizetype size) {
  QByteArray body = "{\\rtf1 ";
  while (body.size() < std::max<qsizetype>(size, 256 << 10)) body += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\\par\n";
  body += "}";
  // -1 stands for no time taken yet, so the first run sets the value whatever it is, and later
  // runs replace it only when they are faster.
  qint64 best = -1;
  for (int i = 0; i < 3; i++) {
    QTextDocument doc, again;
    const qint64 ms = read_write_read_ms(body, &doc, &again);
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

// Hostile input must not run away: a reader quadratic in the rows of a table took twenty times as
// long as it takes now. Tables cost far more than text to lay out, hence the generous factor. Times
// are the thread's processor time, which a busy machine stretches far less than the clock's.
constexpr qint64 HOSTILE_FACTOR = 40;
// Used twice: an input that takes no longer than this passes without a peer being timed, and the
// same amount is added to the bound for slower ones. With a peer of 20 ms the bound is 40 * 20 +
// 250 = 1050 ms.
constexpr qint64 HOSTILE_SLACK_MS = 250;

TEST_P(RtfHostile, ReadsInBoundedTimeAndWritesBalancedRtf) {
  QTextDocument doc, again;
  const qint64 hostile_ms = read_write_read_ms(GetParam().rtf, &doc, &again);
  ASSERT_GE(hostile_ms, 0);
  // Ties the size of the document to that of the input, so a few bytes cannot grow into a huge
  // text. The 1 is for the end of the last paragraph, which Qt counts even in an empty document.
  EXPECT_LE(doc.characterCount(), GetParam().rtf.size() + 1);
  for (QTextFrame* f : doc.rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(f)) {
      // Covers the tables at the top level of the document, where the inputs with thousands of
      // cell edges put theirs.
      EXPECT_LE(t->columns(), RTF_MAX_COLUMNS);
    }
  // The text alone is compared here, not the dump: what was cut back at a limit on the first read
  // must not be lost or doubled by the write and the second read.
  EXPECT_EQ(again.toPlainText(), doc.toPlainText());
  // Most of the cost of this test would be the peer, read and written three times over, so an
  // input that was quick enough leaves before it.
  if (hostile_ms <= HOSTILE_SLACK_MS) return;
  const qint64 peer_ms = benign_peer_ms(GetParam().rtf.size());
  EXPECT_LE(hostile_ms, HOSTILE_FACTOR * peer_ms + HOSTILE_SLACK_MS)
      << "hostile input " << hostile_ms << " ms, plain text of its size (at least 256 KB) " << peer_ms << " ms";
}

INSTANTIATE_TEST_SUITE_P(Rtf, RtfHostile, testing::ValuesIn(hostile()), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; c++) name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

TEST(RtfHostileDetail, LimitsHoldWhereTheyApply) {
  QTextDocument doc;
  ASSERT_TRUE(rtf_read("{\\rtf1 {\\pict\\pngblip\\picwgoal450000000\\pichgoal450000000 " + png_hex(2, 2, Qt::blue) + "}}", &doc));
  const QTextImageFormat img = doc.begin().begin().fragment().charFormat().toImageFormat();
  // The goal of 450000000 twips would be 30 million pixels. The size shown stops at the limit, and
  // the picture itself, 2 by 2 pixels, is still read.
  EXPECT_EQ(img.width(), RICH_DRAW_MAX_SIDE);
  // The same document is used for the reads that follow. The exact texts expected show that each
  // read replaces what was there before and does not add to it.
  ASSERT_TRUE(rtf_read("{\\rtf1 \\uc99999\\u8364 abcdef}", &doc));
  EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("€") + "");  // at most RTF_MAX_UC skipped
  ASSERT_TRUE(rtf_read("{\\rtf1 \\uc2\\u8364 abcdef}", &doc));
  EXPECT_EQ(doc.toPlainText(), QString::fromUtf8("€cdef"));
  ASSERT_TRUE(rtf_read("{\\rtf1 " + QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + " after}", &doc));
  EXPECT_EQ(doc.toPlainText(), " after");  // groups past the depth limit are skipped whole
  ASSERT_TRUE(rtf_read("{\\rtf1 a\\bin3 {}}b}", &doc));
  // After the space that ends \bin3 come exactly three bytes, "{}}", which are data. Read as
  // braces they would close the document's group, and "b" would be lost.
  EXPECT_EQ(doc.toPlainText(), "ab");  // \bin data may hold braces
  // a PNG whose header claims 30000 x 30000 pixels is not decoded
  QImage small(1, 1, QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  small.save(&buffer, "PNG");
  // A PNG begins with 8 bytes of signature, then 4 of length and 4 of type for its first chunk, so
  // the width is at offset 16 and the height at 20, each four bytes with the highest first: 0x7530
  // is 30000.
  bytes[16] = 0, bytes[17] = 0, bytes[18] = 0x75, bytes[19] = 0x30;  // IHDR width
  bytes[20] = 0, bytes[21] = 0, bytes[22] = 0x75, bytes[23] = 0x30;  // IHDR height
  EXPECT_TRUE(rich_decode_picture(bytes).isNull());
}

TEST(RtfRead, RefusesTextThatIsNotRtf) {
  QTextDocument doc;
  // Text put in beforehand shows that a refused input leaves the document as it was, so the caller
  // does not lose what is open when something other than RTF is given.
  doc.setPlainText("kept");
  std::string error;
  EXPECT_FALSE(rtf_read("plain words", &doc, &error));
  EXPECT_EQ(error, "not RTF text");
  EXPECT_EQ(doc.toPlainText(), "kept");
  // The error argument may be left out, here on a call that fails. Empty input is refused as well,
  // and does not count as an empty document.
  EXPECT_FALSE(rtf_read("", &doc));
  // Blank space and line breaks before the first brace are allowed, and do not become part of the
  // text.
  EXPECT_TRUE(rtf_read("  \r\n{\\rtf1 ok}", &doc));
  EXPECT_EQ(doc.toPlainText(), "ok");
}

TEST(RtfEmbeddedFile, InsertedAfterABreakAsOneUndoStep) {
  QTextDocument doc;
  rich_insert_file(&doc, "notes.txt", "abc");
  ASSERT_EQ(doc.blockCount(), 2);
  // The document was empty, and the file still goes into a new second block, leaving the first one
  // empty.
  EXPECT_TRUE(doc.begin().text().isEmpty());
  EXPECT_EQ(doc.lastBlock().text(), QString(QChar(QChar::ObjectReplacementCharacter)));
  doc.undo();
  // One undo has to take back both the break and the object. Were they two steps, the first undo
  // would leave an empty second block behind.
  EXPECT_EQ(doc.blockCount(), 1);
  EXPECT_TRUE(doc.isEmpty());
}

TEST(RtfEmbeddedFile, PackageSurvivesWritingAndReading) {
  QByteArray big(1 << 20, '\0');
  // The bytes follow a pattern that is not the same from one 512-byte stretch to the next: offset
  // 0 gives 0, while offset 512 gives 3584 + 1, which is 1 in a byte. A stretch that was lost or
  // moved by one place would therefore show, as it would not in a file of equal bytes.
  for (int i = 0; i < big.size(); i++) big[i] = static_cast<char>(i * 7 + (i >> 9));
  // A few bytes and a full megabyte go through the same steps, with an odd length in the first.
  // The name has letters past ASCII, so the label has to survive its own encoding as well.
  for (const QByteArray& bytes : {QByteArray("xyz"), big}) {
    QTextDocument doc;
    doc.setPlainText("before");
    rich_insert_file(&doc, QString::fromUtf8("Résumé.pdf"), bytes);
    const QByteArray written = rtf_write(doc);
    EXPECT_TRUE(written.contains("{\\object\\objemb{\\*\\objclass Package}"));
    QTextDocument back;
    ASSERT_TRUE(rtf_read(written, &back));
    // The file was inserted as a block of its own after "before", so it is the first fragment of
    // the last block.
    const QTextCharFormat f = back.lastBlock().begin().fragment().charFormat();
    ASSERT_EQ(f.objectType(), RICH_OBJECT);
    EXPECT_FALSE(f.property(RICH_RESULT).value<QImage>().isNull());  // drawn by its icon
    // The package is taken from the data the reader decoded, not from the group's text, and gives
    // back the name and the bytes of the file. It is an optional value, empty when the data is no
    // package.
    const auto file = rich_package_file(f.property(RICH_OBJDATA).toByteArray());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->label, QString::fromUtf8("Résumé.pdf"));
    EXPECT_EQ(file->bytes, bytes);
    // Written again without an edit, the object comes out byte for byte as before, so a file
    // inside a document does not change or grow with each save.
    EXPECT_EQ(rtf_write(back), written);
  }
}

TEST(RtfEmbeddedFile, ForeignObjectDataIsNotAFile) {
  // The length is given because the data holds zero bytes: made from the literal alone, the array
  // would end after its first two bytes and test something else.
  EXPECT_FALSE(rich_package_file(QByteArray("\x01\x05\x00\x00\x02\x00\x00\x00", 8)));
  EXPECT_FALSE(rich_package_file(QByteArray()));
  // This data ends in the bytes ff ff ff 7f with nothing behind them. The answer must be no file,
  // not an attempt to take more bytes than the array has.
  QByteArray lying = QByteArray::fromHex("0105000002000000080000005061636b6167650000000000000000ffffff7f");
  EXPECT_FALSE(rich_package_file(lying));
}

}  // namespace
