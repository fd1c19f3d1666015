#include "ui/views/graph_cache.h"

#include <QPainter>
#include <cmath>
#include <utility>

#include "store/note.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"

namespace {

tNOTE_LOOK look_of(const tNOTE* note, bool selected) {
  tNOTE_LOOK look;
  look.title = note->title;
  look.body = note->body;
  look.rtf = note->rtf;
  look.width = note->width;
  look.height = note->height;
  look.scroll = note->scroll;
  look.color = note->color;
  look.templated = note->tmpl_name.has_value();
  look.selected = selected;
  return look;
}

bool same_look(const tNOTE_LOOK& look, const tNOTE* note, bool selected) {
  return look.width == note->width && look.height == note->height && look.scroll == note->scroll &&
         look.color == note->color && look.selected == selected && look.templated == note->tmpl_name.has_value() &&
         look.title == note->title && look.body == note->body && look.rtf == note->rtf;
}

// The note drawn at 0, 0 of the scratch canvas, clipped to its box as on the canvas.
QImage render_image(tGRAPH_CACHE* cache, tNOTE* note, const std::function<void(Canvas*, int, int)>& render) {
  int w = note->width + GRAPH_NOTE_SHADOW + 1, h = note->height + GRAPH_NOTE_SHADOW + 1;
  Canvas* scratch = cache->scratch.data();
  if (scratch->width() < w || scratch->height() < h)
    scratch->resize(std::max(scratch->width(), w), std::max(scratch->height(), h));
  scratch->end_painting();
  scratch->buffer().fill(Qt::transparent);
  draw_clip(scratch, 0, 0, note->width, note->height);
  canvas_clip(scratch, true);
  render(scratch, 0, 0);
  canvas_clip(scratch, false);
  scratch->end_painting();
  QImage& buffer = scratch->buffer();
  qreal ratio = buffer.devicePixelRatio();
  return buffer.copy(0, 0, static_cast<int>(std::ceil(w * ratio)), static_cast<int>(std::ceil(h * ratio)));
}

}  // namespace

tGRAPH_CACHE::tGRAPH_CACHE() : scratch(new Canvas) {
  scratch->transparent = true;
  scratch->resize(256, 256);
}

tGRAPH_CACHE::~tGRAPH_CACHE() { delete scratch.data(); }

void graph_cache_begin(tGRAPH_CACHE* cache, Canvas* canvas, int view_mode, bool keep_previous) {
  cache->redraw++;
  cache->stats = {};
  cache->same_ratio = cache->scratch && canvas->devicePixelRatioF() == cache->scratch->devicePixelRatioF();
  cache->keep_previous = keep_previous && cache->shown_canvas == canvas && cache->shown_view == view_mode;
  cache->shown_canvas = canvas;
  cache->shown_view = view_mode;
}

void graph_cache_end(tGRAPH_CACHE* cache) {
  const uint64_t oldest = cache->keep_previous ? cache->redraw - 1 : cache->redraw;
  std::erase_if(cache->notes, [oldest](const auto& entry) { return entry.second.used < oldest; });
}

void graph_cache_draw_note(tGRAPH_CACHE* cache, Canvas* canvas, tNOTE* note, int X, int Y, bool selected,
                           const std::function<void(Canvas*, int, int)>& render) {
  const QRect shows = std::exchange(cache->part, QRect());  // for this note only
  // Images are drawn at the scratch canvas's pixel ratio: a canvas on a screen of another ratio
  // draws its notes itself, so that they stay sharp.
  if (!cache->scratch || !cache->same_ratio) {
    render(canvas, X, Y);
    return;
  }
  tNOTE_IMAGE& entry = cache->notes[note];
  if (entry.image.isNull() || !same_look(entry.look, note, selected)) {
    entry.image = render_image(cache, note, render);
    // The drawing may have taken back a scroll past the text's end: the look is what it drew.
    entry.look = look_of(note, selected);
    cache->stats.rendered++;
  }
  entry.used = cache->redraw;
  const QRect whole(X, Y, note->width + GRAPH_NOTE_SHADOW + 1, note->height + GRAPH_NOTE_SHADOW + 1);
  if (shows.isEmpty() || shows.contains(whole)) {
    canvas->painter().drawImage(X, Y, entry.image);
    return;
  }
  // Only the part that shows: the image is in device pixels, the canvas position in its own.
  const QRect part = shows.intersected(whole);
  const qreal ratio = entry.image.devicePixelRatio();
  const QRectF source((part.x() - X) * ratio, (part.y() - Y) * ratio, part.width() * ratio, part.height() * ratio);
  canvas->painter().drawImage(QPointF(part.topLeft()), entry.image, source);
  cache->stats.partly++;
}
