// Times what one save costs (a one-page and a 50-page note, each saved many times), then builds
// databases of 10,000 and 100,000 notes and times opening, the record index, loading every header,
// loading and saving one note, and looking a note up by uniq_id. Log lines go to /dev/null; the
// figures go to standard error. Usage: store_bench [folder [save]] (default: a new folder in /tmp;
// "save" times the saves only).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "frame/date.h"
#include "store/base.h"
#include "store/db.h"
#include "store/note.h"
#include "store/folder.h"
#include "store/journal.h"
#include "store/book.h"
#include "store/query.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Creation times advance one second per 300 ids, so the uniq-id generator never has to wait.
long long fake_calls = 0;
time_t fake_clock() { return static_cast<time_t>(1700000000 + fake_calls++ / 300); }

std::string words(std::mt19937& rng, size_t bytes) {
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
  std::sort(ms.begin(), ms.end());
  fprintf(stderr, "name=%s n=%d median_ms=%.3f min_ms=%.3f\n", name, rounds, ms[ms.size() / 2], ms.front());
}

// One save is one record's pages written under the rollback journal (old images synced first).
void run_saves(const std::string& folder) {
  std::string path = folder + "/bench-saves.qv3";
  std::filesystem::remove(path);
  std::mt19937 rng(7);
  reopen(path);
  tNOTE* small = note_create();
  small->title = "One page";
  small->body = words(rng, 600);
  note_save(small);
  tNOTE* large = note_create();
  large->title = "Fifty pages";
  large->body = words(rng, 50 * 1024 - 100);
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
    n->title = words(rng, title_len);
    n->body = words(rng, body_size(rng));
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
  double open_first = ms_since(t0);
  t0 = Clock::now();
  reopen(path);
  double open = ms_since(t0);
  t0 = Clock::now();
  db_index_find_uniq(0);  // fills the record index for every page
  double index = ms_since(t0);

  t0 = Clock::now();
  tLIST* all = base_query({.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE});
  double headers = ms_since(t0);
  int found = all ? list_count(all) : -1;
  if (all) list_free(all);

  std::string needle = "budget draft";
  t0 = Clock::now();
  tLIST* hits = base_query({.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE, .search = &needle});
  double search = ms_since(t0);
  int hit_count = hits ? list_count(hits) : -1;
  if (hits) list_free(hits);

  // a note of more than one page, its header already cached by the query above
  int32_t big = ids[ids.size() / 2];
  bool multi_page = false;
  for (size_t i = ids.size() / 2; i < ids.size() && !multi_page; i++) {
    tNOTE* n = note_get(ids[i], LOAD_HEADER);
    multi_page = n && n->body.size() == 1024;
    if (multi_page) big = ids[i];
  }
  t0 = Clock::now();
  tNOTE* full = note_get(big, LOAD_FULL);
  double load_one = ms_since(t0);
  size_t full_bytes = full->body.size();

  full->body += " edited";
  t0 = Clock::now();
  note_save(full);
  double save_one = ms_since(t0);

  t0 = Clock::now();
  tBASE* by_uniq = base_find_uniq(uniqs[uniqs.size() / 3]);
  double find_uniq = ms_since(t0);

  db_close();
  base_caches_clear();
  t0 = Clock::now();
  reopen(path);
  tBASE* cold = base_find_uniq(uniqs[uniqs.size() / 3]);
  double find_cold = ms_since(t0);

  auto size = std::filesystem::file_size(path);
  fprintf(stderr, "%d notes: file %.1f MB (%llu pages)\n", count, static_cast<double>(size) / 1e6,
          static_cast<unsigned long long>(size / 2376));
  fprintf(stderr, "  build (create + save every note)   %10.1f ms\n", build);
  fprintf(stderr, "  open (first after building)        %10.2f ms\n", open_first);
  fprintf(stderr, "  open                               %10.2f ms\n", open);
  fprintf(stderr, "  record index of every page         %10.1f ms\n", index);
  fprintf(stderr, "  load all headers (query, %d)   %10.1f ms\n", found, headers);
  fprintf(stderr, "  search text in headers (%d hits)   %10.1f ms\n", hit_count, search);
  fprintf(stderr, "  load one note in full (%zu B body)  %10.3f ms%s\n", full_bytes, load_one,
          multi_page ? "" : " (no multi-page note found)");
  fprintf(stderr, "  save one note                      %10.3f ms\n", save_one);
  fprintf(stderr, "  find by uniq_id (index warm)       %10.3f ms%s\n", find_uniq, by_uniq ? "" : " NOT FOUND");
  fprintf(stderr, "  open + find by uniq_id (cold)      %10.1f ms%s\n", find_cold, cold ? "" : " NOT FOUND");
  db_close();
  base_caches_clear();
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
  if (!freopen("/dev/null", "w", stdout)) return 1;
  date_set_clock(fake_clock);
  run_saves(folder);
  if (argc <= 2 || std::string(argv[2]) != "save")
    for (int count : {10000, 100000}) run(folder, count);
  if (argc <= 1) std::filesystem::remove_all(folder);
  return 0;
}
