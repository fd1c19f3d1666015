// What the main window does for the store beside the user's commands: a TERM or HUP signal (logout,
// shutdown, a service manager) saves the open item and closes the window as Exit does, without its
// question; and while nothing is saved for a while the store's log is copied into the database.
#pragma once

struct tWIN;

// Installs the signal handlers and the idle timer for the main window. Call once the window exists.
void win_lifecycle_start(tWIN* win);
