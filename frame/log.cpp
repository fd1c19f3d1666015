#include "frame/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "frame/appdata.h"
#include "frame/sys.h"

#include <csignal>

static FILE* log_file = nullptr;
static volatile sig_atomic_t log_fd = -1;  // read by the crash handler

void log_open() {
  if (log_file) return;
  const std::string* dir = appdata_getdir();
  if (!dir) return;
  std::string path = *dir + "/quillqx.log";
  // Owner-only: the log records titles, paths and message texts of a private notes file.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  log_file = fdopen(fd, "a");
  if (!log_file) {
    close(fd);
    return;
  }
  log_fd = fd;
}

void log_close() {
  if (!log_file) return;
  FILE* file = log_file;
  log_fd = -1;
  log_file = nullptr;  // a failed close must not be written to through the same stream
  if (fclose(file) != 0) sys_message("QuillQX: Error", "Could not close log file");
}

bool log_is_open() { return log_file != nullptr; }

int log_fileno() { return log_fd; }

static void log_write(const char* stamp, const std::string& text, bool newline) {
  const char* end = newline ? "\n" : "";
  if (log_file) {
    if (stamp) fprintf(log_file, "[%s] ", stamp);
    fwrite(text.data(), 1, text.size(), log_file);
    fputs(end, log_file);
    fflush(log_file);
  }
  if (stamp) printf("[%s] ", stamp);
  fwrite(text.data(), 1, text.size(), stdout);
  fputs(end, stdout);
  fflush(stdout);
}

static void log_stamp(char (&buf)[64]) {
  time_t now = time(nullptr);
  struct tm local {};
  buf[0] = '\0';
  if (localtime_r(&now, &local)) strftime(buf, sizeof buf, "%c", &local);
}

const std::string& log_line(const std::string& text) {
  char stamp[64];
  log_stamp(stamp);
  log_write(stamp, text, true);
  return text;
}

const std::string& log_line_nonl(const std::string& text) {
  char stamp[64];
  log_stamp(stamp);
  log_write(stamp, text, false);
  return text;
}

const std::string& log_raw(const std::string& text) {
  log_write(nullptr, text, false);
  return text;
}

static std::string text_vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string text_format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = text_vformat(format, args);
  va_end(args);
  return out;
}

void log_linef(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = text_vformat(format, args);
  va_end(args);
  log_line(out);
}
