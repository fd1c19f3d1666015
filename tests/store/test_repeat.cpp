// Repeat rules, their dates in local wall-clock time across daylight-saving changes (the corpus in
// tests/data/repeat), occurrence items made by queries and the edited mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

TEST_F(Occurrences, QueryMakesCopiesOnTheirDatesAndMarksThemWithoutSavingTheMaster) {
  qh_test::FixedClock clock(local("2025-10-20 12:00"));
  tTODO* m = daily_master("Water plants", "2025-10-24 09:00", 5);
  ASSERT_EQ(m->occ_times.size(), 4u);
  const uint32_t modified = m->modified;
  clock.set(local("2025-10-21 12:00"));

  std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_TODO,
                                              .settings = SEARCH_SKIP_CREATED,
                                              .start = local("2025-10-26 00:00"),
                                              .end = local("2025-10-27 23:00")}));
  ASSERT_EQ(got.size(), 2u);  // the occurrences only: the master's own date is out of range
  for (size_t i = 0; i < got.size(); i++) {
    tTODO* occ = static_cast<tTODO*>(got[i]);
    EXPECT_NE(occ, m);
    EXPECT_EQ(local_text(occ->due_ts), i == 0 ? "2025-10-26 09:00" : "2025-10-27 09:00");
    EXPECT_EQ(occ->repeat_parent, m->id);
    EXPECT_EQ(occ->flags & (FLAG_OCCURRENCE | FLAG_REPEAT | FLAG_DONE | FLAG_OCCURRENCE_EDITED),
              FLAG_OCCURRENCE | FLAG_REPEAT);
    EXPECT_EQ(occ->title, "Water plants");
    EXPECT_TRUE(occ->occ_times.empty());
  }
  EXPECT_EQ(m->occ_flags, (std::vector<uint8_t>{0, 1, 1, 0}));
  // The marks are written, but the master was not saved: not stamped, nothing asked.
  EXPECT_EQ(m->modified, modified);
  EXPECT_TRUE(ui.questions.empty());

  // After a reopen and a save the marks still sit on their dates.
  int32_t id = m->id;
  ASSERT_TRUE(reopen());
  tTODO* again = todo_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->modified, modified);
  again->dirty = 1;
  todo_save(again);
  EXPECT_EQ(again->occ_flags, (std::vector<uint8_t>{0, 1, 1, 0}));
}

// A query makes no more than its allowance of occurrence items; the next query makes the rest.
TEST_F(Occurrences, QueryMakesAtMostItsAllowance) {
  tTODO* m = todo_create();
  m->title = "Hourly";
  m->due_ts = local("2025-10-01 00:00");
  m->flags |= FLAG_REPEAT;
  m->repeat_flags = REPEAT_HOURLY | REPEAT_COUNT;
  m->repeat_until = REPEAT_MAX_MADE_PER_QUERY + 200;
  m->dirty = 1;
  todo_save(m);
  ASSERT_EQ(m->occ_times.size(), static_cast<size_t>(REPEAT_MAX_MADE_PER_QUERY + 199));
  auto made = [&] {
    int32_t before = db_last_id();
    items(base_query({.findtypes = TYPE_TODO,
                      .settings = SEARCH_SKIP_CREATED,
                      .start = local("2025-10-01 00:00"),
                      .end = local("2025-12-31 00:00")}));
    return db_last_id() - before;
  };
  EXPECT_EQ(made(), REPEAT_MAX_MADE_PER_QUERY);
  EXPECT_EQ(made(), 199);
  EXPECT_EQ(made(), 0);
  EXPECT_EQ(static_cast<int>(occurrences_of(m).size()), REPEAT_MAX_MADE_PER_QUERY + 199);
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
