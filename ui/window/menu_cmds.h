// The remaining commands of the menu bar: the editor's text size and symbols, the View toggles and
// the reminders check, the user guide, the about box and the help page, and the developer commands.
#pragma once
#include <string>

struct tWIN;
class QAction;

// The smallest text size Text Smaller goes down to, in points.
constexpr int WIN_TEXT_MIN_POINTS = 1;

// Options > Text Larger (Ctrl+=, Ctrl+Shift++) and Text Smaller (Ctrl+-): the editor's text one
// point larger or smaller; the size is stored as "global" "fontsize".
void win_text_larger(tWIN* win);
void win_text_smaller(tWIN* win);
// The Insert menu: the item's caption (a symbol) typed at the editor's cursor.
void win_insert_symbol(tWIN* win, const QAction* item);
// View > Show Completed and Show Marked: toggle the view flag and refresh.
void win_view_completed(tWIN* win);
void win_view_marked(tWIN* win);
// View > Today's Reminders: saves the open item and checks the reminders at once.
void win_todays_reminders(tWIN* win);
// Help > User Guide (F1): the guide's start page in the desktop's browser.
void win_help(tWIN* win);
// Help > Forum (Shift+F1): the guide's page on getting help in the desktop's browser.
void win_forum(tWIN* win);
// Help > About...
void win_about(tWIN* win);
// Dev > Show Console.
void win_console(tWIN* win);
// Dev > Verify Unique IDs: logs every pair of records sharing a uniq_id and says whether any was
// found. True when a duplicate was found.
bool win_verify_ids(tWIN* win);

// The user guide's file: "help/index.html" beside the program (or where sys_app_path finds it).
std::string win_help_path();
