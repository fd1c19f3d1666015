#include "ui/canvas/canvas.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

Canvas::Canvas(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  font = QWidget::font();
}

Canvas::~Canvas() { end_painting(); }

QColor canvas_color(uint32_t color) {
  return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

QImage& Canvas::buffer() {
  QSize want(std::max(1, width()), std::max(1, height()));
  if (image_.size() != want) {
    end_painting();
    if (transparent) {
      image_ = QImage(want, QImage::Format_ARGB32_Premultiplied);
      image_.fill(Qt::transparent);
    } else {
      image_ = QImage(want, QImage::Format_RGB32);
      image_.fill(canvas_color(background));
    }
  }
  return image_;
}

QPainter& Canvas::painter() {
  buffer();
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    apply_state();
  }
  return *painter_;
}

void Canvas::end_painting() {
  if (painter_) painter_->end();
  painter_.reset();
}

void Canvas::apply_state() {
  if (!painter_) return;
  QColor color = canvas_color(foreground);
  QPen pen(color);
  pen.setWidth(1);
  pen.setCapStyle(Qt::SquareCap);
  painter_->setPen(pen);
  painter_->setBrush(color);
  painter_->setFont(font);
  painter_->setRenderHint(QPainter::Antialiasing, false);
  painter_->setRenderHint(QPainter::TextAntialiasing, true);
  painter_->setClipping(false);
  if (clip_on) painter_->setClipRect(clip_area);
}

void Canvas::paintEvent(QPaintEvent*) {
  if (!drawn_ && on_action) {
    drawn_ = true;
    on_action();
  }
  end_painting();
  QPainter screen(this);
  screen.drawImage(0, 0, buffer());
}

void Canvas::resizeEvent(QResizeEvent*) {
  buffer();
  if (on_resize) on_resize(width(), height());
  if (on_action) {
    drawn_ = true;
    on_action();
  }
}

static int button_number(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
  }
}

void Canvas::mousePressEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (on_button) on_button(button_number(event->button()), 1, p.x(), p.y(), false);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (on_button) on_button(button_number(event->button()), 0, p.x(), p.y(), false);
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (on_button) on_button(button_number(event->button()), 1, p.x(), p.y(), true);
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
  QPoint p = event->position().toPoint();
  if (on_motion) on_motion(p.x(), p.y());
}

void Canvas::wheelEvent(QWheelEvent* event) {
  QPoint p = event->position().toPoint();
  if (on_wheel) on_wheel(static_cast<float>(event->angleDelta().y()) / 120.0f, p.x(), p.y());
}

void Canvas::keyPressEvent(QKeyEvent* event) {
  if (!on_key) return QWidget::keyPressEvent(event);
  on_key(event->key(), 1);
}

void Canvas::keyReleaseEvent(QKeyEvent* event) {
  if (!on_key) return QWidget::keyReleaseEvent(event);
  on_key(event->key(), 0);
}

void canvas_foreground(Canvas* canvas, uint32_t color) {
  canvas->foreground = color;
  QPainter& p = canvas->painter();
  QPen pen = p.pen();
  pen.setColor(canvas_color(color));
  p.setPen(pen);
  p.setBrush(canvas_color(color));
}

void canvas_background(Canvas* canvas, uint32_t color) { canvas->background = color; }

void canvas_clear(Canvas* canvas) {
  QPainter& p = canvas->painter();
  p.save();
  p.setClipping(false);
  p.fillRect(canvas->buffer().rect(), canvas_color(canvas->background));
  p.restore();
}

void canvas_font(Canvas* canvas, const std::string& face, int style, int size) {
  QFont font(QString::fromStdString(face));
  if (size < 0)
    font.setPixelSize(-size);
  else if (size > 0)
    font.setPointSize(size);
  font.setBold(style & FONT_BOLD);
  font.setItalic(style & FONT_ITALIC);
  font.setUnderline(style & FONT_UNDERLINE);
  font.setStrikeOut(style & FONT_STRIKEOUT);
  if (face == "Courier" || face == "Courier New") font.setStyleHint(QFont::TypeWriter);
  canvas->font = font;
  canvas->painter().setFont(font);
}

void canvas_clip(Canvas* canvas, bool on) {
  canvas->clip_on = on;
  QPainter& p = canvas->painter();
  if (on)
    p.setClipRect(canvas->clip_area);
  else
    p.setClipping(false);
}

void canvas_pixel(Canvas* canvas, int x, int y, uint32_t color) {
  canvas->painter().fillRect(QRect(x, y, 1, 1), canvas_color(color));
}

void canvas_text_size(Canvas* canvas, const std::string& text, int* width, int* height) {
  QFontMetrics metrics(canvas->font);
  if (width) *width = metrics.horizontalAdvance(QString::fromStdString(text));
  if (height) *height = metrics.height();
}

void canvas_font_dim(Canvas* canvas, int* max_width, int* height, int* ascent, int* descent) {
  QFontMetrics metrics(canvas->font);
  if (max_width) *max_width = metrics.maxWidth();
  if (height) *height = metrics.height();
  if (ascent) *ascent = metrics.ascent();
  if (descent) *descent = metrics.descent();
}

void canvas_flush(Canvas* canvas) {
  canvas->end_painting();
  canvas->update();
}
