// Drawing of the books on the notes canvas: the built-in cover with its title, or the drawing of
// the book's package script.
#include <memory>

#include "content/dlc.h"
#include "store/book.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/views/graph_items.h"
#include "ui/window/handles.h"
#include "ui/window/win.h"

using namespace graph_items;

// Draws one book in three steps: place it, clip to its box, then let the theme's script draw it or
// fall back to the built-in cover. The built-in drawing works back to front, each layer
// overpainting part of the one before, so the order of the calls matters. The caller's `x` and `y`
// count only in the search grid; elsewhere the book's stored position does.
void graph_draw_book(Canvas* canvas, int view_mode, int selected, tBOOK* book, int x, int y, int pan_x, int pan_y,
                     tWIN* win, tGRAPH_BOX box) {
  if (!canvas) return;
  bool grid = view_mode == VIEW_SEARCH;
  // In the search grid books, folders and notes alike follow the vertical pan, and there is no
  // horizontal one: each is drawn where a click finds it.
  int X = grid ? x : book->x + pan_x;
  // In the grid a cell at y 125 with pan_y -120 lands at 5.
  int Y = grid ? y + pan_y : book->y + pan_y;
  // The record's own size is overwritten on every draw, scripted or not.
  book->width = BOOK_WIDTH;
  book->height = BOOK_HEIGHT;
  const int w = book->width, h = book->height, P = BOOK_EDGE;

  tCLIP_SAVE saved(canvas);
  // The clip gets the same pan as X and Y, hence no horizontal one in the grid.
  clip_to_box(canvas, book, box, grid ? 0 : pan_x, pan_y);

  if (book->theme != 0 && book->theme != 99) font_owed = 0;
  // Themes 0 and 99 never reach a script; when script_draws returns false, the built-in cover is
  // drawn.
  bool scripted = book->theme != 0 && book->theme != 99 &&
                  script_draws(book, "draw_book", book_handle(book), canvas, win, view_mode, selected, X, Y, pan_x, pan_y);
  if (!scripted) {
    canvas_foreground(canvas, BLACK);
    draw_box(canvas, X, Y, w - 1, h);
    canvas_foreground(canvas, rgb(100, 100, 100));
    draw_box(canvas, X + 10, Y + h - 2, w - 12, 1);
    draw_box(canvas, X + w - 3, Y + h - P, 1, P - 1);
    canvas_foreground(canvas, WHITE);
    int indent = 5;
    // Page lines, two pixels apart from the bottom up: the left end moves out a pixel per line
    // below the middle of the edge and back in above it, which rounds the page block.
    for (int k = 4; k <= P; k += 2) {
      draw_line(canvas, X + indent, Y + h - k, X + w - 4, Y + h - k);
      if (k < P / 2) indent--;
      else if (k > P / 2) indent++;
    }
    canvas_foreground(canvas, BLACK);
    draw_box(canvas, X, Y, w, h - P);

    canvas_foreground(canvas, book->color ? scaled_color(item_color(book->color), 2.0, 0.75) : rgb(150, 150, 150));
    // Starting 10 pixels in leaves a black strip as the spine.
    draw_box(canvas, X + 10, Y, w - 10, h - P);
    if (book->cover_uniq > 0) {
      std::shared_ptr<tDLC> package = dlc_find_by_theme(book->theme);
      int index = dlc_find_sticker(package.get(), book->cover_uniq);
      // Without a matching sticker the plain colour stays.
      if (index >= 0) draw_image(canvas, dlc_content_image(package.get(), index), X + 10, Y, w - 10, h - P, 0);
    }

    canvas_foreground(canvas, BLACK);
    draw_rect(canvas, X, Y, w, h - P);
    draw_rect(canvas, X, Y + 1, w - 1, h - P - 2);
    if (selected) {
      canvas_foreground(canvas, rgb(80, 80, 80));
      draw_rect(canvas, X + 1, Y + 1, w - 2, h - P - 2);
      draw_rect(canvas, X + 2, Y + 2, w - 4, h - P - 4);
    }
    if (!book->title.empty()) {
      font_owed = 0;
      canvas_font(canvas, "Arial", FONT_BOLD, 10);
      int tw = 0;
      canvas_text_size(canvas, book->title, &tw, nullptr);
      // The plate adds 20 pixels on each side of the measured title: a 60-pixel title gets a
      // 100-pixel plate, centred on the book.
      int lx = X + w / 2 - tw / 2, ly = Y + (h - P) / 3;
      canvas_foreground(canvas, book->color ? item_color(book->color) : WHITE);
      draw_round_box(canvas, lx - 20, ly - 20, tw + 40, 30, 5);
      canvas_foreground(canvas, BLACK);
      draw_wrapped_text(canvas, lx, ly, book->title, w - 10, 35, 0);
      draw_round_rect(canvas, lx - 20, ly - 20, tw + 40, 30, 5);
    }
    if (win->debug_overlay) debug_ids(canvas, book, X + w - 100, Y + 12);
  }
  saved.restore();
}
