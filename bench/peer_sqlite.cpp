/*
 * Fills a table with generated notes in one transaction, then times LIKE searches and a listing
 * over it. peer_sqlite_run drives the order: build writes and closes the file, and the timed parts
 * then open it again by its path, with a new connection for each run. Every query goes through
 * rows, which copies each result out, so a timing covers fetching the text as well as finding it.
 */
#include "bench/peer_sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench/bench_common.h"

namespace {

constexpr int RUNS = 5;

struct tROW {
  int64_t id = 0, uniq = 0, modified = 0;
  std::string title, body;
};

bool exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
  sqlite3_free(error);
  return false;
}

// `ok` chains the steps: after the first failure the later ones are skipped, while finalize and
// close still run. Finalizing a statement that was never prepared, still null, does nothing.
bool build(const std::string& path, int count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = exec(db, "CREATE TABLE notes(id INTEGER PRIMARY KEY, uniq INTEGER, modified INTEGER, title TEXT, body TEXT)") &&
            exec(db, "BEGIN");
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO notes(uniq, modified, title, body) VALUES(?, ?, ?, ?)", -1, &insert,
                                nullptr) == SQLITE_OK;
  std::mt19937 rng(bench::NOTE_TEXT_SEED);
  for (int i = 0; ok && i < count; i++) {
    bench::tNOTE_TEXT text = bench::note_text(rng, i);
    sqlite3_bind_int64(insert, 1, 5000000000000LL + i);
    // 500 notes in a row share a second: note 499 gets 1748772000, note 500 gets 1748772001.
    sqlite3_bind_int64(insert, 2, 1748772000 + i / 500);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as `text` ends with each pass while the
    // binding lasts until the next one.
    sqlite3_bind_text(insert, 3, text.title.data(), static_cast<int>(text.title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, text.body.data(), static_cast<int>(text.body.size()), SQLITE_TRANSIENT);
    // A stepped statement must be reset before new values can be bound to it.
    ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
  }
  sqlite3_finalize(insert);
  ok = ok && exec(db, "COMMIT");
  sqlite3_close(db);
  return ok;
}

// The rows of a query, each made whole as a record is.
size_t rows(sqlite3* db, const char* sql, const std::string& like) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return 0;
  // An empty `like` is for a statement without a parameter, as in the listing.
  if (!like.empty()) sqlite3_bind_text(st, 1, like.data(), static_cast<int>(like.size()), SQLITE_TRANSIENT);
  std::vector<tROW> out;
  while (sqlite3_step(st) == SQLITE_ROW) {
    tROW row;
    row.id = sqlite3_column_int64(st, 0);
    row.uniq = sqlite3_column_int64(st, 1);
    row.modified = sqlite3_column_int64(st, 2);
    row.title.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), static_cast<size_t>(sqlite3_column_bytes(st, 3)));
    row.body.assign(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)), static_cast<size_t>(sqlite3_column_bytes(st, 4)));
    out.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return out.size();
}

// The pattern starts with %, so no index order could help: each title is tested.
const char TITLE_SQL[] = "SELECT id, uniq, modified, title, body FROM notes WHERE title LIKE ?1 ORDER BY id DESC";
const char TEXT_SQL[] =
    "SELECT id, uniq, modified, title, body FROM notes WHERE title LIKE ?1 OR body LIKE ?1 ORDER BY id DESC";

// The first timing includes opening the file; the warm one repeats the query on the same
// connection, which can reuse pages it has cached. The system's own file cache is not emptied
// between runs.
void first_and_warm(const std::string& path, const char* name, const char* sql, const std::string& text, int count) {
  std::vector<double> first, warm;
  size_t hits = 0;
  const std::string like = "%" + text + "%";
  for (int r = 0; r < RUNS; r++) {
    sqlite3* db = nullptr;
    auto t0 = bench::Clock::now();
    sqlite3_open(path.c_str(), &db);
    hits = rows(db, sql, like);
    first.push_back(bench::ms_since(t0));
    t0 = bench::Clock::now();
    rows(db, sql, like);
    warm.push_back(bench::ms_since(t0));
    sqlite3_close(db);
  }
  bench::print_line((std::string("sqlite_") + name + "_first").c_str(), count, first);
  bench::print_line((std::string("sqlite_") + name + "_warm").c_str(), count, warm);
  std::fprintf(bench::out(), "hits sqlite_%s=%zu\n", name, hits);
}

}  // namespace

int peer_sqlite_run(const std::string& folder, int count) {
  const std::string path = folder + "/peer.sqlite";
  // A table left from an earlier run would make CREATE TABLE fail.
  std::filesystem::remove(path);
  auto t0 = bench::Clock::now();
  if (!build(path, count)) return 1;
  bench::print_line("sqlite_build", count, {bench::ms_since(t0)});
  bench::print_file(path);
  first_and_warm(path, "title", TITLE_SQL, "weekly report", count);
  first_and_warm(path, "text", TEXT_SQL, "budget draft", count);
  first_and_warm(path, "word_past_1k", TEXT_SQL, "zebracorn", count);
  bench::report("sqlite_list_headers", count, RUNS, [&] {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    rows(db, "SELECT id, uniq, modified, title, substr(body, 1, 1024) FROM notes ORDER BY id DESC", "");
    sqlite3_close(db);
  });
  if (!bench::keep_files()) std::filesystem::remove(path);
  return 0;
}
