// Times a search from the window that fills the search grid: a database of 100,000 notes of which
// one in four holds the searched word, the notes canvas 1600 x 1000 offscreen. Lines:
//   grid_refresh_first  the first search from the window after opening: query and first paint
//                    (rss_kb: resident growth over the notes view before it)
//   grid_search      the window's query alone, hits not cached left unread (the store's part)
//   grid_refresh     the search from the window again: query and first paint
//   grid_first_paint the grid painted with no cell drawn before (the window's part of the search)
//   grid_repaint     the grid painted again, nothing changed
//   grid_scroll      the grid scrolled by a quarter of its height per paint
//   grid_cleared     the search cleared, back to the notes view (rss_kb: what is still grown
//                    after the first search was cleared)
//   empty_paint      the peer: the notes canvas painted with nothing on it
//   grid_rss         resident memory (kB) with the notes view shown before the first search, after
//                    its first paint, after it was cleared, and after every run was cleared
// Usage: grid_bench [runs [notes]] (default 11 and 100000). The database is built in a new
// folder under /tmp, removed afterwards unless QH_BENCH_KEEP=1.
#include <QApplication>
#include <cstdio>
#include <random>
#include <string>
#include <sys/wait.h>

#include "bench/bench_common.h"
#include "bench/spread_notes.h"
#include "store/base.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/query.h"
#include "store/store.h"
#include "ui/canvas/canvas.h"
#include "ui/views/graph.h"
#include "ui/window/win.h"

namespace {

constexpr int WIDTH = 1600, HEIGHT = 1000;
const std::string WORD = "marigold";

void search(tWIN* win, const std::string& text) {
  win->search_text = text;
  win_refresh(win);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
  int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string folder = bench::private_start();
  if (folder.empty()) return 1;
  std::string path = folder + "/grid.qv3";
  // Built by a child process, so that the memory measured here is the window's and the search's.
  if (pid_t pid = fork(); pid == 0) {
    // Every fourth note holds the word in its title or early in its body.
    bench::build_spread_notes(path, count, [](int i, tNOTE* note) {
      if (i % 4 == 0) (i % 8 ? note->body : note->title).insert(0, WORD + " ");
    });
    _exit(0);
  } else if (pid < 0 || waitpid(pid, nullptr, 0) != pid) {
    return 1;
  }
  store_init();
  if (db_open(path) != 1) return 1;

  tWIN win;
  Canvas canvas;
  canvas.resize(WIDTH, HEIGHT);
  win.graph_canvas = win.notes_graph = &canvas;
  win.graph.area = win.graph.notes_area = {WIDTH, HEIGHT};
  win.tab = TAB_NOTES;
  win_refresh(&win);
  const long before = bench::rss_kb();

  // The first search after opening reads what it finds; later ones find it cached.
  auto t0 = bench::Clock::now();
  search(&win, WORD);
  const double first_ms = bench::ms_since(t0);
  const long painted = bench::rss_kb();
  bench::print_line("grid_refresh_first", count, {first_ms}, painted - before);
  const int hits = (win.results ? list_count(win.results) : 0) + static_cast<int>(win.placed.size());
  search(&win, "");
  const long cleared_first = bench::rss_kb();
  const long kept = cleared_first - before;

  std::vector<double> refresh, query, first, again, scroll;
  for (int i = 0; i < runs; i++) {
    t0 = bench::Clock::now();
    search(&win, WORD);
    refresh.push_back(bench::ms_since(t0));

    win.graph.cache.reset();
    t0 = bench::Clock::now();
    graph_redraw(&win);
    first.push_back(bench::ms_since(t0));
    t0 = bench::Clock::now();
    graph_redraw(&win);
    again.push_back(bench::ms_since(t0));
    win.pan_y -= HEIGHT / 4;
    t0 = bench::Clock::now();
    graph_redraw(&win);
    scroll.push_back(bench::ms_since(t0));

    search(&win, "");
    std::vector<tQUERY_PLACED> placed;
    t0 = bench::Clock::now();
    tLIST* found = base_query({.findtypes = 0x3F01, .search = &WORD, .placed = &placed});
    query.push_back(bench::ms_since(t0));
    if (found) list_free(found);
  }
  bench::print_line("grid_search", count, query);
  bench::print_line("grid_refresh", count, refresh);
  bench::print_line("grid_first_paint", count, first);
  bench::print_line("grid_repaint", count, again);
  bench::print_line("grid_scroll", count, scroll);

  std::vector<double> cleared;
  for (int i = 0; i < runs; i++) {
    search(&win, WORD);
    t0 = bench::Clock::now();
    search(&win, "");
    cleared.push_back(bench::ms_since(t0));
  }
  bench::print_line("grid_cleared", count, cleared, kept);
  std::fprintf(bench::out(), "grid_rss n=%d hits=%d before_kb=%ld painted_kb=%ld cleared_kb=%ld all_cleared_kb=%ld\n",
               count, hits, before, painted, cleared_first, bench::rss_kb());
  std::fflush(bench::out());

  win_view_release(&win);
  win.results = list_new();
  win.view_mode = VIEW_NOTES;
  win.graph.cache.reset();
  bench::report("empty_paint", 0, runs, [&win] { graph_redraw(&win); });
  win_view_release(&win);
  win.graph.cache.reset();
  db_close();
  bench::print_file(path);
  if (!bench::keep_files()) std::filesystem::remove_all(folder);
  return 0;
}
