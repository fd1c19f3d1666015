// The toolkit layer: opens Qt, installs the frame's toolkit hooks and runs the main loop.
#pragma once

// Creates the application object (style, font) and installs the toolkit hooks of frame/sys.h:
// message boxes, questions, layout loading and parsing, and the console. Call once, before any
// window is made; the arguments must outlive the application (those of main do).
void ui_open(int& argc, char** argv);
// Runs the main loop until the last window closes or ui_quit is called; returns the loop's result.
int ui_main_loop();
// Ends the main loop at its next turn.
void ui_quit();
// Removes the hooks, closes the console and deletes the application object.
void ui_close();
