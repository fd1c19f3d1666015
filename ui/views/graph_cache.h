// Drawn images of the notes on the notes canvas, kept between redraws. A note's image is made once
// and laid over the canvas at every redraw (a pan or a drag moves images, it draws no text) until
// something the image shows changes: its look is the key, compared in full at every use.
#pragma once
#include <QImage>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

class Canvas;
struct tNOTE;

// Everything a note's built-in drawing depends on. `rtf` is there for rich notes drawn from it.
struct tNOTE_LOOK {
  std::string title, body;
  std::optional<std::string> rtf;
  int32_t width = 0, height = 0, scroll = 0;
  uint32_t color = 0;
  bool templated = false, selected = false;
  bool operator==(const tNOTE_LOOK&) const = default;
};

struct tNOTE_IMAGE {
  tNOTE_LOOK look;
  QImage image;
  uint64_t used = 0;  // the redraw that last drew it
};

// What the last redraw did: items painted, items skipped as hidden under notes above them, note
// images made afresh.
struct tGRAPH_STATS {
  int painted = 0, covered = 0, rendered = 0;
  int partly = 0;     // notes of those painted that were drawn only where notes above leave them showing
  int offscreen = 0;  // cells of the search grid placed but not drawn, lying off the canvas
};

// A note draws its shadow up to this many pixels past its width and height.
constexpr int GRAPH_NOTE_SHADOW = 2;

struct tGRAPH_CACHE {
  std::unordered_map<const tNOTE*, tNOTE_IMAGE> notes;  // by record
  // Where images are drawn: a hidden window of its own, which the toolkit's close may delete first.
  QPointer<Canvas> scratch;
  uint64_t redraw = 0;
  bool same_ratio = false;  // the canvas being drawn has the scratch canvas's pixel ratio
  // What the last redraw showed (the canvas and its view mode): while it stays the same, images
  // of the redraw before may be kept one redraw longer, so that a note hidden for a moment under
  // others or past the edge, as a pan goes back and forth, is not drawn afresh.
  const Canvas* shown_canvas = nullptr;
  int shown_view = -1;
  bool keep_previous = false;
  // The part, in canvas pixels, of the next note drawn from its image that notes above leave
  // showing; empty: all of it.
  QRect part;
  tGRAPH_STATS stats;
  tGRAPH_CACHE();
  ~tGRAPH_CACHE();
  tGRAPH_CACHE(const tGRAPH_CACHE&) = delete;
  tGRAPH_CACHE& operator=(const tGRAPH_CACHE&) = delete;
};

// Starts a redraw of the canvas in a view mode: counts afresh. With `keep_previous` the images of
// the redraw before stay one redraw longer when it showed the same canvas and view.
void graph_cache_begin(tGRAPH_CACHE* cache, Canvas* canvas, int view_mode, bool keep_previous);
// Ends a redraw: forgets the images it did not draw, but for those kept from the redraw before.
void graph_cache_end(tGRAPH_CACHE* cache);
// Draws the note at X, Y from its image, first drawing the image with `render` (which draws the
// note at the given corner and may change its scroll) when the note's look has changed.
void graph_cache_draw_note(tGRAPH_CACHE* cache, Canvas* canvas, tNOTE* note, int X, int Y, bool selected,
                           const std::function<void(Canvas*, int, int)>& render);
