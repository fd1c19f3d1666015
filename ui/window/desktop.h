// Handing files to the desktop: the user guide, the habits report and files embedded in notes are
// opened with the program the desktop uses for their type.
#pragma once
#include <QUrl>
#include <functional>

// Opens a local file (or a file address with a fragment) with the desktop's opener, xdg-open.
// When it cannot be started, or reports that no program could open the file (no browser, or one
// that refuses to run), `failed` runs on the GUI thread once the opener has ended.
void win_desktop_open(const QUrl& url, const std::function<void()>& failed);
