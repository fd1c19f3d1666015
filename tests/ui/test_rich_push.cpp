// A plain text pushed onto a rich note: the RTF takes the new text and keeps what formatting it can.
#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include "ui/richtext/rtf.h"
#include "ui/window/rich_push.h"

namespace {

// Paragraph texts with their alignment and whether their first character is bold.
struct tPARA {
  std::string text;
  Qt::Alignment align;
  bool bold;
  bool operator==(const tPARA&) const = default;
};

std::vector<tPARA> paragraphs(const std::string& rtf) {
  QTextDocument doc;
  EXPECT_TRUE(rtf_read(QByteArray::fromStdString(rtf), &doc));
  std::vector<tPARA> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const bool bold = b.begin().atEnd() ? b.charFormat().fontWeight() >= QFont::Bold
                                        : b.begin().fragment().charFormat().fontWeight() >= QFont::Bold;
    out.push_back({b.text().toStdString(), b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, bold});
  }
  return out;
}

void PrintTo(const tPARA& p, std::ostream* os) { *os << "{" << p.text << ", " << int(p.align) << ", " << p.bold << "}"; }

// Three paragraphs: centred bold, plain left, right-aligned.
const char RTF[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\b Title\\b0\\par\\pard body line\\par\\pard\\qr signed\\par}";

}  // namespace

TEST(RichPush, UnchangedParagraphsKeepTheirFormatAndChangedOnesTakeTheOneTheyReplace) {
  const Qt::Alignment C = Qt::AlignHCenter, R = Qt::AlignRight;
  const auto base = paragraphs(RTF);
  ASSERT_GE(base.size(), 3u);
  const Qt::Alignment left = base[1].align;  // however the reader spells a plain paragraph
  struct Case {
    const char* name;
    std::string text;
    std::vector<tPARA> expected;
  } cases[] = {
      {"same text", "Title\nbody line\nsigned", {{"Title", C, true}, {"body line", left, false}, {"signed", R, false}}},
      {"middle changed", "Title\nnew words\nsigned", {{"Title", C, true}, {"new words", left, false}, {"signed", R, false}}},
      {"first changed", "Heading\nbody line\nsigned", {{"Heading", C, true}, {"body line", left, false}, {"signed", R, false}}},
      {"paragraph added after the middle",
       "Title\nbody line\nmore\nsigned",
       {{"Title", C, true}, {"body line", left, false}, {"more", left, false}, {"signed", R, false}}},
      {"middle removed", "Title\nsigned", {{"Title", C, true}, {"signed", R, false}}},
      {"added at the start", "Before\nTitle\nbody line\nsigned",
       {{"Before", C, true}, {"Title", C, true}, {"body line", left, false}, {"signed", R, false}}},
      {"CR LF line ends", "Title\r\nbody line\r\nsigned!", {{"Title", C, true}, {"body line", left, false}, {"signed!", R, false}}},
  };
  for (const Case& c : cases) {
    const auto rtf = rich_retext(RTF, c.text);
    ASSERT_TRUE(rtf) << c.name;
    auto got = paragraphs(*rtf);
    while (got.size() > c.expected.size() && got.back().text.empty()) got.pop_back();  // a closing empty block
    EXPECT_EQ(got, c.expected) << c.name;
  }
  EXPECT_FALSE(rich_retext("not rtf at all", "x")) << "text that is not RTF is refused";
}
