#include "ui/window/timer.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "frame/date.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "net/http.h"
#include "store/base.h"
#include "store/db_item.h"
#include "store/query.h"
#include "store/reminder.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/alerts.h"
#include "ui/views/statusbar.h"
#include "ui/window/editor.h"
#include "ui/window/win.h"

namespace {

constexpr uint32_t CLEANUP_FLAGS = FLAG_DONE | FLAG_ALARM1_ACK | FLAG_ALARM2_ACK;
constexpr int64_t CLEANUP_AGE = 2678400;  // 31 days

bool modal_up() { return sys_modal_depth() > 0; }

int reminder_ms() { return static_cast<int>(std::min<int64_t>(int64_t{win_alert_minutes()} * 60000, INT_MAX)); }

// What a push changes on a record: its text and its save stamp.
struct tPUSHED_STATE {
  uint32_t modified = 0;
  std::string title, body;
  bool operator==(const tPUSHED_STATE&) const = default;
};

tPUSHED_STATE pushed_state(const tBASE* item) { return {item->modified, item->title, item->body}; }

// The editor's cursor and scroll position, kept across re-opening the same item.
struct tEDITOR_PLACE {
  int cursor = 0;
  int scroll = 0;
};

tEDITOR_PLACE editor_place(const tWIN* win) {
  tEDITOR_PLACE place;
  if (auto* rich = qobject_cast<QTextEdit*>(win->multitext)) place.cursor = rich->textCursor().position();
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(win->multitext)) place.cursor = plain->textCursor().position();
  if (auto* area = qobject_cast<QAbstractScrollArea*>(win->multitext)) place.scroll = area->verticalScrollBar()->value();
  return place;
}

template <typename EDIT>
void set_cursor(EDIT* edit, int position) {
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(std::min(position, edit->document()->characterCount() - 1));
  edit->setTextCursor(cursor);
}

void restore_editor_place(tWIN* win, const tEDITOR_PLACE& place) {
  if (auto* rich = qobject_cast<QTextEdit*>(win->multitext)) set_cursor(rich, place.cursor);
  else if (auto* plain = qobject_cast<QPlainTextEdit*>(win->multitext)) set_cursor(plain, place.cursor);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(win->multitext)) area->verticalScrollBar()->setValue(place.scroll);
}

// The most recent yearly date of an anniversary at or before `now`.
int64_t last_anniversary(int64_t date, int64_t now) {
  const int64_t this_year = base_anniv_in_year(date, now);
  if (this_year <= now) return this_year;
  int error = 0;
  tTIME last_year = date_from_unix(now, &error);
  last_year.y -= 1;
  last_year.m = 7;
  last_year.d = 1;
  if (error || date_update_ts(&last_year) != 0) return this_year;
  return base_anniv_in_year(date, last_year.sse);
}

void stop_web(tWIN_TIMERS* timers) {
  if (timers->web_notifier) timers->web_notifier->setEnabled(false);
  timers->web_timer->stop();
}

}  // namespace

int win_alert_minutes() {
  const char* value = prefs_get_str("prefs", "alert_freq");
  const int minutes = value ? atoi(value) : 0;
  return minutes < 1 ? 2 : minutes;
}

int win_autosave(tWIN* win) {
  item_note_save(win);
  // The day agenda shows the saved text: it draws itself again.
  if (win->view_mode == VIEW_DAY && win->agenda_canvas && win->agenda_canvas->on_action) win->agenda_canvas->on_action();
  return -2;
}

int win_reminder(tWIN* win) {
  log_line(" == win_reminder");
  if (win->timers) {
    win->timers->reminder->stop();
    win->timers->reminder->start(reminder_ms());
  }
  tLIST* due = tdea_find_alerts();
  if (!due) return 0;
  const int result = list_count(due) > 0 ? -2 : 0;
  // The reminders window takes the list; it does not block, so the other timers keep running.
  if (result) win->alerts_dlg = win_alerts_show(win->alerts_dlg, win->dlg_main, due);
  else list_free(due);
  win_refresh(win);
  return result;
}

int win_web_poll(tWIN* win) {
  tBASE* edited = win->edited;
  if (win->closing) return -2;
  const tPUSHED_STATE before = edited ? pushed_state(edited) : tPUSHED_STATE{};
  http_poll();
  const int pushed = http_take_push_count();
  if (pushed == 0) return -2;
  // A push of the open item wins over the editor's unsaved text: it is shown at once, so nothing
  // saves the old text over it before the view is refreshed.
  if (edited && !(pushed_state(edited) == before)) {
    win->edited = nullptr;
    win_editobj(win, edited);
  }
  tWIN_TIMERS* timers = win->timers;
  if (!timers) {
    win_push_refresh(win, pushed);
    return -2;
  }
  // Pushes come in batches (a client sending many notes): the view is refreshed once the pushes
  // pause, and at the latest PUSH_BATCH_MAX_MS after the first one.
  const int64_t now = QDateTime::currentMSecsSinceEpoch();
  if (timers->push_count == 0) timers->push_first_ms = now;
  timers->push_count += pushed;
  const int64_t left = PUSH_BATCH_MAX_MS - (now - timers->push_first_ms);
  timers->push_batch->start(static_cast<int>(std::clamp<int64_t>(left, 0, PUSH_BATCH_MS)));
  return -2;
}

void win_push_refresh(tWIN* win, int pushed) {
  tBASE* edited = win->edited;
  log_linef(" -- %d items saved by web pushes: refreshing the view", pushed);
  // The open item's text is saved first, so the refresh costs the user nothing they typed.
  tEDITOR_PLACE place;
  if (edited) {
    item_note_save(win);
    place = editor_place(win);
  }
  win->edited = nullptr;
  win_refresh(win);
  if (edited) {
    win_editobj(win, edited);
    restore_editor_place(win, place);
  }
  if (!win->timers || win->timers->push_notice.empty()) return;
  if (win->statusbar) sb_set_message(win->statusbar, win->timers->push_notice);
  win->timers->push_notice.clear();
}

void win_push_notice(tWIN* win, const std::string& text) {
  if (win->statusbar) sb_set_message(win->statusbar, text);
  if (win->timers) win->timers->push_notice = text;
}

int win_cleanup(tWIN*) {
  const int64_t now = date_clock();
  const int64_t cutoff = now - CLEANUP_AGE;
  tLIST* list = base_query({.findtypes = TYPE_ANNIVERSARY,
                            .settings = SEARCH_INCLUDE_DONE | SEARCH_EXACT_YEAR,
                            .start = 1,
                            .end = static_cast<int32_t>(std::max<int64_t>(cutoff, 1))});
  if (!list) return -2;
  const int count = list_count(list);
  for (int i = 0; i < count; i++) {
    auto* item = static_cast<tBASE*>(list_get(list, i));
    log_linef("cleanup %i/%i: resetting flags for anniversary %s with ID %i", i + 1, count, item->title.c_str(),
              item->id);
    if (!(item->flags & CLEANUP_FLAGS)) continue;
    // Anniversaries keep the year they were entered with: what counts is this year's date (or
    // last year's, while this year's is still ahead), so a mark made on the day is kept.
    if (last_anniversary(item->due_ts, now) > cutoff) continue;
    tBASE* full = db_get_typed(TYPE_ANNIVERSARY, item->id);
    if (!full) continue;
    full->flags &= ~CLEANUP_FLAGS;
    db_save_typed(full);
  }
  list_free(list);
  return -2;
}

void win_autosave_tick(tWIN* win) {
  if (!modal_up()) win_autosave(win);
}

void win_reminder_tick(tWIN* win) {
  if (!modal_up()) win_reminder(win);
}

void win_cleanup_tick(tWIN* win) {
  if (!modal_up()) win_cleanup(win);
}

void win_web_poll_tick(tWIN* win) {
  tWIN_TIMERS* timers = win->timers;
  if (win->closing) {
    if (timers) stop_web(timers);
    return;
  }
  // The server is served inside the event loop of a modal box or dialog as well: reads are
  // answered, and a push that must not be saved now is answered "busy" by its route.
  win_web_poll(win);
  win_web_watch(win);
}

void win_push_batch_tick(tWIN* win) {
  tWIN_TIMERS* timers = win->timers;
  if (!timers || win->closing) return;
  if (modal_up()) {
    timers->push_batch->start(MODAL_RECHECK_MS);
    return;
  }
  const int pushed = timers->push_count;
  timers->push_count = 0;
  if (pushed > 0) win_push_refresh(win, pushed);
}

void win_web_watch(tWIN* win) {
  tWIN_TIMERS* timers = win->timers;
  if (!timers) return;
  if (win->closing) {
    stop_web(timers);
    return;
  }
  const int fd = http_watch_fd();
  if (timers->web_notifier && timers->web_notifier->socket() != fd) {
    timers->web_notifier->setEnabled(false);
    timers->web_notifier->deleteLater();  // it may be the notifier whose signal runs right now
    timers->web_notifier = nullptr;
  }
  if (!timers->web_notifier && fd >= 0) {
    timers->web_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(timers->web_notifier, &QSocketNotifier::activated, timers->web_notifier,
                     [win]() { win_web_poll_tick(win); });
  }
  if (timers->web_notifier) timers->web_notifier->setEnabled(true);
  const long long ms = http_timeout_ms();
  if (ms >= 0) timers->web_timer->start(static_cast<int>(std::min<long long>(ms, INT_MAX)));
  else timers->web_timer->stop();
}

void win_timers_start(tWIN* win) {
  if (win->timers) return;
  auto* timers = new tWIN_TIMERS;
  win->timers = timers;
  timers->autosave = new QTimer;
  QObject::connect(timers->autosave, &QTimer::timeout, timers->autosave, [win]() { win_autosave_tick(win); });
  timers->autosave->start(AUTOSAVE_MS);
  timers->reminder = new QTimer;
  QObject::connect(timers->reminder, &QTimer::timeout, timers->reminder, [win]() { win_reminder_tick(win); });
  timers->reminder->start(reminder_ms());
  timers->push_batch = new QTimer;
  timers->push_batch->setSingleShot(true);
  QObject::connect(timers->push_batch, &QTimer::timeout, timers->push_batch, [win]() { win_push_batch_tick(win); });
  timers->web_timer = new QTimer;
  timers->web_timer->setSingleShot(true);
  QObject::connect(timers->web_timer, &QTimer::timeout, timers->web_timer, [win]() { win_web_poll_tick(win); });
  win_web_watch(win);
  timers->cleanup = new QTimer;
  QObject::connect(timers->cleanup, &QTimer::timeout, timers->cleanup, [win]() { win_cleanup_tick(win); });
  timers->cleanup->start(CLEANUP_MS);
  win_cleanup_tick(win);
}

void win_timers_stop(tWIN* win) {
  tWIN_TIMERS* timers = win->timers;
  if (!timers) return;
  win->timers = nullptr;
  delete timers->autosave;
  delete timers->reminder;
  delete timers->cleanup;
  delete timers->web_timer;
  delete timers->web_notifier;
  delete timers->push_batch;
  delete timers;
}
