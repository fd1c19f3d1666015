// Draws the stickers of the shipped sticker pack. Run once by hand; the PNGs are kept in
// resources/dlc/stickers. Usage: qh_make_stickers <output folder>
// Sticker files need 8.3 names: items store a sticker by the 8 letters of its file name.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

// The paint functions use fixed coordinates for a 120 pixel canvas, so changing this alone crops
// or pads the stickers and does not scale them.
constexpr int SIZE = 120;

// Each sticker gets a fresh transparent image and a painter with default pen and brush, so no
// paint function inherits colours from another.
QImage draw(const std::function<void(QPainter&)>& paint) {
  QImage image(SIZE, SIZE, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  return image;
}

// The round cap also shapes single points: alert relies on it for the dot of its exclamation mark.
QPen outline(QColor colour, double width = 4) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Alternates between the two radii, starting with a tip at the top. Five points give ten vertices,
// 36 degrees apart.
QPolygonF star_shape(double cx, double cy, double outer, double inner, int points) {
  QPolygonF shape;
  for (int i = 0; i < points * 2; ++i) {
    double r = (i % 2) ? inner : outer;
    double a = -M_PI / 2 + i * M_PI / points;
    shape << QPointF(cx + r * std::cos(a), cy + r * std::sin(a));
  }
  return shape;
}

void gold_star(QPainter& p) {
  p.setPen(outline(QColor(170, 110, 0)));
  p.setBrush(QColor(255, 205, 40));
  // The centre is below the middle because a five-pointed star reaches less far down than up: it
  // spans y 10 to about 108.
  p.drawPolygon(star_shape(60, 64, 54, 22, 5));
}

void red_heart(QPainter& p) {
  QPainterPath heart;
  heart.moveTo(60, 104);
  // Four curves run from the bottom tip up the left side to the notch at (60, 38) and down the
  // right. The halves mirror about x = 60, so a control point at x 10 needs its partner at 110.
  // The last curve ends on the starting point and closes the outline.
  heart.cubicTo(10, 70, 6, 40, 22, 26);
  heart.cubicTo(38, 12, 56, 22, 60, 38);
  heart.cubicTo(64, 22, 82, 12, 98, 26);
  heart.cubicTo(114, 40, 110, 70, 60, 104);
  p.setPen(outline(QColor(150, 20, 40)));
  p.setBrush(QColor(230, 50, 70));
  p.drawPath(heart);
}

void green_check(QPainter& p) {
  p.setPen(outline(QColor(30, 110, 50), 4));
  p.setBrush(QColor(120, 210, 120));
  p.drawEllipse(QRectF(8, 8, 104, 104));
  p.setPen(outline(Qt::white, 14));
  p.drawPolyline(QPolygonF({{32, 62}, {52, 82}, {88, 40}}));
}

void smiley(QPainter& p) {
  p.setPen(outline(QColor(170, 120, 0)));
  p.setBrush(QColor(255, 220, 60));
  p.drawEllipse(QRectF(8, 8, 104, 104));
  p.setBrush(QColor(60, 40, 0));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(38, 38, 12, 18));
  p.drawEllipse(QRectF(70, 38, 12, 18));
  p.setPen(outline(QColor(60, 40, 0), 6));
  p.setBrush(Qt::NoBrush);
  // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. From 200
  // degrees over 140 it runs to 340 through the bottom, which makes the smile.
  p.drawArc(QRectF(32, 40, 56, 48), 200 * 16, 140 * 16);
}

void pink_flower(QPainter& p) {
  p.setPen(outline(QColor(170, 60, 120), 3));
  p.setBrush(QColor(250, 150, 200));
  for (int i = 0; i < 6; ++i) {
    double a = i * M_PI / 3;
    // The centres lie 30 from the middle and so 30 from each other; with a radius of 22
    // neighbouring petals overlap.
    p.drawEllipse(QPointF(60 + 30 * std::cos(a), 60 + 30 * std::sin(a)), 22, 22);
  }
  p.setBrush(QColor(255, 210, 60));
  p.setPen(outline(QColor(190, 130, 0), 3));
  // Painted last: the petals stop 8 short of the middle, and this disc of radius 20 covers the gap
  // and their inner edges.
  p.drawEllipse(QPointF(60, 60), 20, 20);
}

void idea_bulb(QPainter& p) {
  p.setPen(outline(QColor(180, 130, 0)));
  p.setBrush(QColor(255, 235, 110));
  QPainterPath bulb;
  bulb.moveTo(44, 84);
  bulb.cubicTo(44, 70, 22, 62, 22, 42);
  bulb.cubicTo(22, 20, 40, 8, 60, 8);
  bulb.cubicTo(80, 8, 98, 20, 98, 42);
  bulb.cubicTo(98, 62, 76, 70, 76, 84);
  // Adds the straight lower edge from (76, 84) back to (44, 84), just above the socket that starts
  // at y 86.
  bulb.closeSubpath();
  p.drawPath(bulb);
  p.setPen(outline(QColor(90, 90, 100)));
  p.setBrush(QColor(170, 170, 180));
  p.drawRoundedRect(QRectF(44, 86, 32, 22), 5, 5);
  p.drawLine(QPointF(46, 97), QPointF(74, 97));
}

void blue_flag(QPainter& p) {
  p.setPen(outline(QColor(80, 60, 40), 6));
  p.drawLine(QPointF(24, 12), QPointF(24, 110));
  p.setPen(outline(QColor(20, 60, 140)));
  p.setBrush(QColor(60, 120, 220));
  QPainterPath flag;
  // The cloth starts at x 26, inside the pole's 6 wide stroke (21 to 27), so no gap shows.
  flag.moveTo(26, 16);
  flag.cubicTo(50, 4, 70, 28, 100, 16);
  flag.lineTo(100, 62);
  // The lower edge is the upper wave moved down by 46 and drawn backwards: y 16, 4 and 28 become
  // 62, 50 and 74. Change both together to keep the height even.
  flag.cubicTo(70, 74, 50, 50, 26, 62);
  flag.closeSubpath();
  p.drawPath(flag);
}

void alert(QPainter& p) {
  p.setPen(outline(QColor(170, 40, 20)));
  p.setBrush(QColor(245, 110, 60));
  p.drawPolygon(QPolygonF({{60, 8}, {114, 106}, {6, 106}}));
  p.setPen(outline(Qt::white, 12));
  p.drawLine(QPointF(60, 42), QPointF(60, 74));
  // With the 12 wide round pen this is a dot from y 86 to 98. The bar above, caps included, ends
  // at y 80.
  p.drawPoint(QPointF(60, 92));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Pairs each output name with its paint function; a new sticker needs an entry here to be drawn.
  const struct {
    const char* name;
    void (*paint)(QPainter&);
  } stickers[] = {{"GOLDSTAR.png", gold_star}, {"REDHEART.png", red_heart}, {"GREENCHK.png", green_check},
                  {"SMILEYYL.png", smiley},    {"PINKFLWR.png", pink_flower}, {"IDEABULB.png", idea_bulb},
                  {"BLUEFLAG.png", blue_flag}, {"ALERTORG.png", alert}};
  bool ok = true;
  for (const auto& s : stickers) {
    const std::string path = dir + "/" + s.name;
    if (!draw(s.paint).save(QString::fromStdString(path), "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      // The loop goes on after a failed write, so one bad file does not cost the others; the exit
      // code becomes 1.
      ok = false;
    }
  }
  return ok ? 0 : 1;
}
