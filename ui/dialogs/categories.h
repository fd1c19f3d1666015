// Categories: the dialog that adds and removes category names, and the sidebar filter (search
// box, agenda date box and category list) that feeds the view refresh.
#pragma once
#include <string>

struct tWIN;
struct tLED_DIALOG;

// Options > Categories...: runs the dialog, writes the changes as category items on OK, then
// fills the sidebar's category list again.
void win_categories(tWIN* win);
// Rebuilds `categories` and the entries of "categoryFilter": an empty first entry (no filter),
// then the category titles in query order.
void win_category_filter_fill(tWIN* win);
// Takes the search text, agenda date and category of the sidebar into the window and refreshes
// when one of them changed; nothing while the window is `updating`.
void win_filter_changed(tWIN* win);
// Connects the sidebar controls' value changes to win_filter_changed.
void win_filter_bind(tWIN* win);

// The dialog's callbacks (bound by the dialog runner).
void categories_button(tLED_DIALOG* dlg, const std::string& button_id);
void categories_fill(tLED_DIALOG* dlg, void* categories);
