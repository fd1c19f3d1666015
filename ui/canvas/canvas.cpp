/*
 * Drawing calls paint into an offscreen image through one QPainter that is opened on demand and
 * kept until a flush, and a paint event then copies that image to the screen. The colours, font
 * and clip live in the canvas itself, so a new painter can be set up from them whenever the image
 * is replaced. Resizing lays out the scroll bars first, because the view they leave decides the
 * image size, and then asks the bound callback to draw the picture again. Mouse, key, wheel and
 * drag events are translated into plain numbers and handed to whichever callbacks are bound.
 */
#include "ui/canvas/canvas.h"

#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>
#include <cmath>

Canvas::Canvas(QWidget* parent) : QWidget(parent) {
  // Qt no longer erases the widget before a paint, so paintEvent has to cover the whole area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  font = QWidget::font();
}

Canvas::~Canvas() { end_painting(); }

QColor canvas_color(uint32_t color) {
  return QColor((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF);
}

// Device pixels for the view at the widget's device pixel ratio, at least one each way.
static QSize device_size(QSize view, qreal ratio) {
  // Rounding up keeps a partly covered last pixel: 101 at ratio 1.25 is 126.25, so 127. The
  // minimum of 1 matters because an empty QImage is null and cannot be painted on.
  return QSize(std::max(1, static_cast<int>(std::ceil(view.width() * ratio))),
               std::max(1, static_cast<int>(std::ceil(view.height() * ratio))));
}

static bool buffer_fits(const QImage& image, QSize view, qreal ratio) {
  return image.size() == device_size(view, ratio) && image.devicePixelRatio() == ratio;
}

QImage& Canvas::buffer() {
  const qreal ratio = devicePixelRatioF();
  if (!buffer_fits(image_, view_size(), ratio)) {
    // The painter must let go of image_ before it is replaced. The old picture is not carried
    // over; the new buffer stays blank until something draws again.
    end_painting();
    if (transparent) {
      image_ = QImage(device_size(view_size(), ratio), QImage::Format_ARGB32_Premultiplied);
      image_.setDevicePixelRatio(ratio);
      image_.fill(Qt::transparent);
    } else {
      image_ = QImage(device_size(view_size(), ratio), QImage::Format_RGB32);
      image_.setDevicePixelRatio(ratio);
      image_.fill(canvas_color(background));
    }
  }
  return image_;
}

QSize Canvas::view_size() const {
  // isHidden() reports the bar's own state, so a bar meant to show counts even while the window
  // itself is not yet on screen.
  const int bar_w = vbar_ && !vbar_->isHidden() ? vbar_->sizeHint().width() : 0;
  const int bar_h = hbar_ && !hbar_->isHidden() ? hbar_->sizeHint().height() : 0;
  return QSize(std::max(0, width() - bar_w), std::max(0, height() - bar_h));
}

void Canvas::enable_scrollbars(bool horizontal, bool vertical) {
  auto make = [this](Qt::Orientation orientation) {
    auto* bar = new QScrollBar(orientation, this);
    bar->hide();
    bar->setSingleStep(20);
    // Either bar reports both offsets. Changes made by the canvas itself are blocked from arriving
    // here.
    QObject::connect(bar, &QScrollBar::valueChanged, this, [this] {
      if (on_scroll) on_scroll(canvas_scroll_x(this), canvas_scroll_y(this));
    });
    return bar;
  };
  if (horizontal && !hbar_) hbar_ = make(Qt::Horizontal);
  if (vertical && !vbar_) vbar_ = make(Qt::Vertical);
  place_bars();
}

// A bar is needed when the picture is larger than the view left beside the other bar.
bool Canvas::place_bars() {
  const QSize before = view_size();
  const int bar_w = vbar_ ? vbar_->sizeHint().width() : 0;
  const int bar_h = hbar_ ? hbar_->sizeHint().height() : 0;
  // Each bar takes room from the other, so the width is tested twice. With a 100x100 widget,
  // 15-pixel bars and a 95x120 picture, need_h starts false, need_v becomes true, and 95 > 85 then
  // turns need_h on. No third test is needed: need_h only turns on late when need_v is already
  // true.
  bool need_h = hbar_ && extent_.width() > width();
  const bool need_v = vbar_ && extent_.height() > height() - (need_h ? bar_h : 0);
  need_h = hbar_ && extent_.width() > width() - (need_v ? bar_w : 0);
  const QSize view(std::max(0, width() - (need_v ? bar_w : 0)), std::max(0, height() - (need_h ? bar_h : 0)));
  if (hbar_) {
    // A smaller range can pull the value back; the blocker keeps that from calling on_scroll in
    // the middle of the layout.
    const QSignalBlocker quiet(hbar_);
    hbar_->setRange(0, std::max(0, extent_.width() - view.width()));
    hbar_->setPageStep(std::max(1, view.width()));
    hbar_->setGeometry(0, view.height(), view.width(), bar_h);
    hbar_->setVisible(need_h);
  }
  if (vbar_) {
    const QSignalBlocker quiet(vbar_);
    vbar_->setRange(0, std::max(0, extent_.height() - view.height()));
    vbar_->setPageStep(std::max(1, view.height()));
    vbar_->setGeometry(view.width(), 0, bar_w, view.height());
    vbar_->setVisible(need_v);
  }
  return view_size() != before;
}

QPainter& Canvas::painter() {
  // Checking the buffer asks the widget for its screen's pixel ratio and its scroll bars' sizes,
  // too dear for every line drawn: it is checked when painting starts and when the widget's size
  // changed since. A move to a screen of another ratio ends the painting (paintEvent).
  if (painter_ && size() == painted_size_) return *painter_;
  buffer();
  // This test must follow buffer(), which closes the painter when it replaces the image.
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    apply_state();
  }
  painted_size_ = size();
  return *painter_;
}

// Does nothing when no painter is open. Changes made directly on the painter are lost here; only
// what the canvas fields hold comes back through apply_state.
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
  // The brush carries the foreground too, so shapes come out filled unless the caller sets
  // Qt::NoBrush.
  painter_->setBrush(color);
  painter_->setFont(font);
  painter_->setRenderHint(QPainter::Antialiasing, false);
  painter_->setRenderHint(QPainter::TextAntialiasing, true);
  painter_->setClipping(false);
  if (clip_on) painter_->setClipRect(clip_area);
}

// A buffer made for another device pixel ratio (the window moved to another screen) is drawn again.
void Canvas::paintEvent(QPaintEvent*) {
  const bool stale = !buffer_fits(image_, view_size(), devicePixelRatioF());
  if (stale) end_painting();
  if ((!drawn_ || stale) && on_action) {
    // Set before the call because a flush inside on_action queues another paint, which should then
    // only copy the buffer.
    drawn_ = true;
    on_action();
  }
  // on_action may have left the painter open; it is closed before the image is read.
  end_painting();
  QPainter screen(this);
  screen.drawImage(0, 0, buffer());
  const QSize view = view_size();
  // With both bars on show, the corner between them belongs to neither bar nor view and would keep
  // old pixels.
  if (view.width() < width() && view.height() < height())
    screen.fillRect(QRect(view.width(), view.height(), width() - view.width(), height() - view.height()),
                    palette().window());
}

void Canvas::resizeEvent(QResizeEvent*) {
  // The order matters: the bars settle the view, the buffer follows the view, and on_resize
  // announces the size before on_action draws with it.
  place_bars();
  buffer();
  const QSize view = view_size();
  if (on_resize) on_resize(view.width(), view.height());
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

// Qt sends this in place of the second press, so it reports pressed 1; the release that follows
// arrives as an ordinary one.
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
  // Qt reports 120 units for a standard wheel notch: -240 becomes -2.0, and a fine-grained wheel
  // sending 30 gives 0.25.
  if (on_wheel) on_wheel(static_cast<float>(event->angleDelta().y()) / 120.0f, p.x(), p.y());
}

void Canvas::keyPressEvent(QKeyEvent* event) {
  // Without a callback the base class ignores the key, letting it travel on to the parent.
  // Auto-repeat events are passed to on_key like first presses.
  if (!on_key) return QWidget::keyPressEvent(event);
  on_key(event->key(), 1);
}

void Canvas::keyReleaseEvent(QKeyEvent* event) {
  if (!on_key) return QWidget::keyReleaseEvent(event);
  on_key(event->key(), 0);
}

void Canvas::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void Canvas::dragMoveEvent(QDragMoveEvent* event) {
  const QPoint at = event->position().toPoint();
  if (on_drop && on_drop(event->mimeData(), at.x(), at.y(), false)) event->acceptProposedAction();
  else event->ignore();
}

void Canvas::dropEvent(QDropEvent* event) {
  const QPoint at = event->position().toPoint();
  if (on_drop && on_drop(event->mimeData(), at.x(), at.y(), true)) event->acceptProposedAction();
  else event->ignore();
}

void canvas_foreground(Canvas* canvas, uint32_t color) {
  canvas->foreground = color;
  QPainter& p = canvas->painter();
  // Starting from the current pen keeps its width and cap style while the colour changes.
  QPen pen = p.pen();
  pen.setColor(canvas_color(color));
  p.setPen(pen);
  p.setBrush(canvas_color(color));
}

// Pixels already drawn stay as they are; the colour counts at the next clear, opaque text box or
// newly made opaque buffer.
void canvas_background(Canvas* canvas, uint32_t color) { canvas->background = color; }

void canvas_clear(Canvas* canvas) {
  QPainter& p = canvas->painter();
  // save and restore bring the clip back after the fill.
  p.save();
  p.setClipping(false);
  p.fillRect(canvas->buffer().rect(), canvas_color(canvas->background));
  p.restore();
}

void canvas_font(Canvas* canvas, const std::string& face, int style, int size) {
  QFont font(QString::fromStdString(face));
  // A size of 0 matches neither branch and leaves QFont's default size.
  if (size < 0)
    font.setPixelSize(-size);
  else if (size > 0)
    font.setPointSize(size);
  font.setBold(style & FONT_BOLD);
  font.setItalic(style & FONT_ITALIC);
  font.setUnderline(style & FONT_UNDERLINE);
  font.setStrikeOut(style & FONT_STRIKEOUT);
  // The hint steers Qt towards a typewriter face if the named one is not installed.
  if (face == "Courier" || face == "Courier New") font.setStyleHint(QFont::TypeWriter);
  canvas->font = font;
  canvas->painter().setFont(font);
}

// The area is read at this moment. Changing clip_area later does not reach an open painter until
// this is called again.
void canvas_clip(Canvas* canvas, bool on) {
  canvas->clip_on = on;
  QPainter& p = canvas->painter();
  if (on)
    p.setClipRect(canvas->clip_area);
  else
    p.setClipping(false);
}

void canvas_pixel(Canvas* canvas, int x, int y, uint32_t color) {
  // One widget pixel, which at ratio 2 fills 2x2 device pixels; the pen and brush are left alone.
  canvas->painter().fillRect(QRect(x, y, 1, 1), canvas_color(color));
}

QFontMetrics canvas_metrics(Canvas* canvas) { return QFontMetrics(canvas->font, &canvas->buffer()); }

void canvas_text_size(Canvas* canvas, const std::string& text, int* width, int* height) {
  QFontMetrics metrics = canvas_metrics(canvas);
  if (width) *width = metrics.horizontalAdvance(QString::fromStdString(text));
  // The height is the font's line height, so an empty text still has one.
  if (height) *height = metrics.height();
}

void canvas_font_dim(Canvas* canvas, int* max_width, int* height, int* ascent, int* descent) {
  QFontMetrics metrics = canvas_metrics(canvas);
  if (max_width) *max_width = metrics.maxWidth();
  if (height) *height = metrics.height();
  if (ascent) *ascent = metrics.ascent();
  if (descent) *descent = metrics.descent();
}

void canvas_extent(Canvas* canvas, int width, int height) {
  canvas->extent_ = QSize(width, height);
  // Nothing is redrawn here, and the current offsets may have been pulled back without a callback.
  canvas->place_bars();
}

QSize canvas_view(const Canvas* canvas) { return canvas->view_size(); }

int canvas_scroll_x(const Canvas* canvas) {
  return canvas->hbar_ && !canvas->hbar_->isHidden() ? canvas->hbar_->value() : 0;
}

int canvas_scroll_y(const Canvas* canvas) {
  return canvas->vbar_ && !canvas->vbar_->isHidden() ? canvas->vbar_->value() : 0;
}

// Set the extent first, since the ranges come from it: a 500-wide picture in a 200-wide view
// allows 0 to 300, so x = 400 ends at 300.
void canvas_set_scroll(Canvas* canvas, int x, int y) {
  if (canvas->hbar_) {
    const QSignalBlocker quiet(canvas->hbar_);
    canvas->hbar_->setValue(x);
  }
  if (canvas->vbar_) {
    const QSignalBlocker quiet(canvas->vbar_);
    canvas->vbar_->setValue(y);
  }
}

void canvas_flush(Canvas* canvas) {
  canvas->end_painting();
  // update() only queues a paint, so several flushes before the event loop runs again merge into
  // one copy.
  canvas->update();
}
