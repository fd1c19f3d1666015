// A drawing area with a back buffer: drawing functions paint into the buffer at any time, a
// flush schedules a repaint that copies the buffer to the screen. It keeps the drawing state
// (colours, font, clip area) across drawings, and hands its events to the callbacks the window
// binds. Colours are 0xRRGGBB integers. Coordinates are the widget's own pixels; on a display
// scaled by a device pixel ratio the buffer holds that many device pixels per pixel, so text and
// lines stay sharp, and text is measured on the buffer it is drawn on.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QPainter;
class QMimeData;
class QScrollBar;

// Font styles, combinable.
constexpr int FONT_PLAIN = 0;
constexpr int FONT_BOLD = 1;
constexpr int FONT_ITALIC = 2;
constexpr int FONT_UNDERLINE = 4;
constexpr int FONT_STRIKEOUT = 8;

class Canvas : public QWidget {
 public:
  explicit Canvas(QWidget* parent = nullptr);
  ~Canvas() override;

  // The back buffer, sized to the view at the widget's device pixel ratio (made or resized on
  // demand, filled with the background).
  QImage& buffer();
  // The part of the widget the picture shows in: all of it but the scroll bars on show.
  QSize view_size() const;
  // Scroll bars along the bottom and the right edge. The drawing code tells the size of its whole
  // picture with canvas_extent; a bar shows while the picture is larger than the view that way.
  void enable_scrollbars(bool horizontal, bool vertical);
  // A painter on the back buffer with the current state applied; it stays open until the flush.
  QPainter& painter();
  void end_painting();

  uint32_t foreground = 0x000000;
  uint32_t background = 0xFFFFFF;
  bool opaque_text = false;  // text drawn on a box of the background colour
  QFont font;
  QRect clip_area;           // in pixels, both far edges included
  bool clip_on = false;
  // The buffer keeps an alpha channel and starts transparent: an offscreen canvas whose drawing is
  // later laid over another canvas.
  bool transparent = false;

  // Callbacks; each may be empty.
  std::function<void()> on_action;  // draw the whole picture into the back buffer and flush
  std::function<void(int width, int height)> on_resize;
  // button 1 left, 2 middle, 3 right; pressed 1 or 0
  std::function<void(int button, int pressed, int x, int y, bool double_click)> on_button;
  std::function<void(int x, int y)> on_motion;
  std::function<void(float delta, int x, int y)> on_wheel;  // +1 per notch away from the user
  std::function<void(int key, int pressed)> on_key;         // Qt key code
  std::function<void(int x, int y)> on_scroll;  // a scroll bar moved: the picture's new offsets
  // A drag over the canvas (drop false) or its drop (true): whether the canvas takes the data.
  std::function<bool(const QMimeData* data, int x, int y, bool drop)> on_drop;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  friend void canvas_extent(Canvas* canvas, int width, int height);
  friend int canvas_scroll_x(const Canvas* canvas);
  friend int canvas_scroll_y(const Canvas* canvas);
  friend void canvas_set_scroll(Canvas* canvas, int x, int y);
  void apply_state();
  bool place_bars();  // true when the view changed size
  QImage image_;
  QScrollBar* hbar_ = nullptr;
  QScrollBar* vbar_ = nullptr;
  QSize extent_;  // the picture's size; 0 where it follows the view
  std::unique_ptr<QPainter> painter_;
  QSize painted_size_;  // the widget's size when the painter's buffer was last checked
  bool drawn_ = false;  // on_action has drawn the picture at least once
};

void canvas_foreground(Canvas* canvas, uint32_t color);
void canvas_background(Canvas* canvas, uint32_t color);
void canvas_clear(Canvas* canvas);  // the whole buffer in the background colour, clip ignored
// Selects a font: size in points, or in pixels when negative.
void canvas_font(Canvas* canvas, const std::string& face, int style, int size);
void canvas_clip(Canvas* canvas, bool on);
void canvas_pixel(Canvas* canvas, int x, int y, uint32_t color);
void canvas_text_size(Canvas* canvas, const std::string& text, int* width, int* height);
// The widest character and the line height of the current font.
void canvas_font_dim(Canvas* canvas, int* max_width, int* height, int* ascent, int* descent);
// The size of the whole picture; 0 for a direction in which it fits the view. Shows or hides the
// scroll bars; the drawing reads canvas_view and the offsets afterwards.
void canvas_extent(Canvas* canvas, int width, int height);
QSize canvas_view(const Canvas* canvas);
// How far the picture is scrolled: the left and top picture pixel on show.
int canvas_scroll_x(const Canvas* canvas);
int canvas_scroll_y(const Canvas* canvas);
// Moves the bars to these offsets (kept within their ranges) without calling on_scroll.
void canvas_set_scroll(Canvas* canvas, int x, int y);
// Ends the drawing and schedules the copy of the buffer to the screen.
void canvas_flush(Canvas* canvas);
QColor canvas_color(uint32_t color);
// Metrics of the current font on the back buffer, where the text is drawn.
QFontMetrics canvas_metrics(Canvas* canvas);
