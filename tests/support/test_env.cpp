/*
 * Reads and writes whole files for tests, and swaps process-wide state for the lifetime of scoped
 * objects: environment variables, toolkit hooks and the clock. Constructors save what they replace
 * and destructors put it back, so nested objects of one type must end in reverse order. The clock
 * is the exception: its destructor removes the override, even one set by an outer object.
 */
#include "test_env.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "frame/appdata.h"
#include "frame/date.h"
#include "frame/log.h"
#include "frame/sys.h"

namespace qh_test {

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

static void restore_env(const char* name, bool had, const std::string& old) {
  // A variable that was unset is removed again, not left as an empty string.
  if (had) setenv(name, old.c_str(), 1);
  else unsetenv(name);
}

TempAppData::TempAppData() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qh-test-XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern afterwards holds the real folder
  // name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  root_ = pattern;
  dir_ = root_ + "/QuillQX";
  const char* old = getenv("APPDATA");
  had_appdata_ = old != nullptr;
  if (old) old_appdata_ = old;
  setenv("APPDATA", root_.c_str(), 1);
  // Runs after APPDATA is changed, so that it can pick up the temporary folder.
  appdata_init();
}

TempAppData::~TempAppData() {
  log_close();  // the log may live in the folder about to be removed
  restore_env("APPDATA", had_appdata_, old_appdata_);
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

ScriptedAnswers::ScriptedAnswers(std::deque<int> script) : answers(std::move(script)) {
  saved_ = sys_hooks();
  // Starting from a copy keeps the hooks that are not replaced here.
  tSYS_HOOKS hooks = saved_;
  hooks.message = [this](const std::string& title, const std::string& text) { messages.emplace_back(title, text); };
  hooks.confirm = [this](const std::string& title, const std::string& text) {
    questions.emplace_back(title, text);
    if (answers.empty()) return 0;
    int answer = answers.front();
    answers.pop_front();
    return answer;
  };
  sys_set_hooks(hooks);
}

ScriptedAnswers::~ScriptedAnswers() { sys_set_hooks(saved_); }

ScopedTz::ScopedTz(const char* tz) {
  const char* old = getenv("TZ");
  had_ = old != nullptr;
  if (old) old_ = old;
  setenv("TZ", tz, 1);
  tzset();
}

ScopedTz::~ScopedTz() {
  restore_env("TZ", had_, old_);
  tzset();
}

static long long fixed_now = 0;
static time_t fixed_clock() { return static_cast<time_t>(fixed_now); }

FixedClock::FixedClock(long long unix_time) { set(unix_time); }
FixedClock::~FixedClock() { date_set_clock(nullptr); }
void FixedClock::set(long long unix_time) {
  fixed_now = unix_time;
  date_set_clock(fixed_clock);
}

}  // namespace qh_test
