// The reminders window: the due to-dos, day entries, events and anniversaries the reminder check
// found, with OK (acknowledge the alarms), Snooze (they come back at the next check) and the
// Dismissed / Done toggles of each line. The window does not block: the main window and its
// timers keep working while it is open, and a second showing while it is open is refused.
#pragma once
#include <cstdint>

#include "frame/list.h"

class QWidget;
class QPushButton;
class QTableWidget;
class QTimer;
class QLabel;

// Results of the window's actions, as the toolkit names them.
constexpr int ALERTS_DEFAULT = -2;
constexpr int ALERTS_CLOSE = -3;
constexpr int ALERTS_IGNORE = -1;
constexpr int ALERTS_CONTINUE = -4;

// The window record, kept by the main window and reused for every showing.
struct tALERTS_DLG {
  int32_t id = 0;                      // the showing's number (process-wide counter)
  QWidget* parent = nullptr;           // the main window's dialog
  QWidget* dialog = nullptr;           // "window_alerts", or the error dialog
  QPushButton* ok_button = nullptr;    // "alerts_ok"
  QPushButton* snooze_button = nullptr;  // "alerts_snooze"
  QTableWidget* list = nullptr;        // "alerts_list" (the layout reader takes letters, digits and _ in names)
  QTimer* timer = nullptr;             // the one-second clock
  QLabel* time_label = nullptr;        // "time_label"
  int32_t shown = 0;                   // 1 while the window is open
  tLIST* items = nullptr;              // the items listed (borrowed records); NULL while closed
  int32_t active = 0;                  // 1 while the window is the active window
  int32_t is_new = 1;                  // 1 until the window is first built
};

// Shows the due items (the finder's list; the window takes it and frees it when it closes, or at
// once when the showing is refused). `rec` NULL: a new record is made. Returns the record.
tALERTS_DLG* win_alerts_show(tALERTS_DLG* rec, QWidget* parent, tLIST* items);
// Builds the window from its layout, or rebuilds it (at its old position).
void win_alerts_refresh(tALERTS_DLG* rec);
// Closes the window without acknowledging, stops the clock and frees the record (shutdown, tests).
void win_alerts_destroy(tALERTS_DLG* rec);

// The window's actions.
int alerts_ok(tALERTS_DLG* rec);      // acknowledges the listed alarms and saves; ALERTS_CLOSE
int alerts_snooze(tALERTS_DLG* rec);  // forgets the listed alarms until the next check; closes
int alerts_timer(tALERTS_DLG* rec);   // flashes the window unless active; sets the clock
int alerts_dropcheck(int line, int column);  // ALERTS_CONTINUE for the toggle cells (columns 7, 8)
int alerts_edition(int line, int column);    // ALERTS_IGNORE for columns 1 to 6
int alerts_togglevalue(tALERTS_DLG* rec, int line, int column, int status);  // saves at once
int alerts_reload(tALERTS_DLG* rec);  // rebuilds the window while it is closed
