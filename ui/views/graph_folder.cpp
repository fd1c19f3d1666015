// Drawing of the folders on the notes canvas: the tab with the title and, when expanded, the box
// with the folder's items laid out inside it.
#include <algorithm>

#include "store/folder.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/views/graph_items.h"
#include "ui/window/handles.h"
#include "ui/window/win.h"

using namespace graph_items;

namespace {

// A folder's children as a list for the layout (borrowed records).
tLIST* children_list(const tFOLDER* folder) {
  tLIST* list = list_new();
  for (tBASE* child : *folder->children) list_push(list, child);
  return list;
}

}  // namespace

void graph_draw_folder(Canvas* canvas, int view_mode, int selected, tFOLDER* folder, int x, int y, int pan_x,
                       int pan_y, tWIN* win, tGRAPH_BOX box) {
  (void)box;
  tNEST nest;
  if (!nest.ok || !canvas) return;
  bool grid = view_mode == VIEW_SEARCH;
  int X = grid ? x : folder->x + pan_x;
  int Y = grid ? y + pan_y : folder->y + pan_y;
  folder->layout_x = X - pan_x;
  folder->layout_y = Y - pan_y;
  normalise_size(folder);
  const int w = folder->width, h = folder->height;
  bool expanded = !(folder->flags & FLAG_COLLAPSED);

  tCLIP_SAVE saved(canvas);
  // An expanded folder is never clipped by an enclosing folder.
  if (expanded) canvas_clip(canvas, false);

  if (folder->theme != 0 && folder->theme != 99) font_owed = 0;
  bool scripted = folder->theme != 0 && folder->theme != 99 &&
                  script_draws(folder, "draw_folder", folder_handle(folder), canvas, win, view_mode, selected, X, Y,
                               pan_x, pan_y);
  if (!scripted) {
    uint32_t fill = folder->color ? item_color(folder->color) : rgb(227, 249, 255);
    uint32_t border = scaled_color(fill, 1.2, 0.5);
    if (expanded) {
      canvas_foreground(canvas, fill);
      draw_box(canvas, X, Y + 20, w, h - 20);
      canvas_foreground(canvas, border);
      draw_rect(canvas, X, Y + 20, w, h - 20);
    }
    // The tab is measured in the font the canvas has before the title font is set.
    int tw = 0;
    settle_font(canvas);
    canvas_text_size(canvas, folder->title, &tw, nullptr);
    folder->tab_width = std::max(tw, 100) + 30;
    canvas_foreground(canvas, border);
    draw_rect(canvas, X, Y, folder->tab_width + 4, 20);
    canvas_foreground(canvas, fill);
    draw_box(canvas, X + 1, Y + 1, folder->tab_width + 2, expanded ? 19 : 18);

    draw_image(canvas, win->core_images[0], X + 2, Y, 20, 20, 1);
    canvas_foreground(canvas, BLACK);
    canvas_font(canvas, "Arial", FONT_BOLD, 10);
    draw_wrapped_text(canvas, X + 25, Y + 15, folder->title, w - 10, 35, 0);

    if (!expanded) {
      folder->drawn_h = 20;
      folder->drawn_w = folder->tab_width;
    } else {
      if (win->debug_overlay) debug_ids(canvas, folder, X + w - 100, Y + 32);
      if (folder->children && !folder->children->empty()) {
        draw_clip(canvas, X + 1, Y + 20, w - 2, h - 20);
        canvas_clip(canvas, true);
        tLIST* children = children_list(folder);
        graph_layout(win, children, folder);
        list_free(children);
        canvas_clip(canvas, false);
      }
      folder->drawn_h = h;
      folder->drawn_w = w;
    }
  }
  saved.restore();
}

void graph_folder_clear_drawn(tFOLDER* folder) {
  tNEST nest;
  if (!nest.ok || !folder || !folder->children) return;
  for (tBASE* child : *folder->children) {
    if (!is_canvas_item(child)) continue;
    record_drawn(static_cast<tCANVAS_ITEM*>(child), tGRAPH_BOX{});
    if (child->type == TYPE_FOLDER) graph_folder_clear_drawn(static_cast<tFOLDER*>(child));
  }
}
