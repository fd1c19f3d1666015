// Drawing primitives and the status bar, checked by reading back pixels of the back buffer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/views/statusbar.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFF, BLACK = 0x000000, RED = 0xFF0000;

// A canvas cleared to white, with black as the drawing colour. The readers call end_painting()
// before they touch the buffer, and a test can go on drawing after a read, as the clip test does.
struct Board {
  Canvas canvas;
  explicit Board(int w = 100, int h = 80) {
    canvas.resize(w, h);
    // The background has to be set before the clear that fills with it; the pixel checks count on
    // a white board.
    canvas_background(&canvas, WHITE);
    canvas_clear(&canvas);
    canvas_foreground(&canvas, BLACK);
  }
  uint32_t at(int x, int y) {
    canvas.end_painting();
    // The mask drops the alpha byte that pixel() returns on top: opaque white 0xFFFFFFFF becomes
    // 0xFFFFFF and compares equal to WHITE.
    return canvas.buffer().pixel(x, y) & 0xFFFFFF;
  }
  // pixels of the given colour, as a bounding box (x1, y1, x2, y2), or all -1 when none
  QRect extent(uint32_t color) {
    canvas.end_painting();
    const QImage& img = canvas.buffer();
    // Uniting a null rectangle with another gives the other, so the first match becomes the box
    // and later ones stretch it. Without a match it stays null and isEmpty() is true.
    QRect box;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++)
        if ((img.pixel(x, y) & 0xFFFFFF) == color) box |= QRect(x, y, 1, 1);
    return box;
  }
  // pixels darker than mid-grey (text, however it is smoothed), as a bounding box
  QRect ink() {
    canvas.end_painting();
    const QImage& img = canvas.buffer();
    QRect box;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++)
        if (qGray(img.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
    return box;
  }
  // Tells apart shapes that share an extent: a filled box and its outline reach the same edges but
  // differ in count.
  int count(uint32_t color) {
    canvas.end_painting();
    const QImage& img = canvas.buffer();
    int n = 0;
    for (int y = 0; y < img.height(); y++)
      for (int x = 0; x < img.width(); x++) n += (img.pixel(x, y) & 0xFFFFFF) == color;
    return n;
  }
};

TEST(Draw, BoxAndRectCoverBothFarEdges) {
  Board box, rect;
  draw_box(&box.canvas, 10, 20, 5, 3);
  draw_rect(&rect.canvas, 10, 20, 5, 3);
  // Width 5 and height 3 from (10, 20) reach x = 15 and y = 23, so the shape is 6 by 4 pixels. A
  // QRect made from two points counts both corners as inside.
  EXPECT_EQ(box.extent(BLACK), QRect(QPoint(10, 20), QPoint(15, 23)));
  EXPECT_EQ(rect.extent(BLACK), QRect(QPoint(10, 20), QPoint(15, 23)));
  EXPECT_EQ(box.count(BLACK), 6 * 4);
  EXPECT_EQ(rect.count(BLACK), 6 * 4 - 4 * 2);  // the outline leaves the inside empty
}

TEST(Draw, LineIncludesBothEnds) {
  Board b;
  draw_line(&b.canvas, 5, 7, 25, 7);
  EXPECT_EQ(b.extent(BLACK), QRect(QPoint(5, 7), QPoint(25, 7)));
}

TEST(Draw, ClipLimitsDrawingOnlyWhileOn) {
  Board b;
  // Setting the area and switching it on are separate calls. The area includes its far edges, as
  // boxes do, so 10 + 10 leaves pixels 10 to 20.
  draw_clip(&b.canvas, 10, 10, 10, 10);
  canvas_clip(&b.canvas, true);
  // This box would cover the whole 100 by 80 board, so whatever is missing from it was cut by the
  // clip.
  draw_box(&b.canvas, 0, 0, 99, 79);
  EXPECT_EQ(b.extent(BLACK), QRect(QPoint(10, 10), QPoint(20, 20)));
  canvas_clip(&b.canvas, false);
  draw_box(&b.canvas, 50, 50, 2, 2);
  EXPECT_EQ(b.at(51, 51), BLACK);
}

TEST(Draw, TextSitsOnItsBaseline) {
  Board b(200, 60);
  canvas_font(&b.canvas, "Sans", FONT_PLAIN, -20);
  draw_text(&b.canvas, 10, 40, "HHH");
  QRect ink = b.ink();
  ASSERT_FALSE(ink.isEmpty());
  // An "H" has no descender, so its lowest ink marks the baseline; the range 38 to 40 leaves room
  // for differences in smoothing.
  EXPECT_LE(ink.bottom(), 40);
  EXPECT_GE(ink.bottom(), 38);
  EXPECT_GE(ink.left(), 10);
}

TEST(Draw, TextAlignment) {
  struct Case {
    int align;
    int expected_left;  // relative to the text width tw: -1 means x + w - tw, -2 centred, 0 at x
  };
  // 7 is no known alignment and has to behave like 0, at the left.
  for (Case c : {Case{0, 0}, Case{1, -2}, Case{2, -1}, Case{7, 0}}) {
    Board b(300, 60);
    canvas_font(&b.canvas, "Sans", FONT_PLAIN, -20);
    int tw = 0;
    canvas_text_size(&b.canvas, "II", &tw, nullptr);
    draw_text_aligned(&b.canvas, 20, 40, 200, "II", c.align);
    Board reference(300, 60);
    canvas_font(&reference.canvas, "Sans", FONT_PLAIN, -20);
    // With tw = 10 the text starts at 20 on the left, at 20 + 200 - 10 = 210 on the right and at
    // 20 + 100 - 5 = 115 centred.
    int x = c.expected_left == 0 ? 20 : c.expected_left == -1 ? 20 + 200 - tw : 20 + 100 - tw / 2;
    draw_text(&reference.canvas, x, 40, "II");
    // Two empty boxes would compare equal, so a font that draws nothing has to stop the test here.
    ASSERT_FALSE(reference.ink().isEmpty());
    EXPECT_EQ(b.ink(), reference.ink()) << "align " << c.align;
  }
}

TEST(Draw, ImageLandsBelowItsTopLineAndNeedsAnImage) {
  Board b;
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(QColor(255, 0, 0));
  draw_image(&b.canvas, &red, 10, 10, 8, 6, 0);
  // The picture is scaled from 4x4 to exactly 8x6, without the extra far edge that boxes have, and
  // starts one row below y: rows 11 to 16.
  EXPECT_EQ(b.extent(RED), QRect(QPoint(10, 11), QPoint(17, 16)));
  draw_image(&b.canvas, nullptr, 0, 0, 8, 8, 0);
  draw_image(nullptr, &red, 0, 0, 8, 8, 0);
  EXPECT_EQ(b.count(RED), 8 * 6);
}

TEST(Draw, ImageAlphaOnlyWhenAsked) {
  QImage clear(2, 2, QImage::Format_ARGB32);
  // Red with alpha 0: blending leaves the white board, while ignoring alpha copies the red.
  clear.fill(QColor(255, 0, 0, 0));
  Board with_alpha, without;
  draw_image(&with_alpha.canvas, &clear, 0, 0, 2, 2, 1);
  draw_image(&without.canvas, &clear, 0, 0, 2, 2, 0);
  EXPECT_EQ(with_alpha.at(1, 1), WHITE);
  EXPECT_EQ(without.at(1, 1), RED);
}

TEST(Draw, RoundBoxFillsInsideAndRoundsCorners) {
  Board b;
  draw_round_box(&b.canvas, 10, 10, 40, 30, 6);
  EXPECT_EQ(b.extent(BLACK), QRect(QPoint(10, 10), QPoint(50, 40)));
  EXPECT_EQ(b.at(30, 25), BLACK);  // centre
  EXPECT_EQ(b.at(30, 10), BLACK);  // top band
  EXPECT_EQ(b.at(10, 25), BLACK);  // left band
  EXPECT_EQ(b.at(10, 10), WHITE);  // corners stay open
  EXPECT_EQ(b.at(50, 40), WHITE);
}

TEST(Draw, RoundRectSidesFollowTheMask) {
  Board all, top_only;
  draw_round_rect(&all.canvas, 10, 10, 40, 30, 5);
  // Mask 2 selects the top side. Its line stops a radius short of each corner: from 10 + 5 = 15 to
  // 50 - 5 = 45.
  draw_round_rect_sides(&top_only.canvas, 10, 10, 40, 30, 5, 2);
  EXPECT_EQ(all.at(30, 10), BLACK);
  EXPECT_EQ(all.at(30, 40), BLACK);
  EXPECT_EQ(all.at(10, 25), BLACK);
  EXPECT_EQ(all.at(50, 25), BLACK);
  EXPECT_EQ(all.at(30, 25), WHITE);
  // a lone side draws its line and no corner arcs
  EXPECT_EQ(top_only.extent(BLACK), QRect(QPoint(15, 10), QPoint(45, 10)));
}

TEST(Draw, ButtonReturnsTheBoxThatTakesClicksStrictlyInside) {
  Board b;
  int tw = 0, th = 0;
  canvas_text_size(&b.canvas, "Go", &tw, &th);
  const int x = 20, y = 50;
  // y is the bottom edge of the box, which grows upwards by the text height. Style 0 gives a box
  // of exactly the text size.
  const tBOX label = draw_button(&b.canvas, x, y, "Go", 0);
  EXPECT_EQ(label.x, x);
  EXPECT_EQ(label.y, y - th);
  EXPECT_EQ(label.w, tw);
  EXPECT_EQ(label.h, th);
  EXPECT_EQ(b.count(0xC0C0C0), 0);  // a label has no face

  const tBOX button = draw_button(&b.canvas, x, y, "Go", 1);
  EXPECT_GT(b.count(0xC0C0C0), 0);
  // Style 1 pads the text by 6 in width and 4 in height. The bottom stays at y, so the top moves
  // up by those 4.
  tw += 6;
  th += 4;
  EXPECT_EQ(button.y, y - th);
  EXPECT_EQ(button.w, tw);
  EXPECT_EQ(button.h, th);
  struct Case {
    int x, y;
    bool hit;
  };
  // A point on any edge misses: with x = 20 and a width of 30, only 21 to 49 hit.
  for (Case c : {Case{x + 1, y - 1, true}, Case{x, y - 1, false}, Case{x + tw, y - 1, false}, Case{x + 1, y, false},
                 Case{x + 1, y - th, false}, Case{x + tw - 1, y - th + 1, true}})
    EXPECT_EQ(box_contains(button, c.x, c.y), c.hit) << c.x << "," << c.y;
}

// A board for wrapping tests. Widths are given in multiples of mw and heights in multiples of fh,
// so the expected line counts don't depend on the font's actual size.
struct Wrap : Board {
  int mw = 0, fh = 0;
  Wrap() : Board(400, 300) {
    canvas_font(&canvas, "Monospace", FONT_PLAIN, -12);
    canvas_font_dim(&canvas, &mw, &fh, nullptr, nullptr);
  }
  int lines(const std::string& text, int w, int h = 1000) {
    // The last argument 1 measures without drawing. The result is the height used, which divided
    // by fh gives the number of lines.
    return draw_wrapped_text(&canvas, 0, 20, text, w, h, 1) / fh;
  }
};

TEST(WrappedText, EmptyTextAndBlankLinesTakeNoHeight) {
  Wrap t;
  EXPECT_EQ(t.lines("", 300), 0);
  EXPECT_EQ(t.lines("one\n\ntwo", 300), 2);
  EXPECT_EQ(t.lines("   ", 300), 1);  // spaces still make a line
}

TEST(WrappedText, LongWordStaysWhole) {
  Wrap t;
  std::string word(40, 'W');
  EXPECT_EQ(t.lines(word + " a", 4 * t.mw), 2);
  EXPECT_EQ(t.lines(word, 4 * t.mw), 1);
}

TEST(WrappedText, NarrowWidthPutsEveryWordOnItsOwnLine) {
  Wrap t;
  EXPECT_EQ(t.lines("a b c d", 2 * t.mw), 4);
}

TEST(WrappedText, WrapsLongTextIntoSeveralLines) {
  Wrap t;
  int w = 20 * t.mw;
  EXPECT_EQ(t.lines("aaaa bbbb", w), 1);
  std::string many;
  for (int i = 0; i < 60; i++) many += "word ";
  int n = t.lines(many, w);
  EXPECT_GE(n, 2);
  EXPECT_LT(n, 60);
}

TEST(WrappedText, HeightLimitDropsLinesStartingBeyondIt) {
  Wrap t;
  std::string three = "a\nb\nc";
  EXPECT_EQ(draw_wrapped_text(&t.canvas, 0, 20, three, 300, 2 * t.fh, 1), 3 * t.fh);  // used == h still writes
  // Lines start at 0, fh and 2 * fh. A limit one pixel below 2 * fh drops the third, while a limit
  // of 0 still admits the first, which starts at 0.
  EXPECT_EQ(draw_wrapped_text(&t.canvas, 0, 20, three, 300, 2 * t.fh - 1, 1), 2 * t.fh);
  EXPECT_EQ(draw_wrapped_text(&t.canvas, 0, 20, three, 300, 0, 1), t.fh);
}

TEST(WrappedText, MeasureOnlyDrawsNothing) {
  Wrap t;
  int used = draw_wrapped_text(&t.canvas, 5, 20, "hello world", 300, 100, 1);
  EXPECT_EQ(t.count(BLACK), 0);
  EXPECT_EQ(draw_wrapped_text(&t.canvas, 5, 20, "hello world", 300, 100, 0), used);
  EXPECT_GT(t.count(BLACK), 0);
}

// ---- status bar ----

struct Bar {
  QWidget window;
  Canvas* canvas;
  tSTATUSBAR* bar;
  Bar(int w, int h) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0xD4, 0xD0, 0xC8));
    window.setPalette(palette);
    canvas = new Canvas(&window);
    canvas->resize(w, h);
    // The bar takes its size from the canvas and its background from the window colour, so both
    // have to be set before it is created.
    bar = sb_create(canvas);
  }
  // Runs before the members are destroyed, so the bar goes while its canvas, a child of the
  // window, still exists.
  ~Bar() { sb_destroy(bar); }
  uint32_t at(int x, int y) {
    canvas->end_painting();
    return canvas->buffer().pixel(x, y) & 0xFFFFFF;
  }
};

TEST(StatusBar, DrawsASunkenCellOnTheWindowColour) {
  Bar b(200, 20);
  EXPECT_EQ(b.bar->background, 0xD4D0C8u);
  EXPECT_EQ(b.bar->height, 20);
  EXPECT_EQ(b.bar->message_width, 200);
  // The cell is laid out from the bottom up while the buffer counts from the top, hence height - 1
  // - y: 1 becomes row 18 and 17 becomes row 2.
  EXPECT_EQ(b.at(100, 20 - 1 - 1), WHITE);     // bottom line at y = 1 from the bottom
  EXPECT_EQ(b.at(0, 20 - 1 - 10), 0x808080u);  // left line
  EXPECT_EQ(b.at(100, 20 - 1 - 17), 0x808080u);  // top line at height - 3
  EXPECT_EQ(b.at(100, 0), 0xD4D0C8u);
}

TEST(StatusBar, HeightAndWidthLimits) {
  Bar tall(200, 150), narrow(2, 20);
  // A height of 150 falls back to 17 instead of being kept, and a canvas 2 pixels wide still gets
  // a message width of 3.
  EXPECT_EQ(tall.bar->height, 17);
  EXPECT_EQ(narrow.bar->message_width, 3);
}

TEST(StatusBar, MessageIsCutAt511BytesOnACharacterBoundary) {
  Bar b(200, 20);
  sb_set_message(b.bar, std::string(600, 'x'));
  EXPECT_EQ(b.bar->text.size(), 511u);
  // The two bytes of the accented letter are the 511th and 512th. A plain cut at 511 would keep
  // half of it, so the text ends at 510.
  std::string accented = std::string(510, 'x') + "\xC3\xA9" + "yyy";  // é straddles byte 511
  sb_set_message(b.bar, accented);
  EXPECT_EQ(b.bar->text, std::string(510, 'x'));
}

TEST(StatusBar, MessageIsDrawnAndReplaced) {
  Bar b(300, 20);
  auto ink = [&] {
    b.canvas->end_painting();
    int n = 0;
    // This area lies inside the cell's border lines, and the limit of 96 also leaves out their
    // grey of 128.
    for (int x = 3; x < 297; x++)
      for (int y = 4; y < 16; y++) n += qGray(b.canvas->buffer().pixel(x, y)) < 96;  // text, antialiased or not
    return n;
  };
  EXPECT_EQ(ink(), 0);
  sb_set_message(b.bar, "Loading...");
  int loading = ink();
  EXPECT_GT(loading, 0);
  sb_set_message(b.bar, "");
  EXPECT_EQ(ink(), 0);  // an empty message leaves an empty cell
  sb_set_message(b.bar, "Ready.");
  sb_clear(b.bar);  // leaves the picture as it is
  EXPECT_GT(ink(), 0);
  EXPECT_EQ(b.at(100, 20 - 1 - 1), WHITE);
}

}  // namespace
