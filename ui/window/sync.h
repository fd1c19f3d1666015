// Options > Synchronize Now: one synchronisation with the sync server of the preferences, without
// freezing the window. Each request runs on a worker thread; its reply comes back to the GUI thread,
// where the sync client does its store work, so the store stays single-threaded. The user can go on
// working and can cancel; the result ends up in the status bar.
#pragma once
#include <atomic>
#include <thread>

#include "net/sync.h"

struct tWIN;
class QAction;
class QMenu;
class QObject;

struct tWIN_SYNC {
  tSYNC_RUN* run = nullptr;                // the run under way, or nullptr
  tSYNC_TRANSFER* in_flight = nullptr;     // the request the worker performs
  std::thread worker;
  std::atomic<bool> abort{false};          // stops the request in flight
  bool cancel_asked = false;               // stop once the request in flight has its reply
  QObject* replies = nullptr;              // receives the worker's replies on the GUI thread
  QAction* item_sync = nullptr;            // Options > Synchronize Now
  QAction* item_cancel = nullptr;          // Options > Cancel Synchronization
  tSYNC_RESULT last;                       // the result of the last run
};

// Adds the two items to the Options menu and keeps their state current whenever it opens.
void win_sync_menu(tWIN* win, QMenu* menu);
// Starts a run (Ctrl+Shift+S): saves the open item first. Nothing happens while a run is under way.
void win_sync_now(tWIN* win);
// Cancels the run: a read from the server stops at once; a push waits for its reply, so that
// neither side is left not knowing whether the note arrived.
void win_sync_cancel(tWIN* win);
// 1 while a run is under way.
int win_sync_running(const tWIN* win);
// Enables Synchronize Now when the settings are complete and no run is under way.
void win_sync_update(tWIN* win);
// The window closes: stops the request in flight, waits for the worker and ends the run.
void win_sync_stop(tWIN* win);
