/*
 * Prepares a crash report ahead of time and writes it when a fatal signal arrives. Installation
 * formats the header, loads the backtrace code and sets up a separate stack, because the handler
 * must not allocate or format. The handler sends the header, signal name and stack frames to the
 * log and to stderr, then raises the signal again.
 */
#include "frame/crash.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"

static std::string last_error;
// Filled once by crash_install; the handler only reads it.
static char report_header[256];
static size_t report_header_len = 0;

static const int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Async-signal-safe writers only: write(2), backtrace_symbols_fd.
static void write_str(int fd, const char* s, size_t n) {
  while (n > 0) {
    // A partial write continues where it stopped. An error or zero ends the loop, so the handler
    // cannot hang here.
    ssize_t w = write(fd, s, n);
    if (w <= 0) return;
    s += w;
    n -= static_cast<size_t>(w);
  }
}

static void write_report(int fd, int sig) {
  write_str(fd, report_header, report_header_len);
  const char* name = sigabbrev_np(sig);
  // The lengths 20 here and 13 below are counted by hand and must change with the texts.
  write_str(fd, " !! fatal signal SIG", 20);
  if (name) write_str(fd, name, strlen(name));
  write_str(fd, ", backtrace:\n", 13);
  void* frames[64];
  int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, fd);
}

static void crash_handler(int sig) {
  int log_fd = log_fileno();
  if (log_fd >= 0) write_report(log_fd, sig);
  write_report(STDERR_FILENO, sig);
  // The handler was installed with SA_RESETHAND: the default action now ends the process.
  raise(sig);
}

int crash_install(const tCRASH_INFO& info) {
  int n = snprintf(report_header, sizeof report_header, "\n%s %s: %s\n", info.app_name.c_str(),
                   info.app_version.c_str(), info.email_subject.c_str());
  // snprintf returns the length it wanted, not what it stored: for 300 characters the buffer holds
  // 255, and using 300 would read past it.
  report_header_len = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof report_header - 1);

  // backtrace() loads libgcc on first use, which is not safe inside a signal handler.
  void* warm[1];
  backtrace(warm, 1);

  // An alternate stack, so a stack overflow can still be reported.
  static char* alt_stack = nullptr;
  if (!alt_stack) {
    size_t size = static_cast<size_t>(SIGSTKSZ) * 4;
    // Never freed, since the kernel keeps using it for signals.
    alt_stack = static_cast<char*>(malloc(size));
    stack_t ss {};
    ss.ss_sp = alt_stack;
    ss.ss_size = size;
    if (!alt_stack || sigaltstack(&ss, nullptr) != 0) {
      last_error = std::string("cannot set the signal stack: ") + strerror(errno);
      return -1;
    }
  }
  struct sigaction sa {};
  sa.sa_handler = crash_handler;
  // SA_RESETHAND also stops a repeat of the same fault from re-entering the handler; SA_ONSTACK
  // selects the stack set above.
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : fatal_signals) {
    if (sigaction(sig, &sa, nullptr) != 0) {
      last_error = std::string("cannot install the handler for signal ") + std::to_string(sig) + ": " +
                   strerror(errno);
      return -1;
    }
  }
  return 0;
}

std::string crash_last_error() { return last_error.substr(0, 255); }
