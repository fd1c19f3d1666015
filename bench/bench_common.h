// What the benchmarks share: the timing of repeated work and the lines they print.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "frame/appdata.h"
#include "frame/date.h"

namespace bench {

// Where the figures go: standard output as the program found it.
inline FILE*& out() {
  static FILE* stream = stdout;
  return stream;
}

// The log writes its lines to standard output: they go to /dev/null, the figures stay.
inline void silence_log() {
  int fd = dup(fileno(stdout));
  if (fd < 0) return;
  out() = fdopen(fd, "w");
  if (!freopen("/dev/null", "w", stdout)) out() = stdout;
}

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// "name=<what> n=<items> median_ms=<x> min_ms=<y>" of the timings, with " rss_kb=<k>" when given.
inline void print_line(const char* name, int items, std::vector<double> ms, long rss_kb = -1) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  std::fprintf(out(), "name=%s n=%d median_ms=%.2f min_ms=%.2f", name, items, ms[ms.size() / 2], ms.front());
  if (rss_kb >= 0) std::fprintf(out(), " rss_kb=%ld", rss_kb);
  std::fprintf(out(), "\n");
  std::fflush(out());
}

inline void report(const char* name, int items, int runs, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < runs; i++) {
    auto t0 = Clock::now();
    work();
    ms.push_back(ms_since(t0));
  }
  print_line(name, items, ms);
}

// The process's resident memory in kB (-1 when /proc does not tell).
inline long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// "file=<path> bytes=<size>" of the database a benchmark used.
inline void print_file(const std::string& path) {
  std::error_code error;
  auto bytes = std::filesystem::file_size(path, error);
  std::fprintf(out(), "file=%s bytes=%llu\n", path.c_str(), error ? 0ULL : static_cast<unsigned long long>(bytes));
  std::fflush(out());
}

// QH_BENCH_KEEP=1 keeps the databases after the run, to compare with a plain read of the file.
inline bool keep_files() {
  const char* keep = std::getenv("QH_BENCH_KEEP");
  return keep && std::string(keep) == "1";
}

// Text of about `bytes` bytes from a small vocabulary, a line break now and then.
inline std::string words(std::mt19937& rng, size_t bytes) {
  static const char* const vocab[] = {"meeting", "notes",  "project", "the",    "and",   "review", "plan",
                                      "call",    "budget", "draft",   "idea",   "with",  "team",   "follow",
                                      "up",      "list",   "weekly",  "report", "client", "design"};
  std::string out;
  std::uniform_int_distribution<size_t> pick(0, std::size(vocab) - 1);
  while (out.size() < bytes) {
    out += vocab[pick(rng)];
    out += out.size() % 97 < 8 ? ".\n" : " ";
  }
  out.resize(bytes);
  return out;
}

// A note of the search benchmarks, made alike for Quillhaven's file and for the SQLite peer by
// the same generator seeded the same: a title of 12 to 70 bytes, a body of 100 to 800 bytes, and
// every 50th note a body of 1.5 to 2.5 KB with the word "zebracorn" past its first kilobyte.
struct tNOTE_TEXT {
  std::string title, body;
};
inline tNOTE_TEXT note_text(std::mt19937& rng, int i) {
  tNOTE_TEXT note;
  note.title = words(rng, std::uniform_int_distribution<size_t>(12, 70)(rng));
  if (i % 50 != 49) {
    note.body = words(rng, std::uniform_int_distribution<size_t>(100, 800)(rng));
    return note;
  }
  note.body = words(rng, std::uniform_int_distribution<size_t>(1100, 1500)(rng)) + " zebracorn " +
              words(rng, std::uniform_int_distribution<size_t>(300, 1000)(rng));
  return note;
}
constexpr unsigned NOTE_TEXT_SEED = 25;

// The number of notes a benchmark makes: its first argument, else QH_BENCH_NOTES, else `fallback`.
inline int note_count(int argc, char** argv, int fallback) {
  const char* given = argc > 1 ? argv[1] : std::getenv("QH_BENCH_NOTES");
  const int n = given ? std::atoi(given) : 0;
  return n > 0 ? n : fallback;
}

// A new folder under /tmp; empty when none could be made.
inline std::string temp_folder() {
  char pattern[] = "/tmp/qh-bench-XXXXXX";
  return mkdtemp(pattern) ? std::string(pattern) : std::string();
}

// A clock that starts on a fixed day and moves one second every 500 reads, so that runs compare.
inline time_t stepping_clock() {
  static time_t now = 1748772000;
  static int64_t reads = 0;
  if (++reads % 500 == 0) now++;
  return now;
}

// The program's own folders in a new folder under /tmp (returned; empty on failure), the stepping
// clock, and the log kept off the line-buffered figures.
inline std::string private_start() {
  std::string folder = temp_folder();
  if (folder.empty()) return folder;
  setenv("APPDATA", folder.c_str(), 1);
  appdata_init();
  date_set_clock(stepping_clock);
  silence_log();
  setvbuf(out(), nullptr, _IOLBF, 0);
  return folder;
}

}  // namespace bench
