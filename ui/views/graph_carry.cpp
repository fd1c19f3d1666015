// Moving a dragged item's company along with it: the paperclipped notes of a note and the contents
// of a folder keep their offsets to the dragged item, and everything moved is kept for the save.
#include <algorithm>
#include <vector>

#include "store/base.h"
#include "store/db_item.h"
#include "store/folder.h"
#include "store/note.h"
#include "ui/views/graph.h"
#include "ui/views/graph_mouse.h"

namespace {

// Items moved along with the dragged one during the current gesture; saved on release.
std::vector<tBASE*> carried;

void carry(tBASE* item) {
  item->dirty = 1;
  if (std::find(carried.begin(), carried.end(), item) == carried.end()) carried.push_back(item);
}

void move_to(tCANVAS_ITEM* item, const tCANVAS_ITEM* ref) {
  item->x = ref->x + item->rel_x;
  item->y = ref->y + item->rel_y;
  carry(item);
}

void anchor_children(tFOLDER* folder, const tCANVAS_ITEM* ref, int depth) {
  if (!folder->children || depth > GRAPH_MAX_NESTING) return;
  for (tBASE*& child : *folder->children) {
    child = graph_full(child);
    tCANVAS_ITEM* c = canvas_item(child);
    if (!c) continue;
    c->rel_x = c->x - ref->x;
    c->rel_y = c->y - ref->y;
    if (child->type == TYPE_FOLDER && child != ref) anchor_children(static_cast<tFOLDER*>(child), ref, depth + 1);
    if (child->type == TYPE_NOTE && (child->flags & FLAG_HAS_PAPERCLIPS))
      graph_anchor_paperclips(static_cast<tNOTE*>(child), ref);
  }
}

void move_children(tFOLDER* folder, const tCANVAS_ITEM* ref, int depth) {
  if (!folder->children || depth > GRAPH_MAX_NESTING) return;
  for (tBASE* child : *folder->children) {
    tCANVAS_ITEM* c = canvas_item(child);
    if (!c || c == ref) continue;
    move_to(c, ref);
    if (child->type == TYPE_FOLDER) move_children(static_cast<tFOLDER*>(child), ref, depth + 1);
    if (child->type == TYPE_NOTE) graph_move_paperclips(static_cast<tNOTE*>(child), ref);
  }
}

}  // namespace

tBASE* graph_full(tBASE* item) {
  if (!item || item->load_level == LOAD_FULL) return item;
  tBASE* loaded = db_get_typed(item->type, item->id);
  return loaded ? loaded : item;
}

std::vector<tBASE*>& graph_carried() { return carried; }

void graph_anchor_paperclips(tNOTE* note, const tCANVAS_ITEM* ref) {
  if (!note || !note->paperclips) return;
  // Loaded in full before they move: a later full load would read their old place back.
  for (tNOTE*& clip : *note->paperclips) {
    if (!clip) continue;
    clip = static_cast<tNOTE*>(graph_full(clip));
    clip->rel_x = clip->x - ref->x;
    clip->rel_y = clip->y - ref->y;
  }
}

void graph_anchor_children(tFOLDER* folder, const tCANVAS_ITEM* ref) {
  if (folder) anchor_children(folder, ref, 0);
}

void graph_move_paperclips(tNOTE* note, const tCANVAS_ITEM* ref) {
  if (!note || !note->paperclips) return;
  for (tNOTE* clip : *note->paperclips) {
    if (!clip || clip == ref) continue;
    move_to(clip, ref);
    clip->z = std::max(clip->z, ref->z + 1);
  }
}

void graph_move_children(tFOLDER* folder, const tCANVAS_ITEM* ref) {
  if (folder) move_children(folder, ref, 0);
}

