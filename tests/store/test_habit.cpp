// Habit trackers (day index in calendar days, the start repairs, marks over a month) and the
// creation defaults of to-dos, day entries and anniversaries.
#include <gtest/gtest.h>

#include <cstring>

#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "planner_fixture.h"

using namespace planner_test;

namespace {

class Habits : public PlannerTest {
 protected:
  // Replaces the start that habit_create set with a known one. The field is written directly, so
  // the record is marked dirty by hand before habit_save.
  tHABIT* habit_started(const std::string& start) {
    tHABIT* h = habit_create();
    h->tracking->start_timestamp = local(start);
    h->dirty = 1;
    habit_save(h);
    return h;
  }
};

// The index is the difference of local dates, not elapsed time divided by 24 hours. From 10 March
// 15:00 to 11 March 00:00 only nine hours pass, yet the index is 1. Up to 31 March 00:30 a little
// over 20 times 24 hours pass, yet the index is 21.
TEST_F(Habits, DayIndexCountsLocalCalendarDays) {
  tHABIT* h = habit_started("2025-03-10 15:00");
  struct Case {
    const char* selected;
    int index;
  } cases[] = {
      {"2025-03-10 00:00", 0}, {"2025-03-10 23:59", 0}, {"2025-03-11 00:00", 1},
      {"2025-03-30 00:30", 20}, {"2025-03-31 00:30", 21},  // across the spring change
      {"2025-10-26 23:30", 230}, {"2025-10-27 00:10", 231},  // across the autumn change
  };
  for (const Case& c : cases) EXPECT_EQ(habit_day_index(h, local(c.selected)), c.index) << c.selected;
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(Habits, NewHabitStartsTwentyEightDaysBack) {
  qh_test::FixedClock clock(local("2025-04-15 10:00"));  // 28 days back crosses the spring change
  tHABIT* h = habit_create();
  EXPECT_EQ(h->title, "New Habit Tracker");
  // The wall clock time is kept across the change. Subtracting 28 times 86400 seconds would give
  // 09:00 on 18 March instead of 10:00.
  EXPECT_EQ(local_text(h->tracking->start_timestamp), "2025-03-18 10:00");
  EXPECT_EQ(habit_day_index(h, local("2025-04-15 00:00")), 28);
  EXPECT_EQ(habit_day_index(h, local("2025-03-18 23:00")), 0);
}

TEST_F(Habits, MissingStartIsRepairedAndSavedOnGet) {
  qh_test::FixedClock clock(local("2025-06-01 12:00"));
  tHABIT* h = habit_create();
  // A zero timestamp stands for a missing start. It is saved that way so that habit_get meets it
  // on loading, and with the clock fixed at 1 June the repair gives 4 May, 28 days earlier.
  h->tracking->start_timestamp = 0;
  h->dirty = 1;
  habit_save(h);
  int32_t id = h->id;
  ASSERT_TRUE(reopen());
  tHABIT* got = habit_get(id, LOAD_HEADER);
  ASSERT_TRUE(got && got->tracking);
  EXPECT_EQ(local_text(got->tracking->start_timestamp), "2025-05-04 12:00");
  ASSERT_TRUE(reopen());
  got = habit_get(id, LOAD_FULL);
  EXPECT_EQ(local_text(got->tracking->start_timestamp), "2025-05-04 12:00");
}

TEST_F(Habits, DateBeforeStartNeedsTheUsersAnswer) {
  tHABIT* h = habit_started("2025-05-01 09:00");
  ASSERT_EQ(habit_set_day(h, 3, 1), 1);
  habit_save(h);
  const int32_t before = local("2025-04-20 12:00");

  EXPECT_EQ(habit_day_index(h, before, false), -1);  // read-only use: no question, no change
  EXPECT_TRUE(ui.questions.empty());

  // Answer 0 declines: the index stays -1 and the mark on day 3 survives.
  ui.answers = {0};
  EXPECT_EQ(habit_day_index(h, before), -1);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].first, "Invalid Start Date");
  EXPECT_EQ(h->tracking->days[3], 1);

  // Answer 1 moves the start to 28 days before the chosen date, here 23 March, so 20 April gets
  // index 28. The marks are cleared because they are stored by index: day 3 meant 4 May and would
  // now mean 26 March.
  ui.answers = {1};
  EXPECT_EQ(habit_day_index(h, before), 28);
  EXPECT_EQ(h->tracking->days[3], 0);
  int32_t id = h->id;
  ASSERT_TRUE(reopen());
  tHABIT* got = habit_get(id, LOAD_FULL);
  EXPECT_EQ(habit_day_index(got, before), 28);
  EXPECT_EQ(got->tracking->days[3], 0);
}

// Index 0 is a valid first day, so a failure has to be told apart from it by -1.
TEST_F(Habits, WithoutFrameOrConvertibleStartTheIndexIsMinusOne) {
  tHABIT* h = habit_started("2025-05-01 09:00");
  h->tracking->start_timestamp = INT64_MAX;  // cannot be a local date: not day 0
  EXPECT_EQ(habit_day_index(h, local("2025-05-01 10:00")), -1);
  h->tracking.reset();
  EXPECT_EQ(habit_day_index(h, local("2025-05-01 10:00")), -1);
}

TEST_F(Habits, MarksOverAMonthAreKeptAndDaysPastTheStoredRangeRefused) {
  tHABIT* h = habit_started("2025-10-01 08:00");
  std::vector<int> kept;
  for (int day = 1; day <= 31; day++) {
    int index = habit_day_index(h, local(text_format("2025-10-%02d 20:00", day)));
    ASSERT_EQ(index, day - 1);
    // 26 October, the day of the autumn change, is marked besides every third day, so the indexes
    // are 2, 5, 8 and so on to 23, then 25, 26 and 29.
    if (day % 3 == 0 || day == 26) {
      ASSERT_EQ(habit_set_day(h, index, 1), 1);
      kept.push_back(index);
    }
  }
  ASSERT_EQ(habit_set_day(h, HABIT_STORED_DAYS - 1, 1), 1);
  kept.push_back(HABIT_STORED_DAYS - 1);
  // The last index accepted is HABIT_STORED_DAYS - 1. One past it returns 0, leaves the byte there
  // unchanged and shows the only message of this test.
  EXPECT_EQ(habit_set_day(h, HABIT_STORED_DAYS, 1), 0);
  EXPECT_EQ(h->tracking->days[HABIT_STORED_DAYS], 0);
  EXPECT_EQ(ui.messages.size(), 1u);
  ASSERT_EQ(habit_set_day(h, 2, 0), 1);  // unmark the 3rd again
  // The 3rd has index 2, the first one pushed, so it is at the front of the list.
  kept.erase(kept.begin());
  habit_save(h);

  int32_t id = h->id;
  ASSERT_TRUE(reopen());
  tHABIT* got = habit_get(id, LOAD_FULL);
  ASSERT_TRUE(got && got->tracking);
  std::vector<int> found;
  // Bit 0 of each byte holds the mark. The scan goes upwards, the order in which kept was filled,
  // so the two vectors can be compared directly, and a stray mark would fail the test too.
  for (int d = 0; d < HABIT_DAY_BYTES; d++)
    if (got->tracking->days[d] & 1) found.push_back(d);
  EXPECT_EQ(found, kept);
}

class DatedDefaults : public PlannerTest {
 protected:
  tCONFIG* cfg = nullptr;
  void SetUp() override {
    PlannerTest::SetUp();
    cfg = config_new();
    prefs_set(cfg);
  }
  void TearDown() override {
    // The preferences must let go of the configuration before it is freed, or they would be left
    // pointing at released memory.
    prefs_set(nullptr);
    config_free(cfg);
    PlannerTest::TearDown();
  }
};

TEST_F(DatedDefaults, NewItemsAreSavedWithTheirDefaults) {
  struct Case {
    const char* auto_schedule;
    bool flag;
  } prefs_cases[] = {{"ON", true}, {"OFF", false}, {"", false}, {"xN", true}};
  for (const Case& c : prefs_cases) {
    config_set_str(cfg, "prefs", "auto_schedule", c.auto_schedule);
    tTODO* t = todo_create();
    EXPECT_EQ(t->title, "New Todo");
    EXPECT_EQ(t->duration, 15);
    EXPECT_EQ(t->due_ts, 0);
    EXPECT_EQ(t->priority, 0);
    EXPECT_EQ((t->flags & FLAG_AUTO_SCHEDULE) != 0, c.flag) << c.auto_schedule;
  }
  tDAY* d = day_create();
  tANNIVERSARY* a = anniversary_create();
  EXPECT_EQ(d->title, "New Day Entry");
  EXPECT_EQ(a->title, "New Anniversary");
  EXPECT_EQ(d->duration, 60);
  EXPECT_EQ(a->duration, 60);
  int32_t did = d->id, aid = a->id;
  // Nothing here calls a save function, so the records can be found after reopening only if
  // creation itself stored them.
  ASSERT_TRUE(reopen());
  ASSERT_NE(day_get(did, LOAD_FULL), nullptr);
  ASSERT_NE(anniversary_get(aid, LOAD_FULL), nullptr);
  EXPECT_EQ(day_get(did, LOAD_FULL)->duration, 60);
  EXPECT_EQ(todo_get(did, LOAD_FULL), nullptr);  // not a to-do
}

TEST_F(DatedDefaults, RepeatParentIsTheMasterAtHeaderLevel) {
  tTODO* t = todo_create();
  EXPECT_EQ(todo_get_repeat_parent(t), nullptr);
  t->due_ts = local("2025-10-24 09:00");
  t->flags |= FLAG_REPEAT;
  t->repeat_flags = REPEAT_DAILY | REPEAT_COUNT;
  // With REPEAT_COUNT set, this field holds a number of occurrences, not a date.
  t->repeat_until = 3;
  t->dirty = 1;
  todo_save(t);
  // The range covers only 25 October, so the daily series from the 24th yields one occurrence.
  // Creation times are skipped so that they cannot match the range.
  std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_TODO,
                                              .settings = SEARCH_SKIP_CREATED,
                                              .start = local("2025-10-25 00:00"),
                                              .end = local("2025-10-25 23:00")}));
  ASSERT_EQ(got.size(), 1u);
  tBASE* stored = todo_save(static_cast<tTODO*>(got[0]));  // the occurrence stored by an act on it
  ASSERT_NE(stored, nullptr);
  int32_t occ = stored->id, master = t->id;
  ASSERT_TRUE(reopen());
  tTODO* o = todo_get(occ, LOAD_HEADER);
  ASSERT_NE(o, nullptr);
  tTODO* m = todo_get_repeat_parent(o);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->id, master);
  EXPECT_EQ(m->load_level, LOAD_HEADER);
}

}  // namespace
