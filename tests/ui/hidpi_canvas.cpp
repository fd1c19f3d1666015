// A canvas on a scaled display (the scale comes from QT_SCALE_FACTOR; CTest runs this program at
// 1, 1.25, 1.5 and 2): the back buffer holds the device pixels, and text is measured on the same
// device it is drawn on, so drawn text ends where its measured width says and wrapped text stays
// inside its box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>

#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"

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

}  // namespace
