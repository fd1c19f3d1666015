/*
 * Turns mouse, wheel and key events on the notes canvas into selections, pans, drags, resizes,
 * folds and page turns. A press scans the visible items from last to first, opens what it hits and
 * leaves the gesture in win->mouse_mode; motion acts by that mode, and the release saves the
 * result and resets the mode. The drag anchor links the three, and its meaning changes with the
 * mode: the unpanned press point for a pan, the grip offset within the item for a drag, the old
 * size for a resize. Items moved along with a dragged one gather in graph_carried() until the
 * release has saved them. Motion only asks for a redraw, so a burst of events costs one drawing.
 */
#include "ui/views/graph_mouse.h"

#include <QMenu>
#include <QTimer>
#include <QCursor>
#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/config.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "store/book.h"
#include "store/db_item.h"
#include "store/folder.h"
#include "store/note.h"
#include "ui/canvas/canvas.h"
#include "ui/views/graph.h"
#include "ui/views/statusbar.h"
#include "ui/window/editor.h"
#include "ui/window/win.h"

namespace {

constexpr int RESIZE_ZONE = 10;
// Side of an item's top left square where a press starts no drag and, on a folder, folds or
// unfolds it.
constexpr int FOLD_ZONE = 22;
constexpr int STICKER_SIZE = 60;
constexpr int FOLDER_HEADER = 20;

// Number of the glyph shown last, 1 to 4; 0 before the first drag step.
int drag_spinner = 0;
std::string status_before_drag;  // what the status bar said when the drag began
// A rectangle in canvas coordinates without the pan. Both far edges count as inside, so left 10
// with width 100 takes 10 to 110.
struct tHIT {
  int left, top, width, height;
  bool contains(int px, int py) const {
    return px >= left && px <= left + width && py >= top && py <= top + height;
  }
};

// Where the item was last drawn, else laid out, else stored.
tHIT hit_rect(const tCANVAS_ITEM* c) {
  // Zero counts as not set, and each of the four values falls back on its own.
  // graph_folder_clear_drawn relies on this when it zeroes the drawn boxes of a folder's items.
  return {c->drawn_x ? c->drawn_x : c->layout_x ? c->layout_x : c->x,
          c->drawn_y ? c->drawn_y : c->layout_y ? c->layout_y : c->y, c->drawn_w ? c->drawn_w : c->width,
          c->drawn_h ? c->drawn_h : c->height};
}

// Integer division cuts toward zero, so values less than one step from 0 on either side become 0.
int snap(int v) { return v / GRAPH_GRID_STEP * GRAPH_GRID_STEP; }

int canvas_height(tWIN* win) {
  if (win->graph.area.height) return win->graph.area.height;
  return win->graph_canvas ? win->graph_canvas->height() : 0;
}

void status_text(tWIN* win, const std::string& text) {
  if (win->statusbar) sb_set_message(win->statusbar, text);
}

// Whether the bar shows one of the drag spinner's glyphs.
bool spinner_shown(const tWIN* win) {
  // The length test is needed: strchr also finds the terminating null, so an empty bar would
  // otherwise pass for a spinner.
  const std::string text = win->statusbar ? win->statusbar->text : std::string();
  return text.size() == 1 && std::strchr("-/|\\", text[0]);
}

void status_page(tWIN* win, const tBOOK* book) {
  // book->scroll is the page index from 0, shown from 1: index 0 of 3 pages reads 1/3.
  int pages = book->pages ? static_cast<int>(book->pages->size()) : 0;
  status_text(win, text_format(lang_text("window", "Page %i/%i selected").c_str(), book->scroll + 1, pages));
}

// Redraws the active graph once the current events are handled; several requests make one draw.
void schedule_redraw(tWIN* win) {
  // The pending mark lives on the canvas itself, so each canvas has its own. The canvas is also
  // the timer's context: if it is deleted first, the call is dropped. The mark is cleared before
  // drawing so that a request made during the redraw queues another, and a canvas that is no
  // longer the active one is not drawn.
  Canvas* canvas = win->graph_canvas;
  if (!canvas || canvas->property("qh_redraw_pending").toBool()) return;
  canvas->setProperty("qh_redraw_pending", true);
  QTimer::singleShot(0, canvas, [win, canvas] {
    canvas->setProperty("qh_redraw_pending", false);
    if (win->graph_canvas == canvas) graph_redraw(win);
  });
}

void raise_z(tBASE* item, int zmax) {
  // With zmax 7 an item at 3 goes to 8; a second call with the same zmax leaves it there, so press
  // may raise an item twice. The item is not marked dirty here.
  tCANVAS_ITEM* c = canvas_item(item);
  if (c && (c->z <= zmax || zmax == 0)) c->z = zmax + 1;
}

// The item a drag moves: the open item, or its book when it is a book page.
tCANVAS_ITEM* drag_target(tWIN* win) {
  // A page is placed by its book, so the book has to move. If the book can't be loaded, the page
  // itself is returned.
  tBASE* item = win->edited;
  if (!is_canvas_item(item)) return nullptr;
  if ((item->flags & FLAG_BOOK_PAGE) && item->parent_id > 0) {
    tBOOK* book = book_get(item->parent_id, LOAD_FULL);
    if (book) return book;
  }
  return static_cast<tCANVAS_ITEM*>(item);
}

// A note added as a page of the book clicked in pick-book mode, or every note of the kept
// search results.
void pick_book(tWIN* win, tBOOK* book) {
  // Kept search results take precedence over the open note. The list belongs to the window and is
  // freed and cleared here, so one pick uses it up; a null pick_results afterwards means single
  // note mode again.
  book = static_cast<tBOOK*>(graph_full(book));
  if (!win->pick_results) {
    book_add_page(book, static_cast<tNOTE*>(win->edited));
    return;
  }
  bool others = false;
  for (int32_t i = 0; i < list_count(win->pick_results); i++) {
    auto* item = static_cast<tBASE*>(list_get(win->pick_results, i));
    if (!item) continue;
    if (item->type != TYPE_NOTE) {
      others = true;
      continue;
    }
    book_add_page(book, static_cast<tNOTE*>(graph_full(item)));
  }
  list_free(win->pick_results);
  win->pick_results = nullptr;
  if (others)
    status_text(win, lang_text("window",
                               "Some search results were not notes. Only notes have been added to the selected book."));
}

// The paperclipped notes of the item under the pointer; the last one hit, or NULL.
tNOTE* paperclip_hit(tNOTE* note, int px, int py, int* zmax) {
  // The caller has checked that the note has a paperclips list. The loop goes on after a hit so
  // that zmax takes in all the clips and a later clip wins over an earlier one.
  tNOTE* found = nullptr;
  for (tNOTE* clip : *note->paperclips) {
    if (!clip) continue;
    *zmax = std::max(*zmax, clip->z);
    tHIT r = hit_rect(clip);
    log_linef(" ?? graph_button check paperclipped note %d -- note position %d,%d note max %d,%d mouse position %d,%d",
              clip->id, r.left, r.top, r.left + r.width, r.top + r.height, px, py);
    if (!r.contains(px, py)) continue;
    log_linef(" == graph_button clicked paperclipped note %d -- note position %d,%d note max %d,%d mouse position %d,%d",
              clip->id, r.left, r.top, r.left + r.width, r.top + r.height, px, py);
    found = clip;
  }
  return found;
}

// NEXT goes on to the item below. SELECT and STICKER end the scan as hits, but only SELECT opens
// an item. STOP (the pick is done) and CANCEL (the pick is given up) end it without a hit, so a
// left press then becomes a pan.
enum class tSCAN { NEXT, SELECT, STICKER, STOP, CANCEL };

// What a click does to one item of the scan; *selected receives the item to select.
tSCAN scan_item(tWIN* win, tBASE* item, int px, int py, int* zmax, tBASE** selected) {
  auto* c = static_cast<tCANVAS_ITEM*>(item);
  *zmax = std::max(*zmax, c->z);
  tHIT r = hit_rect(c);
  // Stickers are tested before the item's own box because they may hang over its edge, where the
  // box test would miss them.
  if (r.left && r.top) {
    for (tSTICKER& sticker : item->stickers) {
      tHIT box{r.left + sticker.offset_x, r.top + sticker.offset_y, STICKER_SIZE, STICKER_SIZE};
      if (!box.contains(px, py)) continue;
      log_linef(" == graph_button clicked sticker %d on note %d -- note position %d,%d; sticker position %d,%d; mouse "
                "position %d,%d",
                static_cast<int>(&sticker - item->stickers.data()), item->id, r.left, r.top, box.left, box.top, px, py);
      // Points into the item's sticker vector, so it holds only while that vector is unchanged.
      win->clicked_sticker = &sticker;
      win->clicked_sticker_item = item;
      return tSCAN::STICKER;
    }
  }
  // Clips and folder contents are asked before the item that holds them, so a click on one selects
  // it and not its holder.
  if (item->type == TYPE_NOTE && static_cast<tNOTE*>(item)->paperclips) {
    if ((*selected = paperclip_hit(static_cast<tNOTE*>(item), px, py, zmax))) return tSCAN::SELECT;
  }
  if (item->type == TYPE_FOLDER) {
    int left, top, right, bottom;
    *selected = graph_folder_hit(win, static_cast<tFOLDER*>(item), px, py, &left, &top, &right, &bottom, zmax);
    if (*selected) return tSCAN::SELECT;
  }
  if (!r.contains(px, py)) return tSCAN::NEXT;
  log_linef(" == graph_button clicked note %d -- note position %d,%d mouse position %d,%d", item->id, r.left, r.top, px,
            py);
  if (win->mouse_mode != MOUSE_PICK_BOOK) {
    *selected = item;
    return tSCAN::SELECT;
  }
  // In pick mode the open note lets the click through, so that a book lying under it can still be
  // picked.
  tBASE* edited = win->edited;
  if (item->type == TYPE_BOOK && ((edited && edited->type == TYPE_NOTE) || win->pick_results)) {
    pick_book(win, static_cast<tBOOK*>(item));
    return tSCAN::STOP;
  }
  // Only a book takes pages: a click on anything else ends the pick without changing the item.
  return item == edited ? tSCAN::NEXT : tSCAN::CANCEL;
}

// Starts the gesture the press point asks for, from the selected item's hit rectangle.
void start_gesture(tWIN* win, tCANVAS_ITEM* c, const tHIT& r, int px, int py) {
  // For an item at 100,100 of 200 x 100, a press beyond 290,190 resizes, and one right of 122 or
  // below 122 drags. What is left is the top left corner, which only folders use. The resize test
  // comes first because its corner also meets the drag test.
  if (px > r.left + r.width - RESIZE_ZONE && py > r.top + r.height - RESIZE_ZONE) {
    win->drag_anchor_x = c->width;
    win->drag_anchor_y = c->height;
    win->mouse_mode = MOUSE_RESIZE;
  } else if (px > r.left + FOLD_ZONE || py > r.top + FOLD_ZONE) {
    // Where in the item the pointer holds it: pressed at 130 on an item at 100, the anchor is 30,
    // and drag subtracts it so that the item doesn't jump to the pointer.
    win->drag_anchor_x = px - (c->layout_x ? c->layout_x : c->x);
    win->drag_anchor_y = py - (c->layout_y ? c->layout_y : c->y);
    win->mouse_mode = MOUSE_DRAG;
    status_before_drag = win->statusbar ? win->statusbar->text : "";
  } else if (c->type == TYPE_FOLDER) {
    auto* folder = static_cast<tFOLDER*>(c);
    folder->flags ^= FLAG_COLLAPSED;
    // The items inside are no longer drawn; with their boxes zeroed, graph_wheel passes them over.
    if (folder->flags & FLAG_COLLAPSED) graph_folder_clear_drawn(folder);
    folder_save(folder);
  }
}

void select_item(tWIN* win, tBASE* item, int zmax, int px, int py) {
  auto* c = static_cast<tCANVAS_ITEM*>(item);
  // Taken before the item is opened, because the gesture must be judged by the rectangle the user
  // clicked, while win->edited may then be another record.
  tHIT r = hit_rect(c);
  raise_z(item, zmax);
  // When the window doesn't open the item, no gesture starts and the selection isn't stored,
  // though the item stays raised.
  if (!win_editobj(win, item)) return;
  item = win->edited;
  c = static_cast<tCANVAS_ITEM*>(item);
  if (item->type == TYPE_BOOK)
    status_page(win, static_cast<tBOOK*>(item));
  else if (!(item->flags & FLAG_BOOK_PAGE))
    status_text(win, "");
  if (tCONFIG* cfg = prefs_get()) {
    config_set_int(cfg, "global", "selected_obj", item->id);
    config_set_int(cfg, "global", "selected_type", static_cast<int>(item->type));
  }
  // Cells of the search grid are placed by their number, not by the item's x and y, so nothing can
  // be dragged or resized there.
  if (win->view_mode != VIEW_SEARCH) start_gesture(win, c, r, px, py);
}

// A sticker clicked on a note the search grid read for its cell alone is taken on the store's
// record of the note, which its menu changes and saves.
void store_clicked_sticker(tWIN* win) {
  tBASE* item = win->clicked_sticker_item;
  tBASE* stored = graph_stored(win, item);
  if (stored == item) return;
  // The pointer is turned into an index, which also fits the stored record's vector: the third
  // sticker gives 2 and needs at least three there. If it has fewer, both fields become null and
  // press opens no menu.
  const auto at = static_cast<size_t>(win->clicked_sticker - item->stickers.data());
  const bool found = stored && at < stored->stickers.size();
  win->clicked_sticker_item = found ? stored : nullptr;
  win->clicked_sticker = found ? &stored->stickers[at] : nullptr;
}

void press(tWIN* win, int button, int x, int y) {
  bool grid = win->view_mode == VIEW_SEARCH;
  win->clicked_view = grid ? 1 : 0;
  // The search grid pans only vertically, so x is used as it is.
  int px = grid ? x : x - win->pan_x, py = y - win->pan_y;
  // Suits a pan as it stands: pressed at 300 with pan 50 the anchor is 250, and moving to 320
  // gives pan 70. A drag or resize overwrites it in start_gesture.
  win->drag_anchor_x = px;
  win->drag_anchor_y = py;
  // Button 2 pans whatever lies under it and leaves the selection and the clicked sticker alone.
  if (button == 2) {
    win->mouse_mode = MOUSE_PAN;
    return;
  }
  log_linef(" == graph_button %d mouse button %d down %d, %d", win->id, '0' + button, x, y);
  win->clicked_sticker = nullptr;
  win->clicked_sticker_item = nullptr;
  graph_carried().clear();
  int zmax = 0;
  bool hit = false;
  tLIST* list = graph_visible_items(win);
  // Backwards, so that where items overlap the later one in the list takes the click. zmax gathers
  // only what is scanned up to the hit.
  for (int32_t i = list_count(list) - 1; i >= 0; i--) {
    auto* item = static_cast<tBASE*>(list_get(list, i));
    if (!is_canvas_item(item) || !static_cast<tCANVAS_ITEM*>(item)->visible) continue;
    // Outside the grid a page is reached through its book, and an item in a collapsed folder isn't
    // there to click. In the grid both can be clicked as cells of their own.
    if (!grid && (item->flags & FLAG_BOOK_PAGE)) continue;
    if (!grid && (item->flags & FLAG_IN_FOLDER) && graph_in_collapsed_folder(item)) continue;
    tBASE* selected = nullptr;
    tSCAN result = scan_item(win, item, px, py, &zmax, &selected);
    if (result == tSCAN::NEXT) continue;
    if (result == tSCAN::STICKER) hit = true;
    if (result == tSCAN::SELECT) {
      // An item without a stored record isn't opened, but still counts as hit, so the press
      // doesn't turn into a pan.
      if ((selected = graph_stored(win, selected))) select_item(win, selected, zmax, px, py);
      hit = true;
    }
    break;
  }
  if (grid) store_clicked_sticker(win);
  log_linef("lastZ = %d", zmax);
  list_free(list);
  if (hit && win->edited) {
    raise_z(win->edited, zmax);
    // A clicked book opens its current page in the editor; drag_target leads from that page back
    // to the book. The index is checked because scroll may lie outside the pages the book has now.
    if (win->edited->type == TYPE_BOOK) {
      auto* book = static_cast<tBOOK*>(win->edited);
      int index = book->scroll;
      if (book->pages && index >= 0 && index < static_cast<int>(book->pages->size())) win_editobj(win, (*book->pages)[index]);
    }
  }
  if (button == 1 && !hit) win->mouse_mode = MOUSE_PAN;
  // Selecting may have started a drag or resize; the right button must not, so the mode is reset
  // before the menu opens.
  if (button == 3) {
    win->mouse_mode = MOUSE_NONE;
    if (win->clicked_sticker && win->sticker_menu) win->sticker_menu->popup(QCursor::pos());
  }
  log_linef(" == graph_button %d mouse up %d, %d", win->id, px, py);
}

// Saves the item a drag or resize changed, what it carried along, and a book page's book.
void save_gesture(tWIN* win) {
  tBASE* edited = win->edited;
  // A page passes even when it isn't dirty itself, since the drag marked its book and not the
  // page.
  if (!edited || !(edited->dirty || (edited->flags & FLAG_BOOK_PAGE))) {
    log_linef(" -- graph_button note not moved, not saving note %d", edited ? edited->id : 0);
    return;
  }
  log_linef(" -- graph_button triggering save of note %d", edited->id);
  if (edited->type == TYPE_NOTE) {
    if ((edited->flags & FLAG_BOOK_PAGE) && edited->parent_id > 0)
      if (tBOOK* book = book_get(edited->parent_id, LOAD_FULL)) book_save(book);
    note_save(static_cast<tNOTE*>(edited));
  } else if (edited->type == TYPE_FOLDER) {
    auto* folder = static_cast<tFOLDER*>(edited);
    folder_save(folder);
    if (folder->children)
      for (tBASE* child : *folder->children) db_save_typed(child);
  } else if (edited->type == TYPE_BOOK) {
    book_save(static_cast<tBOOK*>(edited));
  }
  // Reaches what the saves above don't name: paperclipped notes and the contents of folders within
  // the folder.
  for (tBASE* item : graph_carried())
    if (item->dirty) db_save_typed(item);
  if (win->graph_canvas) graph_redraw(win);
}

void release(tWIN* win, int x, int y) {
  log_linef(" == graph_button %d mouse up %d, %d", win->id, x, y);
  if (win->view_mode != VIEW_DAY) {
    // graph_motion has already panned along the way; this settles the pan at the release point and
    // then zeroes the anchor.
    if (win->mouse_mode == MOUSE_PAN && win->drag_anchor_x && win->drag_anchor_y) {
      // The search grid has no horizontal pan.
      if (win->view_mode != VIEW_SEARCH) win->pan_x = x - win->drag_anchor_x;
      win->pan_y = y - win->drag_anchor_y;
      if (win->prev_view_mode == VIEW_NOTES && win->tab == TAB_NOTES) {
        win->saved_pan_x = win->pan_x;
        win->saved_pan_y = win->pan_y;
      }
      if (win->graph_canvas) graph_redraw(win);
      win->drag_anchor_x = win->drag_anchor_y = 0;
    } else if (win->mouse_mode == MOUSE_DRAG || win->mouse_mode == MOUSE_RESIZE) {
      save_gesture(win);
    }
  }
  // The drag's spinner gives way to what the bar said before; a message of the drop itself stays.
  if (win->mouse_mode == MOUSE_DRAG && spinner_shown(win))
    status_text(win, status_before_drag.empty() ? "Ready." : status_before_drag);
  // Must follow save_gesture, which reads the list; the pointers aren't kept for a later gesture.
  graph_carried().clear();
  win->mouse_mode = MOUSE_NONE;
}

// Keeps a paperclipped note on its note: within its box, its top at most its height above.
void keep_on_note(tCANVAS_ITEM* item) {
  // Only the clip's top left corner is held. On a note at 100,100 of 200 x 100, a clip 50 high may
  // have x from 100 to 300 and y from 50 to 200, so it can hang past the right and bottom edges.
  tNOTE* note = item->parent_id > 0 ? note_get(item->parent_id, LOAD_FULL) : nullptr;
  if (!note) return;
  item->x = std::min(item->x, note->x + note->width);
  item->y = std::min(item->y, note->y + note->height);
  item->x = std::max(item->x, note->x);
  item->y = std::max(item->y, note->y - item->height);
}

void drag(tWIN* win, int x, int y) {
  tCANVAS_ITEM* item = drag_target(win);
  if (!item) return;
  if (x - win->drag_anchor_x == item->x && y - win->drag_anchor_y == item->y) return;
  // The offsets must be taken before the item moves, as they are measured from its present place.
  // They are taken afresh at each step.
  if (item->type == TYPE_NOTE) graph_anchor_paperclips(static_cast<tNOTE*>(item), item);
  if (item->type == TYPE_FOLDER) graph_anchor_children(static_cast<tFOLDER*>(item), item);
  // Pointer at 400, anchor 30 and pan 50 give 320 before snapping. While the pointer stays within
  // one grid step nothing is marked dirty, moved or redrawn.
  int nx = snap(x - win->drag_anchor_x - win->pan_x), ny = snap(y - win->drag_anchor_y - win->pan_y);
  if (nx == item->x && ny == item->y) return;
  item->x = nx;
  item->y = ny;
  item->dirty = 1;
  // A paperclipped note is only held to its note: it takes nothing along and can't be dropped into
  // a folder.
  if (item->flags & FLAG_PAPERCLIPPED) {
    keep_on_note(item);
  } else {
    if (item->type == TYPE_NOTE) graph_move_paperclips(static_cast<tNOTE*>(item), item);
    if (item->type == TYPE_FOLDER) graph_move_children(static_cast<tFOLDER*>(item), item);
    static const char* const spinner[] = {"-", "/", "|", "\\"};
    // Runs 1, 2, 3, 4, 1. The glyph is shown before the folder search so that the search's message
    // replaces it, and release then leaves that message standing.
    drag_spinner = drag_spinner % 4 + 1;
    status_text(win, spinner[drag_spinner - 1]);
    // Folders are joined and left during the drag, not at the release: as soon as no folder lies
    // under the pointer, the item leaves the one it was in.
    int32_t folder = win->results ? graph_drop_target(win, win->results, item, x, y, 1) : 0;
    if (!folder && (item->flags & FLAG_IN_FOLDER) && item->parent_id > 0)
      if (tFOLDER* old = folder_get(item->parent_id, LOAD_FULL)) folder_remove_child(old, item);
  }
  schedule_redraw(win);
}

void resize(tWIN* win, int x, int y) {
  tCANVAS_ITEM* item = drag_target(win);
  if (!item) return;
  if (x - win->drag_anchor_x == item->x && y - win->drag_anchor_y == item->y) return;
  // The size runs from the item's stored corner to the pointer and may come out tiny or negative.
  // normalise_size corrects it at the next draw: a note under 10 either way becomes 200 x 100, and
  // a book returns to its fixed size.
  item->width = snap(x - win->pan_x - item->x);
  item->height = snap(y - win->pan_y - item->y);
  item->dirty = 1;
  schedule_redraw(win);
}

int32_t drop_into(tWIN* win, const std::vector<tBASE*>& list, tBASE* item, int x, int y, int top, int depth) {
  if (depth > GRAPH_MAX_NESTING) return 0;
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    tBASE* candidate = *it;
    // The dragged folder and what lies in it never take it.
    if (!candidate || candidate == item || candidate->type != TYPE_FOLDER) continue;
    // The top list may also hold items that lie in folders; those are tried through their folder,
    // in the recursion, where top is 0.
    if (top && (candidate->flags & FLAG_IN_FOLDER)) continue;
    auto* folder = static_cast<tFOLDER*>(candidate);
    // Inner folders are tried first, so the innermost one under the pointer takes the item.
    if (folder->children) {
      int32_t id = drop_into(win, *folder->children, item, x, y, 0, depth + 1);
      if (id) return id;
    }
    if (base_is_collapsed(folder)) continue;
    int cx = x - win->pan_x, cy = y - win->pan_y;
    if (cx < folder->x || cx > folder->x + folder->drawn_w || cy < folder->y || cy > folder->y + folder->drawn_h)
      continue;
    // The strip beside the tab is not part of the folder. With the folder at 100,100 and a tab 130
    // wide, 200,110 is on it and 250,110 is not.
    bool on_tab = cy < folder->y + FOLDER_HEADER && cx < folder->x + folder->tab_width;
    if (!on_tab && cy <= folder->y + FOLDER_HEADER) continue;
    status_text(win, lang_text("window", "Drag onto folder"));
    // An item already in this folder isn't added again, but the folder is still returned, so drag
    // doesn't take the item out.
    if (item->parent_id != folder->id) folder_add_child(folder, item);
    // The store refuses a move that would put a folder inside itself.
    if (item->parent_id != folder->id) continue;
    return folder->id;
  }
  return 0;
}

tBASE* folder_hit(tWIN* win, tFOLDER* folder, int px, int py, int* left, int* top, int* right, int* bottom, int* zmax,
                  int depth) {
  if (!folder->children || depth > GRAPH_MAX_NESTING) return nullptr;
  // The first pass puts the full record in place of each partial one, gathers zmax and searches
  // inner folders, whose items win over this folder's own.
  for (tBASE*& child : *folder->children) {
    child = graph_full(child);
    tCANVAS_ITEM* c = canvas_item(child);
    if (!c) continue;
    *zmax = std::max(*zmax, c->z);
    if (child->type != TYPE_FOLDER) continue;
    tBASE* found = folder_hit(win, static_cast<tFOLDER*>(child), px, py, left, top, right, bottom, zmax, depth + 1);
    if (found) return found;
  }
  if (win->view_mode == VIEW_SEARCH) return nullptr;
  tBASE* result = nullptr;
  // No break at a hit: the last child under the point wins, and the four edges are left holding
  // its rectangle.
  for (tBASE* child : *folder->children) {
    tCANVAS_ITEM* c = canvas_item(child);
    if (!c) continue;
    tHIT r = hit_rect(c);
    if (!r.contains(px, py) || graph_in_collapsed_folder(child)) continue;
    log_linef(" == graph_button clicked folder child note %d of folder %d -- note position %d,%d mouse position %d,%d",
              child->id, folder->id, r.left, r.top, px, py);
    *left = r.left;
    *top = r.top;
    *right = r.left + r.width;
    *bottom = r.top + r.height;
    result = child;
  }
  return result;
}

}  // namespace

void graph_mouse_bind(tWIN* win) {
  // The handlers keep the bare window pointer, so the window must outlive them. They act on the
  // window's active view, not on the control that sent the event.
  for (Canvas* control : {win->notes_graph, win->daily_graph}) {
    if (!control) continue;
    control->on_button = [win](int button, int pressed, int x, int y, bool) { graph_button(win, button, pressed, x, y); };
    control->on_motion = [win](int x, int y) { graph_motion(win, x, y); };
    control->on_wheel = [win](float delta, int x, int y) { graph_wheel(win, delta, x, y); };
    control->on_key = [win](int key, int pressed) { graph_keypress(win, key, pressed); };
  }
}

void graph_button(tWIN* win, int button, int pressed, int x, int y) {
  if (pressed)
    press(win, button, x, y);
  else
    release(win, x, y);
  schedule_redraw(win);
}

void graph_motion(tWIN* win, int x, int y) {
  if (win->view_mode == VIEW_DAY) return;
  bool grid = win->view_mode == VIEW_SEARCH;
  // Drag and resize work on stored places, so the grid ignores them and pans only vertically.
  switch (win->mouse_mode) {
    case MOUSE_PAN:
      if (!grid) win->pan_x = x - win->drag_anchor_x;
      win->pan_y = y - win->drag_anchor_y;
      schedule_redraw(win);
      break;
    case MOUSE_DRAG:
      if (!grid) drag(win, x, y);
      break;
    case MOUSE_RESIZE:
      if (!grid) resize(win, x, y);
      break;
    default:
      break;
  }
}

void graph_keypress(tWIN* win, int key, int pressed) {
  if (pressed) {
    // A tenth of the height serves both directions: 60 pixels on a canvas 600 high. Left and Up
    // add to the pan, which moves the items right or down and brings what lies beyond that edge
    // into sight.
    int step = canvas_height(win) / 10;
    switch (key) {
      case Qt::Key_Home: win->pan_x = win->pan_y = 0; break;
      case Qt::Key_Left: win->pan_x += step; break;
      case Qt::Key_Up: win->pan_y += step; break;
      case Qt::Key_Right: win->pan_x -= step; break;
      case Qt::Key_Down: win->pan_y -= step; break;
      default: break;
    }
  }
  schedule_redraw(win);
}

void graph_wheel(tWIN* win, float delta, int x, int y) {
  log_linef(" == graph_wheel delta=%f x=%d y=%d status=%s", static_cast<double>(delta), x, y, "");
  bool grid = win->view_mode == VIEW_SEARCH;
  int px = grid ? x : x - win->pan_x, py = y - win->pan_y;
  win->drag_anchor_x = px;
  win->drag_anchor_y = py;
  win->clicked_sticker = nullptr;
  win->clicked_sticker_item = nullptr;
  // A fraction of a notch becomes 0: it moves no note or canvas, yet still turns a book's page,
  // which goes by the sign of delta.
  int notches = static_cast<int>(delta);
  bool any = false;
  tLIST* list = graph_visible_items(win);
  for (int32_t i = list_count(list) - 1; i >= 0; i--) {
    auto* item = static_cast<tBASE*>(list_get(list, i));
    if (!item || (item->type != TYPE_NOTE && item->type != TYPE_BOOK)) continue;
    auto* c = static_cast<tCANVAS_ITEM*>(item);
    // Only a recorded drawn box counts, without hit_rect's fallbacks. The loop doesn't stop at a
    // hit, so overlapping notes and books under the pointer all respond.
    if (!c->drawn_x || !c->drawn_y || !tHIT{c->drawn_x, c->drawn_y, c->drawn_w, c->drawn_h}.contains(px, py)) continue;
    any = true;
    if (item->type == TYPE_NOTE) {
      // Scroll is 0 at the top and negative further down: one notch down on a note 200 high gives
      // -50, and scrolling up ends at 0.
      c->scroll = std::min(0, c->scroll + notches * c->height / 4);
    } else {
      auto* book = static_cast<tBOOK*>(graph_full(item));
      int pages = book->pages ? static_cast<int>(book->pages->size()) : 0;
      if (pages > 0) {
        // One page an event, however large delta is: back when negative, otherwise forward,
        // stopping at the first and last page.
        book->scroll = std::clamp(book->scroll + (delta < 0 ? -1 : 1), 0, pages - 1);
        status_page(win, book);
        book_save(book);
        win_editobj(win, (*book->pages)[book->scroll]);
      }
    }
    log_linef(" == graph_wheel note %d -- scroll=%d", item->id, c->scroll);
  }
  // Over empty canvas the wheel pans a quarter of the height a notch, 150 pixels of 600.
  if (!any) win->pan_y += notches * canvas_height(win) / 4;
  list_free(list);
  schedule_redraw(win);
}

tBASE* graph_folder_hit(tWIN* win, tFOLDER* folder, int px, int py, int* left, int* top, int* right, int* bottom,
                        int* zmax) {
  return folder ? folder_hit(win, folder, px, py, left, top, right, bottom, zmax, 0) : nullptr;
}

int32_t graph_drop_target(tWIN* win, tLIST* list, tBASE* item, int x, int y, int top) {
  // Copied into a vector so that drop_into can walk the top list and a folder's children with the
  // same code.
  std::vector<tBASE*> items;
  for (int32_t i = 0; i < list_count(list); i++) items.push_back(static_cast<tBASE*>(list_get(list, i)));
  return drop_into(win, items, item, x, y, top, 0);
}
