// The base query: its filters alone and combined, order and limit, refused flag changes, folder
// cycles, and the small range and histogram helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "planner_fixture.h"
#include "store/folder.h"
#include "store/note.h"

using namespace planner_test;

namespace {

class Query : public PlannerTest {
 protected:
  std::set<std::string> mine;  // titles made by the fixture (the new file also holds seeded notes)
  tFOLDER* folder = nullptr;

  tBASE* keep(tBASE* rec, const std::string& title, const std::string& body, uint32_t flags, int16_t c1, int16_t c2,
              int32_t due = 0) {
    rec->title = title;
    rec->body = body;
    rec->flags |= flags;
    rec->category1 = c1;
    rec->category2 = c2;
    rec->created = local("2025-09-01 12:00");
    rec->due_ts = due;
    rec->dirty = 1;
    db_save_typed(rec);
    mine.insert(title);
    return rec;
  }

  void SetUp() override {
    PlannerTest::SetUp();
    keep(note_create(), "Meeting notes", "agenda", 0, 1, 0);
    keep(note_create(), "Shopping", "Meeting room booking", FLAG_MARKED, 0, 2);
    keep(note_create(), "meeting follow-up", "", FLAG_DONE, 2, 0);
    keep(note_create(), "Meeting in trash", "", FLAG_IN_USER_BIN, 0, 0);
    keep(todo_create(), "Call Bob", "", FLAG_MARKED, 0, 0, local("2025-10-10 09:00"));
    keep(todo_create(), "Pay rent", "", 0, 3, 0, local("2025-11-01 09:00"));
    keep(todo_create(), "lab report", "", 0, 0, 0, local("2025-11-30 18:00"));
    folder = folder_create();
    keep(folder, "Projects", "", 0, 0, 0);
    tBASE* child = keep(note_create(), "Child note", "", 0, 0, 0);
    folder_add_child(folder, child);
  }

  std::vector<std::string> run(uint32_t types, uint32_t flags, int32_t settings, int32_t c1, int32_t c2,
                               const char* text, int32_t start, int32_t end, int32_t parent, int32_t limit) {
    std::string input = text ? text : "";
    tLIST* list = base_query({.findtypes = types,
                              .flags = flags,
                              .settings = settings,
                              .category1 = c1,
                              .category2 = c2,
                              .search = text ? &input : nullptr,
                              .start = start,
                              .end = end,
                              .parent_id = parent,
                              .limit = limit});
    EXPECT_NE(list, nullptr);
    std::vector<std::string> got;
    for (const std::string& t : titles(items(list)))
      if (mine.count(t)) got.push_back(t);
    return got;
  }
};

using V = std::vector<std::string>;

TEST_F(Query, FiltersAloneAndCombined) {
  const int32_t oct1 = local("2025-10-01 00:00"), oct31 = local("2025-10-31 23:59");
  const int32_t parent = folder->id;
  struct Case {
    const char* what;
    uint32_t types, flags;
    int32_t settings, c1, c2;
    const char* text;
    int32_t start, end, parent, limit;
    V expect;  // newest page first
  } cases[] = {
      {"all notes, done and binned left out", TYPE_NOTE, 0, 0, 0, 0, nullptr, 0, 0, 0, 0,
       {"Child note", "Shopping", "Meeting notes"}},
      {"done included", TYPE_NOTE, 0, SEARCH_INCLUDE_DONE, 0, 0, nullptr, 0, 0, 0, 0,
       {"Child note", "meeting follow-up", "Shopping", "Meeting notes"}},
      {"flags filter", TYPE_NOTE | TYPE_TODO, FLAG_MARKED, 0, 0, 0, nullptr, 0, 0, 0, 0, {"Call Bob", "Shopping"}},
      {"done as a filter with include-done", TYPE_NOTE, FLAG_DONE, SEARCH_INCLUDE_DONE, 0, 0, nullptr, 0, 0, 0, 0,
       {"Child note", "meeting follow-up", "Shopping", "Meeting notes"}},
      {"text in titles and bodies, any case", TYPE_NOTE, 0, SEARCH_INCLUDE_DONE, 0, 0, "MEETING", 0, 0, 0, 0,
       {"meeting follow-up", "Shopping", "Meeting notes"}},
      {"title= limits to titles", TYPE_NOTE, 0, 0, 0, 0, "title=Meeting", 0, 0, 0, 0, {"Meeting notes"}},
      {"title= anywhere, any case", TYPE_NOTE, 0, 0, 0, 0, "xTITLE=meeting", 0, 0, 0, 0, {"Meeting notes"}},
      {"title=a=b searches ab", TYPE_NOTE | TYPE_TODO, 0, 0, 0, 0, "title=a=b", 0, 0, 0, 0, {"lab report"}},
      {"either category key, either field", TYPE_NOTE | TYPE_TODO, 0, SEARCH_INCLUDE_DONE, 2, 3, nullptr, 0, 0, 0, 0,
       {"Pay rent", "meeting follow-up", "Shopping"}},
      {"category and text", TYPE_NOTE, 0, SEARCH_INCLUDE_DONE, 2, 0, "meeting", 0, 0, 0, 0,
       {"meeting follow-up", "Shopping"}},
      {"parent", TYPE_NOTE | TYPE_FOLDER, 0, 0, 0, 0, nullptr, 0, 0, parent, 0, {"Child note"}},
      {"due range of one month", TYPE_TODO, 0, SEARCH_SKIP_CREATED, 0, 0, nullptr, oct1, oct31, 0, 0, {"Call Bob"}},
      {"range by created and due", TYPE_TODO, 0, 0, 0, 0, nullptr, local("2025-08-31 00:00"), oct31, 0, 0,
       {"lab report", "Pay rent", "Call Bob"}},
      {"range skipping both", TYPE_TODO, 0, SEARCH_SKIP_CREATED | SEARCH_SKIP_DUE, 0, 0, nullptr, oct1, oct31, 0, 0, {}},
      {"range, flags and text", TYPE_TODO, FLAG_MARKED, SEARCH_SKIP_CREATED, 0, 0, "bob", oct1, local("2025-12-31 00:00"), 0, 0,
       {"Call Bob"}},
      {"limit keeps the newest", TYPE_NOTE | TYPE_TODO, 0, 0, 0, 0, nullptr, 0, 0, 0, 2, {"Child note", "lab report"}},
      {"type mask 0", TYPE_NONE, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.types, c.flags, c.settings, c.c1, c.c2, c.text, c.start, c.end, c.parent, c.limit), c.expect)
        << c.what;
}

TEST_F(Query, TypeMaskZeroGivesAnEmptyListNotNull) {
  tLIST* list = base_query({.findtypes = TYPE_NONE});
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list_count(list), 0);
  list_free(list);
}

TEST_F(Query, UnsavedFlagChangeIsReportedOnceAndTheRestIsStillFound) {
  tBASE* shopping = nullptr;
  for (tBASE* r : items(base_query({.findtypes = TYPE_NOTE})))
    if (r->title == "Shopping") shopping = r;
  ASSERT_NE(shopping, nullptr);
  shopping->flags |= FLAG_PRIVATE;  // changed in memory, never saved
  EXPECT_EQ(run(TYPE_NOTE, 0, 0, 0, 0, nullptr, 0, 0, 0, 0), (V{"Child note", "Meeting notes"}));
  EXPECT_EQ(run(TYPE_NOTE, 0, 0, 0, 0, nullptr, 0, 0, 0, 0), (V{"Child note", "Meeting notes"}));
  int shown = 0;
  for (const auto& m : ui.messages) shown += m.second.find("are inconsistent") != std::string::npos;
  EXPECT_EQ(shown, 1);
  // Saving the change brings the record back.
  note_save(static_cast<tNOTE*>(shopping));
  EXPECT_EQ(run(TYPE_NOTE, 0, 0, 0, 0, nullptr, 0, 0, 0, 0), (V{"Child note", "Shopping", "Meeting notes"}));
}

TEST_F(Query, FolderCycleEndsWithARepairInsteadOfDescendingForever) {
  tFOLDER* a = folder_create();
  keep(a, "A", "", FLAG_IN_FOLDER, 0, 0);
  tFOLDER* b = folder_create();
  keep(b, "B", "", FLAG_IN_FOLDER, 0, 0);
  a->parent_id = b->id;
  folder_save(a);
  b->parent_id = a->id;
  folder_save(b);
  int32_t ida = a->id, idb = b->id;
  ASSERT_TRUE(reopen());
  std::vector<tBASE*> got = items(base_query({.findtypes = TYPE_FOLDER, .settings = SEARCH_INCLUDE_DONE}));
  EXPECT_GE(got.size(), 2u);
  EXPECT_TRUE(messaged("recursive folder structure"));
  tFOLDER* ra = folder_get(ida, LOAD_HEADER);
  tFOLDER* rb = folder_get(idb, LOAD_HEADER);
  ASSERT_TRUE(ra && rb);
  EXPECT_TRUE(ra->parent_id == 0 || rb->parent_id == 0);  // the cycle is broken
}

TEST_F(Query, WarmQueryDoesNotReadThePagesItHoldsAgain) {
  const int32_t oct1 = local("2025-10-01 00:00"), dec31 = local("2025-12-31 23:59");
  const std::string text = "title=e";
  V first = run(TYPE_NOTE | TYPE_TODO | TYPE_FOLDER, 0, SEARCH_INCLUDE_DONE, 0, 0, text.c_str(), 0, 0, 0, 0);
  V month = run(TYPE_TODO, 0, SEARCH_SKIP_CREATED, 0, 0, nullptr, oct1, dec31, 0, 0);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(month.empty());
  // Every page now reads as zeros: a query that went back to the file would lose its records.
  store_test::write_bytes(path, std::vector<uint8_t>(store_test::read_bytes(path).size(), 0));
  EXPECT_EQ(run(TYPE_NOTE | TYPE_TODO | TYPE_FOLDER, 0, SEARCH_INCLUDE_DONE, 0, 0, text.c_str(), 0, 0, 0, 0), first);
  EXPECT_EQ(run(TYPE_TODO, 0, SEARCH_SKIP_CREATED, 0, 0, nullptr, oct1, dec31, 0, 0), month);
}

TEST(QueryRange, InRangeAtItsBounds) {
  struct Case {
    int64_t t;
    int32_t start, end;
    int inside;
  } cases[] = {
      {5, 0, 0, 1}, {100, 50, 0, 0}, {50, 50, 0, 1}, {10, 50, 0, 1},  // start only: at or before it
      {50, 0, 50, 1}, {51, 0, 50, 0},                                  // end only
      {10, 10, 20, 1}, {20, 10, 20, 1}, {9, 10, 20, 0}, {21, 10, 20, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(base_in_range(c.t, c.start, c.end), c.inside) << c.t << " " << c.start << " " << c.end;
}

TEST(QueryRange, AnniversaryMovesIntoTheYearsOfTheRange) {
  qh_test::ScopedTz tz("Europe/Berlin");
  const int32_t dec20_1990 = local("1990-12-20 10:00");
  const int32_t jan3_1985 = local("1985-01-03 10:00");
  struct Case {
    int32_t t;
    const char *start, *end;
    int exact, inside;
  } cases[] = {
      {dec20_1990, "2025-12-01 00:00", "2025-12-31 23:59", 0, 1},
      {dec20_1990, "2030-12-01 00:00", "2030-12-31 23:59", 0, 1},
      {dec20_1990, "2025-12-15 00:00", "2026-01-15 00:00", 0, 1},  // across New Year
      {jan3_1985, "2025-12-15 00:00", "2026-01-15 00:00", 0, 1},
      {jan3_1985, "2025-12-15 00:00", "2025-12-31 00:00", 0, 0},
      {dec20_1990, "2025-11-01 00:00", "2025-11-30 00:00", 0, 0},
      {dec20_1990, "2025-12-01 00:00", "2025-12-31 23:59", 1, 0},  // exact year
      {dec20_1990, "1990-12-01 00:00", "1990-12-31 23:59", 1, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base_anniv_in_range(c.t, local(c.start), local(c.end), c.exact), c.inside) << c.start << " " << c.exact;
  EXPECT_EQ(base_anniv_in_range(dec20_1990, 0, 0, 0), 1);
}

TEST(QueryHelpers, DurationUnitsAndHourHistogram) {
  qh_test::ScopedTz tz("Europe/Berlin");
  tTODO d;
  d.duration = 2;
  d.flags = FLAG_DURATION_DAYS;
  EXPECT_EQ(base_duration_in(&d, 0x4000), 2);
  EXPECT_EQ(base_duration_in(&d, 0x8000), 48);
  EXPECT_EQ(base_duration_in(&d, 0), 2880);
  d.flags = 0;
  d.duration = 150;
  EXPECT_EQ(base_duration_in(&d, 0x8000), 2);
  EXPECT_EQ(base_duration_in(&d, 0x4000), 0);

  tTODO late, allday, out;
  late.due_ts = local("2025-10-10 22:00");
  late.duration = 3;
  late.flags = FLAG_DURATION_HOURS;
  allday.due_ts = local("2025-10-10 09:00");
  allday.duration = 1;
  allday.flags = FLAG_DURATION_DAYS;
  out.due_ts = local("2025-10-11 09:00");
  tLIST* list = list_new();
  list_push(list, &late);
  list_push(list, &allday);
  list_push(list, &out);
  int32_t counters[24] = {};
  base_hour_histogram(list, counters, local("2025-10-10 00:00"), local("2025-10-10 23:59"));
  list_free(list);
  int32_t expect[24] = {};
  for (int h = 9; h <= 23; h++) expect[h] = 1;
  expect[22] = 2;
  expect[23] = 2;
  EXPECT_TRUE(std::equal(counters, counters + 24, expect));
}

TEST(QueryHelpers, AddDaysKeepsTheWallClockAcrossDaylightSaving) {
  qh_test::ScopedTz tz("Europe/Berlin");
  time_t t = local("2025-10-25 09:00");
  struct tm tm {};
  localtime_r(&t, &tm);
  base_tm_add_days(&tm, 2);
  EXPECT_EQ(tm.tm_mday, 27);
  EXPECT_EQ(tm.tm_hour, 9);
  base_tm_add_days(&tm, -30);
  EXPECT_EQ(tm.tm_mon, 8);
  EXPECT_EQ(tm.tm_mday, 27);
  EXPECT_EQ(tm.tm_hour, 9);
}

}  // namespace
