// The base query: its filters alone and combined, order and limit, refused flag changes, folder
// cycles, and the small range and histogram helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "planner_fixture.h"
#include "store/folder.h"
#include "store/note.h"
#include "store/search_index.h"

using namespace planner_test;

namespace {

using V = std::vector<std::string>;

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

  // The titles of this fixture's items that the query finds, newest first.
  std::vector<std::string> run(tQUERY query, const char* text = nullptr) {
    std::string input = text ? text : "";
    if (text) query.search = &input;
    tLIST* list = base_query(query);
    EXPECT_NE(list, nullptr);
    std::vector<std::string> got;
    for (const std::string& t : titles(items(list)))
      if (mine.count(t)) got.push_back(t);
    return got;
  }

  struct Case {
    const char* what;
    tQUERY query;
    const char* text;
    V expect;  // newest page first
  };

  std::vector<Case> filter_cases() {
    const int32_t oct1 = local("2025-10-01 00:00"), oct31 = local("2025-10-31 23:59");
    const int32_t parent = folder->id;
    std::vector<Case> cases = {
        {"all notes, done and binned left out",
         {.findtypes = TYPE_NOTE},
         nullptr,
         {"Child note", "Shopping", "Meeting notes"}},
        {"done included",
         {.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE},
         nullptr,
         {"Child note", "meeting follow-up", "Shopping", "Meeting notes"}},
        {"flags filter", {.findtypes = TYPE_NOTE | TYPE_TODO, .flags = FLAG_MARKED}, nullptr, {"Call Bob", "Shopping"}},
        {"done as a filter with include-done",
         {.findtypes = TYPE_NOTE, .flags = FLAG_DONE, .settings = SEARCH_INCLUDE_DONE},
         nullptr,
         {"Child note", "meeting follow-up", "Shopping", "Meeting notes"}},
        {"text in titles and bodies, any case",
         {.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE},
         "MEETING",
         {"meeting follow-up", "Shopping", "Meeting notes"}},
        {"title= limits to titles", {.findtypes = TYPE_NOTE}, "title=Meeting", {"Meeting notes"}},
        {"title= anywhere, any case", {.findtypes = TYPE_NOTE}, "xTITLE=meeting", {"Meeting notes"}},
        {"title=a=b searches ab", {.findtypes = TYPE_NOTE | TYPE_TODO}, "title=a=b", {"lab report"}},
        {"either category key, either field",
         {.findtypes = TYPE_NOTE | TYPE_TODO, .settings = SEARCH_INCLUDE_DONE, .category1 = 2, .category2 = 3},
         nullptr,
         {"Pay rent", "meeting follow-up", "Shopping"}},
        {"category and text",
         {.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE, .category1 = 2},
         "meeting",
         {"meeting follow-up", "Shopping"}},
        {"parent", {.findtypes = TYPE_NOTE | TYPE_FOLDER, .parent_id = parent}, nullptr, {"Child note"}},
        {"due range of one month",
         {.findtypes = TYPE_TODO, .settings = SEARCH_SKIP_CREATED, .start = oct1, .end = oct31},
         nullptr,
         {"Call Bob"}},
        {"range by created and due",
         {.findtypes = TYPE_TODO, .start = local("2025-08-31 00:00"), .end = oct31},
         nullptr,
         {"lab report", "Pay rent", "Call Bob"}},
        {"range skipping both",
         {.findtypes = TYPE_TODO, .settings = SEARCH_SKIP_CREATED | SEARCH_SKIP_DUE, .start = oct1, .end = oct31},
         nullptr,
         {}},
        {"range, flags and text",
         {.findtypes = TYPE_TODO,
          .flags = FLAG_MARKED,
          .settings = SEARCH_SKIP_CREATED,
          .start = oct1,
          .end = local("2025-12-31 00:00")},
         "bob",
         {"Call Bob"}},
        {"limit keeps the newest",
         {.findtypes = TYPE_NOTE | TYPE_TODO, .limit = 2},
         nullptr,
         {"Child note", "lab report"}},
        {"type mask 0", {.findtypes = TYPE_NONE}, nullptr, {}},
    };
    return cases;
  }
};

TEST_F(Query, FiltersAloneAndCombined) {
  for (const Case& c : filter_cases()) EXPECT_EQ(run(c.query, c.text), c.expect) << c.what;
}

// The same filters on a file just opened, where nothing is cached: the search text is tested on
// the pages, holder and categories on the record index, before any record is made; with a list of
// placed notes, the notes no filter needs to read are listed unread. Each finds what the table says.
TEST_F(Query, ColdQueriesFindWhatWarmOnesFind) {
  const std::vector<Case> cases = filter_cases();
  for (bool placing : {false, true}) {
    for (const Case& c : cases) {
      ASSERT_TRUE(reopen());
      std::vector<tQUERY_PLACED> placed;
      tQUERY query = c.query;
      if (placing) query.placed = &placed;
      std::string input = c.text ? c.text : "";
      if (c.text) query.search = &input;
      tLIST* list = base_query(query);
      ASSERT_NE(list, nullptr);
      std::vector<tBASE*> found = items(list);
      for (tQUERY_PLACED& p : placed) found.push_back(base_read_placed(&p));
      std::sort(found.begin(), found.end(), [](const tBASE* a, const tBASE* b) { return a->id > b->id; });
      V got;
      for (const std::string& t : titles(found))
        if (mine.count(t)) got.push_back(t);
      EXPECT_EQ(got, c.expect) << c.what << (placing ? ", placing" : "");
    }
  }
}

// Notes that are not cached are placed from the record index, unread, where their pages put them;
// reading one gives the note's own record. A note read before comes in the result as it is.
TEST_F(Query, PlacedNotesAreUnreadUntilAsked) {
  tNOTE* far = note_create();
  far->title = "far away";
  far->x = 9000, far->y = -400, far->width = 240, far->height = 120;
  note_save(far);
  const int32_t far_id = far->id;
  ASSERT_TRUE(reopen());
  tNOTE* edited = note_get(far_id - 1, LOAD_FULL);  // the fixture's "Child note"
  ASSERT_NE(edited, nullptr);

  std::vector<tQUERY_PLACED> placed;
  tLIST* list = base_query({.findtypes = TYPE_NOTE, .placed = &placed});
  ASSERT_NE(list, nullptr);
  std::vector<tBASE*> listed = items(list);
  EXPECT_NE(std::find(listed.begin(), listed.end(), edited), listed.end());
  auto at = std::find_if(placed.begin(), placed.end(), [&](const tQUERY_PLACED& p) { return p.id == far_id; });
  ASSERT_NE(at, placed.end());
  EXPECT_EQ(std::vector<int32_t>({at->x, at->y, at->width, at->height}), std::vector<int32_t>({9000, -400, 240, 120}));
  for (const tQUERY_PLACED& p : placed) EXPECT_EQ(cache_find(note_cache(), p.id), nullptr) << p.id;

  tBASE* read = base_read_placed(&*at);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->title, "far away");
  EXPECT_EQ(read, note_get(far_id, LOAD_HEADER));
  EXPECT_EQ(base_read_placed(&*at), read);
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
  EXPECT_EQ(run({.findtypes = TYPE_NOTE}), (V{"Child note", "Meeting notes"}));
  EXPECT_EQ(run({.findtypes = TYPE_NOTE}), (V{"Child note", "Meeting notes"}));
  int shown = 0;
  for (const auto& m : ui.messages) shown += m.second.find("are inconsistent") != std::string::npos;
  EXPECT_EQ(shown, 1);
  // Saving the change brings the record back.
  note_save(static_cast<tNOTE*>(shopping));
  EXPECT_EQ(run({.findtypes = TYPE_NOTE}), (V{"Child note", "Shopping", "Meeting notes"}));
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
  V first = run({.findtypes = TYPE_NOTE | TYPE_TODO | TYPE_FOLDER, .settings = SEARCH_INCLUDE_DONE}, text.c_str());
  V month = run({.findtypes = TYPE_TODO, .settings = SEARCH_SKIP_CREATED, .start = oct1, .end = dec31});
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(month.empty());
  // Every page now reads as zeros: a query that went back to the file would lose its records.
  store_test::write_bytes(path, std::vector<uint8_t>(store_test::read_bytes(path).size(), 0));
  EXPECT_EQ(run({.findtypes = TYPE_NOTE | TYPE_TODO | TYPE_FOLDER, .settings = SEARCH_INCLUDE_DONE}, text.c_str()), first);
  EXPECT_EQ(run({.findtypes = TYPE_TODO, .settings = SEARCH_SKIP_CREATED, .start = oct1, .end = dec31}), month);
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

// The search text is looked for in the whole title and plain text of every item, not in the part
// on its first page: in a note's text past 1 KB, in a rich note's plain text (not its RTF code),
// past what the search index keeps of a very long text, and not after a zero byte. The same holds
// right after the saves and on the file reopened; a changed text is found by its new words only,
// and a save that fails leaves the saved words.
TEST_F(Query, WholeTextIsSearchedAndFollowsSaves) {
  const std::string filler = std::string(1501, 'x');
  const int32_t late = keep(note_create(), "late word", filler + "zebracorn tail", 0, 0, 0)->id;
  tNOTE* rich = note_create();
  rich->flags |= FLAG_RTF;
  rich->rtf = "{\\rtf1\\ansi quokka}";
  keep(rich, "rich", std::string(1200, 'y') + " wombat", 0, 0, 0);
  keep(todo_create(), "long task", std::string(SEARCH_TEXT_KEPT + 3000, 'z') + " narwhal", 0, 0, 0);
  keep(note_create(), "zero byte", std::string("seen\0hidden", 11), 0, 0, 0);
  const tQUERY all{.findtypes = TYPE_NOTE | TYPE_TODO};
  const std::vector<std::pair<const char*, V>> cases = {
      {"ZEBRACORN", {"late word"}}, {"zebracorn tail", {"late word"}}, {"title=zebracorn", {}},
      {"wombat", {"rich"}},         {"quokka", {}},                    {"narwhal", {"long task"}},
      {"seen", {"zero byte"}},      {"hidden", {}},
  };
  for (bool reopened : {false, true}) {
    if (reopened) {
      ASSERT_TRUE(reopen());
    }
    for (const auto& [text, expect] : cases) EXPECT_EQ(run(all, text), expect) << text << (reopened ? ", reopened" : "");
  }

  tBASE* edited = note_get(late, LOAD_FULL);
  ASSERT_NE(edited, nullptr);
  keep(edited, "late word", filler + "okapi", 0, 0, 0);
  tNOTE* refused = note_create();
  ASSERT_NE(refused, nullptr);
  refused->title = "never saved";
  refused->body = "gerenuk";
  mine.insert(refused->title);
  db_set_write_probe([](int32_t) { return false; });
  EXPECT_EQ(db_save_typed(refused), nullptr);
  db_set_write_probe({});
  for (bool reopened : {false, true}) {
    if (reopened) {
      ASSERT_TRUE(reopen());
    }
    EXPECT_EQ(run(all, "zebracorn"), V{}) << reopened;
    EXPECT_EQ(run(all, "okapi"), V{"late word"}) << reopened;
    EXPECT_EQ(run(all, "gerenuk"), V{}) << reopened;
  }
}

// A templated note is searched by its field values, not by the form text around them (section
// names, template name), right after the save and on the file reopened. The content layer's
// parser is stood in for by one that reads "key=value" lines after "[data]".
TEST_F(Query, TemplatedNoteIsSearchedByItsValues) {
  const auto saved = base_hooks().parse_templated;
  base_hooks().parse_templated = [](tBASE* rec) {
    rec->data_keys.clear();
    rec->data_values.clear();
    const size_t data = rec->body.find("[data]\n");
    std::istringstream lines(data == std::string::npos ? "" : rec->body.substr(data + 7));
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      rec->data_keys.push_back(line.substr(0, eq));
      rec->data_values.push_back(line.substr(eq + 1));
    }
    return 0;
  };
  keep(note_create(), "form", "[note]\ndlc=user\ntmpl=visits.ini\n\n[data]\na1.bird=Quetzal\na1.place=Lake\n",
       FLAG_TEMPLATED, 0, 0);
  const tQUERY notes{.findtypes = TYPE_NOTE};
  for (bool reopened : {false, true}) {
    if (reopened) {
      ASSERT_TRUE(reopen());
    }
    EXPECT_EQ(run(notes, "quetzal"), V{"form"}) << reopened;
    EXPECT_EQ(run(notes, "quetzal\na1"), V{}) << reopened;  // values only, one a line
    for (const char* form_text : {"visits.ini", "[data]", "a1.bird"}) EXPECT_EQ(run(notes, form_text), V{}) << form_text;
  }
  base_hooks().parse_templated = saved;
}

// Kept texts lie one after another in memory: a text is found inside one record's title or text,
// never across the end of one and the start of the next, nor across a title and its text.
TEST_F(Query, SearchDoesNotRunFromOneTextIntoTheNext) {
  keep(note_create(), "alpha zeb", "first zebra", 0, 0, 0);
  keep(note_create(), "racorn beta", "corn second", 0, 0, 0);
  keep(note_create(), "black", "bird song", 0, 0, 0);
  const tQUERY notes{.findtypes = TYPE_NOTE};
  const std::vector<std::pair<const char*, V>> cases = {
      {"zebracorn", {}}, {"zebra", {"alpha zeb"}},     {"corn", {"racorn beta"}}, {"title=zebracorn", {}},
      {"blackbird", {}}, {"title=zeb", {"alpha zeb"}}, {"title=k", {"black"}},  {"bird song", {"black"}},
  };
  for (bool reopened : {false, true}) {
    if (reopened) {
      ASSERT_TRUE(reopen());
    }
    for (const auto& [text, expect] : cases) EXPECT_EQ(run(notes, text), expect) << text << (reopened ? ", reopened" : "");
  }
}

// Kept text in several blocks, which a search shares out among threads: records are found in
// every block, by a word that only they hold and by a word that all of them hold.
TEST_F(Query, SearchFindsRecordsInEveryBlockOfKeptText) {
  const std::string filler(SEARCH_TEXT_KEPT - 40, 'q');
  constexpr int NOTES = 70;  // about 1.1 MB of kept text: five blocks
  db_tx_begin();
  for (int i = 0; i < NOTES; i++)
    keep(note_create(), "big " + std::to_string(i), filler + " mark" + std::to_string(i) + "x", 0, 0, 0);
  ASSERT_TRUE(db_tx_end(1));
  const tQUERY notes{.findtypes = TYPE_NOTE};
  for (bool reopened : {false, true}) {
    if (reopened) {
      ASSERT_TRUE(reopen());
    }
    for (int i : {0, 1, 35, 68, 69})
      EXPECT_EQ(run(notes, ("mark" + std::to_string(i) + "x").c_str()), V{"big " + std::to_string(i)}) << i;
    EXPECT_EQ(run(notes, "qqqq mark").size(), size_t{NOTES});
  }
}

// One record saved over and over leaves its replaced texts behind until they outweigh the ones in
// use and are dropped, the kept texts moving out of packed blocks: texts in use are found after
// that and replaced ones are not, right after the saves and on the file reopened.
TEST_F(Query, SearchFollowsManySavesOfOneRecord) {
  keep(note_create(), "steady", "ibex grazing", 0, 0, 0);
  tBASE* busy = keep(note_create(), "busy", "start", 0, 0, 0);
  const std::string filler(SEARCH_TEXT_KEPT - 40, 'q');
  constexpr int SAVES = 1100;  // about 18 MB of replaced text, more than is left behind before it is dropped
  db_tx_begin();
  for (int i = 0; i < SAVES; i++) keep(busy, "busy", filler + " round" + std::to_string(i) + "x", 0, 0, 0);
  ASSERT_TRUE(db_tx_end(1));
  const tQUERY notes{.findtypes = TYPE_NOTE};
  const std::vector<std::pair<const char*, V>> cases = {
      {"ibex", {"steady"}},     {"round1099x", {"busy"}}, {"round0x", {}},           {"round1050x", {}},
      {"qqqq round", {"busy"}}, {"start", {}},            {"agenda", {"Meeting notes"}},
  };
  for (bool reopened : {false, true}) {
    if (reopened) {
      ASSERT_TRUE(reopen());
    }
    for (const auto& [text, expect] : cases) EXPECT_EQ(run(notes, text), expect) << text << (reopened ? ", reopened" : "");
  }
}
