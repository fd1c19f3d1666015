// Times the program's start on databases of 100,000 and 1,000,000 notes it builds: from launch to the first
// paint of the notes canvas, to the first moment the event loop is idle (with the resident memory
// then), and the exit from there. Each run is a new process (this program again, with "--child"),
// started with the same application-data folder; one run before the timed ones fills it.
// Usage: startup_bench [runs [notes]] (default 7, and both sizes). The databases are built in a new
// folder under /tmp, removed afterwards unless QH_BENCH_KEEP=1.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <time.h>

#include "app/app.h"
#include "bench/bench_common.h"
#include "bench/spread_notes.h"
#include "frame/date.h"
#include "store/base.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/store.h"
#include "ui/canvas/canvas.h"
#include "ui/window/win.h"

extern char** environ;

namespace {

double monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Watches for the notes canvas's first paint, then for the event loop's first wait after it.
struct tWATCH : QObject {
  double painted = 0, idle = 0;
  bool eventFilter(QObject* object, QEvent* event) override {
    if (painted == 0 && event->type() == QEvent::Paint) {
      auto* canvas = dynamic_cast<Canvas*>(object);
      tWIN* win = canvas ? win_of(canvas) : nullptr;
      if (win && canvas == win->notes_graph) painted = monotonic_ms();
    }
    return false;
  }
};

// The program's start and exit, timed; writes "paint idle exit rss" (ms from `launched`) to `out`.
int child(char** argv) {
  std::string path = argv[2], out = argv[3];
  double launched = std::atof(argv[4]);
  int qt_argc = 1;
  if (!app_startup(&path, qt_argc, argv)) return 1;
  tWATCH watch;
  qApp->installEventFilter(&watch);
  long rss = 0;
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &watch,
                   [&watch, &rss] {
                     if (watch.painted == 0 || watch.idle != 0) return;
                     watch.idle = monotonic_ms();
                     rss = bench::rss_kb();
                     QApplication::quit();
                   });
  int code = app_run();
  double exit_start = monotonic_ms();
  app_save_config();
  app_shutdown();
  app_close_toolkit();
  double exited = monotonic_ms();
  std::ofstream(out) << watch.painted - launched << " " << watch.idle - launched << " " << exited - exit_start << " "
                     << rss << "\n";
  return code;
}

// One start of the program; false when it failed.
bool run_once(const std::string& self, const std::string& path, const std::string& out, double* paint, double* idle,
              double* exit_ms, long* rss) {
  std::string launched = std::to_string(monotonic_ms());
  std::vector<std::string> args = {self, "--child", path, out, launched};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && (in >> *paint >> *idle >> *exit_ms >> *rss);
}

// Builds a database of `count` notes and times `runs` starts on it; false when a start failed.
bool time_starts(const std::string& folder, int runs, int count) {
  std::string path = folder + "/startup-" + std::to_string(count) + ".qv3";
  // The web server listens on a free port of the loopback only.
  std::ofstream(folder + "/startup-" + std::to_string(count) + ".cfg") << "[prefs]\napi_port=http://127.0.0.1:0\n";
  bench::build_spread_notes(path, count);
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::vector<double> paint, idle, exits;
  long rss = 0;
  for (int i = 0; i <= runs; i++) {
    double p = 0, d = 0, e = 0;
    long r = 0;
    if (!run_once(self, path, folder + "/times", &p, &d, &e, &r)) {
      std::fprintf(stderr, "the program's start failed\n");
      return false;
    }
    if (i == 0) continue;  // the first start installs the packages
    paint.push_back(p);
    idle.push_back(d);
    exits.push_back(e);
    rss = std::max(rss, r);
  }
  bench::print_line("first_paint", count, paint);
  bench::print_line("idle", count, idle, rss);
  bench::print_line("exit", count, exits);
  bench::print_file(path);
  if (!bench::keep_files()) std::filesystem::remove(path);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string(argv[1]) == "--child") {
    if (!freopen("/dev/null", "w", stdout)) return 1;
    return child(argv);
  }
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<int> counts = {100000, 1000000};
  if (argc > 2) counts = {std::max(0, std::atoi(argv[2]))};
  std::string folder = bench::temp_folder();
  if (folder.empty()) return 1;
  bench::silence_log();
  date_set_clock(bench::stepping_clock);  // the notes are made without waiting for the id generator
  setenv("APPDATA", (folder + "/appdata").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (int count : counts)
    if (!time_starts(folder, runs, count)) return 1;
  if (!bench::keep_files()) std::filesystem::remove_all(folder);
  return 0;
}
