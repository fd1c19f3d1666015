// Times the web API's note listings over a database of many notes on a file just opened and
// searched once (as by an open window): the compact text (notes.txt), the JSON and the HTML
// listing of every note in a time range that holds them all, each with the resident memory it
// leaves grown (rss_kb) over the file as searched. The peer: the page walk the listings cannot do
// without (every note's first page read).
// Usage: listing_bench [runs [notes]] (default 5 and 100000). The database is built in a new
// folder under /tmp, removed afterwards unless QH_BENCH_KEEP=1.
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "bench/bench_common.h"
#include "bench/spread_notes.h"
#include "net/http.h"
#include "net/http_notes.h"
#include "store/base.h"
#include "store/db.h"
#include "store/db_page.h"
#include "store/query.h"
#include "store/store.h"

namespace {

// Runs `work` `runs` times and prints its line with the resident growth over `before`.
void timed(const char* name, int count, int runs, long before, const std::function<size_t()>& work) {
  std::vector<double> ms;
  size_t bytes = 0;
  for (int i = 0; i < runs; i++) {
    auto t0 = bench::Clock::now();
    bytes = work();
    ms.push_back(bench::ms_since(t0));
  }
  bench::print_line(name, count, ms, bench::rss_kb() - before);
  std::fprintf(bench::out(), "%s_bytes=%zu\n", name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
  const std::string folder = bench::private_start();
  if (folder.empty()) return 1;
  const std::string path = folder + "/listing.qv3";
  // Built by a child process, so that the memory measured here is the listings'.
  if (pid_t pid = fork(); pid == 0) {
    bench::build_spread_notes(path, count);
    _exit(0);
  } else if (pid < 0 || waitpid(pid, nullptr, 0) != pid) {
    return 1;
  }
  store_init();
  if (db_open(path) != 1) return 1;
  // A search first, as an open window has made: the record index and the search index are filled.
  const std::string word = "zebracorn";
  if (tLIST* found = base_query({.findtypes = TYPE_NOTE, .search = &word})) list_free(found);
  const long before = bench::rss_kb();
  const tHTTP_REQUEST all{"GET", "/api/notes", {{"start", "1"}, {"end", "2147483647"}}, ""};

  timed("first_pages", count, runs, before, [] {
    size_t read = 0;
    for (int32_t id = db_last_id(); id >= 1; id--) read += db_page_read(id) ? 1 : 0;
    return read;
  });
  timed("notes_txt", count, runs, before, [] { return http_note_listing_txt({}).size(); });
  timed("notes_json", count, runs, before, [&all] { return http_note_listing_json(all).size(); });
  timed("notes_html", count, runs, before, [&all] { return http_note_listing_html(all).size(); });
  std::fprintf(bench::out(), "listing_rss n=%d before_kb=%ld after_kb=%ld\n", count, before, bench::rss_kb());
  db_close();
  base_caches_clear();
  bench::print_file(path);
  if (!bench::keep_files()) std::filesystem::remove_all(folder);
  return 0;
}
