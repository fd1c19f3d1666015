// The editor pane of the main window: the title row in `form`, the template error label and the
// text editor `multitext`. Opens an item, keeps the title row in step with it and writes the open
// item back to the store.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "frame/date.h"

struct tWIN;
struct tBASE;
class QLineEdit;
class QWidget;

// The editor pane's own state: the rows of the title form and the template debugging switch.
struct tEDITOR {
  std::vector<QWidget*> form_rows;   // row boxes of the title form (children of `form`)
  std::vector<QWidget*> form_texts;  // their text controls
  QWidget* form_row_box = nullptr;   // pending box of a pair of half-width fields
  int32_t form_row_count = 0;
  int32_t template_debugging = 0;
};

// Bits of tWIN::view_flags.
constexpr uint32_t VIEW_FLAG_COMPLETED = 1;
constexpr uint32_t VIEW_FLAG_MARKED = 8;

// Opens an item in the pane after saving the open one. Non-zero on success; 0 when the item is
// NULL or cannot be loaded in full (the previous item then stays open).
int win_editobj(tWIN* win, tBASE* item);
// Closes the open item without saving it: the pane is emptied and takes no typing until another
// item is opened. For an item that has left the views (moved to a bin).
void win_editor_close(tWIN* win);
// Shows or hides the template error label and the editor for the open item.
void win_update_visibility(tWIN* win);
// Rebuilds the title row for the open item.
void win_load_controls(tWIN* win);
// One labelled text field in `form`; field index -1 is the item's title. Returns the text control.
QLineEdit* win_make_field(tWIN* win, const std::string& label, int32_t from_note_id, int32_t field_index,
                          int half_width, int close_row);
// Puts the caret into the title field of the open item, when it has one.
void win_focus_title(tWIN* win);
// The user edited a field of the title row.
void win_field_changed(tWIN* win, QLineEdit* text);
// Stores the date of the current agenda view (midnight of `date`); 1 when stored, 0 on a
// conversion error. The caller refreshes the view.
int win_set_date(tWIN* win, tTIME date);

// Writes the open item back: its title and, for a templated note, the text composed from its form,
// else the editor's plain text and RTF (every item saved from the editor becomes rich). Saves only
// when something changed, a change of formatting included; then refreshes the view. 1 when the item
// was saved.
int item_note_save(tWIN* win);
// Saves the open item, when it is `item` and holds typing not saved yet (its text, its title or its
// form's fields), as item_note_save does; 1 when there was such typing and it was saved.
int item_note_save_typing(tWIN* win, const tBASE* item);
