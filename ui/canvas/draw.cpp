#include "ui/canvas/draw.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

#include "ui/canvas/canvas.h"

// An inclusive box from two corners in any order.
static QRect inclusive(int x1, int y1, int x2, int y2) {
  return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

// A filled box between inclusive limits; limits given the wrong way round fill nothing.
static void fill(Canvas* canvas, int x1, int y1, int x2, int y2) {
  if (x1 > x2 || y1 > y2) return;
  canvas->painter().fillRect(inclusive(x1, y1, x2, y2), canvas_color(canvas->foreground));
}

// An arc of a circle of diameter d centred at (cx, cy), counter-clockwise from a1 to a2 degrees.
static void arc(Canvas* canvas, int cx, int cy, int d, int a1, int a2) {
  QRectF box(cx - d / 2.0, cy - d / 2.0, d, d);
  QPainter& p = canvas->painter();
  p.save();
  p.setBrush(Qt::NoBrush);
  p.drawArc(box, a1 * 16, (a2 - a1) * 16);
  p.restore();
}

void draw_clip(Canvas* canvas, int x, int y, int w, int h) {
  canvas->clip_area = inclusive(x, y, x + w, y + h);
}

void draw_box(Canvas* canvas, int x, int y, int w, int h) { fill(canvas, x, y, x + w, y + h); }

void draw_rect(Canvas* canvas, int x, int y, int w, int h) {
  QPainter& p = canvas->painter();
  p.save();
  p.setBrush(Qt::NoBrush);
  p.drawRect(inclusive(x, y, x + w, y + h).adjusted(0, 0, -1, -1));
  p.restore();
}

void draw_line(Canvas* canvas, int x1, int y1, int x2, int y2) {
  canvas->painter().drawLine(x1, y1, x2, y2);
}

void draw_text(Canvas* canvas, int x, int y, const std::string& text) {
  QString s = QString::fromStdString(text);
  QPainter& p = canvas->painter();
  if (canvas->opaque_text) {
    QFontMetrics metrics = canvas_metrics(canvas);
    p.fillRect(QRect(x, y - metrics.ascent(), metrics.horizontalAdvance(s), metrics.height()),
               canvas_color(canvas->background));
  }
  p.drawText(QPoint(x, y), s);
}

void draw_text_aligned(Canvas* canvas, int x, int y, int w, const std::string& text, int align) {
  int tw = 0;
  canvas_text_size(canvas, text, &tw, nullptr);
  if (align == 1)
    x = x + w / 2 - tw / 2;
  else if (align == 2)
    x = x + w - tw;
  draw_text(canvas, x, y, text);
}

void draw_image(Canvas* canvas, const QImage* image, int x, int y, int w, int h, int has_alpha) {
  if (!canvas || !image || image->isNull()) return;
  QRect target(x, y + 1, w, h);
  QPainter& p = canvas->painter();
  if (has_alpha)
    p.drawImage(target, *image);
  else
    p.drawImage(target, image->convertToFormat(QImage::Format_RGB32));
}

void draw_round_box(Canvas* canvas, int x, int y, int w, int h, int r) {
  // One rounded outline, filled and stroked with the pen a round rectangle of the same corners is
  // drawn with: at any pixel ratio the fill reaches that rectangle's line and no further, with
  // no gaps in the corners.
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), r, r);
  QPainter& p = canvas->painter();
  p.save();
  p.setBrush(canvas_color(canvas->foreground));
  p.drawPath(path);
  p.restore();
}

void draw_round_frame(Canvas* canvas, int x, int y, int w, int h, int r) {
  int x2 = x + w, y2 = y + h;
  for (int i = 0; i <= 2 * r; i++) {
    int g = r + i;
    arc(canvas, x + g, y + g, 2 * g, 90, 180);
    arc(canvas, x2 - g, y + g, 2 * g, 0, 90);
    arc(canvas, x + g, y2 - g, 2 * g, -180, -90);
    arc(canvas, x2 - g, y2 - g, 2 * g, -90, 0);
  }
}

void draw_round_rect_sides(Canvas* canvas, int x, int y, int w, int h, int r, int sides) {
  int x2 = x + w, y2 = y + h;
  bool top = sides & 2, bottom = sides & 4, right = sides & 8, left = sides & 16;
  if (top) draw_line(canvas, x + r, y, x2 - r, y);
  if (right) draw_line(canvas, x2, y + r, x2, y2 - r);
  if (bottom) draw_line(canvas, x + r, y2, x2 - r, y2);
  if (left) draw_line(canvas, x, y + r, x, y2 - r);
  if (top && left) arc(canvas, x + r, y + r, 2 * r, 90, 180);
  if (top && right) arc(canvas, x2 - r, y + r, 2 * r, 0, 90);
  if (bottom && left) arc(canvas, x + r, y2 - r, 2 * r, -180, -90);
  if (bottom && right) arc(canvas, x2 - r, y2 - r, 2 * r, -90, 0);
}

void draw_round_rect(Canvas* canvas, int x, int y, int w, int h, int r) {
  draw_round_rect_sides(canvas, x, y, w, h, r, 2 | 4 | 8 | 16);
}

bool box_contains(const tBOX& box, int px, int py) {
  return box.x < px && px < box.x + box.w && box.y < py && py < box.y + box.h;
}

tBOX draw_button(Canvas* canvas, int x, int y, const std::string& text, int style) {
  int tw = 0, th = 0;
  canvas_text_size(canvas, text, &tw, &th);
  if (style == 1) {
    tw += 6;
    th += 4;
  }
  if (style == 0) {
    draw_text(canvas, x, y, text);
  } else if (style == 1) {
    canvas_foreground(canvas, 0xC0C0C0);
    draw_round_box(canvas, x, y - th + 3, tw, th, 5);
    canvas_foreground(canvas, 0x808080);
    draw_round_rect_sides(canvas, x + 1, y - th + 4, tw - 2, th - 2, 5, 14);
    canvas_foreground(canvas, 0xFFFFFF);
    draw_round_rect_sides(canvas, x + 1, y - th + 4, tw, th - 1, 5, 22);
    canvas_foreground(canvas, 0x000000);
    draw_round_rect(canvas, x, y - th + 3, tw, th, 5);
    draw_text(canvas, x + 3, y - 2, text);
  }
  return tBOX{x, y - th, tw, th};
}

static std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// Lines are filled word by word while the real width stays below the usable width w - 2 * widest
// character. A candidate line is judged first by an estimate that never falls short: the measured
// width of the longest part measured so far plus the widest character for every byte added since.
// Only when that estimate reaches the usable width is the candidate measured. A first word wider
// than the usable width stays alone on its line, unbroken.
// Once the height is used up nothing more can be drawn, so the rest of the text is not measured.
int draw_wrapped_text(Canvas* canvas, int x, int y, const std::string& text, int w, int h, int measure_only) {
  int line_y = y, used = 0;
  if (h < 0) return 0;
  int mw = 0, fh = 0;
  canvas_font_dim(canvas, &mw, &fh, nullptr, nullptr);
  if (mw <= 0) mw = 10;
  if (fh <= 0) fh = 10;
  const int avail = w - 2 * mw;
  for (const std::string& line : split(text, '\n')) {
    std::vector<std::string> words = split(line, ' ');
    const size_t n = words.size();
    for (size_t i = 0; i < n; i++) {
      std::string cur = words[i];
      int measured = 0, th = 0;
      canvas_text_size(canvas, cur, &measured, &th);
      size_t measured_bytes = cur.size();
      for (int width = measured; width <= avail && i + 1 < n; i++) {
        std::string cand = cur + " " + words[i + 1];
        width = measured + mw * static_cast<int>(cand.size() - measured_bytes);
        if (width >= avail) {
          canvas_text_size(canvas, cand, &width, &th);
          if (width >= avail) break;
          measured = width;
          measured_bytes = cand.size();
        }
        cur = std::move(cand);
      }
      if (cur.empty()) continue;
      if (!measure_only) draw_text(canvas, x, line_y, cur);
      line_y += th;
      used += th;
      if (used > h) return used;
    }
  }
  return used;
}
