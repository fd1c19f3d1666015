#include "ui/window/lifecycle.h"

#include <QWidget>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/db_wal.h"
#include "ui/views/statusbar.h"
#include "ui/window/editor.h"
#include "ui/window/toolkit.h"
#include "ui/window/win.h"

namespace {

constexpr int IDLE_CHECK_MS = 5000;
int signal_pipe[2] = {-1, -1};

// Runs in the signal's context: only writes the signal's number to the pipe.
void on_signal(int sig) {
  int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  ssize_t ignored = write(signal_pipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

void close_window(tWIN* win) {
  unsigned char sig = 0;
  while (read(signal_pipe[0], &sig, 1) == 1) log_linef(" == signal %d: saving and closing", sig);
  item_note_save(win);
  // Closing the dialog runs its close handlers, which end the main loop; the store closes after it.
  if (win->dlg_main) win->dlg_main->close();
  else ui_quit();
}

void watch_signals(tWIN* win) {
  if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    log_linef(" !! no pipe for signals, error %d", errno);
    return;
  }
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, win->dlg_main);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [win] { close_window(win); });
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace

void win_lifecycle_start(tWIN* win) {
  watch_signals(win);
  base_hooks().notice = [win](const std::string& text) {
    if (win->statusbar) sb_set_message(win->statusbar, text);
  };
  auto* idle = new QTimer(win->dlg_main);
  // Not while a box or dialog runs its own loop: a save may be waiting on it.
  QObject::connect(idle, &QTimer::timeout, idle, [] {
    if (sys_modal_depth() == 0) db_wal_idle();
  });
  idle->start(IDLE_CHECK_MS);
}
