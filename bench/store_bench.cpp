// Times what one save costs (a one-page and a 50-page note, each saved many times), then builds
// databases of 10,000 and 100,000 notes and times opening, the record index, loading every header,
// the first title search after opening, loading and saving one note, and looking a note up by
// uniq_id. Log lines go to /dev/null; the figures to standard output. Usage: store_bench [folder
// [save]] (default: a new folder in /tmp, removed afterwards unless QH_BENCH_KEEP=1; "save" times
// the saves only).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "frame/date.h"
#include "store/base.h"
#include "store/db.h"
#include "store/note.h"
#include "store/folder.h"
#include "store/journal.h"
#include "store/book.h"
#include "store/query.h"

namespace {

using bench::Clock;
using bench::ms_since;

constexpr int RUNS = 5;

// Creation times advance one second per 300 ids, so the uniq-id generator never has to wait.
long long fake_calls = 0;
time_t fake_clock() { return static_cast<time_t>(1700000000 + fake_calls++ / 300); }

// Body sizes: most notes fit one page, a quarter take two, one in twenty several.
size_t body_size(std::mt19937& rng) {
  std::uniform_int_distribution<int> pct(0, 99);
  int p = pct(rng);
  if (p < 70) return std::uniform_int_distribution<size_t>(100, 800)(rng);
  if (p < 95) return std::uniform_int_distribution<size_t>(800, 2000)(rng);
  return std::uniform_int_distribution<size_t>(2000, 6000)(rng);
}

void reopen(const std::string& path) {
  db_close();
  base_caches_clear();
  note_init();
  folder_init();
  book_init();
  db_open(path);
}

// Saves the note `rounds` times, changing one byte each time; prints the median and fastest save.
void time_saves(tNOTE* note, const char* name, int rounds) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; i++) {
    note->body[static_cast<size_t>(i) % note->body.size()] = static_cast<char>('a' + i % 26);
    note->dirty = 1;
    auto t0 = Clock::now();
    note_save(note);
    ms.push_back(ms_since(t0));
  }
  bench::print_line(name, rounds, ms);
}

// One save is one record's pages written under the rollback journal (old images synced first).
void run_saves(const std::string& folder) {
  std::string path = folder + "/bench-saves.qv3";
  std::filesystem::remove(path);
  std::mt19937 rng(7);
  reopen(path);
  tNOTE* small = note_create();
  small->title = "One page";
  small->body = bench::words(rng, 600);
  note_save(small);
  tNOTE* large = note_create();
  large->title = "Fifty pages";
  large->body = bench::words(rng, 50 * 1024 - 100);
  note_save(large);
  time_saves(small, "save_note_1_page", 200);
  time_saves(large, "save_note_50_pages", 200);
  db_close();
  base_caches_clear();
}

void run(const std::string& folder, int count) {
  std::string path = folder + "/bench-" + std::to_string(count) + ".qv3";
  std::filesystem::remove(path);
  std::mt19937 rng(count);
  reopen(path);
  std::vector<int32_t> ids;
  std::vector<uint64_t> uniqs;
  auto t0 = Clock::now();
  db_tx_begin();  // the notes go in under one journal per 1000
  for (int i = 0; i < count; i++) {
    if (i % 1000 == 999) {
      db_tx_end(1);
      db_tx_begin();
    }
    tNOTE* n = note_create();
    size_t title_len = i % 100 == 0 ? 300 : std::uniform_int_distribution<size_t>(12, 70)(rng);
    n->title = bench::words(rng, title_len);
    n->body = bench::words(rng, body_size(rng));
    n->x = (i % 50) * 20;
    n->y = (i / 50) * 20;
    note_save(n);
    ids.push_back(n->id);
    uniqs.push_back(n->uniq_id);
  }
  db_tx_end(1);
  double build = ms_since(t0);

  db_close();
  base_caches_clear();
  t0 = Clock::now();
  reopen(path);
  bench::print_line("build", count, {build});
  bench::print_line("open_first", count, {ms_since(t0)});
  bench::report("open", count, RUNS, [&] { reopen(path); });
  t0 = Clock::now();
  db_index_find_uniq(0);  // fills the record index for every page
  bench::print_line("record_index", count, {ms_since(t0)});

  // Every header, and a title search, each on a freshly opened file.
  bench::report("load_headers", count, RUNS, [&] {
    reopen(path);
    tLIST* all = base_query({.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE});
    if (all) list_free(all);
  });
  std::string needle = "budget draft";
  std::vector<double> first_search, search;
  for (int i = 0; i < RUNS; i++) {
    t0 = Clock::now();
    reopen(path);
    tLIST* hits = base_query({.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE, .search = &needle});
    first_search.push_back(ms_since(t0));
    if (hits) list_free(hits);
    t0 = Clock::now();
    hits = base_query({.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE, .search = &needle});
    search.push_back(ms_since(t0));
    if (hits) list_free(hits);
  }
  bench::print_line("search_first", count, first_search);
  bench::print_line("search", count, search);

  // a note of more than one page, its header already cached by the query above
  int32_t big = ids[ids.size() / 2];
  for (size_t i = ids.size() / 2; i < ids.size(); i++) {
    tNOTE* n = note_get(ids[i], LOAD_HEADER);
    if (!n || n->body.size() != 1024) continue;
    big = ids[i];
    break;
  }
  t0 = Clock::now();
  tNOTE* full = note_get(big, LOAD_FULL);
  bench::print_line("load_one", 1, {ms_since(t0)});
  full->body += " edited";
  t0 = Clock::now();
  note_save(full);
  bench::print_line("save_one", 1, {ms_since(t0)});

  t0 = Clock::now();
  base_find_uniq(uniqs[uniqs.size() / 3]);
  bench::print_line("find_uniq", count, {ms_since(t0)});
  db_close();
  base_caches_clear();
  t0 = Clock::now();
  reopen(path);
  base_find_uniq(uniqs[uniqs.size() / 3]);
  bench::print_line("find_uniq_cold", count, {ms_since(t0)});
  db_close();
  base_caches_clear();
  bench::print_file(path);
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char tmpl[] = "/tmp/qh-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    folder = tmpl;
  }
  bench::silence_log();
  date_set_clock(fake_clock);
  run_saves(folder);
  if (argc <= 2 || std::string(argv[2]) != "save")
    for (int count : {10000, 100000}) run(folder, count);
  if (argc <= 1 && !bench::keep_files()) std::filesystem::remove_all(folder);
  return 0;
}
