#include "frame/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "frame/appdata.h"
#include "frame/sys.h"

#include <csignal>

static FILE* log_file = nullptr;
static volatile sig_atomic_t log_fd = -1;  // read by the crash handler
static std::string log_path;
static size_t log_size = 0;  // bytes in the open file
static size_t log_max = LOG_MAX_BYTES;

// Opens the file at log_path for appending; `fresh` empties it first.
static bool log_open_file(bool fresh) {
  // Owner-only: the log records titles, paths and message texts of a private notes file.
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | (fresh ? O_TRUNC : 0);
  int fd = open(log_path.c_str(), flags, 0600);
  if (fd < 0) return false;
  struct stat st {};
  log_size = fstat(fd, &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  log_file = fdopen(fd, "a");
  if (!log_file) {
    close(fd);
    return false;
  }
  log_fd = fd;
  return true;
}

// The full file becomes the one rotated file (replacing the older one) and a new file is begun.
static void log_rotate() {
  log_fd = -1;
  fclose(log_file);
  log_file = nullptr;
  const bool moved = rename(log_path.c_str(), (log_path + ".1").c_str()) == 0;
  log_open_file(!moved);  // when it cannot be moved it is emptied, so the cap still holds
}

void log_open() {
  if (log_file) return;
  const std::string* dir = appdata_getdir();
  if (!dir) return;
  log_path = *dir + "/quillqx.log";
  if (log_open_file(false) && log_size >= log_max) log_rotate();
}

void log_set_max_bytes(size_t bytes) { log_max = bytes ? bytes : LOG_MAX_BYTES; }

void log_close() {
  if (!log_file) return;
  FILE* file = log_file;
  log_fd = -1;
  log_file = nullptr;  // a failed close must not be written to through the same stream
  if (fclose(file) != 0) sys_message("QuillQX: Error", "Could not close log file");
}

bool log_is_open() { return log_file != nullptr; }

int log_fileno() { return log_fd; }

static void log_write_file(const char* stamp, const std::string& text, bool newline) {
  const std::string head = stamp ? std::string("[") + stamp + "] " : std::string();
  const size_t tail = newline ? 1 : 0;
  // A single entry never holds more than the cap.
  const size_t room = log_max > head.size() + tail ? log_max - head.size() - tail : 0;
  const size_t length = std::min(text.size(), room);
  const size_t bytes = head.size() + length + tail;
  if (log_size > 0 && log_size + bytes > log_max) log_rotate();
  if (!log_file) return;
  fwrite(head.data(), 1, head.size(), log_file);
  fwrite(text.data(), 1, length, log_file);
  if (newline) fputc('\n', log_file);
  fflush(log_file);
  log_size += bytes;
}

static void log_write(const char* stamp, const std::string& text, bool newline) {
  const char* end = newline ? "\n" : "";
  if (log_file) log_write_file(stamp, text, newline);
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
