// Timing of the planning queries over a generated database: a title search, a to-do and day-entry
// query for one month, and the due reminders, each warm (records already cached), with the bytes
// read from the file during the warm runs. Then the same views with repeating masters that have no
// end (a week with 50, the reminders and a month with 100), the pages those views add to the file
// (none: occurrences are computed), and the saves of a renamed daily and hourly master against their limit.
//   planner_bench [items...]     (default: 10000 100000)
// Results go to standard output, the number of results and bytes read to standard error; the
// store's log lines are discarded.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_common.h"
#include "frame/appdata.h"
#include "frame/date.h"
#include "frame/list.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/folder.h"
#include "store/journal.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/query.h"
#include "store/reminder.h"
#include "store/repeat.h"
#include "store/todo.h"
#include "tests/support/item_store.h"

namespace {

// A clock that moves one second every 500 readings, so that making many items never waits for
// the unique-id generator, and that can be set for the reminder runs.
time_t bench_now = 1748772000;  // 2025-06-01 10:00 UTC
int64_t clock_reads = 0;
time_t bench_clock() {
  if (++clock_reads % 500 == 0) bench_now++;
  return bench_now;
}

int64_t bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

void fill(int n) {
  const char* words[] = {"report", "meeting", "garden", "invoice", "travel", "dentist", "review", "budget"};
  const int32_t base = 1735729200;  // 2025-01-01 12:00 UTC
  // Saves are grouped a thousand at a time: one sync each, so that large files are made quickly.
  db_tx_begin();
  for (int i = 0; i < n; i++) {
    if (i % 1000 == 999) {
      db_tx_end(1);
      db_tx_begin();
    }
    std::string title = std::string(words[i % 8]) + " " + std::to_string(i);
    int kind = i % 20;
    tBASE* rec;
    if (kind < 8) rec = note_create();
    else if (kind < 14) rec = todo_create();
    else if (kind < 17) rec = day_create();
    else if (kind < 19) rec = anniversary_create();
    else rec = habit_create();
    if (!rec) continue;
    rec->title = title;
    rec->body = "Generated item number " + std::to_string(i) + " with some body text to search through.";
    rec->created = base + (i % 700) * 86400;
    if (tTODO* t = dynamic_cast<tTODO*>(rec)) {
      t->due_ts = base + (i * 7919 % 730) * 86400 + (i % 24) * 3600;
      if (i % 5 == 0) {
        t->flags |= FLAG_ALARM1 | FLAG_ALARM1_DAYS;
        t->alarm1_offset = 2;
      }
      if (i % 9 == 0) t->flags |= FLAG_DONE;
    }
    rec->dirty = 1;
    db_save_typed(rec);
  }
  db_tx_end(1);
}

std::vector<double> timings_ms(const std::function<void()>& run, int64_t* read_bytes) {
  std::vector<double> ms;
  int64_t before = bytes_read();
  for (int r = 0; r < 5; r++) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  *read_bytes = (bytes_read() - before) / 5;
  return ms;
}

int count_and_free(tLIST* list) {
  if (!list) return -1;
  int n = list_count(list);
  list_free(list);
  return n;
}

// Repeating masters without an end, from 2025-10-01: every tenth hourly, the rest daily or weekly
// (Mondays and Thursdays); to-dos with an alarm 15 minutes ahead and day entries.
// Returns the ids of the first daily and the first hourly to-do.
std::pair<int32_t, int32_t> add_masters(int count) {
  int32_t daily_todo = 0, hourly_todo = 0;
  for (int i = 0; i < count; i++) {
    tTODO* m = i % 2 ? day_create() : todo_create();
    if (!m) continue;
    m->title = "Repeating " + std::to_string(i);
    m->due_ts = 1759302000 + (i % 10) * 3600;  // 2025-10-01 09:00 (Berlin) plus an hour per kind
    m->flags |= FLAG_REPEAT | FLAG_ALARM1;
    m->alarm1_offset = 15;
    m->repeat_flags = i % 10 == 0 ? REPEAT_HOURLY : i % 3 ? REPEAT_DAILY : REPEAT_WEEKLY | REPEAT_MONDAY | REPEAT_THURSDAY;
    m->dirty = 1;
    db_save_typed(m);
    if (!daily_todo && i % 2 == 0 && (m->repeat_flags & REPEAT_DAILY)) daily_todo = m->id;
    if (!hourly_todo && i % 2 == 0 && (m->repeat_flags & REPEAT_HOURLY)) hourly_todo = m->id;
  }
  return {daily_todo, hourly_todo};
}

void time_case(const char* name, int n, const std::function<int()>& run) {
  int found = run();  // cold
  int64_t warm_read = 0;
  std::vector<double> warm = timings_ms([&] { run(); }, &warm_read);
  bench::print_line(name, n, warm);
  fprintf(stderr, "  %s: %d results, a warm run read %lld bytes\n", name, found, static_cast<long long>(warm_read));
}

int month_query(int32_t start, int32_t end) {
  return count_and_free(
      base_query({.findtypes = TYPE_TODO | TYPE_DAY, .settings = SEARCH_SKIP_CREATED, .start = start, .end = end}));
}

void save_renamed(const char* name, int n, tTODO* master, int32_t week_start, int32_t week_end) {
  if (!master) return;
  tLIST* week = base_query({.findtypes = TYPE_TODO, .settings = SEARCH_SKIP_CREATED, .start = week_start, .end = week_end});
  for (int i = 0, ticked = 0; week && i < list_count(week) && ticked < 2; i++) {
    auto* occ = static_cast<tTODO*>(list_get(week, i));
    if (occ->repeat_parent != master->id) continue;
    occ->flags |= FLAG_DONE;
    occ->dirty = 1;
    ticked += base_save(occ->type, occ) != nullptr;
  }
  if (week) list_free(week);
  std::vector<double> save_ms;
  for (int r = 0; r < 5; r++) {
    master->title = "Renamed " + std::to_string(r + 1);
    master->dirty = 1;
    const auto t0 = std::chrono::steady_clock::now();
    db_save_typed(master);
    save_ms.push_back(bench::ms_since(t0));
  }
  bench::print_line(name, n, save_ms);
}

void run_masters(int n) {
  bench_now = 1760522400;  // 2025-10-15 10:00 UTC
  const int32_t week_start = 1760306400, week_end = 1760911199;      // 13 to 19 October 2025 (Berlin)
  const int32_t month_start = 1759269600, month_end = 1761951599;    // October 2025 (Berlin)
  const int32_t pages_before = db_last_id();
  const auto [daily_id, hourly_id] = add_masters(50);
  time_case("week_50_masters", n, [&] { return month_query(week_start, week_end); });
  add_masters(50);
  const int32_t pages_made = db_last_id();
  time_case("reminders_100_masters", n, [&] { return count_and_free(tdea_find_alerts()); });
  time_case("month_100_masters", n, [&] { return month_query(month_start, month_end); });
  for (int month = 0; month < 12; month++) month_query(month_start + month * 31 * 86400, month_start + (month + 1) * 31 * 86400);
  fprintf(stderr, "  100 masters took %d pages; their reminder checks and a year of month views added %d\n",
          pages_made - pages_before, db_last_id() - pages_made);

  // A daily and an hourly master, each with two stored occurrences (ticked off), renamed and saved.
  save_renamed("save_master_daily", n, todo_get(daily_id, LOAD_FULL), week_start, week_end);
  save_renamed("save_master_hourly", n, todo_get(hourly_id, LOAD_FULL), week_start, week_end);
  bench::print_line("save_master_limit", n, {50.0});
  bench::print_line("week_50_masters_limit", n, {20.0});
}

void run(int n, const std::string& dir) {
  std::string path = dir + "/bench-" + std::to_string(n) + ".qv3";
  if (qh_test::open_item_store(path) != 1) {
    fprintf(stderr, "cannot create %s\n", path.c_str());
    return;
  }
  auto t0 = std::chrono::steady_clock::now();
  fill(n);
  double fill_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  db_close();
  base_caches_clear();
  qh_test::open_item_store(path);

  std::string search = "title=garden 7";
  const int32_t month_start = 1759269600, month_end = 1761951599;  // October 2025 (Berlin)
  struct Case {
    const char* name;
    std::function<int()> run;
  } cases[] = {
      {"title_search", [&] { return count_and_free(base_query({.findtypes = 0x4359, .search = &search})); }},
      {"todos_days_month",
       [&] {
         return count_and_free(base_query({.findtypes = TYPE_TODO | TYPE_DAY,
                                           .settings = SEARCH_SKIP_CREATED,
                                           .start = month_start,
                                           .end = month_end}));
       }},
      {"due_reminders",
       [&] {
         bench_now = 1760522400;  // 2025-10-15 10:00 UTC
         return count_and_free(tdea_find_alerts());
       }},
  };
  fprintf(stderr, "%d items (%d pages), made in %.1f s\n", n, db_last_id(), fill_s);
  for (const Case& c : cases) {
    auto c0 = std::chrono::steady_clock::now();
    int found = c.run();  // cold: reads the records into the caches
    double cold = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - c0).count();
    int64_t warm_read = 0;
    std::vector<double> warm = timings_ms([&] { c.run(); }, &warm_read);
    bench::print_line((std::string(c.name) + "_cold").c_str(), n, {cold});
    bench::print_line(c.name, n, warm);
    fprintf(stderr, "  %s: %d results, a warm run read %lld bytes\n", c.name, found, static_cast<long long>(warm_read));
  }
  run_masters(n);
  db_close();
  base_caches_clear();
  bench::print_file(path);
  if (!bench::keep_files()) std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  char tmpl[] = "/tmp/planner-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  setenv("APPDATA", tmpl, 1);
  appdata_init();
  date_set_clock(bench_clock);
  bench::silence_log();
  std::vector<int> sizes;
  for (int i = 1; i < argc; i++) sizes.push_back(atoi(argv[i]));
  if (sizes.empty()) sizes = {10000, 100000};
  for (int n : sizes) run(n, *appdata_getdir());
  if (!bench::keep_files()) std::filesystem::remove_all(tmpl);
  return 0;
}
