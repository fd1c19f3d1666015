// Due reminders for to-dos, day entries and anniversaries, with both alarms.
#include <gtest/gtest.h>

#include <map>

#include "planner_fixture.h"
#include "store/reminder.h"

using namespace planner_test;

namespace {

class Reminders : public PlannerTest {
 protected:
  struct Item {
    const char* title;
    uint32_t type;
    int32_t due;  // absolute Unix time
    uint32_t flags;
    int16_t alarm1, alarm2;
    int is_new;
  };
  std::map<std::string, tTODO*> made;

  void make(const Item& it) {
    tTODO* t = it.type == TYPE_TODO ? todo_create() : it.type == TYPE_DAY ? day_create() : anniversary_create();
    t->title = it.title;
    t->due_ts = it.due;
    t->flags |= it.flags;
    t->alarm1_offset = it.alarm1;
    t->alarm2_offset = it.alarm2;
    t->dirty = 1;
    db_save_typed(t);
    t->is_new = it.is_new;
    made[it.title] = t;
  }

  std::map<std::string, std::pair<int, int>> alerts() {
    std::map<std::string, std::pair<int, int>> out;
    tLIST* list = tdea_find_alerts();
    EXPECT_NE(list, nullptr);
    for (tBASE* r : items(list)) {
      tTODO* t = static_cast<tTODO*>(r);
      EXPECT_EQ(out.count(t->title), 0u) << "listed twice: " << t->title;
      out[t->title] = {t->alarm1_due, t->alarm2_due};
    }
    return out;
  }
};

TEST_F(Reminders, DueItemsAndAlarmsOfToDosAndDayEntries) {
  const int32_t now = local("2025-10-15 12:00");
  qh_test::FixedClock clock(now);
  const int32_t min = 60, hour = 3600, day = 86400;
  const Item table[] = {
      {"due now", TYPE_TODO, now, 0, 0, 0, 0},
      {"due in a second", TYPE_TODO, now + 1, 0, 0, 0, 0},
      {"alarm 15 min, due in 10", TYPE_TODO, now + 10 * min, FLAG_ALARM1, 15, 0, 0},
      {"alarm 5 min, due in 10", TYPE_TODO, now + 10 * min, FLAG_ALARM1, 5, 0, 0},
      {"alarm 2 days, due tomorrow", TYPE_TODO, now + day, FLAG_ALARM1 | FLAG_ALARM1_DAYS, 2, 0, 0},
      {"alarm 2 days, due in 3", TYPE_TODO, now + 3 * day, FLAG_ALARM1 | FLAG_ALARM1_DAYS, 2, 0, 0},
      {"days and hours count days", TYPE_TODO, now + 36 * hour, FLAG_ALARM1 | FLAG_ALARM1_DAYS | FLAG_ALARM1_HOURS, 2, 0, 0},
      {"acknowledged alarm", TYPE_TODO, now + 10 * min, FLAG_ALARM1 | FLAG_ALARM1_ACK, 15, 0, 0},
      {"acknowledged but due", TYPE_TODO, now - min, FLAG_ALARM1 | FLAG_ALARM1_ACK, 15, 0, 0},
      {"alarm 2 in hours", TYPE_DAY, now + 2 * hour, FLAG_ALARM1 | FLAG_ALARM2 | FLAG_ALARM2_HOURS, 5, 3, 0},
      {"overdue with alarm", TYPE_TODO, now - hour, FLAG_ALARM1 | FLAG_ALARM2, 1, 1, 0},
      {"day entry past", TYPE_DAY, now - 2 * hour, 0, 0, 0, 0},
      {"dismissed", TYPE_TODO, now - hour, FLAG_DISMISSED, 0, 0, 0},
      {"done", TYPE_TODO, now - hour, FLAG_DONE, 0, 0, 0},
      {"still new", TYPE_TODO, now - hour, 0, 0, 0, 1},
      {"no due time", TYPE_TODO, 0, FLAG_ALARM1, 15, 0, 0},
  };
  for (const Item& it : table) make(it);
  // Every item whose time has come, alarm or not, acknowledged or not (its alarms are not marked:
  // it is listed as due); alarms of items not yet due fire by their offsets.
  std::map<std::string, std::pair<int, int>> expect = {
      {"due now", {0, 0}},
      {"alarm 15 min, due in 10", {1, 0}},
      {"alarm 2 days, due tomorrow", {1, 0}},
      {"days and hours count days", {1, 0}},
      {"acknowledged but due", {0, 0}},
      {"alarm 2 in hours", {0, 1}},
      {"overdue with alarm", {0, 0}},
      {"day entry past", {0, 0}},
  };
  EXPECT_EQ(alerts(), expect);
  // Nothing listed was stored as seen: the same items come back at the next check.
  EXPECT_EQ(alerts(), expect);
}

TEST_F(Reminders, AnniversariesUseTheirNextDate) {
  const int32_t now = local("2026-12-28 12:00");
  qh_test::FixedClock clock(now);
  const Item table[] = {
      // Born years ago: this year's date is 5 days ahead, the alarm a week before has come.
      {"birthday in 5 days, alarm 7 days", TYPE_ANNIVERSARY, local("1990-01-02 09:00"), FLAG_ALARM1 | FLAG_ALARM1_DAYS, 7, 0, 0},
      // Across New Year as well, with alarm 2 in hours.
      {"new year's day, alarm 2 of 100 hours", TYPE_ANNIVERSARY, local("1985-01-01 00:00"), FLAG_ALARM2 | FLAG_ALARM2_HOURS, 0, 100, 0},
      {"earlier today", TYPE_ANNIVERSARY, local("2001-12-28 08:00"), 0, 0, 0, 0},
      // Months ago this year: not due again until next year, whatever its stored date says.
      {"in march", TYPE_ANNIVERSARY, local("1970-03-10 09:00"), FLAG_ALARM1 | FLAG_ALARM1_DAYS, 3, 0, 0},
      {"yesterday", TYPE_ANNIVERSARY, local("2010-12-27 09:00"), 0, 0, 0, 0},
      {"alarm too early", TYPE_ANNIVERSARY, local("1999-01-20 09:00"), FLAG_ALARM1 | FLAG_ALARM1_DAYS, 7, 0, 0},
  };
  for (const Item& it : table) make(it);
  std::map<std::string, std::pair<int, int>> expect = {
      {"birthday in 5 days, alarm 7 days", {1, 0}},
      {"new year's day, alarm 2 of 100 hours", {0, 1}},
      {"earlier today", {0, 0}},
  };
  EXPECT_EQ(alerts(), expect);
}

// A daily master without an end: the check lists its due dates without storing any; acknowledging
// the alarms stores each occurrence once, and the dates stay listed (as due) until done.
TEST_F(Reminders, RepeatingMasterOccurrencesAreComputedAndListedUntilDone) {
  qh_test::FixedClock clock(local("2025-10-15 12:00"));
  make({"pills", TYPE_TODO, local("2025-10-13 11:00"), FLAG_ALARM1, 15, 0, 0});
  tTODO* m = made["pills"];
  m->flags |= FLAG_REPEAT;
  m->repeat_flags = REPEAT_DAILY;
  m->dirty = 1;
  todo_save(m);
  const int32_t last_id = db_last_id();
  auto listed = [] { return items(tdea_find_alerts()); };
  std::vector<tBASE*> first = listed();
  ASSERT_EQ(first.size(), 3u);  // the master (13th) and the 14th and 15th
  EXPECT_EQ(db_last_id(), last_id);
  EXPECT_EQ(listed().size(), 3u);
  for (tBASE* r : first) {  // what OK in the reminders window does
    r->flags |= FLAG_ALARM1_ACK;
    ASSERT_NE(base_save(r->type, r), nullptr);
  }
  EXPECT_EQ(db_last_id(), last_id + 2);  // two occurrences stored, once each
  std::vector<tBASE*> again = listed();
  ASSERT_EQ(again.size(), 3u);
  for (tBASE* r : again) EXPECT_EQ(static_cast<tTODO*>(r)->alarm1_due, 0) << local_text(r->due_ts);
  EXPECT_EQ(db_last_id(), last_id + 2);
  // Tomorrow's alarm comes due: listed with its alarm, beside the three still due.
  clock.set(local("2025-10-16 10:50"));
  std::vector<tBASE*> next = listed();
  ASSERT_EQ(next.size(), 4u);
  int alarms = 0;
  for (tBASE* r : next) {
    if (!static_cast<tTODO*>(r)->alarm1_due) continue;
    alarms++;
    EXPECT_EQ(local_text(r->due_ts), "2025-10-16 11:00");
  }
  EXPECT_EQ(alarms, 1);
  // Ticked off, a date is no longer listed.
  next[0]->flags |= FLAG_DONE;
  next[0]->dirty = 1;
  ASSERT_NE(base_save(next[0]->type, next[0]), nullptr);
  EXPECT_EQ(listed().size(), 3u);
}

TEST_F(Reminders, NothingFoundIsNullAndNothingDueIsAnEmptyList) {
  qh_test::FixedClock clock(local("2025-10-15 12:00"));
  EXPECT_EQ(tdea_find_alerts(), nullptr);
  make({"later", TYPE_TODO, local("2025-10-20 12:00"), 0, 0, 0, 0});
  tLIST* list = tdea_find_alerts();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list_count(list), 0);
  list_free(list);
}

}  // namespace
