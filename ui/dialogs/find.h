// Edit > Find in item... (Ctrl+F): a small non-modal dialog that searches the editor's text forward
// from the end of the previous hit, wrapping once to the start, and selects the hit.
#pragma once

class QObject;
class QWidget;
struct tWIN;

// Shows the find dialog of the invoking element (the menu item, or the main dialog for the key),
// built on first use and kept on the element as "FIND_DIALOG"; its text box gets the focus.
QWidget* win_find(tWIN* win, QObject* element);
// Ctrl+F: the find dialog of the main dialog.
void win_find_key(tWIN* win);
// One search step ("Find Next", Enter): false when nothing was found ("Text not found.").
bool win_find_next(QWidget* dialog);
// "Close", Esc: hides the dialog; its text and check box stay for the next opening.
void win_find_close(QWidget* dialog);
