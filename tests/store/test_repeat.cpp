// Repeat rules, their dates in local wall-clock time across daylight-saving changes, occurrence
// items made by queries and the edited mark.
#include <gtest/gtest.h>

#include "planner_fixture.h"
#include "store/repeat.h"

using namespace planner_test;

namespace {

tTODO rule(int32_t flags, int32_t interval = 0, int32_t until = 0, int32_t by = 0) {
  tTODO t;
  t.type = TYPE_TODO;
  t.flags = FLAG_REPEAT;
  t.repeat_flags = flags;
  t.repeat_interval = interval;
  t.repeat_until = until;
  t.repeat_by = by;
  return t;
}

}  // namespace

TEST(RepeatRule, TextForEachFrequencyAndEnd) {
  struct Case {
    tTODO rec;
    const char* text;
  } cases[] = {
      {rule(REPEAT_WEEKLY | REPEAT_MONDAY | REPEAT_WEDNESDAY, 2, 13215), "FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2;UNTIL=20251231T235959;"},
      {rule(REPEAT_MONTHLY | REPEAT_COUNT, 0, 3, 15), "FREQ=MONTHLY;BYMONTHDAY=15;COUNT=3;"},
      {rule(REPEAT_YEARLY, 1, 0, 3), "FREQ=YEARLY;BYMONTH=3;INTERVAL=1;"},
      {rule(REPEAT_DAILY | REPEAT_WEEKDAYS, 1), "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR,SA,SU;INTERVAL=1;"},
      {rule(REPEAT_DAILY | REPEAT_WEEKLY), "FREQ=DAILY;"},  // the first frequency bit in order wins
      {rule(REPEAT_HOURLY), "FREQ=HOURLY;"},
      {rule(REPEAT_MINUTELY), "FREQ=MINUTELY;"},
      {rule(REPEAT_EASTERLY), "FREQ=EASTERLY;"},
      {rule(REPEAT_WEEKLY | REPEAT_SUNDAY, 0, 15527), "FREQ=WEEKLY;BYDAY=SU;UNTIL=20300507T235959;"},
      // "No end" in every form it is stored in: 0, negative, negative read back as 16 bits, count 0.
      {rule(REPEAT_DAILY, 0, 0), "FREQ=DAILY;"},
      {rule(REPEAT_DAILY, 0, -97), "FREQ=DAILY;"},
      {rule(REPEAT_DAILY, 0, 50209), "FREQ=DAILY;"},
      {rule(REPEAT_DAILY, 0, 65439), "FREQ=DAILY;"},
      {rule(REPEAT_DAILY | REPEAT_COUNT, 0, 0), "FREQ=DAILY;"},
  };
  for (const Case& c : cases) EXPECT_EQ(base_rrule(&c.rec), c.text);
}

// Dates of a rule in a zone with daylight saving: each keeps its local hour and day.
TEST(RepeatDates, KeepLocalTimeAcrossDaylightSavingChanges) {
  struct Case {
    const char* tz;
    const char* start;
    tTODO rec;
    std::vector<std::string> dates;
  } cases[] = {
      // Daily, count 5 (the master is the first), across the autumn change in Berlin.
      {"Europe/Berlin", "2025-10-24 09:00", rule(REPEAT_DAILY | REPEAT_COUNT, 0, 5),
       {"2025-10-25 09:00", "2025-10-26 09:00", "2025-10-27 09:00", "2025-10-28 09:00"}},
      // Summer evening: the instance must not slip to the next day.
      {"Europe/Berlin", "2025-07-01 23:30", rule(REPEAT_DAILY | REPEAT_COUNT, 0, 3), {"2025-07-02 23:30", "2025-07-03 23:30"}},
      // Weekly on Monday and Wednesday from a Tuesday: the first real date (Wednesday) is kept.
      {"Europe/Berlin", "2025-10-21 09:00", rule(REPEAT_WEEKLY | REPEAT_MONDAY | REPEAT_WEDNESDAY | REPEAT_COUNT, 0, 4),
       {"2025-10-22 09:00", "2025-10-27 09:00", "2025-10-29 09:00"}},
      // Weekly from a matching Monday, until a date (inclusive), across the spring change.
      {"Europe/Berlin", "2025-03-17 08:15", rule(REPEAT_WEEKLY | REPEAT_MONDAY, 0, (25 << 9) + (4 << 5) + 7),
       {"2025-03-24 08:15", "2025-03-31 08:15", "2025-04-07 08:15"}},
      // Monthly on the 15th from the 3rd, until 31 December 2025 (13215).
      {"Europe/Berlin", "2025-10-03 09:00", rule(REPEAT_MONTHLY, 0, 13215, 15),
       {"2025-10-15 09:00", "2025-11-15 09:00", "2025-12-15 09:00"}},
      // Yearly in March at 23:30, into the day of the 2026 spring change.
      {"Europe/Berlin", "2025-03-29 23:30", rule(REPEAT_YEARLY | REPEAT_COUNT, 0, 3, 3),
       {"2026-03-29 23:30", "2027-03-29 23:30"}},
      // New York: daily across the November change, weekly on Sunday across the March change.
      {"America/New_York", "2025-11-01 09:00", rule(REPEAT_DAILY | REPEAT_COUNT, 0, 4),
       {"2025-11-02 09:00", "2025-11-03 09:00", "2025-11-04 09:00"}},
      {"America/New_York", "2025-03-05 21:00", rule(REPEAT_WEEKLY | REPEAT_SUNDAY, 0, (25 << 9) + (3 << 5) + 20),
       {"2025-03-09 21:00", "2025-03-16 21:00"}},
      {"America/New_York", "2024-03-09 09:00", rule(REPEAT_YEARLY | REPEAT_COUNT, 0, 3, 3),
       {"2025-03-09 09:00", "2026-03-09 09:00"}},  // the first is the day of the 2025 spring change
      {"America/New_York", "2025-10-31 18:00", rule(REPEAT_MONTHLY | REPEAT_COUNT, 2, 3, 1),
       {"2025-12-01 18:00", "2026-02-01 18:00"}},  // every other month: Dec, Feb
  };
  for (Case& c : cases) {
    qh_test::ScopedTz tz(c.tz);
    c.rec.due_ts = local(c.start);
    std::vector<int32_t> out;
    ASSERT_EQ(repeat_dates(&c.rec, 0, &out), REPEAT_OK) << c.start;
    std::vector<std::string> got;
    for (int32_t t : out) got.push_back(local_text(t));
    EXPECT_EQ(got, c.dates) << c.tz << " " << c.start << " " << base_rrule(&c.rec);
  }
}

TEST(RepeatDates, RuleWithoutEndRepeatsUpToTheHorizon) {
  qh_test::ScopedTz tz("Europe/Berlin");
  tTODO rec = rule(REPEAT_DAILY);
  rec.due_ts = local("2025-10-01 09:00");
  std::vector<int32_t> out;
  ASSERT_EQ(repeat_dates(&rec, local("2025-10-31 12:00"), &out), REPEAT_OK);
  ASSERT_EQ(out.size(), 30u);
  EXPECT_EQ(local_text(out.front()), "2025-10-02 09:00");
  EXPECT_EQ(local_text(out.back()), "2025-10-31 09:00");

  tTODO bad = rule(REPEAT_EASTERLY);
  bad.due_ts = rec.due_ts;
  EXPECT_EQ(repeat_dates(&bad, 0, &out), REPEAT_NO_ITER);
}

class Occurrences : public PlannerTest {
 protected:
  tTODO* daily_master(const std::string& title, const std::string& start, int32_t count) {
    tTODO* m = todo_create();
    m->title = title;
    m->due_ts = local(start);
    m->flags |= FLAG_REPEAT;
    m->repeat_flags = REPEAT_DAILY | (count ? REPEAT_COUNT : 0);
    m->repeat_until = count;
    m->dirty = 1;
    todo_save(m);
    return m;
  }
  std::vector<tTODO*> occurrences_of(const tTODO* m) {
    std::vector<tTODO*> out;
    for (tBASE* r : items(base_query({.findtypes = TYPE_TODO,
                    .flags = FLAG_OCCURRENCE,
                    .settings = SEARCH_BY_REPEAT_PARENT | SEARCH_INCLUDE_DONE,
                    .parent_id = m->id})))
      out.push_back(static_cast<tTODO*>(r));
    return out;
  }
};

TEST_F(Occurrences, SaveMakesDatesAndAQueryMakesOneItemForTheFirstDateInRange) {
  tTODO* m = daily_master("Water plants", "2025-10-24 09:00", 5);
  ASSERT_EQ(m->occ_times.size(), 4u);
  EXPECT_EQ(local_text(m->occ_times[0]), "2025-10-25 09:00");

  // A range holding three dates makes one occurrence: the first date in range.
  std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_TODO,
                                              .settings = SEARCH_SKIP_CREATED,
                                              .start = local("2025-10-26 00:00"),
                                              .end = local("2025-10-28 23:00")}));
  ASSERT_EQ(got.size(), 1u);  // the occurrence only: the master's own date is out of range
  tTODO* occ = static_cast<tTODO*>(got[0]);
  EXPECT_NE(occ, m);
  EXPECT_EQ(local_text(occ->due_ts), "2025-10-26 09:00");
  EXPECT_EQ(occ->repeat_parent, m->id);
  EXPECT_EQ(occ->flags & (FLAG_OCCURRENCE | FLAG_REPEAT | FLAG_DONE), FLAG_OCCURRENCE | FLAG_REPEAT);
  EXPECT_EQ(occ->title, "Water plants");
  EXPECT_EQ(m->occ_flags[1] & 1, 1);

  // The same query again makes none, and the marks survive a reopen and a second save.
  int32_t pages = db_last_id();
  got = items(base_query({.findtypes = TYPE_TODO,
                          .settings = SEARCH_SKIP_CREATED,
                          .start = local("2025-10-26 00:00"),
                          .end = local("2025-10-28 23:00")}));
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(db_last_id(), pages);
  int32_t id = m->id;
  ASSERT_TRUE(reopen());
  tTODO* again = todo_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  again->dirty = 1;
  todo_save(again);
  ASSERT_EQ(again->occ_flags.size(), 4u);
  EXPECT_EQ(again->occ_flags[1] & 1, 1);
  EXPECT_EQ(again->occ_flags[0] & 1, 0);
}

TEST_F(Occurrences, OpenEndedRuleRepeatsInTheRangeAskedFor) {
  qh_test::FixedClock clock(local("2025-10-01 12:00"));
  tTODO* m = daily_master("Stretch", "2025-10-01 07:00", 0);
  EXPECT_FALSE(m->occ_times.empty());
  // Three years ahead, far past the dates worked out on save.
  std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_TODO,
                                              .settings = SEARCH_SKIP_CREATED,
                                              .start = local("2028-06-10 00:00"),
                                              .end = local("2028-06-10 23:59")}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(local_text(got[0]->due_ts), "2028-06-10 07:00");
}

TEST_F(Occurrences, EditedMarkSurvivesSavesWithoutDirtyAndGuardsAgainstOverwrite) {
  tTODO* m = daily_master("Standup", "2025-10-24 09:00", 5);
  std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_TODO,
                                              .settings = SEARCH_SKIP_CREATED,
                                              .start = local("2025-10-25 00:00"),
                                              .end = local("2025-10-25 23:00")}));
  ASSERT_EQ(got.size(), 1u);
  tTODO* occ = static_cast<tTODO*>(got[0]);
  EXPECT_FALSE(occ->flags & FLAG_OCCURRENCE_EDITED);

  occ->title = "Standup (moved room)";
  occ->dirty = 1;
  todo_save(occ);
  EXPECT_TRUE(occ->flags & FLAG_OCCURRENCE_EDITED);
  // A later save without the dirty mark (an acknowledgement) keeps the mark.
  occ->flags |= FLAG_ALARM1_ACK;
  todo_save(occ);
  EXPECT_TRUE(occ->flags & FLAG_OCCURRENCE_EDITED);

  // A master change asks once; Cancel keeps the user's edit.
  ui.answers = {0};
  m->title = "Daily standup";
  m->dirty = 1;
  todo_save(m);
  EXPECT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(occ->title, "Standup (moved room)");
  // OK brings it in line and clears the mark.
  ui.answers = {1};
  m->dirty = 1;
  todo_save(m);
  EXPECT_EQ(ui.questions.size(), 2u);
  EXPECT_EQ(occ->title, "Daily standup");
  EXPECT_FALSE(occ->flags & FLAG_OCCURRENCE_EDITED);
}

TEST_F(Occurrences, UneditedOccurrencesFollowTheMastersTimeOfDay) {
  tTODO* m = daily_master("Pills", "2025-10-24 09:00", 5);
  std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_TODO,
                                              .settings = SEARCH_SKIP_CREATED,
                                              .start = local("2025-10-27 00:00"),
                                              .end = local("2025-10-27 23:00")}));
  ASSERT_EQ(got.size(), 1u);
  m->due_ts = local("2025-10-24 09:00") + 30;  // seconds differ only
  m->dirty = 1;
  todo_save(m);
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_EQ(got[0]->due_ts, local("2025-10-27 09:00") + 30);
}

TEST_F(Occurrences, UnusableRuleIsReportedOnce) {
  tTODO* m = todo_create();
  m->title = "Easter egg hunt";
  m->due_ts = local("2025-04-20 10:00");
  m->flags |= FLAG_REPEAT;
  m->repeat_flags = REPEAT_EASTERLY;
  m->dirty = 1;
  todo_save(m);
  todo_save(m);
  todo_save(m);
  int shown = 0;
  for (const auto& msg : ui.messages) shown += msg.second.find("Could not set repeat occurances") != std::string::npos;
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(m->occ_times.empty());
}
