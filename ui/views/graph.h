// The notes canvas ("graph"): notes, folders and books drawn at their stored positions plus the
// pan offset, in z order, over a 10-pixel grid. The notes view, the search grid and the day view's
// graph share one drawing routine that draws into the window's active graph canvas. A package
// script may draw an item of its theme itself; otherwise the built-in drawing applies.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "frame/list.h"
#include "ui/canvas/draw.h"
#include "ui/views/graph_cache.h"
#include "ui/richtext/rich_render.h"

// The search grid's cells: 220 x 120 pixels, as many columns as the canvas holds (one at least).
constexpr int GRAPH_CELL_W = 220, GRAPH_CELL_H = 120;
// Items sit on a 10-pixel grid: the canvas draws it and every gesture snaps to it.
constexpr int GRAPH_GRID_STEP = 10;
// Paperclips and folders hold items that may hold items: a damaged file can make a cycle, so
// every walk through them stops at this depth.
constexpr int GRAPH_MAX_NESTING = 32;

class Canvas;
struct tWIN;
struct tBASE;
struct tNOTE;
struct tBOOK;
struct tFOLDER;

// The sizes of the graph canvases as they last reported them, and the parsed rich notes.
struct tGRAPH {
  tAREA_SIZE area;        // the active graph's
  tAREA_SIZE notes_area;  // notes_graph's
  tAREA_SIZE daily_area;  // daily_graph's
  // The notes' drawn images, made on the first redraw.
  std::shared_ptr<tGRAPH_CACHE> cache;
  tRICH_RENDER rich;      // rich notes' documents by note id; a note's entry is dropped when it is saved
};

// An item's clip rectangle in unpanned canvas pixels; all zero for none.
struct tGRAPH_BOX {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// Binds the resize and draw callbacks of `notes_graph` and `daily_graph`, and installs the script
// drawing hooks (graph_script_hooks_install).
void graph_bind(tWIN* win);
// A graph canvas got a new size: its area is kept, and the active graph's area when it is shown.
void graph_resize(tWIN* win, Canvas* control, int width, int height);
// A graph canvas asks to be drawn: redraws it when it is the active graph.
void graph_action(tWIN* win, Canvas* control);

// Redraws the active graph (`graph_canvas`): background, grid, items or hint, debug overlay, flush.
int graph_redraw(tWIN* win);
// The search grid's cells that `graph_visible_items` lists: the cell number (0-based, in result
// order) of each listed item, and how many cells the grid has in all.
struct tGRID_CELLS {
  std::vector<int32_t> number;
  int32_t total = 0;
};

// The items of `results` that lie near the visible part, sorted by z; a new list (the caller
// frees the list, not the items). Book pages and paperclipped notes are left out. In the search
// grid: every record in memory and the placed hits whose cells reach near the canvas, in result
// order, with their cell numbers in `cells`. A hit that is not cached is read for the grid alone
// and dropped once its cell leaves the canvas (see `cell_records`).
tLIST* graph_visible_items(tWIN* win, tGRID_CELLS* cells = nullptr);
// The records of `results` and the placed notes read so far, in id order (the notes the canvas
// has drawn or may draw; placed notes that are still unread lie far from the visible part).
std::vector<tBASE*> graph_listed_items(tWIN* win);
// The store's record of an item the search grid read for its cell alone (read into the store's
// cache at full level, so that it can be opened, changed and saved); any other item as it is.
tBASE* graph_stored(tWIN* win, tBASE* item);
// Sorts the list by z (outside the search grid) and draws it; returns the number drawn.
int graph_layout(tWIN* win, tLIST* list, tFOLDER* container);
// graph_layout of a list already in z order (or the search grid's, which keeps its order; `cells`
// then numbers its cells, else they follow one another from the first).
int graph_layout_sorted(tWIN* win, tLIST* list, tFOLDER* container, const tGRID_CELLS* cells = nullptr);
// Draws the items of the list whose type is in the mask; returns `start` plus their number.
int graph_draw_items(uint32_t type_mask, tWIN* win, tLIST* list, tFOLDER* container, int start,
                     const tGRID_CELLS* cells = nullptr);

void graph_draw_note(Canvas* canvas, int view_mode, int selected, tNOTE* note, int x, int y, int pan_x, int pan_y,
                     tWIN* win, tGRAPH_BOX box);
void graph_draw_book(Canvas* canvas, int view_mode, int selected, tBOOK* book, int x, int y, int pan_x, int pan_y,
                     tWIN* win, tGRAPH_BOX box);
void graph_draw_folder(Canvas* canvas, int view_mode, int selected, tFOLDER* folder, int x, int y, int pan_x,
                       int pan_y, tWIN* win, tGRAPH_BOX box);

// 1 when the item's folder, or any folder above it, is collapsed.
int graph_in_collapsed_folder(const tBASE* item);
// Forgets the drawn boxes of every item in the folder, recursing into folders inside it.
void graph_folder_clear_drawn(tFOLDER* folder);
// Scales the colour's saturation around its luminance, in place (factor 1 keeps it).
void draw_color_scale(double* r, double* g, double* b, double factor);

// Installs the user interface's side of the script API: handle resolvers, window offsets and
// refresh, and drawing through the drawing primitives into the canvas a script was handed.
void graph_script_hooks_install();
