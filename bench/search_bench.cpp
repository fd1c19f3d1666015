// Searches and listings over many notes, beside the same notes in SQLite in the same run: the first
// title search and the first title-or-body search after opening the file (with and without the
// open's pass over every page), the same searches warm,
// a word that lies past a body's first kilobyte, every note listed at header level, and the web
// API's text listing with the resident memory it leaves behind.
// Usage: search_bench [notes] (or QH_BENCH_NOTES; default 10000). The peer's lines are named
// "sqlite_<what>".
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_common.h"
#include "bench/peer_sqlite.h"
#include "net/http_notes.h"
#include "store/base.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/query.h"
#include "store/search_index.h"
#include "store/store.h"

namespace {

constexpr int RUNS = 5;

void build(const std::string& path, int count) {
  std::mt19937 rng(bench::NOTE_TEXT_SEED);
  db_open(path);
  db_tx_begin();  // one journal per 1000 notes
  for (int i = 0; i < count; i++) {
    if (i % 1000 == 999) {
      db_tx_end(1);
      db_tx_begin();
    }
    bench::tNOTE_TEXT text = bench::note_text(rng, i);
    tNOTE* note = note_create();
    note->title = std::move(text.title);
    note->body = std::move(text.body);
    note_save(note);
    base_free(note);
  }
  db_tx_end(1);
  db_close();
  base_caches_clear();
}

void reopen(const std::string& path) {
  db_close();
  base_caches_clear();
  db_open(path);
}

int32_t found(const std::string& text) {
  tLIST* hits = base_query({.findtypes = TYPE_NOTE, .search = &text});
  const int32_t n = hits ? list_count(hits) : -1;
  if (hits) list_free(hits);
  return n;
}

// The search right after opening the file and the pass over every page that opening makes (the
// window's start-up lists every note), then the same search again; "_open_first" counts the open
// and that pass too.
void first_and_warm(const std::string& path, const char* name, const std::string& text, int count) {
  std::vector<double> open_first, first, warm;
  int32_t hits = 0;
  for (int r = 0; r < RUNS; r++) {
    const auto t0 = bench::Clock::now();
    reopen(path);
    db_index_fill();
    auto t1 = bench::Clock::now();
    hits = found(text);
    first.push_back(bench::ms_since(t1));
    open_first.push_back(bench::ms_since(t0));
    t1 = bench::Clock::now();
    found(text);
    warm.push_back(bench::ms_since(t1));
  }
  const std::string prefix(name);
  bench::print_line((prefix + "_open_first").c_str(), count, open_first);
  bench::print_line((prefix + "_first").c_str(), count, first);
  bench::print_line((prefix + "_warm").c_str(), count, warm);
  std::fprintf(bench::out(), "hits %s=%d\n", name, hits);
}

// Opening the file, then filling the record index (and the search index with it) from every page.
void open_and_fill(const std::string& path, int count) {
  std::vector<double> open, fill;
  for (int r = 0; r < RUNS; r++) {
    auto t0 = bench::Clock::now();
    reopen(path);
    open.push_back(bench::ms_since(t0));
    t0 = bench::Clock::now();
    db_index_fill();
    fill.push_back(bench::ms_since(t0));
  }
  bench::print_line("open", count, open);
  bench::print_line("record_index_fill", count, fill);
}

void listings(const std::string& path, int count) {
  bench::report("list_headers", count, RUNS, [&] {
    reopen(path);
    tLIST* all = base_query({.findtypes = TYPE_NOTE});
    if (all) list_free(all);
  });
  reopen(path);
  found("zebracorn");  // the file read once, as an open window has
  const long before = bench::rss_kb();
  std::vector<double> ms;
  for (int r = 0; r < RUNS; r++) {
    auto t0 = bench::Clock::now();
    http_note_listing_txt({});
    ms.push_back(bench::ms_since(t0));
  }
  bench::print_line("notes_txt", count, ms, bench::rss_kb() - before);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = bench::note_count(argc, argv, 10000);
  const std::string folder = bench::private_start();
  if (folder.empty()) return 1;
  store_init();
  const std::string path = folder + "/search.qv3";
  auto t0 = bench::Clock::now();
  build(path, count);
  bench::print_line("build", count, {bench::ms_since(t0)});
  bench::print_file(path);

  open_and_fill(path, count);
  first_and_warm(path, "title", "title=weekly report", count);
  first_and_warm(path, "text", "budget draft", count);
  first_and_warm(path, "word_past_1k", "zebracorn", count);
  const tSEARCH_INDEX_SIZE size = search_index_size();
  std::fprintf(bench::out(), "search_index records=%lld bytes=%lld per_record=%lld rss_kb=%ld\n",
               static_cast<long long>(size.records), static_cast<long long>(size.bytes),
               static_cast<long long>(size.records ? size.bytes / size.records : 0), bench::rss_kb());
  listings(path, count);
  db_close();
  base_caches_clear();

  peer_sqlite_run(folder, count);
  if (!bench::keep_files()) std::filesystem::remove_all(folder);
  return 0;
}
