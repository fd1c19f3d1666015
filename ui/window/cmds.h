// Commands of the Entry, Edit and View menus that act on one existing item or on the editor:
// cross out, delete to the user bin, take out of a book, folder or paperclip, the pick modes that
// add the open item to a book or clip it to a note, removing a sticker, going back to the graph's
// origin, and the editor's undo, redo and clipboard commands.
#pragma once
#include <cstdint>

struct tWIN;
struct tBASE;

// Edit menu command values ("CMD" of the Edit items).
constexpr int EDIT_UNDO = 100;
constexpr int EDIT_REDO = 110;
constexpr int EDIT_CUT = 120;
constexpr int EDIT_COPY = 130;
constexpr int EDIT_PASTE = 140;
constexpr int EDIT_DELETE = 150;

// The item that Cross Out and Delete Item act on: after a click on a to-do list or habits line the
// item of that line, otherwise the open item (NULL when there is none).
tBASE* win_cmd_target(tWIN* win);

// Entry > Cross Out: toggles the done mark of the target and saves it.
void win_cross_out(tWIN* win);
// Entry > Delete Item (Ctrl+.): asks, then moves the target into the user bin.
void win_delete_item(tWIN* win);
// Entry > Remove current item from book: takes the open item out of its folder, book or
// paperclip.
void win_remove_from_book(tWIN* win);
// Entry > Add current item to book...: the next click on a book in the graph adds the open note.
void win_note_set_parent(tWIN* win);
// Entry > Add all search results to book...: in the search view, keeps the results, clears the
// search and waits for a click on a book in the notes view; elsewhere a message says a search comes
// first.
void win_note_set_search_parent(tWIN* win);
// Entry > Edit as Note: opens the clicked list line or agenda entry in the editor, to-dos and
// habits too.
void win_edit_as_note(tWIN* win);
// The next click on a note in the graph clips the open note to it (no menu item reaches this).
void win_note_set_paperclip(tWIN* win);
// "Remove Sticker" of the sticker popup: removes `clicked_sticker` from `clicked_sticker_item`.
void win_remove_sticker(tWIN* win);
// View > Go Home (Ctrl+Home): the graph back at its origin.
void win_go_home(tWIN* win);
// Edit > Undo .. Delete: the editor's undo, redo, cut, copy, paste or removal of the selection by
// the command value; other values do nothing.
void win_clipboard(tWIN* win, int cmd);
