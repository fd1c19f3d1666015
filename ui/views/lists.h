// The list views of the main window: the to-do lists ("todo_list", "daily_list"), the anniversary
// list and the habit grids ("habits", "daily_habits", "weekly_habits"). The view refresh fills
// them; the user edits titles, priorities and due dates in place, ticks done marks and habit days,
// and clicks a line to open its item in the editor.
#pragma once
#include <cstdint>
#include <string>

struct tWIN;
struct tBASE;
class QWidget;

// The lists' own state.
struct tLISTS {
  int32_t dirty = 0;  // an in-place edit saved an item: the next line click refreshes the view first
};

// Fill `list_matrix`, `habits_matrix` and `anniversaries` from the window's result lists. The
// to-do fill sorts `list_results` by priority (none last), then by creation.
void list_fill_todo(tWIN* win);
void list_fill_habits(tWIN* win);
void list_fill_anniversaries(tWIN* win);

// Opens the item of line `lin` (1-based) in the editor pane; to-dos and habits only when
// `open_all` is set. 1 when an item was opened.
int list_click(QWidget* control, int lin, int open_all);
// The item of line `lin` loaded in full, or NULL when the line shows none.
tBASE* list_item_at(QWidget* control, int lin);

// What the matrices' signals run (after the signal has returned, see lists_bind):
// a click on a cell, a done mark or habit day ticked (status 1) or cleared (0), and text typed
// into a cell. Each saves what changed and refreshes the view.
void list_click_cb(QWidget* control, int lin, int col);
void list_togglevalue(QWidget* control, int lin, int col, int status);
void list_edit(QWidget* control, int lin, int col, const std::string& text);

// Connects the six matrices of the main layout to the handlers above.
void lists_bind(tWIN* win);
