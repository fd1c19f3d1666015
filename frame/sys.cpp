/*
 * Wraps file and path work over POSIX and C stdio, and passes messages, questions, dialogs and
 * layout loading to hooks set by the layers above. Questions and dialogs go to their hook with the
 * modal counter raised, unless a quiet scope is open or the hook is unset: then they are logged
 * and answered as cancelled. The hooks, counter and quiet chain are plain statics without a lock,
 * so calls that touch them must not overlap between threads.
 */
#include "frame/sys.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "frame/appdata.h"
#include "frame/log.h"
#include "frame/text.h"

static tSYS_HOOKS hooks;
// A count rather than a flag, since boxes can nest: with two open it is 2, and closing the inner
// one leaves 1.
static int modal_depth = 0;
static tSYS_QUIET* quiet = nullptr;

void sys_set_hooks(const tSYS_HOOKS& h) { hooks = h; }
tSYS_HOOKS& sys_hooks() { return hooks; }

int sys_modal_depth() { return modal_depth; }
tSYS_MODAL::tSYS_MODAL() { modal_depth++; }
tSYS_MODAL::~tSYS_MODAL() { modal_depth--; }

// The scopes form a stack linked through outer. The destructor puts back what outer holds, so
// scopes must end in the reverse order of their opening, as nested locals do; otherwise quiet
// would point at a destroyed object.
tSYS_QUIET::tSYS_QUIET() : outer(quiet) { quiet = this; }
tSYS_QUIET::~tSYS_QUIET() { quiet = outer; }
int sys_quiet() { return quiet ? 1 : 0; }

int sys_is_dir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int sys_is_file(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int sys_mkdir(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 ? 0 : -1; }

int sys_hour_of(int64_t unix_time) {
  time_t t = static_cast<time_t>(unix_time);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_hour;
}

void sys_show_console() {
  if (hooks.show_console) hooks.show_console();
}

static const char* const frame_line = "*--------------------------------------------------*";

// The text is logged in every case, before quiet or the hook is looked at. The result refers to
// the caller's own string and must not be used past that string's life.
const std::string& sys_message(const std::string& title, const std::string& text) {
  log_line("System Message:");
  log_line(frame_line);
  log_line(title);
  log_line(frame_line);
  log_line(text);
  log_line(frame_line);
  if (quiet) {
    quiet->messages.emplace_back(title, text);
    return text;
  }
  if (hooks.message) {
    tSYS_MODAL modal;
    hooks.message(title, text);
  }
  return text;
}

int sys_confirm(const std::string& title, const std::string& text) {
  // Tested before the hook, so the question is kept for the scope's owner even when no hook is
  // set.
  if (quiet) {
    log_linef(" ?? question \"%s\" answered Cancel: asked where no one watches", title.c_str());
    quiet->messages.emplace_back(title, text);
    return 0;
  }
  if (!hooks.confirm) {
    log_linef(" ?? question \"%s\" answered Cancel: no one to ask", title.c_str());
    return 0;
  }
  tSYS_MODAL modal;
  return hooks.confirm(title, text) ? 1 : 0;
}

std::optional<std::string> sys_read_file(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    log_linef(" !! cannot open file %s error no %d", path.c_str(), errno);
    return std::nullopt;
  }
  char* buffer = nullptr;
  size_t capacity = 0;
  // With delimiter 0 a text is read to its end or first zero byte. text_getdelim allocates the
  // buffer, which has to be freed here even after a failed read; an empty file gives -1 and so
  // nullopt.
  long n = text_getdelim(&buffer, &capacity, 0, file);
  fclose(file);
  if (n <= 0) {
    free(buffer);
    return std::nullopt;
  }
  std::string data(buffer, static_cast<size_t>(n));
  free(buffer);
  log_linef(" -- loaded file %s (%ld bytes)", path.c_str(), n);
  return data;
}

size_t sys_write_file(const std::string& path, const std::string& data) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) {
    log_linef(" !! cannot open file %s error no %d", path.c_str(), errno);
    return 0;
  }
  // fwrite may leave bytes in the stdio buffer, so a full disk can show up first at the flush or
  // the close. Both run before the test, so the file is closed on failure too.
  size_t written = fwrite(data.data(), 1, data.size(), file);
  bool flushed = fflush(file) == 0;
  bool closed = fclose(file) == 0;
  if (written != data.size() || !flushed || !closed) {
    log_linef(" !! cannot write file %s error no %d", path.c_str(), errno);
    return 0;
  }
  return written;
}

int sys_delete_file(const std::string& path) {
  if (remove(path.c_str()) == 0) return 1;
  log_linef(" !! cannot delete file %s error no %d", path.c_str(), errno);
  return 0;
}

std::string sys_exe_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// Files the program reads from its installation: beside the program (a build folder), one folder
// up, the installed data folder share/quillhaven beside bin/, then two folders up. A candidate counts
// when it can be read, so a read-only installation finds its files.
std::string sys_find_path(const std::string& file_name, const std::string* base_path) {
  // The base is the path of a file: what follows its last slash is cut, so /opt/q/bin/app gives
  // /opt/q/bin/, and a folder must be passed with a trailing slash. With no slash the search is
  // relative to the working directory.
  std::string base = base_path ? *base_path : sys_exe_path();
  for (char& c : base)
    if (c == '\\') c = '/';
  size_t slash = base.rfind('/');
  base = slash == std::string::npos ? std::string() : base.substr(0, slash + 1);
  for (const char* up : {"", "../", "../share/quillhaven/"}) {
    std::string candidate = base + up + file_name;
    if (access(candidate.c_str(), R_OK) == 0) return candidate;
  }
  // The last place is returned without a test, so the path may name no file and opening it can
  // still fail.
  return base + "../../" + file_name;
}

std::string sys_app_path(const std::string& file_name) { return sys_find_path(file_name, nullptr); }

std::string sys_data_path(const std::string& file_name) {
  const std::string* dir = appdata_getdir();
  return (dir ? *dir : std::string()) + "/" + file_name;
}

static std::string layout_path(const std::string& file_name) {
  return hooks.layout_path ? hooks.layout_path(file_name) : sys_app_path(file_name);
}

// The result is an error text, so nullopt means success here, the reverse of sys_read_file.
std::optional<std::string> sys_load_led(const std::string& file_name) {
  std::string path = layout_path(file_name);
  log_linef("Load LED file: %s", path.c_str());
  if (!hooks.load_led) return std::string("no layout loader is installed");
  return hooks.load_led(path);
}

tLAYOUT_NODE* sys_parse_led(const std::string& file_name) {
  std::string path = layout_path(file_name);
  log_linef("Internal parse for LED file: %s", path.c_str());
  std::optional<std::string> text = sys_read_file(path);
  if (!text) return nullptr;
  if (!hooks.parse_layout) {
    log_line(" !! no layout parser is installed");
    return nullptr;
  }
  return hooks.parse_layout(*text);
}

std::optional<std::string> sys_choose_file(const std::string& title, const std::string& filter, bool save) {
  if (!hooks.choose_file || quiet) {
    log_linef(" ?? file dialog \"%s\" cancelled: no one to ask", title.c_str());
    return std::nullopt;
  }
  tSYS_MODAL modal;
  return hooks.choose_file(title, filter, save);
}

int sys_wizard(const std::string& caption, const std::string& fields, std::vector<std::string>* values, int height) {
  // On this path values keeps what the caller put in it.
  if (!hooks.wizard || quiet) {
    log_linef(" ?? input wizard \"%s\" cancelled: no one to ask", caption.c_str());
    return 0;
  }
  tSYS_MODAL modal;
  return hooks.wizard(caption, fields, values, height);
}
