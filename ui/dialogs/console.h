// A console window of our own: shows what the program writes to standard output from the moment
// it is first opened, and still passes every byte on to the original standard output.
#pragma once
#include <string>

class QPlainTextEdit;

void console_show();
// Ends the capture: standard output goes straight to its original place again.
void console_close();
// The console's text widget, or nullptr while no console was opened (tests read it).
QPlainTextEdit* console_view();
// Delivers captured output that is waiting to be shown (the GUI loop does this by itself).
void console_pump();
