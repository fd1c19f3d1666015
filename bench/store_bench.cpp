// Times what one save costs (a one-page and a 50-page note, each saved many times), then builds
// databases of 10,000 and 100,000 notes and times opening, the record index, loading every header,
// the first title search after opening, loading and saving one note, and looking a note up by
// uniq_id. Log lines go to /dev/null; the figures to standard output. Usage: store_bench [folder
// [save]] (default: a new folder in /tmp, removed afterwards unless QH_BENCH_KEEP=1; "save" times
// the saves only, "kills" the random-kill run only). Beside the saves it times, in the same run,
// one page appended to a plain file plus one fdatasync, and (when built with SQLite) a one-row
// update in SQLite's WAL mode with synchronous=FULL.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef QH_BENCH_SQLITE
#include <sqlite3.h>
#endif

#include "bench/bench_common.h"
#include "frame/date.h"
#include "store/base.h"
#include "store/db.h"
#include "store/note.h"
#include "store/folder.h"
#include "store/db_item.h"
#include "store/db_wal.h"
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

// A one-page save against its peers, taken in turns within each round so that all three meet the
// same load on a busy disk: one page appended to a plain file and synced, and (with SQLite) one
// row's 600-byte text updated in SQLite's WAL mode with synchronous=FULL.
struct tPEERS {
  int fd = -1;
  std::vector<uint8_t> page = std::vector<uint8_t>(DB_PAGE_SIZE, 'p');
#ifdef QH_BENCH_SQLITE
  sqlite3* db = nullptr;
  sqlite3_stmt* update = nullptr;
  std::string body = std::string(600, 'a');
#endif
};

void peers_open(tPEERS* p, const std::string& folder) {
  p->fd = open((folder + "/bench-append.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
#ifdef QH_BENCH_SQLITE
  std::string path = folder + "/bench-peer.sqlite";
  std::filesystem::remove(path);
  if (sqlite3_open(path.c_str(), &p->db) != SQLITE_OK) return;
  sqlite3_exec(p->db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE notes(id INTEGER PRIMARY KEY, "
               "title TEXT, body TEXT); INSERT INTO notes VALUES(1, 'One page', '');", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(p->db, "UPDATE notes SET body=?1 WHERE id=1", -1, &p->update, nullptr);
#endif
}

void peers_close(tPEERS* p, const std::string& folder) {
  if (p->fd >= 0) close(p->fd);
  std::filesystem::remove(folder + "/bench-append.bin");
#ifdef QH_BENCH_SQLITE
  sqlite3_finalize(p->update);
  sqlite3_close(p->db);
  for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(folder + "/bench-peer.sqlite" + end);
#endif
}

double peer_append(tPEERS* p, int i) {
  auto t0 = Clock::now();
  if (pwrite(p->fd, p->page.data(), p->page.size(), static_cast<off_t>(i) * DB_PAGE_SIZE) < 0) return 0;
  fdatasync(p->fd);
  return ms_since(t0);
}

#ifdef QH_BENCH_SQLITE
double peer_sqlite(tPEERS* p, int i) {
  p->body[static_cast<size_t>(i) % p->body.size()] = static_cast<char>('a' + i % 26);
  auto t0 = Clock::now();
  sqlite3_bind_text(p->update, 1, p->body.data(), static_cast<int>(p->body.size()), SQLITE_TRANSIENT);
  sqlite3_step(p->update);
  sqlite3_reset(p->update);
  return ms_since(t0);
}
#endif

void race_one_page(tNOTE* note, const std::string& folder, int rounds) {
  tPEERS peers;
  peers_open(&peers, folder);
  std::vector<double> save, append, lite;
  int syncs = 0;
  db_io_set_fault([&](tDB_IO op) {
    syncs += op == tDB_IO::SYNC;
    return 0;
  });
  for (int i = 0; i < rounds; i++) {
    note->body[static_cast<size_t>(i) % note->body.size()] = static_cast<char>('a' + i % 26);
    note->dirty = 1;
    auto t0 = Clock::now();
    note_save(note);
    save.push_back(ms_since(t0));
    append.push_back(peer_append(&peers, i));
#ifdef QH_BENCH_SQLITE
    lite.push_back(peer_sqlite(&peers, i));
#endif
  }
  db_io_set_fault({});
  peers_close(&peers, folder);
  bench::print_line("save_note_1_page", rounds, save);
  fprintf(bench::out(), "name=fdatasync_per_1_page_save n=%d count=%.2f\n", rounds, syncs / double(rounds));
  bench::print_line("peer_page_append_fdatasync", rounds, append);
  if (!lite.empty()) bench::print_line("peer_sqlite_wal_full_save", rounds, lite);
}

// One save is one group of pages appended to the log with one sync.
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
  race_one_page(small, folder, 300);
  time_saves(large, "save_note_50_pages", 200);
  db_close();
  base_caches_clear();
}

// A writer that saves notes of 1 to 6 pages in groups of three, each note's text one letter
// repeated (its version), killed at a random moment; then, every other time, the log's tail is cut
// or a byte of it flipped. After each kill every note must read whole in one version, and none
// may be empty or missing.
void run_kills(const std::string& folder, int kills) {
  std::string path = folder + "/bench-kills.qv3";
  std::filesystem::remove(path);
  constexpr int NOTES = 12;
  reopen(path);
  std::vector<int32_t> ids;
  for (int i = 0; i < NOTES; i++) {
    tNOTE* n = note_create();
    n->title = "kill " + std::to_string(i);
    n->body = std::string(100, 'a');
    note_save(n);
    ids.push_back(n->id);
  }
  db_close();
  base_caches_clear();
  std::mt19937 rng(11);
  int mixed = 0, empty = 0, missing = 0, damaged = 0, failed_open = 0;
  auto t0 = Clock::now();
  for (int k = 0; k < kills; k++) {
    unsigned seed = rng();
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      std::mt19937 r(seed);
      reopen(path);
      for (int round = 0;; round++) {
        db_tx_begin();
        for (int j = 0; j < 3; j++) {
          tNOTE* n = note_get(ids[r() % NOTES], LOAD_FULL);
          if (!n) continue;
          n->body = std::string(100 + r() % (6 * 1024), static_cast<char>('a' + r() % 26));
          note_save(n);
        }
        if (r() % 4 == 0) {  // a new note made and saved in the group
          tNOTE* n = note_create();
          n->title = "added";
          n->body = std::string(50, 'z');
          note_save(n);
        }
        db_tx_end(1);
      }
    }
    usleep(static_cast<useconds_t>(2000 + rng() % 30000));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string wal = db_wal_path(path);
    if (k % 2 && std::filesystem::exists(wal)) {
      std::vector<uint8_t> log(std::filesystem::file_size(wal));
      FILE* in = fopen(wal.c_str(), "rb");
      log.resize(fread(log.data(), 1, log.size(), in));
      fclose(in);
      uintmax_t size = log.size();  // the damage goes near the end of what is in use
      while (size > 0 && log[size - 1] == 0) size--;
      if (size > 100) {
        if (k % 4 == 1) {
          std::filesystem::resize_file(wal, size - 1 - rng() % 3000 % (size - 64));
        } else {
          FILE* f = fopen(wal.c_str(), "r+b");
          long at = static_cast<long>(size - 1 - rng() % std::min<uintmax_t>(size - 64, 5000));
          fseek(f, at, SEEK_SET);
          int c = fgetc(f);
          fseek(f, at, SEEK_SET);
          fputc(c ^ 0x10, f);
          fclose(f);
        }
      }
    }
    reopen(path);
    if (!db_is_open()) {
      failed_open++;
      break;
    }
    for (int32_t id : ids) {
      tNOTE* n = note_get(id, LOAD_FULL);
      if (!n) {
        missing++;
        continue;
      }
      if (n->read_damaged || n->body.empty() || n->body.find_first_not_of(n->body[0]) != std::string::npos) mixed++;
    }
    for (int32_t n = 1; n <= db_last_id(); n++) {
      if (db_index_get(n).type != static_cast<int32_t>(TYPE_NOTE)) continue;
      tNOTE* note = note_get(n, LOAD_FULL);
      if (note && note->title.empty() && note->body.empty()) empty++;
    }
    db_close();
    base_caches_clear();
    for (int d = 1; d < 1000; d++) {
      std::string aside = wal + "-damaged" + (d > 1 ? "-" + std::to_string(d) : "");
      if (!std::filesystem::exists(aside)) break;
      damaged++;
      std::filesystem::remove(aside);
    }
  }
  bench::print_line("random_kills", kills, {ms_since(t0)});
  fprintf(bench::out(), "name=random_kills_result n=%d mixed=%d missing=%d empty=%d failed_open=%d logs_set_aside=%d\n",
          kills, mixed, missing, empty, failed_open, damaged);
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
  std::string only = argc > 2 ? argv[2] : "";
  if (only != "kills") run_saves(folder);
  if (only.empty() || only == "kills") run_kills(folder, 500);
  if (only.empty())
    for (int count : {10000, 100000}) run(folder, count);
  if (argc <= 1 && !bench::keep_files()) std::filesystem::remove_all(folder);
  return 0;
}
