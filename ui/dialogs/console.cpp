#include "ui/dialogs/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "frame/log.h"

// Standard output is a pipe while the console is open. A small drain thread empties the pipe at
// once (so a long burst of log lines never blocks the GUI thread on a full pipe), copies every
// byte to the original standard output and hands the text to the GUI thread, which shows it.
namespace {
struct tCONSOLE {
  QPointer<QPlainTextEdit> view;
  int original_fd = -1;  // the standard output we replaced
  int read_fd = -1;
  std::thread drain;
  std::mutex lock;
  std::string pending;  // captured, not yet shown
};
tCONSOLE console;

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void drain_loop(int read_fd, int original_fd) {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(read_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    write_all(original_fd, buffer, static_cast<size_t>(n));
    bool first = false;
    {
      std::lock_guard<std::mutex> guard(console.lock);
      first = console.pending.empty();
      console.pending.append(buffer, static_cast<size_t>(n));
    }
    if (first && QCoreApplication::instance())
      QMetaObject::invokeMethod(QCoreApplication::instance(), [] { console_pump(); }, Qt::QueuedConnection);
  }
}

bool start_capture() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    log_linef(" !! console: cannot create a pipe, error no %d", errno);
    return false;
  }
  fflush(stdout);
  int original = dup(STDOUT_FILENO);
  if (original < 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
    log_linef(" !! console: cannot redirect standard output, error no %d", errno);
    if (original >= 0) close(original);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  close(fds[1]);
  console.original_fd = original;
  console.read_fd = fds[0];
  console.drain = std::thread(drain_loop, fds[0], original);
  return true;
}
}  // namespace

void console_pump() {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(console.lock);
    text.swap(console.pending);
  }
  if (text.empty() || !console.view) return;
  QTextCursor cursor(console.view->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  console.view->moveCursor(QTextCursor::End);
}

void console_show() {
  if (!console.view) {
    auto* view = new QPlainTextEdit();
    view->setAttribute(Qt::WA_DeleteOnClose, false);
    view->setReadOnly(true);
    view->setMaximumBlockCount(20000);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setWindowTitle(QStringLiteral("Quillhaven Console"));
    view->resize(800, 400);
    console.view = view;
  }
  if (console.original_fd < 0 && !start_capture()) return;
  console.view->show();
  console.view->raise();
}

void console_close() {
  if (console.original_fd >= 0) {
    fflush(stdout);
    dup2(console.original_fd, STDOUT_FILENO);  // the pipe's last writer goes: the drain sees its end
    if (console.drain.joinable()) console.drain.join();
    close(console.original_fd);
    close(console.read_fd);
    console.original_fd = console.read_fd = -1;
  }
  console_pump();
  delete console.view.data();
}

QPlainTextEdit* console_view() { return console.view.data(); }
