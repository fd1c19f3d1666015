// Notices from the local web server (refused API requests) shown in the main window without
// blocking it: the window and the server go on while the notice is up.
#pragma once
#include <string>

struct tWIN;
class QWidget;

// A non-modal message box over `parent`; it deletes itself when closed. Returns the box.
QWidget* win_notice(QWidget* parent, const std::string& title, const std::string& text);
// Connects the web server's notices to win_notice over the window's dialog.
void win_notices_install(tWIN* win);
// A web push onto the item open in the editor: what the user typed there is saved first, and when
// the push then replaces it, the status bar names the note that keeps the typing.
void win_typing_guard_install(tWIN* win);
