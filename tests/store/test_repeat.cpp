// Repeat rules, their dates in local wall-clock time across daylight-saving changes (the corpus in
// tests/data/repeat), occurrence items made by queries and the edited mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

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
};

// Queries compute the occurrences of a range and store nothing; the first act on one date stores
// its occurrence (once), and from then on the stored record stands for that date.
TEST_F(Occurrences, QueriesComputeOccurrencesAndTheFirstSaveStoresOneOnce) {
  qh_test::FixedClock clock(local("2025-10-20 12:00"));
  tTODO* m = daily_master("Water plants", "2025-10-24 09:00", 5);
  ASSERT_EQ(m->occ_times.size(), 4u);
  const uint32_t modified = m->modified;
  const int32_t last_id = db_last_id();
  auto range = [&] {
    return items(base_query({.findtypes = TYPE_TODO,
                             .settings = SEARCH_SKIP_CREATED,
                             .start = local("2025-10-26 00:00"),
                             .end = local("2025-10-27 23:00")}));
  };
  std::vector<tBASE*> got = range();
  ASSERT_EQ(got.size(), 2u);  // the occurrences only: the master's own date is out of range
  for (size_t i = 0; i < got.size(); i++) {
    tTODO* occ = static_cast<tTODO*>(got[i]);
    EXPECT_TRUE(repeat_is_computed(occ));
    EXPECT_EQ(local_text(occ->due_ts), i == 0 ? "2025-10-26 09:00" : "2025-10-27 09:00");
    EXPECT_EQ(occ->repeat_parent, m->id);
    EXPECT_EQ(occ->flags & (FLAG_OCCURRENCE | FLAG_REPEAT | FLAG_DONE | FLAG_OCCURRENCE_EDITED),
              FLAG_OCCURRENCE | FLAG_REPEAT);
    EXPECT_EQ(occ->title, "Water plants");
    EXPECT_EQ(todo_get(occ->id, LOAD_FULL), occ);  // found by id like a stored record
  }
  EXPECT_EQ(range(), got);  // the same records again: lists that borrow them stay valid
  EXPECT_EQ(db_last_id(), last_id);
  EXPECT_EQ(m->occ_flags, (std::vector<uint8_t>{0, 0, 0, 0}));

  // Ticked off: the date's occurrence is stored with that state and the date marked.
  tTODO* computed = static_cast<tTODO*>(got[1]);
  computed->flags |= FLAG_DONE;
  computed->dirty = 1;
  tTODO* stored = todo_save(computed);
  ASSERT_NE(stored, nullptr);
  EXPECT_GT(stored->id, 0);
  EXPECT_TRUE(stored->flags & FLAG_DONE);
  EXPECT_EQ(stored->repeat_parent, m->id);
  EXPECT_EQ(local_text(stored->due_ts), "2025-10-27 09:00");
  EXPECT_EQ(m->occ_flags, (std::vector<uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(m->modified, modified);  // only the mark was written: not stamped, nothing asked
  EXPECT_TRUE(ui.questions.empty());
  // Acting on the same computed record again reaches the same stored one.
  const int32_t after_store = db_last_id();
  computed->flags &= ~FLAG_DONE;
  computed->dirty = 1;
  EXPECT_EQ(todo_save(computed), stored);
  EXPECT_FALSE(stored->flags & FLAG_DONE);
  EXPECT_EQ(db_last_id(), after_store);

  // Each date once: the stored record for its date, a computed one for the other.
  got = range();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(std::count(got.begin(), got.end(), stored));
  EXPECT_TRUE(std::count(got.begin(), got.end(), got[0] == stored ? got[1] : got[0]));
  EXPECT_TRUE(repeat_is_computed(got[0] == stored ? got[1] : got[0]));

  // After a reopen the mark and the stored record are read back; the date is still shown once.
  const int32_t id = m->id, stored_id = stored->id;
  ASSERT_TRUE(reopen());
  tTODO* again = todo_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->occ_flags, (std::vector<uint8_t>{0, 0, 1, 0}));
  got = range();
  ASSERT_EQ(got.size(), 2u);
  int stored_seen = 0;
  for (tBASE* r : got) stored_seen += r->id == stored_id;
  EXPECT_EQ(stored_seen, 1);
}

// A master without an end, daily or hourly: a year of month views and the reminder ranges add no
// pages to the file.
TEST_F(Occurrences, OpenEndedMastersAddNoPagesToTheFile) {
  qh_test::FixedClock clock(local("2025-10-20 12:00"));
  for (int32_t freq : {REPEAT_DAILY, REPEAT_HOURLY}) {
    tTODO* m = todo_create();
    m->title = "Open";
    m->due_ts = local("2025-10-17 09:00");
    m->flags |= FLAG_REPEAT;
    m->repeat_flags = freq;
    m->dirty = 1;
    todo_save(m);
  }
  const int32_t last_id = db_last_id();
  size_t shown = 0;
  for (int month = 0; month < 12; month++) {
    const int32_t start = local("2025-10-01 00:00") + month * 31 * 86400;
    shown += items(base_query({.findtypes = TYPE_TODO, .start = start, .end = start + 31 * 86400})).size();
  }
  EXPECT_GT(shown, 8000u);
  EXPECT_EQ(db_last_id(), last_id);
}

// A stored occurrence stands for the date it was made for whatever the master's later edits:
// moving the start or changing the rule moves only the computed dates. Moved to another day itself,
// it shows there and leaves the date it was made for empty, and the series' own occurrence of its
// new day stays. Every date of the range is listed once, the master's own, the rule's and the
// stored one's on the day it lies on now, also after a reopen.
TEST_F(Occurrences, StoredOccurrenceKeepsItsDateThroughMasterEdits) {
  struct Edit {
    const char* what;
    std::function<void(tTODO* master, tTODO* stored)> apply;  // the master is saved after it
  };
  auto move = [](int days, bool done = false) {
    return [days, done](tTODO*, tTODO* stored) {
      stored->due_ts += days * 86400;
      if (done) stored->flags |= FLAG_DONE;
      stored->dirty = 1;
      ASSERT_NE(todo_save(stored), nullptr);
    };
  };
  const std::vector<Edit> edits = {
      {"start a day later", [](tTODO* m, tTODO*) { m->due_ts = local("2025-10-02 09:00"); }},
      {"start three days later", [](tTODO* m, tTODO*) { m->due_ts = local("2025-10-04 09:00"); }},
      {"start two days earlier", [](tTODO* m, tTODO*) { m->due_ts = local("2025-09-29 09:00"); }},
      {"start earlier in the day", [](tTODO* m, tTODO*) { m->due_ts = local("2025-10-01 07:30"); }},
      {"every other day", [](tTODO* m, tTODO*) { m->repeat_interval = 2; }},
      {"weekly on Fridays", [](tTODO* m, tTODO*) { m->repeat_flags = REPEAT_WEEKLY | REPEAT_FRIDAY | REPEAT_COUNT; }},
      {"count 10 to 5", [](tTODO* m, tTODO*) { m->repeat_until = 5; }},
      {"count 10 to 14", [](tTODO* m, tTODO*) { m->repeat_until = 14; }},
      {"until 7 October", [](tTODO* m, tTODO*) {
         m->repeat_flags &= ~REPEAT_COUNT;
         m->repeat_until = 25 * 512 + 10 * 32 + 7;
       }},
      {"occurrence moved to the next day", move(1)},
      {"occurrence moved to the next day and done", move(1, true)},
      {"occurrence moved to the day before", move(-1)},  // from the first date onto the master's own
  };
  const char* stored_days[] = {"2025-10-02", "2025-10-05", "2025-10-10"};  // first, middle, last date
  const int32_t from = local("2025-09-25 00:00"), to = local("2025-10-25 23:59");
  for (const Edit& edit : edits) {
    for (const char* stored_day : stored_days) {
      SCOPED_TRACE(std::string(edit.what) + ", stored on " + stored_day);
      tTODO* m = daily_master("Stretch", "2025-10-01 09:00", 10);
      const int32_t id = m->id;
      auto listed_days = [&] {
        std::vector<std::string> days;
        for (tBASE* r : items(base_query({.findtypes = TYPE_TODO,
                                          .settings = SEARCH_SKIP_CREATED | SEARCH_INCLUDE_DONE,
                                          .start = from,
                                          .end = to}))) {
          auto* t = dynamic_cast<tTODO*>(r);
          if (t && (t->id == id || t->repeat_parent == id)) days.push_back(local_text(t->due_ts).substr(0, 10));
        }
        std::sort(days.begin(), days.end());
        return days;
      };
      // The user acts on that date: its occurrence is stored.
      const int32_t day_start = local(std::string(stored_day) + " 00:00");
      std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_TODO, .settings = SEARCH_SKIP_CREATED,
                                                  .start = day_start, .end = day_start + 86399}));
      ASSERT_EQ(got.size(), 1u);
      tTODO* stored = todo_save(static_cast<tTODO*>(got[0]));
      ASSERT_NE(stored, nullptr);
      ASSERT_GT(stored->id, 0);

      edit.apply(m, stored);
      if (HasFatalFailure()) return;
      m->dirty = 1;
      ASSERT_NE(todo_save(m), nullptr);
      // The master's own day and the rule's, but not the one the stored occurrence was made for,
      // which shows on the day it lies on now.
      auto day = [](int64_t t) { return local_text(t).substr(0, 10); };
      std::multiset<std::string> expect = {day(stored->due_ts)};
      if (day(m->due_ts) != stored_day) expect.insert(day(m->due_ts));
      std::vector<int32_t> dates;
      ASSERT_EQ(repeat_dates(m, to, &dates), REPEAT_OK);
      for (int32_t t : dates)
        if (t <= to && day(t) != stored_day) expect.insert(day(t));
      const std::vector<std::string> want(expect.begin(), expect.end());
      EXPECT_EQ(listed_days(), want);
      ASSERT_TRUE(reopen());
      ASSERT_NE(todo_get(id, LOAD_FULL), nullptr);
      EXPECT_EQ(listed_days(), want) << "after a reopen";
      // The next case starts from an empty file.
      close();
      std::filesystem::remove(path);
      ASSERT_TRUE(reopen());
    }
  }
}

TEST_F(Occurrences, EditedMarkSurvivesSavesWithoutDirtyAndGuardsAgainstOverwrite) {
  tTODO* m = daily_master("Standup", "2025-10-24 09:00", 5);
  std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_TODO,
                                              .settings = SEARCH_SKIP_CREATED,
                                              .start = local("2025-10-25 00:00"),
                                              .end = local("2025-10-25 23:00")}));
  ASSERT_EQ(got.size(), 1u);
  tTODO* computed = static_cast<tTODO*>(got[0]);
  EXPECT_FALSE(computed->flags & FLAG_OCCURRENCE_EDITED);

  computed->title = "Standup (moved room)";
  computed->dirty = 1;
  tTODO* occ = todo_save(computed);
  ASSERT_NE(occ, nullptr);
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
  tTODO* occ = todo_save(static_cast<tTODO*>(got[0]));  // stored as it is (an acknowledgement)
  ASSERT_NE(occ, nullptr);
  EXPECT_FALSE(occ->flags & FLAG_OCCURRENCE_EDITED);
  m->due_ts = local("2025-10-24 09:00") + 30;  // seconds differ only
  m->dirty = 1;
  todo_save(m);
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_EQ(occ->due_ts, local("2025-10-27 09:00") + 30);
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

namespace {

// One case of the recurrence corpus (tests/data/repeat/README.md describes the keys).
struct CorpusCase {
  std::string name;
  std::map<std::string, std::string> keys;
  std::vector<std::string> dates;
  std::string error;  // a line the reader did not understand
};

CorpusCase read_case(const std::filesystem::path& file) {
  static const std::set<std::string> known = {"zone",  "now",   "type", "start", "repeat", "interval", "by",    "count",
                                              "until", "rule",  "range", "total", "first",  "last"};
  CorpusCase c;
  c.name = file.filename().string();
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t colon = line.find(": ");
    std::string key = line.substr(0, colon), value = colon == std::string::npos ? "" : line.substr(colon + 2);
    if (key == "date") c.dates.push_back(value);
    else if (colon != std::string::npos && known.count(key) && !c.keys.count(key)) c.keys[key] = value;
    else c.error = line;
  }
  return c;
}

int32_t repeat_bits(const std::string& words) {
  static const std::map<std::string, int32_t> bits = {
      {"daily", REPEAT_DAILY},       {"weekly", REPEAT_WEEKLY},     {"monthly", REPEAT_MONTHLY},
      {"yearly", REPEAT_YEARLY},     {"hourly", REPEAT_HOURLY},     {"minutely", REPEAT_MINUTELY},
      {"easterly", REPEAT_EASTERLY}, {"monday", REPEAT_MONDAY},     {"tuesday", REPEAT_TUESDAY},
      {"wednesday", REPEAT_WEDNESDAY}, {"thursday", REPEAT_THURSDAY}, {"friday", REPEAT_FRIDAY},
      {"saturday", REPEAT_SATURDAY}, {"sunday", REPEAT_SUNDAY}};
  int32_t out = 0;
  std::istringstream in(words);
  for (std::string w; in >> w;) {
    auto it = bits.find(w);
    EXPECT_NE(it, bits.end()) << "unknown repeat word " << w;
    if (it != bits.end()) out |= it->second;
  }
  return out;
}

class RepeatCorpus : public PlannerTest {
 protected:
  // A new, empty database for the next case.
  void fresh_store() {
    close();
    std::filesystem::remove(path);
    ASSERT_TRUE(reopen());
  }

  static tTODO* get(uint32_t type, int32_t id) { return type == TYPE_DAY ? day_get(id, LOAD_FULL) : todo_get(id, LOAD_FULL); }
  static void save(tTODO* m) {
    m->dirty = 1;
    if (m->type == TYPE_DAY) day_save(m);
    else todo_save(m);
  }

  tTODO* master_of(const CorpusCase& c) {
    const auto& k = c.keys;
    const bool day = k.count("type") && k.at("type") == "day";
    tTODO* m = day ? day_create() : todo_create();
    m->title = c.name;
    m->due_ts = local(k.at("start"));
    m->flags |= FLAG_REPEAT;
    m->repeat_flags = repeat_bits(k.count("repeat") ? k.at("repeat") : "");
    if (k.count("interval")) m->repeat_interval = std::stoi(k.at("interval"));
    if (k.count("by")) m->repeat_by = std::stoi(k.at("by"));
    if (k.count("count")) {
      m->repeat_flags |= REPEAT_COUNT;
      m->repeat_until = std::stoi(k.at("count"));
    }
    if (k.count("until")) {
      std::optional<tTIME> t = date_parse("Y-m-d", k.at("until"));
      EXPECT_TRUE(t.has_value());
      if (t) m->repeat_until = static_cast<int32_t>((t->y - 2000) * 512 + t->m * 32 + t->d);
    }
    save(m);
    return m;
  }

  // The dates of the occurrence items of `m` that a query over the case's range lists, in order.
  std::vector<std::string> listed(const CorpusCase& c, const tTODO* m) {
    int32_t start = 0, end = 0;
    const std::string& range = c.keys.at("range");
    if (range != "none") {
      size_t dots = range.find(" .. ");
      start = local(range.substr(0, dots));
      end = local(range.substr(dots + 4));
    }
    std::vector<int32_t> times;
    for (tBASE* r : items(base_query({.findtypes = TYPE_TODO | TYPE_DAY, .settings = SEARCH_SKIP_CREATED, .start = start, .end = end}))) {
      auto* t = dynamic_cast<tTODO*>(r);
      if (t && (t->flags & FLAG_OCCURRENCE) && t->repeat_parent == m->id) times.push_back(t->due_ts);
    }
    std::sort(times.begin(), times.end());
    std::vector<std::string> out;
    for (int32_t t : times) out.push_back(local_text(t));
    return out;
  }

  // The listed dates against the case: the exact list, or its size, first and last.
  static void expect_dates(const CorpusCase& c, const std::vector<std::string>& got) {
    if (!c.keys.count("total")) {
      EXPECT_EQ(got, c.dates);
      return;
    }
    ASSERT_EQ(got.size(), std::stoul(c.keys.at("total")));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), c.keys.count("first") ? c.keys.at("first") : got.front());
    EXPECT_EQ(got.back(), c.keys.count("last") ? c.keys.at("last") : got.back());
  }

  static std::vector<std::string> own_dates(const tTODO* m) {
    std::vector<std::string> out;
    for (int32_t t : m->occ_times) out.push_back(local_text(t));
    return out;
  }

  // Five more saves of the unchanged master keep its dates, marks and the file's size.
  void expect_unchanged_saves_add_nothing(tTODO* m) {
    save(m);
    const std::vector<int32_t> times = m->occ_times;
    const std::vector<uint8_t> marks = m->occ_flags;
    const size_t bytes = store_test::read_bytes(path).size();
    for (int i = 0; i < 5; i++) save(m);
    EXPECT_EQ(m->occ_times.size(), times.size());
    EXPECT_TRUE(m->occ_times == times && m->occ_flags == marks);
    EXPECT_EQ(store_test::read_bytes(path).size(), bytes);
  }

  void run(const CorpusCase& c) {
    ASSERT_TRUE(c.error.empty()) << "cannot read line: " << c.error;
    ASSERT_TRUE(c.keys.count("zone") && c.keys.count("start"));
    qh_test::ScopedTz zone(c.keys.at("zone").c_str());
    qh_test::FixedClock clock(local(c.keys.count("now") ? c.keys.at("now") : c.keys.at("start")));
    fresh_store();
    tTODO* m = master_of(c);
    if (c.keys.count("rule")) {
      EXPECT_EQ(base_rrule(m), c.keys.at("rule"));
    }
    if (!c.keys.count("range")) {
      expect_dates(c, own_dates(m));
      expect_unchanged_saves_add_nothing(m);
      return;
    }
    expect_dates(c, listed(c, m));
    // Asked again, also after a reopen, the query lists the same items and makes none.
    const int32_t pages = db_last_id();
    EXPECT_EQ(listed(c, m), c.dates);
    const uint32_t type = m->type;
    const int32_t id = m->id;
    ASSERT_TRUE(reopen());
    m = get(type, id);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(listed(c, m), c.dates);
    EXPECT_EQ(db_last_id(), pages);
    expect_unchanged_saves_add_nothing(m);
    EXPECT_EQ(listed(c, m), c.dates);
    EXPECT_EQ(db_last_id(), pages);
  }
};

}  // namespace

TEST_F(RepeatCorpus, EveryCaseGivesItsDates) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(QH_SOURCE_DIR "/tests/data/repeat"))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    CorpusCase c = read_case(file);
    SCOPED_TRACE(c.name);
    run(c);
  }
}
