// The windowless renderer: rich notes drawn offscreen into an image, checked by where their ink
// falls (inside or outside the box), never by glyph shapes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include "ui/richtext/rich_render.h"

namespace {

// Each test draws RTF through draw(), which paints into a fresh image larger than BOX, then uses
// ink() to count pixels of one colour on either side of the box edge. A run is recognised by the
// colour its RTF gives it. Every test owns its tRICH_RENDER, so note ids need to be distinct only
// within one test.
const QRect BOX(20, 20, 100, 40);
const std::string RED_LONG =
    "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1 " +
    std::string(40, 'W') + " and many more words that wrap onto lines far below the bottom of the box}";

// Half-blended edge pixels are left out: red at 50% over white is about (255, 128, 128), and its
// green fails the limit of 100.
bool red(QRgb p) { return qRed(p) > 150 && qGreen(p) < 100 && qBlue(p) < 100; }
bool blue(QRgb p) { return qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100; }

struct Ink {
  int inside = 0, outside = 0;
  QRect extent;
};

Ink ink(const QImage& img, bool (*is)(QRgb)) {
  Ink out;
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++) {
      if (!is(img.pixel(x, y))) continue;
      (BOX.contains(x, y) ? out.inside : out.outside)++;
      // Uniting a null rectangle with a pixel gives that pixel, so the extent grows from the first
      // hit and stays null when nothing matches.
      out.extent |= QRect(x, y, 1, 1);
    }
  return out;
}

QImage draw(tRICH_RENDER* cache, int32_t id, const std::string& rtf, QColor fill = Qt::white, QColor bg = QColor(),
            bool* drawn = nullptr) {
  QImage img(300, 200, QImage::Format_RGB32);
  img.fill(fill);
  QPainter p(&img);
  const bool ok = rich_draw(cache, &p, BOX, id, rtf, bg);
  if (drawn) *drawn = ok;
  return img;
}

TEST(RichRender, InkStaysInsideTheBox) {
  tRICH_RENDER cache;
  const QImage img = draw(&cache, 1, RED_LONG);
  const Ink r = ink(img, red);
  EXPECT_GT(r.inside, 50);
  EXPECT_EQ(r.outside, 0);
  // the right edge holds by wrapping, the bottom by the clip
  const QTextDocument* doc = rich_cached(&cache, 1);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->textWidth(), BOX.width());
  // Without text taller than the box, the zero outside count would hold even with no clipping.
  EXPECT_GT(doc->size().height(), BOX.height());
  // bottom() is 20 + 40 - 1 = 59, so ink must reach row 51 or lower: the clip may not cut lines
  // early.
  EXPECT_GE(r.extent.bottom(), BOX.bottom() - 8);
}

TEST(RichRender, BackgroundShowsThroughOrIsPainted) {
  tRICH_RENDER cache;
  const std::string rtf = "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 x}";
  const QImage clear = draw(&cache, 1, rtf, Qt::green);
  EXPECT_EQ(clear.pixel(BOX.right() - 2, BOX.bottom() - 2), QColor(Qt::green).rgb());
  EXPECT_GT(ink(clear, red).inside, 0);
  const QImage painted = draw(&cache, 1, rtf, Qt::green, QColor(0, 0, 200));
  EXPECT_EQ(painted.pixel(BOX.right() - 2, BOX.bottom() - 2), QColor(0, 0, 200).rgb());
  EXPECT_EQ(painted.pixel(BOX.right() + 2, BOX.bottom() - 2), QColor(Qt::green).rgb());
  EXPECT_GT(ink(painted, red).inside, 0);
  // a highlighted run still paints its own background on a clear note
  const QImage marked = draw(&cache, 2, "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\highlight1 mmmm}", Qt::green);
  // The text sets no colour of its own, so red can come only from the highlight.
  EXPECT_GT(ink(marked, red).inside, 20);
}

TEST(RichRender, ParsesOnceAndFollowsChanges) {
  tRICH_RENDER cache;
  draw(&cache, 7, RED_LONG);
  const QTextDocument* first = rich_cached(&cache, 7);
  draw(&cache, 7, RED_LONG);
  EXPECT_EQ(rich_cached(&cache, 7), first);  // drawn again without reading the RTF again
  std::string blue_text = RED_LONG;
  // Colour 2 is blue and the id stays 7, so a document kept from the old text would still draw
  // red.
  blue_text.replace(blue_text.find("\\cf1"), 4, "\\cf2");
  const QImage img = draw(&cache, 7, blue_text);
  EXPECT_GT(ink(img, blue).inside, 50);
  EXPECT_EQ(ink(img, red).inside, 0);
  rich_forget(&cache, 7);
  EXPECT_EQ(rich_cached(&cache, 7), nullptr);
}

TEST(RichRender, EmptyBrokenAndTruncatedTexts) {
  tRICH_RENDER cache;
  bool drawn = false;
  QImage img = draw(&cache, 1, "{\\rtf1}", Qt::white, QColor(), &drawn);
  EXPECT_TRUE(drawn);
  EXPECT_EQ(img.pixel(BOX.center()), QColor(Qt::white).rgb());
  img = draw(&cache, 2, "garbage", Qt::white, QColor(), &drawn);
  EXPECT_FALSE(drawn);  // the caller shows the plain body instead
  for (int y = 0; y < img.height(); y += 3)
    for (int x = 0; x < img.width(); x += 3) ASSERT_EQ(img.pixel(x, y), QColor(Qt::white).rgb());
  img = draw(&cache, 3, "", Qt::white, QColor(), &drawn);
  EXPECT_FALSE(drawn);
  // The cut falls among the Ws, after the colour table, and loses the closing brace. Only spilling
  // is checked, not whether it was drawn.
  img = draw(&cache, 4, RED_LONG.substr(0, RED_LONG.size() / 2), Qt::white, QColor(), &drawn);
  EXPECT_EQ(ink(img, red).outside, 0);
}

TEST(RichRender, TabStopsEveryHalfInch) {
  tRICH_RENDER cache;
  const QImage img = draw(&cache, 1, "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1 a\\tab\\cf2 b}");
  const Ink a = ink(img, red), b = ink(img, blue);
  ASSERT_GT(a.inside, 0);
  ASSERT_GT(b.inside, 0);
  // Half an inch is 48 pixels at 96 dpi, which puts the stop at x = 68: the red letter ends before
  // it, the blue one starts there or later.
  EXPECT_LT(a.extent.right(), BOX.x() + 48);
  EXPECT_GE(b.extent.left(), BOX.x() + 48);
}

}  // namespace
