#include "ui/window/sync.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QTimer>

#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "ui/views/statusbar.h"
#include "ui/window/editor.h"
#include "ui/window/timer.h"
#include "ui/window/win.h"

namespace {

void status(tWIN* win, const std::string& text) {
  if (win->statusbar) sb_set_message(win->statusbar, text);
}

void finish(tWIN* win);
void send(tWIN* win);

// The worker's reply, back on the GUI thread: the open item is saved first, so that a fetch sees
// what the user typed meanwhile, then the run takes the reply and goes on. While a modal box or
// dialog is up the reply waits, so that no store work starts inside another one.
void take_reply(tWIN* win) {
  tWIN_SYNC* s = win->sync;
  if (!s || !s->run || !s->in_flight) return;
  if (sys_modal_depth() > 0) {
    QTimer::singleShot(MODAL_RECHECK_MS, s->replies, [win] { take_reply(win); });
    return;
  }
  if (s->worker.joinable()) s->worker.join();
  tSYNC_REPLY reply = sync_transfer_close(s->in_flight);
  s->in_flight = nullptr;
  // The run's saves are one piece of work, which a web push must not enter: its boxes (a conflict,
  // an error) are shown once it is done, so that the web server takes pushes while they are up.
  // Trusting a certificate is a question to the user, asked as it comes.
  std::vector<std::pair<std::string, std::string>> said;
  if (sync_step(s->run) == tSYNC_STEP::PROBE) {
    sync_answer(s->run, reply);
  } else {
    tBASE_SAVING busy;
    tSYS_QUIET quiet;
    item_note_save(win);
    sync_answer(s->run, reply);
    said = std::move(quiet.messages);
  }
  for (const auto& [title, text] : said) sys_message(title, text);
  if (s->cancel_asked) sync_stop(s->run);
  send(win);
}

// Hands the run's next request to a worker thread, or ends the run when there is none.
void send(tWIN* win) {
  tWIN_SYNC* s = win->sync;
  while (sync_step(s->run) != tSYNC_STEP::NONE) {
    tSYNC_TRANSFER* transfer = sync_transfer(s->run);
    if (transfer) {
      s->in_flight = transfer;
      QObject* replies = s->replies;
      std::atomic<bool>* abort = &s->abort;
      s->worker = std::thread([transfer, replies, abort, win] {
        sync_transfer_perform(transfer, abort);
        QMetaObject::invokeMethod(replies, [win] { take_reply(win); }, Qt::QueuedConnection);
      });
      return;
    }
    tSYNC_REPLY failed;
    failed.reason = "the request could not be set up";
    sync_answer(s->run, failed);
  }
  finish(win);
}

// The run is over: its result in the status bar, and the view shows what it fetched.
void finish(tWIN* win) {
  tWIN_SYNC* s = win->sync;
  s->last = sync_end(s->run);
  s->run = nullptr;
  s->cancel_asked = false;
  s->abort = false;
  const std::string text = sync_result_text(s->last);
  log_linef(" -- %s", text.c_str());
  const int changed = s->last.fetched + s->last.conflicts;
  if (changed > 0 && !win->closing) win_push_refresh(win, changed);
  status(win, text);
  win_sync_update(win);
}

}  // namespace

void win_sync_menu(tWIN* win, QMenu* menu) {
  auto* s = new tWIN_SYNC;
  win->sync = s;
  menu->addSeparator();
  s->item_sync = menu->addAction(QString::fromStdString(lang_text("window", "Synchronize Now\tCtrl+Shift+S")));
  s->item_sync->setObjectName("OPTIONS_SYNC");
  s->item_cancel = menu->addAction(QString::fromStdString(lang_text("window", "Cancel Synchronization")));
  s->item_cancel->setObjectName("OPTIONS_SYNC_CANCEL");
  // The state lives as long as the menu: it goes with the window.
  s->replies = new QObject(menu);
  QObject::connect(s->replies, &QObject::destroyed, [win, s] {
    if (win->sync == s) {
      win_sync_stop(win);
      win->sync = nullptr;
    }
    delete s;
  });
  QObject::connect(s->item_sync, &QAction::triggered, s->replies, [win] { win_sync_now(win); });
  QObject::connect(s->item_cancel, &QAction::triggered, s->replies, [win] { win_sync_cancel(win); });
  QObject::connect(menu, &QMenu::aboutToShow, s->replies, [win] { win_sync_update(win); });
  win_sync_update(win);
}

void win_sync_now(tWIN* win) {
  tWIN_SYNC* s = win->sync;
  if (!s || s->run || win->closing) return;
  item_note_save(win);
  s->run = sync_begin();
  if (!s->run) {
    status(win, "Synchronisation not started: the sync server's name and API key are needed in the preferences.");
    return;
  }
  status(win, "Synchronising... (Options > Cancel Synchronization stops it)");
  win_sync_update(win);
  send(win);
}

void win_sync_cancel(tWIN* win) {
  tWIN_SYNC* s = win->sync;
  if (!s || !s->run || s->cancel_asked) return;
  s->cancel_asked = true;
  if (sync_step_changes_server(s->run)) {
    status(win, "Cancelling: waiting for the server to confirm the note being sent...");
    return;
  }
  s->abort = true;
  status(win, "Cancelling...");
}

int win_sync_running(const tWIN* win) { return win->sync && win->sync->run ? 1 : 0; }

void win_sync_update(tWIN* win) {
  tWIN_SYNC* s = win->sync;
  if (!s || !s->item_sync) return;
  s->item_sync->setEnabled(!s->run && sync_settings_complete());
  s->item_cancel->setEnabled(s->run != nullptr);
}

void win_sync_stop(tWIN* win) {
  tWIN_SYNC* s = win->sync;
  if (!s || !s->run) return;
  s->abort = true;
  if (s->worker.joinable()) s->worker.join();
  if (s->in_flight) sync_transfer_close(s->in_flight);
  s->in_flight = nullptr;
  sync_stop(s->run);
  s->last = sync_end(s->run);
  s->run = nullptr;
}
