// Test helpers shared by every subsystem's tests.
#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "frame/sys.h"

namespace qh_test {

// The whole file as bytes; empty when it cannot be read.
std::string read_all(const std::string& path);
// Writes the file (replacing it), creating its parent folders first.
void write_all(const std::string& path, const std::string& bytes);

// Gives the test its own application-data folder: APPDATA points into a fresh temporary folder
// for the lifetime of the object, appdata_init has run, and the folder is removed afterwards.
class TempAppData {
 public:
  TempAppData();
  ~TempAppData();
  const std::string& root() const { return root_; }     // the temporary folder (APPDATA)
  const std::string& dir() const { return dir_; }       // root + "/QuillQX"
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string root_, dir_, old_appdata_;
  bool had_appdata_ = false;
};

// Answers the toolkit hooks: records every message box and question, and answers questions
// from a script of answers (0 = Cancel once the script runs out). Restores the previous hooks.
class ScriptedAnswers {
 public:
  explicit ScriptedAnswers(std::deque<int> answers = {});
  ~ScriptedAnswers();
  ScriptedAnswers(const ScriptedAnswers&) = delete;  // the installed hooks point at this object
  ScriptedAnswers& operator=(const ScriptedAnswers&) = delete;
  std::vector<std::pair<std::string, std::string>> messages;   // (title, text)
  std::vector<std::pair<std::string, std::string>> questions;  // (title, text)
  std::deque<int> answers;

 private:
  tSYS_HOOKS saved_;
};

// Sets TZ for the lifetime of the object (and calls tzset), restoring the old value afterwards.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz);
  ~ScopedTz();

 private:
  std::string old_;
  bool had_ = false;
};

// Fixes the clock that date_now and the uniq-id generator read.
class FixedClock {
 public:
  explicit FixedClock(long long unix_time);
  ~FixedClock();
  static void set(long long unix_time);
};

}  // namespace qh_test
