// The input side of the notes canvas: a click selects the top-most item under the pointer and
// starts a gesture by where it landed (resize at the bottom-right corner, drag on the body, fold
// a folder at its top-left corner, pan on empty canvas). Dragging snaps to a 10-pixel grid,
// carries paperclipped notes and folder contents and drops items into folders; the release saves.
// The wheel scrolls a note's text, turns a book's pages or pans; the arrow keys pan.
#pragma once
#include <cstdint>
#include <vector>

#include "frame/list.h"

class Canvas;
struct tWIN;
struct tBASE;
struct tNOTE;
struct tFOLDER;
struct tCANVAS_ITEM;

// Binds the mouse, wheel and key callbacks of `notes_graph` and `daily_graph`.
void graph_mouse_bind(tWIN* win);

// button 1 left, 2 middle, 3 right; pressed 1 or 0. A double click arrives as a press.
void graph_button(tWIN* win, int button, int pressed, int x, int y);
void graph_motion(tWIN* win, int x, int y);
void graph_keypress(tWIN* win, int key, int pressed);  // Qt key codes
void graph_wheel(tWIN* win, float delta, int x, int y);

// The child of the folder under the pointer (unpanned px, py), the last one hit in list order, or
// NULL; its hit rectangle goes to the out values. `zmax` is raised to every child's z.
tBASE* graph_folder_hit(tWIN* win, tFOLDER* folder, int px, int py, int* left, int* top, int* right, int* bottom,
                        int* zmax);

// The record at full level; the one given when it cannot be loaded.
tBASE* graph_full(tBASE* item);
// Items moved along with the dragged one during the current gesture; saved on release.
std::vector<tBASE*>& graph_carried();

// Offsets of the items carried along with a dragged item, and their moves after it.
void graph_anchor_paperclips(tNOTE* note, const tCANVAS_ITEM* ref);
void graph_anchor_children(tFOLDER* folder, const tCANVAS_ITEM* ref);
void graph_move_paperclips(tNOTE* note, const tCANVAS_ITEM* ref);
void graph_move_children(tFOLDER* folder, const tCANVAS_ITEM* ref);

// Puts the dragged item into the folder of the list under the pointer (window pixels x, y) and
// returns that folder's id, or 0. With `top` set, items that lie in a folder are passed over.
int32_t graph_drop_target(tWIN* win, tLIST* list, tBASE* item, int x, int y, int top);
