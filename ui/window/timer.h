// The main window's periodic work: autosave of the open item, the reminder check, the local web
// server and the hourly clean-up of past anniversaries. Every turn is skipped while a modal box or
// dialog is up (sys_modal_depth), so a save never starts in the middle of another one.
#pragma once
#include <cstdint>
#include <string>

struct tWIN;
class QTimer;
class QSocketNotifier;

struct tWIN_TIMERS {
  QTimer* autosave = nullptr;
  QTimer* reminder = nullptr;
  QTimer* cleanup = nullptr;
  // The web server is served when its descriptor is readable and when its own deadline comes
  // (a single-shot timer); nothing waits or spins on the GUI thread.
  QSocketNotifier* web_notifier = nullptr;
  QTimer* web_timer = nullptr;
  // Pushes waiting for the view's refresh: one refresh per batch, never one per note.
  QTimer* push_batch = nullptr;
  int push_count = 0;
  int64_t push_first_ms = 0;
  // What the status bar says once the pushes' refresh is done (the refresh writes the bar).
  std::string push_notice;
};

constexpr int AUTOSAVE_MS = 300000;
constexpr int CLEANUP_MS = 3600000;
constexpr int MODAL_RECHECK_MS = 250;  // how soon the web server is looked at again after a modal box
constexpr int PUSH_BATCH_MS = 200;       // the view is refreshed once pushes pause this long ...
constexpr int PUSH_BATCH_MAX_MS = 2000;  // ... or this long after the first push of a batch

// Creates and starts the four timers (after the window is shown and its status bar exists), then
// runs the clean-up once.
void win_timers_start(tWIN* win);
// Stops and deletes the timers (shutdown, tests).
void win_timers_stop(tWIN* win);
// Watches the web server's current descriptor and deadline; call after the listener (re)starts.
void win_web_watch(tWIN* win);

// The reminder period in minutes: "prefs" "alert_freq", 2 when below 1 or absent.
int win_alert_minutes();

// The timer actions. They return the toolkit's default result (-2); win_reminder returns 0 when
// nothing was due (View > Today's Reminders calls it directly).
int win_autosave(tWIN* win);
int win_reminder(tWIN* win);
int win_web_poll(tWIN* win);
// Refreshes the view after `pushed` items were saved by web pushes, keeping the editor's text and
// place; then shows the pushes' notice, when there is one.
void win_push_refresh(tWIN* win, int pushed);
// Shows a notice about pushes in the status bar now and again after their refresh.
void win_push_notice(tWIN* win, const std::string& text);
int win_cleanup(tWIN* win);

// What each timer runs: the action, unless a modal box is up.
void win_autosave_tick(tWIN* win);
void win_reminder_tick(tWIN* win);
void win_web_poll_tick(tWIN* win);
void win_push_batch_tick(tWIN* win);
void win_cleanup_tick(tWIN* win);
