// Shared pieces of the planning tests: a store with every dated type module ready, local-time
// helpers and small record builders.
#pragma once
#include <ctime>
#include <string>
#include <vector>

#include "frame/date.h"
#include "frame/list.h"
#include "store/habit.h"
#include "store/query.h"
#include "store/todo.h"
#include "store_fixture.h"

namespace planner_test {

// Unix time of a local "Y-m-d H:i" in the zone in force.
inline int32_t local(const std::string& ymdhi) {
  std::optional<tTIME> t = date_parse("Y-m-d H:i", ymdhi);
  EXPECT_TRUE(t.has_value()) << ymdhi;
  return t ? static_cast<int32_t>(t->sse) : 0;
}

// A Unix time as local "Y-m-d H:i".
inline std::string local_text(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm {};
  localtime_r(&tt, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

inline std::vector<tBASE*> items(tLIST* list) {
  std::vector<tBASE*> out;
  if (!list) return out;
  for (int32_t i = 0; i < list_count(list); i++) out.push_back(static_cast<tBASE*>(list_get(list, i)));
  list_free(list);
  return out;
}

inline std::vector<std::string> titles(const std::vector<tBASE*>& recs) {
  std::vector<std::string> out;
  for (const tBASE* r : recs) out.push_back(r->title);
  return out;
}

// The store with the note, folder, book, to-do, day-entry, habit and anniversary modules; the
// zone is Europe/Berlin unless a test sets another.
class PlannerTest : public store_test::StoreTest {
 protected:
  qh_test::ScopedTz tz{"Europe/Berlin"};

  void SetUp() override {
    todo_init();
    day_init();
    habit_init();
    anniversary_init();
    store_test::StoreTest::SetUp();
  }

  static tTODO* todo(const std::string& title, int32_t due = 0, uint32_t flags = 0) {
    tTODO* t = todo_create();
    t->title = title;
    t->due_ts = due;
    t->flags |= flags;
    t->dirty = 1;
    todo_save(t);
    return t;
  }
};

}  // namespace planner_test
