// A canvas on a scaled display (the scale comes from QT_SCALE_FACTOR; CTest runs this program at
// 1, 1.25, 1.5 and 2): the back buffer holds the device pixels, and text is measured on the same
// device it is drawn on, so drawn text ends where its measured width says and wrapped text stays
// inside its box; a filled round box meets its frame exactly.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>

#include "store/book.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/views/graph.h"
#include "ui/window/win.h"

namespace {

struct Scaled {
  QWidget window;
  Canvas* canvas = new Canvas(&window);
  qreal ratio = 1;
  Scaled(int w, int h) {
    window.resize(w + 20, h + 20);
    canvas->resize(w, h);
    window.show();
    QApplication::processEvents();
    ratio = canvas->devicePixelRatioF();
    canvas_background(canvas, 0xFFFFFF);
    canvas_clear(canvas);
    canvas_foreground(canvas, 0x000000);
    canvas_font(canvas, "Arial", FONT_PLAIN, 10);
  }
  // The rightmost column, in canvas pixels, that holds a dark device pixel; -1 when none.
  int rightmost_dark() {
    canvas->end_painting();
    const QImage& image = canvas->buffer();
    for (int x = image.width() - 1; x >= 0; x--)
      for (int y = 0; y < image.height(); y++)
        if (qGray(image.pixel(x, y)) < 160) return static_cast<int>(std::floor(x / ratio));
    return -1;
  }
};

TEST(ScaledCanvas, BackBufferHoldsTheDevicePixels) {
  Scaled s(201, 103);
  const char* factor = getenv("QT_SCALE_FACTOR");
  ASSERT_NE(factor, nullptr);
  EXPECT_DOUBLE_EQ(s.ratio, atof(factor));
  const QImage& image = s.canvas->buffer();
  EXPECT_DOUBLE_EQ(image.devicePixelRatio(), s.ratio);
  EXPECT_EQ(image.size(), QSize(static_cast<int>(std::ceil(201 * s.ratio)), static_cast<int>(std::ceil(103 * s.ratio))));
  EXPECT_EQ(canvas_view(s.canvas), QSize(201, 103));
}

TEST(ScaledCanvas, TextEndsWhereItsMeasuredWidthSays) {
  Scaled s(400, 60);
  const std::string text = "Measured and drawn on the same device";
  int width = 0;
  canvas_text_size(s.canvas, text, &width, nullptr);
  draw_text(s.canvas, 10, 40, text);
  const int right = s.rightmost_dark();
  EXPECT_LE(right, 10 + width + 1);
  EXPECT_GE(right, 10 + width - 4);
}

TEST(ScaledCanvas, WrappedTextStaysInsideItsBox) {
  Scaled s(400, 300);
  const std::string text =
      "This is an example note. Replace this text with your own content. You can find the main menu "
      "under Entry and create more notes, folders to store them in, and other types of items.";
  for (int box : {120, 170, 260}) {
    canvas_clear(s.canvas);
    const int used = draw_wrapped_text(s.canvas, 5, 20, text, box, 280, 0);
    EXPECT_GT(used, 0);
    EXPECT_LE(s.rightmost_dark(), 5 + box) << box;
  }
}

// A book's title label at the scale of the run: each corner of the label, scanned row by row
// from the outside in, holds the cover's colour up to the black frame and the label's colour
// behind it; no cover shows through inside the frame and no label sticks out past it.
TEST(ScaledCanvas, BookLabelCornersAreClosed) {
  Scaled s(400, 500);
  tWIN win;
  tBOOK book;
  book.type = TYPE_BOOK;
  book.title = "Dune";
  book.color = 0x3366CC;
  book.x = 20;
  book.y = 20;
  graph_draw_book(s.canvas, VIEW_NOTES, 0, &book, book.x, book.y, 0, 0, &win, tGRAPH_BOX{});
  s.canvas->end_painting();
  const QImage image = s.canvas->buffer().convertToFormat(QImage::Format_RGB32);
  const QRgb label = qRgb(0x33, 0x66, 0xCC), black = qRgb(0, 0, 0);
  const QRgb cover = image.pixel(static_cast<int>(40 * s.ratio), static_cast<int>(40 * s.ratio));
  ASSERT_NE(cover, label);

  // The label's colour lies only inside the label, its frame two pixels around it at most.
  QRect inside;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++)
      if (image.pixel(x, y) == label) inside |= QRect(x, y, 1, 1);
  ASSERT_FALSE(inside.isEmpty());
  const int edge = static_cast<int>(std::ceil(2 * s.ratio)), corner = static_cast<int>(std::ceil(9 * s.ratio));
  const QRect around = inside.adjusted(-edge, -edge, edge, edge);
  struct Corner {
    int x0, step;  // the outermost column of the corner and the way inwards
    int y0, y1;
  };
  const Corner corners[] = {{around.left(), 1, around.top(), around.top() + corner},
                            {around.right(), -1, around.top(), around.top() + corner},
                            {around.left(), 1, around.bottom() - corner, around.bottom()},
                            {around.right(), -1, around.bottom() - corner, around.bottom()}};
  for (const Corner& c : corners)
    for (int y = c.y0; y <= c.y1; y++) {
      bool framed = false;
      for (int i = 0, x = c.x0; i <= corner; i++, x += c.step) {
        const QRgb pixel = image.pixel(x, y);
        ASSERT_TRUE(pixel == cover || pixel == black || pixel == label) << x << "," << y;
        if (pixel == black) framed = true;
        EXPECT_FALSE(framed && pixel == cover) << "cover inside the frame at " << x << "," << y;
        EXPECT_FALSE(!framed && pixel == label) << "label outside the frame at " << x << "," << y;
      }
    }
}

}  // namespace
