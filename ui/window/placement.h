// Where dialogs open: centred over the main window, with the whole frame, title bar first, on the
// screen. Every dialog and message box of the program is placed here.
#pragma once

class QWidget;

// The window dialogs open over; the main window names itself when it is built. Without one shown,
// dialogs open in the middle of the screen.
void win_dialog_anchor(QWidget* main);

// Opens `dialog` centred over the main window when it is next shown, once its size for that showing
// is known (a message box sizes itself only then). A dialog that is open already stays where it is.
void win_dialog_centre(QWidget* dialog);
