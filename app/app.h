// Process start-up and shutdown, in the fixed order every subsystem relies on.
// Built into the program only.
#pragma once
#include <string>

// Opens everything up to the web server. 1 when start-up completed, 0 when it failed (the crash
// reporter could not be installed, or the database path was refused). `argc` must outlive the
// toolkit. `path` is the database path argument or NULL.
int app_startup(const std::string* path, int& argc, char** argv);
// Default categories, the main window and the toolkit's main loop; the exit code.
int app_run();
// Saves the configuration file.
void app_save_config();
// Stops the web server and closes the database file and the log file, each only when opened.
void app_shutdown();
// Closes the toolkit, last of all: no message box may be shown after it.
void app_close_toolkit();
