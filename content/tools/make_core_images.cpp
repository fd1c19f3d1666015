// Draws the images of the shipped core package. Run once by hand; the PNGs are kept in
// resources/dlc/core. Usage: qh_make_core_images <output folder>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

QImage blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so without this fill the unpainted background would be
  // garbage.
  image.fill(Qt::transparent);
  return image;
}

// The folder must exist already, since QImage::save does not create it. A failure is reported and
// returned, and main decides what to do next.
bool save(const QImage& image, const std::string& dir, const char* name) {
  std::string path = dir + "/" + name;
  if (!image.save(QString::fromStdString(path), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// A wire paperclip standing upright, 21 x 82.
QImage paperclip() {
  QImage image = blank(21, 82);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath wire;
  wire.moveTo(14.5, 20);
  wire.lineTo(14.5, 66);
  // Angles are in degrees from three o'clock, and a negative sweep runs clockwise. This arc starts
  // at (14.5, 66), where the line ended, passes the bottom and ends at (6.5, 66).
  wire.arcTo(QRectF(6.5, 60, 8, 12), 0, -180);  // bottom turn of the inner loop
  wire.lineTo(6.5, 10);
  // The arc begins at (3, 9), so arcTo first joins it to the current point (6.5, 10) with a short
  // line. It ends on the right at (17, 9).
  wire.arcTo(QRectF(3, 2, 14, 14), 180, -180);  // top turn
  wire.lineTo(17, 74);
  wire.arcTo(QRectF(3, 66, 14, 14), 0, -180);  // outer bottom turn
  wire.lineTo(3, 22);
  p.setPen(QPen(QColor(70, 75, 85), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(wire);
  // The same path is stroked again with a thinner, lighter pen. Of the 2.6 wide dark stroke, 0.8
  // stays visible on each side as a rim, so the dark one must come first.
  p.setPen(QPen(QColor(190, 196, 206), 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(wire);
  return image;
}

// A yellow folder, 20 x 20.
QImage folder() {
  QImage image = blank(20, 20);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(150, 110, 20), 1));
  p.setBrush(QColor(230, 180, 60));
  // Half-pixel coordinates let the 1 pixel pen fill whole pixels: an edge at 1.5 covers 1 to 2
  // instead of blurring over two columns.
  QPolygonF tab({{1.5, 4.5}, {7.5, 4.5}, {9.5, 6.5}, {18.5, 6.5}, {18.5, 9}, {1.5, 9}});
  p.drawPolygon(tab);
  p.setBrush(QColor(250, 205, 85));
  // Drawn after the tab, so that the body, starting at y 7.5, hides the tab's lower edge at y 9.
  p.drawRoundedRect(QRectF(1.5, 7.5, 17, 10), 1.5, 1.5);
  return image;
}

// A triangle arrow, 14 x 17, pointing left or right.
QImage arrow(bool left) {
  QImage image = blank(14, 17);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 60, 70));
  // The two shapes mirror each other in the 14 pixel width: x becomes 14 - x, so 11.5 and 2.5
  // change places.
  QPolygonF shape = left ? QPolygonF({{11.5, 2}, {11.5, 15}, {2.5, 8.5}}) : QPolygonF({{2.5, 2}, {2.5, 15}, {11.5, 8.5}});
  p.drawPolygon(shape);
  return image;
}

// A coloured dot, 16 x 16.
QImage dot(QColor colour) {
  QImage image = blank(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A factor of 140 divides the brightness by 1.4, which gives each dot a rim in its own hue.
  p.setPen(QPen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  return image;
}

// A five-pointed star, 16 x 16.
QImage star() {
  QImage image = blank(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPolygonF shape;
  for (int i = 0; i < 10; ++i) {
    // Even steps are the tips, odd steps the notches between them.
    double r = (i % 2) ? 3.2 : 7.2;
    // Starting at -90 degrees puts the first tip on top, because y grows downwards; each step adds
    // 36 degrees.
    double a = -M_PI / 2 + i * M_PI / 5;
    // The centre lies half a pixel low because the star reaches 7.2 up but only about 5.8 down.
    // That leaves margins of about 1.3 and 1.7.
    shape << QPointF(8 + r * std::cos(a), 8.5 + r * std::sin(a));
  }
  p.setPen(QPen(QColor(170, 120, 0), 1));
  p.setBrush(QColor(255, 200, 40));
  p.drawPolygon(shape);
  return image;
}

// A check mark, 16 x 16.
QImage check() {
  QImage image = blank(16, 16);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 140, 60), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(QPolygonF({{3, 8.5}, {6.5, 12}, {13, 4}}));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  const QColor dots[] = {QColor(220, 60, 60), QColor(240, 150, 40), QColor(230, 210, 50), QColor(70, 170, 80),
                         QColor(60, 130, 220), QColor(130, 80, 200), QColor(140, 140, 140)};
  bool ok = save(paperclip(), dir, "a00_paperclip.png");
  // The bound must match the length of dots. The files become a01 to a07, between the paperclip at
  // a00 and the folder at a08.
  for (int i = 0; i < 7; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "a%02d_dot.png", i + 1);
    // save stands left of && so that it still runs after an earlier failure; the other images are
    // written and only the exit code shows the error.
    ok = save(dot(dots[i]), dir, name) && ok;
  }
  ok = save(folder(), dir, "a08_folder.png") && ok;
  ok = save(arrow(true), dir, "a09_prev.png") && ok;
  ok = save(arrow(false), dir, "a10_next.png") && ok;
  ok = save(star(), dir, "a11_star.png") && ok;
  ok = save(check(), dir, "a12_check.png") && ok;
  return ok ? 0 : 1;
}
