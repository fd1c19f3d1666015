// Times redraws of the notes canvas, 1600 x 1000 offscreen, with 0, 100, 1,000 and 10,000 notes spread
// over the visible part in rising z: a redraw with every note's image made (the first), a
// redraw as the canvas repeats it (nothing changed), and a pan by one grid step per redraw.
// Usage: canvas_bench [runs] (default 31). The notes are saved to a database in a new folder
// under /tmp, removed afterwards unless QH_BENCH_KEEP=1.
#include <QApplication>
#include <cstdio>
#include <random>
#include <string>

#include "bench/bench_common.h"
#include "frame/date.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/store.h"
#include "ui/canvas/canvas.h"
#include "ui/views/graph.h"
#include "ui/window/win.h"

namespace {

constexpr int WIDTH = 1600, HEIGHT = 1000;

// `count` saved notes of 200 x 100 on the grid within the canvas, each above the one before.
tLIST* make_notes(int count) {
  std::mt19937 rng(count);
  std::uniform_int_distribution<int> gx(0, (WIDTH - 200) / GRAPH_GRID_STEP), gy(0, (HEIGHT - 100) / GRAPH_GRID_STEP);
  std::uniform_int_distribution<size_t> title_len(12, 70), body_len(100, 800);
  tLIST* list = list_new();
  db_tx_begin();
  for (int i = 0; i < count; i++) {
    tNOTE* note = note_create();
    note->title = bench::words(rng, title_len(rng));
    note->body = bench::words(rng, body_len(rng));
    note->x = gx(rng) * GRAPH_GRID_STEP;
    note->y = gy(rng) * GRAPH_GRID_STEP;
    note->z = i + 1;
    note->width = 200;
    note->height = 100;
    note_save(note);
    list_push(list, note);
  }
  db_tx_end(1);
  return list;
}

void run(tWIN* win, int count, int runs) {
  if (win->results) list_free(win->results);
  win->results = make_notes(count);
  win->pan_x = win->pan_y = 0;
  win->graph.cache.reset();
  bench::report("redraw_first", count, runs, [win] {
    win->graph.cache.reset();
    graph_redraw(win);
  });
  graph_redraw(win);
  bench::report("redraw", count, runs, [win] { graph_redraw(win); });
  int step = 0;
  bench::report("pan", count, runs, [win, &step] {
    win->pan_x = (++step % 2 ? 1 : -1) * GRAPH_GRID_STEP;
    graph_redraw(win);
  });
  const tGRAPH_STATS& stats = win->graph.cache->stats;
  std::fprintf(stderr, "%d notes: %d painted, %d hidden, %d rendered, %d partly\n", count, stats.painted, stats.covered,
               stats.rendered, stats.partly);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::string folder = bench::temp_folder();
  if (folder.empty()) return 1;
  std::string path = folder + "/canvas.qv3";
  bench::silence_log();
  store_init();
  if (db_open(path) != 1) return 1;
  tWIN win;
  Canvas canvas;
  canvas.resize(WIDTH, HEIGHT);
  win.graph_canvas = win.notes_graph = &canvas;
  win.graph.area = win.graph.notes_area = {WIDTH, HEIGHT};
  win.view_mode = VIEW_NOTES;
  win.filter_active = 0;
  for (int count : {0, 100, 1000, 10000}) run(&win, count, runs);
  if (win.results) list_free(win.results);
  win.results = nullptr;
  win.graph.cache.reset();
  db_close();
  bench::print_file(path);
  if (!bench::keep_files()) std::filesystem::remove_all(folder);
  return 0;
}
