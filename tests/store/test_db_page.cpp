// Page-level services: field packing, tag frames, the uniq-id generator, the machine id and the
// identity repair on read.
#include <algorithm>
#include <chrono>
#include <set>

#include "frame/log.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/todo.h"
#include "store/uniq.h"
#include "store_fixture.h"

using namespace store_test;

namespace {

struct RepeatCase {
  int32_t flags, interval, by, until, extra;
  uint32_t word5, word6;
  bool fits;
};

TEST(RepeatPacking, FieldsPackIntoTheirBitsAndBack) {
  const RepeatCase cases[] = {
      {REPEAT_WEEKLY | REPEAT_MONDAY | REPEAT_WEDNESDAY, 2, 0, 13215, 0, 0x00020085u, 13215u, true},
      {REPEAT_MONTHLY, 1, 31, 0, 7, 0x1F010200u, 0x00070000u, true},
      {REPEAT_YEARLY | REPEAT_COUNT, 0, 12, 5, 0, 0x0C004100u, 5u, true},
      {REPEAT_MONTHLY, 1, -1, 0, 0, 0xFF010200u, 0u, true},  // repeat_by reads back signed
      // Too wide: each field is cut to its bits and never spills into its neighbour.
      {REPEAT_DAILY, 300, 3, 0, 0, 0x032C0400u, 0u, false},
      {REPEAT_DAILY, 0, 0, -1, 0, 0x00000400u, 0xFFFFu, false},
  };
  for (const auto& c : cases) {
    tTODO t;
    t.type = TYPE_TODO;
    t.repeat_flags = c.flags;
    t.repeat_interval = c.interval;
    t.repeat_by = c.by;
    t.repeat_until = c.until;
    t.repeat_extra = c.extra;
    tDB_PAGE page;
    db_repeat_pack(page, &t);
    EXPECT_EQ(static_cast<uint32_t>(pg_word(page, W_REPEAT)), c.word5) << c.interval;
    EXPECT_EQ(static_cast<uint32_t>(pg_word(page, W_UNTIL)), c.word6) << c.until;
    tTODO back;
    back.type = TYPE_TODO;
    db_repeat_unpack(page, &back);
    if (c.fits) {
      EXPECT_EQ(back.repeat_flags, c.flags);
      EXPECT_EQ(back.repeat_interval, c.interval);
      EXPECT_EQ(back.repeat_by, c.by);
      EXPECT_EQ(back.repeat_until, c.until);
      EXPECT_EQ(back.repeat_extra, c.extra);
    } else {
      EXPECT_EQ(back.repeat_by, c.by);  // the neighbour of the oversized field is intact
      EXPECT_EQ(back.repeat_extra, c.extra);
    }
  }
}

TEST(RepeatPacking, DurationIsClampedAndAlarmsAreSigned) {
  const std::pair<int32_t, int32_t> durations[] = {{1500, 15}, {1441, 1440}, {-5, 0}, {60, 60}, {1440, 1440}};
  for (auto [stored, read] : durations) {
    tDB_PAGE page;
    pg_set_word(page, W_DURATION, stored);
    pg_set_word(page, W_ALARMS, static_cast<int32_t>(0xFFF10010u));
    tTODO t;
    t.type = TYPE_TODO;
    db_repeat_unpack(page, &t);
    EXPECT_EQ(t.duration, read) << stored;
    EXPECT_EQ(t.alarm1_offset, 16);
    EXPECT_EQ(t.alarm2_offset, -15);
  }
}

TEST(TagFrames, StickersFillAPageWithoutSplittingAFrame) {
  tNOTE note;
  note.type = TYPE_NOTE;
  for (int i = 0; i < 41; i++) note.stickers.push_back({0, 100 + i, 0x3130524B43495453ULL, i, -30});
  tDB_PAGE first;
  memset(first.b + PG_TAGS, 0xEE, PG_TAGS_SIZE);
  int next = db_tags_write(first, &note, 0, 0);
  EXPECT_EQ(next, 40);
  for (int i = 880; i < PG_TAGS_SIZE; i++) EXPECT_EQ(first.b[PG_TAGS + static_cast<size_t>(i)], 0) << i;
  tDB_PAGE second;
  EXPECT_EQ(db_tags_write(second, &note, next, 1), -1);
  EXPECT_EQ(second.b[PG_TAGS], FRAME_STICKER);
  EXPECT_EQ(second.b[PG_TAGS + FRAME_STICKER_SIZE], 0);

  tNOTE back;
  back.type = TYPE_NOTE;
  db_tags_read(first, &back, 0);
  db_tags_read(second, &back, 1);
  ASSERT_EQ(back.stickers.size(), 41u);
  EXPECT_EQ(back.stickers[40].package_uniq, 140);
  EXPECT_EQ(back.stickers[40].offset_y, -30);
  EXPECT_EQ(back.stickers[3].sticker_name, 0x3130524B43495453ULL);
  EXPECT_EQ(back.stickers[3].reserved & 0xFF, FRAME_STICKER);
}

TEST(TagFrames, ReaderSkipsWhatDoesNotBelongAndStopsAtUnknownTypes) {
  tDB_PAGE page;
  uint8_t* a = page.b + PG_TAGS;
  // a sticker of the skipped package, a repeat date, a link, then an unknown frame type
  a[0] = FRAME_STICKER;
  a[4] = 0x23, a[5] = 0x41, a[6] = 0xCC, a[7] = 0x0F;
  a[22] = FRAME_REPEAT_DATE;
  a[23] = 0x10;
  a[27] = 1;
  a[29] = FRAME_LINK;
  a[30] = 0x77;
  a[39] = 9;
  a[40] = FRAME_REPEAT_DATE;

  tTODO todo;
  todo.type = TYPE_TODO;
  db_tags_read(page, &todo, 0);
  EXPECT_TRUE(todo.stickers.empty());
  ASSERT_EQ(todo.occ_times.size(), 1u);
  EXPECT_EQ(todo.occ_times[0], 0x10);
  EXPECT_EQ(todo.occ_flags[0], 1);
  ASSERT_EQ(todo.links.size(), 1u);
  EXPECT_EQ(todo.links[0].bytes[1], 0x77);

  tTODO anniversary;
  anniversary.type = TYPE_ANNIVERSARY;
  db_tags_read(page, &anniversary, 0);
  EXPECT_TRUE(anniversary.occ_times.empty());
  EXPECT_EQ(anniversary.links.size(), 1u);  // the frame after the skipped date is read
}

// An occurrence keeps the date it was made for in a frame of its own only once it was moved off
// it: one still on that date is written as before, with no repeat-date frame.
TEST(TagFrames, OccurrenceKeepsTheDateItWasMadeForWhenMoved) {
  tTODO occ;
  occ.type = TYPE_TODO;
  occ.flags = FLAG_REPEAT | FLAG_OCCURRENCE;
  occ.due_ts = 1760000000;
  occ.occ_times = {occ.due_ts};
  occ.occ_flags = {1};
  tDB_PAGE on_date;
  EXPECT_EQ(db_tags_write(on_date, &occ, 0, 0), -1);
  EXPECT_EQ(on_date.b[PG_TAGS], 0);

  occ.due_ts += 86400;
  tDB_PAGE moved;
  EXPECT_EQ(db_tags_write(moved, &occ, 0, 0), -1);
  EXPECT_EQ(moved.b[PG_TAGS], FRAME_REPEAT_DATE);
  EXPECT_EQ(moved.b[PG_TAGS + FRAME_REPEAT_DATE_SIZE], 0);

  for (const tDB_PAGE* page : {&on_date, &moved}) {
    tTODO back;
    back.type = TYPE_TODO;
    back.flags = occ.flags;
    back.due_ts = occ.due_ts;
    db_tags_read(*page, &back, 0);
    db_tags_done(&back);
    const int32_t made_for = page == &moved ? 1760000000 : back.due_ts;
    EXPECT_EQ(back.occ_times, std::vector<int32_t>{made_for});
  }
}

TEST(TagFrames, FrameCrossingTheAreaEndReadsZeroes) {
  tDB_PAGE page;
  uint8_t* a = page.b + PG_TAGS;
  a[880] = FRAME_STICKER;
  a[884] = 5;
  a[888] = 0x44;
  tNOTE note;
  note.type = TYPE_NOTE;
  db_tags_read(page, &note, 0);  // the leading zero ends the walk at once
  EXPECT_TRUE(note.stickers.empty());
  memset(a, 0, 880);
  for (int i = 0; i < 880; i += FRAME_LINK_SIZE) a[i] = FRAME_LINK;
  db_tags_read(page, &note, 0);
  ASSERT_EQ(note.stickers.size(), 1u);
  EXPECT_EQ(note.stickers[0].package_uniq, 5);
  EXPECT_EQ(note.stickers[0].sticker_name, 0x44u);
  EXPECT_EQ(note.stickers[0].offset_x, 0);
}

TEST(TagFrames, HabitWritesOnlyItsTrackingFrame) {
  tHABIT habit;
  habit.type = TYPE_HABIT;
  habit.stickers.push_back({});
  habit.tracking = std::make_unique<tDB_FRAME_TRACKING>();
  habit.tracking->start_timestamp = 1700000000;
  habit.tracking->days[0] = 1;
  habit.tracking->days[872] = 1;
  habit.tracking->days[873] = 1;  // beyond what the page keeps
  tDB_PAGE page;
  EXPECT_EQ(db_tags_write(page, &habit, 0, 0), -1);
  EXPECT_EQ(page.b[PG_TAGS], FRAME_TRACKING);
  tHABIT back;
  back.type = TYPE_HABIT;
  db_tags_read(page, &back, 0);
  ASSERT_TRUE(back.tracking);
  EXPECT_EQ(back.tracking->start_timestamp, 1700000000);
  EXPECT_EQ(back.tracking->days[0], 1);
  EXPECT_EQ(back.tracking->days[872], 1);
  EXPECT_EQ(back.tracking->days[873], 0);
  EXPECT_TRUE(back.stickers.empty());
}

TEST(UniqIds, NineHundredPerSecondThenTheGeneratorWaits) {
  qh_test::FixedClock clock(1700000000);
  db_uniq_reset();
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t i = 0; i < 900; i++) ASSERT_EQ(db_new_uniq_id(), 1700000000000ULL + i);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
  qh_test::FixedClock::set(1700000000);  // the clock stands still: ids still move on
  uint64_t next = db_new_uniq_id();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_EQ(next, 1700000001000ULL);
  qh_test::FixedClock::set(1600000000);  // a clock stepping back does not repeat ids
  EXPECT_EQ(db_new_uniq_id(), 1700000001001ULL);
  qh_test::FixedClock::set(1700000005);
  EXPECT_EQ(db_new_uniq_id(), 1700000005000ULL);
  db_uniq_reset();
}

// Each process starts the numbers of every second at its own offset and wraps round below 900: the
// ids keep their width and one second still holds 900 different ones.
TEST(UniqIds, NumbersStartAtTheProcessOffsetAndWrap) {
  qh_test::FixedClock clock(1700000000);
  db_uniq_reset(850);
  std::set<uint64_t> seen;
  for (int i = 0; i < 900; i++) seen.insert(db_new_uniq_id());
  EXPECT_EQ(seen.size(), 900u);
  EXPECT_EQ(*seen.begin(), 1700000000000ULL);
  EXPECT_EQ(*seen.rbegin(), 1700000000899ULL);
  qh_test::FixedClock::set(1700000001);
  EXPECT_EQ(db_new_uniq_id(), 1700000001850ULL);
  db_uniq_reset();
}

std::vector<std::vector<uint8_t>> adapters;
std::vector<std::vector<uint8_t>> fake_adapters() { return adapters; }

TEST(MachineId, FirstSuitableHardwareAddress) {
  struct Case {
    std::vector<std::vector<uint8_t>> list;
    uint64_t id;
  };
  const Case cases[] = {
      {{{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, 0x001A2B3C4D5EULL},
      {{{0x1A, 0x2B, 0x3C, 0x4D, 0x5E}}, 0x1A2B3C4D5EULL},
      {{{0x01, 0x02}, {}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}}, 0xAABBCCDDEEFFULL},
      {{{0, 0, 0, 0, 0, 0x05}, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}}, 0xAABBCCDDEEFFULL},
      {{{0, 0, 0, 0, 0, 0x05}}, 5},
      {{}, 0},
  };
  machine_id_set_source(fake_adapters);
  for (const auto& c : cases) {
    adapters = c.list;
    machine_id_reset();
    EXPECT_EQ(machine_id_get(), c.id);
  }
  adapters = {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};  // 0 was not kept: the next call looks again
  EXPECT_EQ(machine_id_get(), 0xAABBCCDDEEFFULL);
  machine_id_set_source(nullptr);
}

class PageRepair : public StoreTest {};

TEST_F(PageRepair, MissingIdentityIsRepairedOnReadOnlyWhenThereIsOne) {
  machine_id_set_source(fake_adapters);
  adapters = {};
  int32_t n = page_count(path);
  close();
  RawPage p = RawPage::make(n, 0, 0, 0);
  put_page(path, p);
  RawPage kept = RawPage::make(n + 1, 0, 18000000000000000000ULL, 0);
  put_page(path, kept);
  RawPage replaced = RawPage::make(n + 2, 0, 18000000000000000001ULL, 7);
  put_page(path, replaced);
  ASSERT_TRUE(reopen());
  std::vector<uint8_t> before = read_bytes(path);

  // no network adapter: a zero machine id is left alone and nothing is written
  EXPECT_EQ(pg_u64(*db_page_read(n + 1), PG_MACHINE_ID), 0u);
  EXPECT_EQ(read_bytes(path), before);

  EXPECT_NE(pg_u64(*db_page_read(n), PG_UNIQ_ID), 0u);
  EXPECT_NE(page_at(path, n).get_u32(2360), 0u);
  EXPECT_EQ(pg_u64(*db_page_read(n + 1), PG_UNIQ_ID), 18000000000000000000ULL);
  EXPECT_NE(pg_u64(*db_page_read(n + 2), PG_UNIQ_ID), 18000000000000000001ULL);

  adapters = {{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  machine_id_reset();
  EXPECT_EQ(pg_u64(*db_page_read(n + 1), PG_MACHINE_ID), 0xAABBCCDDEEFFULL);
  RawPage on_disk = page_at(path, n + 1);
  EXPECT_EQ(on_disk.get_u32(2352), 0xCCDDEEFFu);
  machine_id_set_source(nullptr);
}

TEST_F(PageRepair, PagesPastTheEndAndForeignPagesAreReported) {
  int32_t last = db_last_id();
  EXPECT_EQ(db_page_read(last + 1), nullptr);
  EXPECT_EQ(db_page_read(-1), nullptr);
  close();
  RawPage wrong = RawPage::make(77, TYPE_NOTE);  // page_id disagrees with its position
  wrong.i32(0, 77);
  std::vector<uint8_t> bytes = read_bytes(path);
  bytes.insert(bytes.end(), wrong.b.begin(), wrong.b.end());
  write_bytes(path, bytes);
  ASSERT_TRUE(reopen());
  auto page = db_page_read(last + 1);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(pg_i32(*page, PG_ID), 77);
  EXPECT_EQ(note_get(last + 1, LOAD_FULL), nullptr);
}

// Pages read in a sweep, rising or falling (as queries walk), or read by the record index just
// before, are kept in runs; a page written afterwards, on its own or by a save under the journal,
// reads back as written.
TEST_F(PageRepair, PagesReadInASweepReadBackWhatIsWrittenAfterwards) {
  auto color_of = [](int32_t id) {
    tPAGE_PTR page = db_page_read(id);
    EXPECT_EQ(pg_i32(*page, PG_ID), id);
    return pg_u32(*page, PG_FIELDS + 4 * W_COLOR);
  };
  for (const char* order : {"rising", "falling", "after the index"}) {
    SCOPED_TRACE(order);
    std::vector<int32_t> ids;
    for (int i = 0; i < 40; i++) {
      tNOTE* note = note_create();
      note->title = "sweep " + std::to_string(i);
      note_save(note);
      ids.push_back(note->id);
    }
    if (order[0] != 'r') std::reverse(ids.begin(), ids.end());
    if (order[0] == 'a') {
      ASSERT_TRUE(reopen());
      db_index_get(ids.front());  // reads the run below the newest page
    }
    // The sweep stops short of the pages written, which it has read ahead already.
    for (size_t i = 0; i < 20; i++) EXPECT_EQ(color_of(ids[i]), 0u);

    tPAGE_PTR page = db_page_read(ids[20]);
    pg_set_u32(*page, PG_FIELDS + 4 * W_COLOR, 0x123456);
    ASSERT_EQ(db_page_write(page.get()), 1);
    tNOTE* saved = note_get(ids[30], LOAD_FULL);
    saved->color = 0x654321;
    note_save(saved);
    for (size_t i = 20; i < ids.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(color_of(ids[i]), i == 20 ? 0x123456u : i == 30 ? 0x654321u : 0u);
    }
  }
}

class FileSize : public StoreTest {};

// A new file's pages are in the log until the first checkpoint; the file itself is empty. Its size
// is measured once, logged as the size the pages make, and then known.
TEST_F(FileSize, PagesOnlyInTheLogAreMeasuredOnce) {
  ASSERT_EQ(read_bytes(path).size(), 0u);
  const bool was_open = log_is_open();
  log_open();
  const std::string log_file = app.path("quillqx.log");
  const size_t before = qh_test::read_all(log_file).size();
  db_file_size_invalidate();
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(db_file_size(), static_cast<int64_t>(7 * PAGE));
    EXPECT_EQ(db_last_id(), 6);
    EXPECT_NE(db_page_read(3), nullptr);
  }
  const std::string added = qh_test::read_all(log_file).substr(before);
  if (!was_open) log_close();
  size_t lines = 0;
  for (size_t at = added.find(":: size was invalidated"); at != std::string::npos;
       at = added.find(":: size was invalidated", at + 1))
    lines++;
  EXPECT_EQ(lines, 1u) << added;
  EXPECT_NE(added.find(" :: size was invalidated, now " + std::to_string(7 * PAGE)), std::string::npos) << added;
}

}  // namespace
