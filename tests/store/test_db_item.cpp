// Records through their page chains: round trips of every type, hand-built pages, and damaged
// chains that must be read safely and never written over.
#include "store/habit.h"
#include "store/query.h"
#include "store/rtf.h"
#include "store/todo.h"
#include "store/types.h"
#include "rtf_fixture.h"
#include "store_fixture.h"

#include <sys/resource.h>

using namespace store_test;

namespace {

// Saves records of several types, then checks both what loads back and the raw pages that ended up
// in the file. Records from make belong to the store's cache, while fresh builds a separate object
// from the file, so comparing the two proves that a field really went through its page. Tests that
// plant pages by hand keep one order: close the store, put_page, reopen, load. Where a record is
// too damaged to save, the file's bytes are captured before reopening and must be identical after
// the refused save.
class DbItem : public StoreTest {
 protected:
  // The cache takes ownership through cache_adopt, so the returned pointer is borrowed and must
  // not be deleted. T has to be the class that belongs to type, because the cast is unchecked.
  template <class T>
  T* make(uint32_t type) {
    auto rec = std::make_unique<T>();
    EXPECT_NE(base_new(type, rec.get()), nullptr);
    rec->type = type;
    return static_cast<T*>(cache_adopt(type_row(type)->cache(), std::move(rec)));
  }
  // Reads the record back from the file, bypassing every cache.
  template <class T>
  std::unique_ptr<T> fresh(uint32_t type, int32_t id, uint32_t level = LOAD_FULL) {
    // The caller owns this copy. A failed load gives an empty pointer, and the cast trusts that T
    // matches type.
    return std::unique_ptr<T>(static_cast<T*>(_db_getbase(type, id, level, nullptr)));
  }
  // Follows the next-page id at offset 4 until it is 0 and returns the ids with the root first.
  // The limit of 50 pages ends the walk even when a chain loops.
  std::vector<int32_t> chain_of(int32_t id) {
    std::vector<int32_t> pages{id};
    for (int32_t n = page_at(path, id).get_i32(4); n && pages.size() < 50; n = page_at(path, n).get_i32(4))
      pages.push_back(n);
    return pages;
  }
};

TEST_F(DbItem, NoteFolderBookRoundTrip) {
  tNOTE* note = note_create();
  note->title = std::string(600, 't');
  note->body = std::string(3000, 'b');
  // Negative positions and scroll, and below the top bit of flags, show that signs and full 32-bit
  // values survive the page.
  note->x = -20, note->y = 30, note->z = 7, note->width = 210, note->height = 120, note->scroll = -40;
  note->parent_id = 4;
  note->flags = FLAG_MARKED | FLAG_BOOK_PAGE | 0x80000000u;
  note->extra = 0xABCDEF01u;
  note->theme = 99;
  note->color = 0x00FFEEDDu;
  note->category1 = -3;
  note->category2 = 32000;
  note->due_ts = 1800000000;
  note->sync_base = 1234;
  note->links.push_back({{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}});
  note->stickers.push_back({0, 42, 0x4B43495453ULL, 5, -30});
  note_save(note);

  std::vector<int32_t> chain = chain_of(note->id);
  ASSERT_EQ(chain.size(), 3u);
  // A page holds at most 254 title bytes and 1024 body bytes, and both texts are cut in step along
  // the same chain: 600 = 254 + 254 + 92 and 3000 = 1024 + 1024 + 952, hence three pages.
  const int titles[] = {254, 254, 92}, bodies[] = {1024, 1024, 952};
  for (size_t i = 0; i < 3; i++) {
    RawPage p = page_at(path, chain[i]);
    EXPECT_EQ(p.title_len(), titles[i]);
    EXPECT_EQ(p.body_len(), bodies[i]);
    // Only the root page carries the record type; continuation pages store 0. That is how a chain
    // running into another record can be told from a proper continuation.
    EXPECT_EQ(p.get_i32(8), i == 0 ? static_cast<int32_t>(TYPE_NOTE) : 0);
    // The low half of the record's uniq id is repeated on the continuation pages too.
    EXPECT_EQ(p.get_u32(2360), static_cast<uint32_t>(note->uniq_id));
  }
  RawPage first = page_at(path, note->id);
  // The two categories live far apart, category1 in word 3 and category2 at offset 2260, so they
  // are checked separately. The theme is a single byte.
  EXPECT_EQ(first.get_word(3), -3);
  EXPECT_EQ(first.get_i32(2260), 32000);
  EXPECT_EQ(first.b[69], 99);

  auto back = fresh<tNOTE>(TYPE_NOTE, note->id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->title, note->title);
  EXPECT_EQ(back->body, note->body);
  EXPECT_EQ(std::tie(back->x, back->y, back->z, back->width, back->height, back->scroll, back->parent_id),
            std::tie(note->x, note->y, note->z, note->width, note->height, note->scroll, note->parent_id));
  EXPECT_EQ(back->flags, note->flags);
  EXPECT_EQ(back->extra, note->extra);
  EXPECT_EQ(back->color, note->color);
  EXPECT_EQ(back->category1, -3);
  EXPECT_EQ(back->category2, 32000);
  EXPECT_EQ(back->due_ts, 1800000000);
  EXPECT_EQ(back->created, note->created);
  EXPECT_EQ(back->modified, note->modified);
  EXPECT_EQ(back->sync_base, 1234u);
  EXPECT_EQ(back->uniq_id, note->uniq_id);
  EXPECT_EQ(back->machine_id, note->machine_id);
  ASSERT_EQ(back->links.size(), 1u);
  EXPECT_EQ(back->links[0].bytes[9], 10);
  ASSERT_EQ(back->stickers.size(), 1u);
  EXPECT_EQ(back->stickers[0].offset_y, -30);

  // A header load stops at the root page, so both texts come back cut to one page's share.
  // load_level records that the copy is partial.
  auto header = fresh<tNOTE>(TYPE_NOTE, note->id, LOAD_HEADER);
  EXPECT_EQ(header->title.size(), 254u);
  EXPECT_EQ(header->body.size(), 1024u);
  EXPECT_EQ(header->load_level, LOAD_HEADER);

  tFOLDER* folder = folder_create();
  folder->title = "F";
  folder->x = 5;
  folder_save(folder);
  auto f = fresh<tFOLDER>(TYPE_FOLDER, folder->id);
  EXPECT_EQ(std::tie(f->width, f->height, f->x), std::tie(folder->width, folder->height, folder->x));

  tBOOK* book = book_create();
  book->cover_uniq = 0x123456789ABCDEF0LL;
  book->scroll = 2;
  book_save(book);
  auto bk = fresh<tBOOK>(TYPE_BOOK, book->id);
  EXPECT_EQ(bk->cover_uniq, 0x123456789ABCDEF0LL);
  EXPECT_EQ(bk->scroll, 2);
  // The 64-bit id is stored low half first, so the word at 2264 holds the last eight hex digits.
  EXPECT_EQ(page_at(path, book->id).get_u32(2264), 0x9ABCDEF0u);
}

TEST_F(DbItem, TodoWith300DatesSpreadsItsFramesOverTheChain) {
  auto* todo = make<tTODO>(TYPE_TODO);
  todo->title = "repeat";
  todo->flags = FLAG_REPEAT | FLAG_ALARM1;
  todo->repeat_flags = REPEAT_DAILY;
  todo->repeat_interval = 2;
  todo->repeat_until = 13215;
  todo->repeat_by = 3;
  todo->repeat_extra = 9;
  todo->duration = 90;
  todo->priority = 'A' << 24 | 'B' << 16;
  todo->alarm1_offset = -15;
  todo->alarm2_offset = 300;
  todo->stickers.push_back({0, 1, 2, 3, 4});
  // Title and body fit on one page, so the frames alone decide the chain's length here. The last
  // date, 1700000000 + 299 * 86400, still fits a signed 32-bit value.
  for (int i = 0; i < 300; i++) {
    todo->occ_times.push_back(1700000000 + i * 86400);
    todo->occ_flags.push_back(i % 3 == 0);
  }
  base_save(TYPE_TODO, todo);

  std::vector<int32_t> chain = chain_of(todo->id);
  ASSERT_EQ(chain.size(), 3u);
  int dates[3] = {0, 0, 0};
  for (size_t i = 0; i < 3; i++) {
    RawPage p = page_at(path, chain[i]);
    // A zero type byte ends the frames of a page. Type 2 is a sticker of 22 bytes; everything else
    // is taken as 7 bytes, which holds because this record has only stickers and dates.
    for (int pos = 0; pos < 889 && p.tags()[pos];) {
      int size = p.tags()[pos] == 2 ? 22 : 7;
      if (p.tags()[pos] == 4) dates[i]++;
      pos += size;
    }
  }
  // Frames are never split across pages. Of the 889 bytes, 22 go to the sticker, and the other 867
  // hold 123 dates of 7 bytes with 6 bytes left over.
  EXPECT_EQ(dates[0], 123);  // the sticker takes the room of about three dates
  // With no sticker, 889 / 7 gives exactly 127 dates, which leaves 300 - 123 - 127 = 50 for the
  // third page.
  EXPECT_EQ(dates[1], 127);
  EXPECT_EQ(dates[2], 50);

  auto back = fresh<tTODO>(TYPE_TODO, todo->id);
  EXPECT_EQ(back->occ_times, todo->occ_times);
  EXPECT_EQ(back->occ_flags, todo->occ_flags);
  EXPECT_EQ(std::tie(back->repeat_flags, back->repeat_interval, back->repeat_until, back->repeat_by, back->repeat_extra),
            std::tie(todo->repeat_flags, todo->repeat_interval, todo->repeat_until, todo->repeat_by, todo->repeat_extra));
  EXPECT_EQ(std::tie(back->duration, back->priority, back->alarm1_offset, back->alarm2_offset),
            std::tie(todo->duration, todo->priority, todo->alarm1_offset, todo->alarm2_offset));
  EXPECT_EQ(back->stickers.size(), 1u);

  // Fewer dates later: the pages that keep text but no longer carry frames lose the old ones.
  todo->body = std::string(2500, 'x');
  // The 2500-byte body still needs three pages, while the sticker and ten dates take 92 bytes on
  // the first. If the later pages kept their old frames, 10 + 127 + 50 = 187 dates would be read
  // back.
  todo->occ_times.resize(10);
  todo->occ_flags.resize(10);
  base_save(TYPE_TODO, todo);
  back = fresh<tTODO>(TYPE_TODO, todo->id);
  EXPECT_EQ(back->occ_times.size(), 10u);
  EXPECT_EQ(back->body, todo->body);
}

TEST_F(DbItem, DayAnniversaryHabitCategoryRoundTrip) {
  auto* day = make<tDAY>(TYPE_DAY);
  day->due_ts = 1750000000;
  day->duration = 60;
  day->occ_times = {1, 2};
  day->occ_flags = {0, 1};
  base_save(TYPE_DAY, day);
  auto d = fresh<tDAY>(TYPE_DAY, day->id);
  EXPECT_EQ(d->due_ts, 1750000000);
  EXPECT_EQ(d->occ_times, (std::vector<int32_t>{1, 2}));

  auto* anniv = make<tANNIVERSARY>(TYPE_ANNIVERSARY);
  anniv->occ_times = {5, 6};  // anniversaries keep no dates
  anniv->repeat_flags = REPEAT_YEARLY;
  base_save(TYPE_ANNIVERSARY, anniv);
  auto a = fresh<tANNIVERSARY>(TYPE_ANNIVERSARY, anniv->id);
  EXPECT_TRUE(a->occ_times.empty());
  EXPECT_EQ(a->repeat_flags, REPEAT_YEARLY);
  // A zero first type byte means no frame was written at all, so the dates were dropped on saving
  // and not merely ignored on reading.
  EXPECT_EQ(page_at(path, anniv->id).tags()[0], 0);

  auto* habit = make<tHABIT>(TYPE_HABIT);
  habit->title = "Walk";
  habit->tracking = std::make_unique<tDB_FRAME_TRACKING>();
  habit->tracking->start_timestamp = 1690000000;
  habit->tracking->days[10] = 1;
  base_save(TYPE_HABIT, habit);
  auto h = fresh<tHABIT>(TYPE_HABIT, habit->id);
  ASSERT_TRUE(h->tracking);
  EXPECT_EQ(h->tracking->start_timestamp, 1690000000);
  EXPECT_EQ(h->tracking->days[10], 1);
  EXPECT_EQ(h->title, "Walk");

  // No save follows the create call, so this passes only if category_create itself writes the
  // record to the file.
  tCATEGORY* cat = category_create("Errands");
  auto c = fresh<tCATEGORY>(TYPE_CATEGORY, cat->id);
  EXPECT_EQ(c->title, "Errands");
  EXPECT_EQ(page_at(path, cat->id).get_i32(8), static_cast<int32_t>(TYPE_CATEGORY));
}

TEST_F(DbItem, ShrinkingTextUnlinksTheTailAndDeletedStickersStayDeleted) {
  tNOTE* note = note_create();
  note->body = std::string(2000, 'b');
  // Forty stickers of 22 bytes fill 880 of the 889 bytes, so the 41st goes to the second page,
  // which the 2000-byte body needs anyway.
  for (int i = 0; i < 41; i++) note->stickers.push_back({0, 10 + i, 0, i, i});
  note_save(note);
  std::vector<int32_t> before = chain_of(note->id);
  ASSERT_EQ(before.size(), 2u);
  // All 36 remaining stickers fit on the first page, but the body keeps the second one in the
  // chain. Its old sticker frame has to be cleared, or 37 would come back.
  note->stickers.resize(36);
  note_save(note);
  EXPECT_EQ(fresh<tNOTE>(TYPE_NOTE, note->id)->stickers.size(), 36u);

  int32_t pages = page_count(path);
  note->body = "short";
  note->stickers.clear();
  note_save(note);
  EXPECT_EQ(chain_of(note->id).size(), 1u);
  EXPECT_EQ(page_count(path), pages);  // the unlinked page stays in the file
  EXPECT_EQ(page_at(path, note->id).tags()[0], 0);
  EXPECT_EQ(fresh<tNOTE>(TYPE_NOTE, note->id)->body, "short");
}

TEST_F(DbItem, RichTextIsPackedAndReadWhole) {
  std::string rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\pard ";
  for (int i = 0; i < 200; i++) rtf += "This is some {\\b bold} text \\par ";
  rtf += "}";
  tNOTE* note = note_create();
  note->flags |= FLAG_RTF;
  note->rtf = rtf;
  note_save(note);
  EXPECT_TRUE(note->flags & FLAG_RTF_PACKED);
  RawPage first = page_at(path, note->id);
  // Offset 2272 holds the length of the plain text and 2276 that of the packed block; the block
  // follows directly after the plain text in the body.
  EXPECT_EQ(first.get_u32(2272), 0u);
  uint32_t packed = first.get_u32(2276);
  EXPECT_GT(packed, 0u);
  EXPECT_LT(packed, rtf.size());

  // A header load cuts plain text to the first page, but RTF must come back whole even then.
  for (uint32_t level : {LOAD_FULL, LOAD_HEADER}) {
    auto back = fresh<tNOTE>(TYPE_NOTE, note->id, level);
    ASSERT_TRUE(back->rtf);
    EXPECT_EQ(*back->rtf, rtf);
    EXPECT_TRUE(back->body.empty());
  }
  // Plain text of 1500 bytes fills the first page's 1024 and runs 476 into the next, so the packed
  // block now starts in the middle of a continuation page.
  note->body = std::string(1500, 'p');
  note_save(note);
  auto back = fresh<tNOTE>(TYPE_NOTE, note->id);
  EXPECT_EQ(back->body, note->body);
  EXPECT_EQ(*back->rtf, rtf);
}

TEST_F(DbItem, PackedTextThatCannotBeUnpackedIsKeptUnchanged) {
  tNOTE* note = note_create();
  note->body = "plain";
  note->flags |= FLAG_RTF;
  note->rtf = "{\\rtf1 hello hello hello hello hello}";
  note_save(note);
  int32_t id = note->id;
  close();
  RawPage first = page_at(path, id);
  // Body bytes start at offset 331 and "plain" takes 5, so the flipped byte is the first one of
  // the packed block.
  first.b[331 + 5] ^= 0x5A;  // damage the signature of the packed block
  put_page(path, first);
  std::string stored = first.body_chunk().substr(5);
  ASSERT_TRUE(reopen());

  tNOTE* back = note_get(id, LOAD_FULL);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(messaged("Could not decompress RTF"));
  EXPECT_FALSE(back->rtf);
  EXPECT_EQ(back->body, "plain");
  back->body = "plain, edited";
  ASSERT_NE(note_save(back), nullptr);
  RawPage after = page_at(path, id);
  // The new text is 13 bytes long, so the block moves from offset 5 to 13. Its bytes, its length
  // and the packed flag must survive the move, although no RTF could be shown.
  EXPECT_EQ(after.body_chunk(), "plain, edited" + stored);
  EXPECT_EQ(after.get_u32(2272), 13u);
  EXPECT_EQ(after.get_u32(2276), stored.size());
  EXPECT_TRUE(after.get_u32(12 + 4 * 9) & FLAG_RTF_PACKED);
}

// A packed block whose checksum does not match: shown as it decodes with a warning, its stored
// bytes written back unchanged until the text itself is changed.
TEST_F(DbItem, PackedTextWithAWrongChecksumShowsWhatDecodesAndKeepsItsBytes) {
  const std::string rtf = "{\\rtf1 hello hello hello hello hello}";
  tNOTE* note = note_create();
  note->body = "plain";
  note->flags |= FLAG_RTF;
  note->rtf = rtf;
  note_save(note);
  int32_t id = note->id;
  close();
  RawPage first = page_at(path, id);
  // The packed block ends the body, so two bytes back from body_len lies inside the block's tail.
  first.b[331 + static_cast<size_t>(first.body_len()) - 2] ^= 0x5A;  // the block's checksum
  put_page(path, first);
  const std::string stored = first.body_chunk().substr(5);
  std::vector<std::string> notices;
  // The hook refers to the local vector, so it is cleared again once the note has been loaded.
  base_hooks().notice = [&](const std::string& text) { notices.push_back(text); };
  ASSERT_TRUE(reopen());

  tNOTE* back = note_get(id, LOAD_FULL);
  base_hooks().notice = nullptr;
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->rtf);
  // The text still decodes in full; the mismatch leads to one notice, not to the failure message
  // of an unreadable block.
  EXPECT_EQ(*back->rtf, rtf);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("is damaged"), std::string::npos);
  EXPECT_FALSE(messaged("Could not decompress RTF"));

  back->body = "plain, edited";
  ASSERT_NE(note_save(back), nullptr);
  EXPECT_EQ(page_at(path, id).body_chunk(), "plain, edited" + stored);  // the stored bytes as they were
  *back->rtf = "{\\rtf1 changed}";
  ASSERT_NE(note_save(back), nullptr);
  // Reopening makes the last check depend on what was stored, not on the note just edited in
  // memory.
  ASSERT_TRUE(reopen());
  EXPECT_EQ(*note_get(id, LOAD_FULL)->rtf, "{\\rtf1 changed}");
}

TEST_F(DbItem, PackedTextBeyondTheBoundIsReadAsDamagedAndNeverWrittenOver) {
  // 9 * 2^23 is 75,497,472 bytes, which is 72 MB and so above the 64 MB bound.
  const std::vector<uint8_t> packed = doubling_chain(9, 23);  // 1323 bytes that would unpack to 72 MB
  const std::string part(packed.begin(), packed.end());
  // Page ids start at 0, so the page count is the id of the next page to be appended.
  const int32_t id = page_count(path);
  close();
  RawPage first = RawPage::make(id, TYPE_NOTE);
  first.title("Hostile");
  // "plain" and 1019 packed bytes fill the first page's 1024; the remaining 1323 - 1019 = 304 go
  // on the second page.
  first.body("plain" + part.substr(0, 1019));
  first.word(9, static_cast<int32_t>(FLAG_RTF | FLAG_RTF_PACKED));
  first.u32(2272, 5);
  first.u32(2276, static_cast<uint32_t>(part.size()));
  first.next(id + 1);
  RawPage second = RawPage::make(id + 1, 0);
  second.body(part.substr(1019));
  put_page(path, first);
  put_page(path, second);
  const std::vector<uint8_t> before = read_bytes(path);
  ASSERT_TRUE(reopen());

  // Reading it stays far below a gigabyte (measured in a process of its own).
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  // ru_maxrss is a peak that never falls, so measuring here would count the memory of earlier
  // tests. The child sends its figure through the pipe, and a single long fits the pipe's buffer,
  // so the child can finish before anyone reads.
  EXPECT_EQ(in_child([&] {
              note_get(id, LOAD_FULL);
              struct rusage usage {};
              getrusage(RUSAGE_SELF, &usage);
              long kb = usage.ru_maxrss;
              return write(pipe_fd[1], &kb, sizeof kb) == sizeof kb ? 0 : 1;
            }),
            0);
  long max_kb = 0;
  // The descriptors are closed with ::close because the plain name is the fixture's own, which
  // closes the store.
  ASSERT_EQ(read(pipe_fd[0], &max_kb, sizeof max_kb), static_cast<ssize_t>(sizeof max_kb));
  ::close(pipe_fd[0]);
  ::close(pipe_fd[1]);
  // Linux reports the peak in kilobytes, so the bound is 400 MB.
  EXPECT_LT(max_kb, 400L * 1024);

  tNOTE* note = note_get(id, LOAD_FULL);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->read_damaged, 1);
  EXPECT_FALSE(note->rtf);
  EXPECT_EQ(note->body, "plain");
  EXPECT_TRUE(messaged("unpacks to more than 64 MB"));
  note->body = "plain, edited";
  // Unlike a block that merely fails to decode, this one marks the note as damaged, and the save
  // is refused with a null result.
  EXPECT_EQ(note_save(note), nullptr);
  EXPECT_EQ(read_bytes(path), before);
}

// A note laid out by hand from the page tables, with a continuation page, frames on both pages
// and stored lengths that are out of range.
TEST_F(DbItem, HandBuiltPagesLoadToTheExpectedRecord) {
  int32_t n = page_count(path);
  close();
  RawPage first = RawPage::make(n, TYPE_NOTE, 1700000000123ULL, 0x001122334455ULL);
  first.next(n + 1);
  // The values differ from one another so that two swapped fields would show up in the checks
  // below. Word 0 is the parent, 1 created, 2 due, 5 and 6 the position, 7 modified and 11 the z
  // order.
  first.word(0, 4);
  first.word(1, 1600000000);
  first.word(2, 1650000000);
  first.word(3, 0x0001FFFE);  // read as its low 16 bits: -2
  first.word(5, 100);
  first.word(6, -50);
  first.word(7, 1700000500);
  first.word(9, static_cast<int32_t>(FLAG_BOOK_PAGE | FLAG_DONE));
  first.word(10, 77);
  first.word(11, 12);
  first.word(13, 0x00123456);
  first.b[69] = 3;
  first.i32(2244, 5555);
  first.i32(2248, 250);
  first.i32(2252, 180);
  first.i32(2256, -8);
  first.i32(2260, 9);
  first.title(std::string(255, 'T'));  // a stored 255 reads as 254
  first.body(std::string(1024, 'B'), 2000);  // more than a chunk holds reads as 1024
  uint8_t* tags = first.tags();
  tags[0] = 2;
  tags[4] = 7;
  // Low byte first, the pair reads 0xFFE2, which as a signed 16-bit value is 65506 - 65536 = -30.
  tags[20] = 0xE2, tags[21] = 0xFF;  // offset_y -30
  RawPage second = RawPage::make(n + 1, 0, 1700000000123ULL, 0x001122334455ULL);
  second.title("tail");
  second.body("end", -7);  // a negative length reads as empty
  // Byte 0 of a link frame is its type, and the loaded link keeps that byte, so the 0x55 is found
  // at index 1.
  second.tags()[0] = 1;
  second.tags()[1] = 0x55;
  put_page(path, first);
  put_page(path, second);
  ASSERT_TRUE(reopen());

  tNOTE* note = note_get(n, LOAD_FULL);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->title, std::string(254, 'T') + "tail");
  EXPECT_EQ(note->body, std::string(1024, 'B'));
  EXPECT_EQ(note->parent_id, 4);
  EXPECT_EQ(note->created, 1600000000);
  EXPECT_EQ(note->due_ts, 1650000000);
  EXPECT_EQ(note->category1, -2);
  EXPECT_EQ(note->category2, 9);
  EXPECT_EQ(std::tie(note->x, note->y, note->z), std::make_tuple(100, -50, 12));
  EXPECT_EQ(std::tie(note->width, note->height, note->scroll), std::make_tuple(250, 180, -8));
  EXPECT_EQ(note->modified, 1700000500u);
  EXPECT_EQ(note->flags, FLAG_BOOK_PAGE | FLAG_DONE);
  EXPECT_EQ(note->extra, 77u);
  EXPECT_EQ(note->color, 0x00123456u);
  EXPECT_EQ(note->theme, 3);
  EXPECT_EQ(note->sync_base, 5555u);
  EXPECT_EQ(note->uniq_id, 1700000000123ULL);
  EXPECT_EQ(note->machine_id, 0x001122334455ULL);
  ASSERT_EQ(note->stickers.size(), 1u);
  EXPECT_EQ(note->stickers[0].package_uniq, 7);
  EXPECT_EQ(note->stickers[0].offset_y, -30);
  ASSERT_EQ(note->links.size(), 1u);
  EXPECT_EQ(note->links[0].bytes[1], 0x55);
  // Lengths out of range are quietly brought into range. They neither mark the note as damaged nor
  // show a message, so it can still be saved.
  EXPECT_EQ(note->read_damaged, 0);
  EXPECT_TRUE(ui.messages.empty());
}

// One way to break a two-page chain. n is the id of the first page and n + 1 that of the second;
// message is a part of the text the user must be shown.
struct Damage {
  const char* name;
  void (*apply)(RawPage& first, RawPage& second, int32_t n);
  const char* message;
};

TEST_F(DbItem, DamagedChainsAreReadSafelyAndNeverWrittenOver) {
  const Damage cases[] = {
      {"cycle", [](RawPage&, RawPage& s, int32_t n) { s.next(n + 1); }, "loops back"},
      {"back to first", [](RawPage&, RawPage& s, int32_t n) { s.next(n); }, "loops back"},
      {"into another record", [](RawPage&, RawPage& s, int32_t) { s.next(3); }, "Invalid page type"},
      {"past the end", [](RawPage&, RawPage& s, int32_t) { s.next(1000000); }, "Missing page"},
      {"negative", [](RawPage&, RawPage& s, int32_t) { s.next(-4); }, "Missing page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case appends its own two pages behind those of the cases before it, so n has to be
    // taken anew.
    int32_t n = page_count(path);
    close();
    RawPage first = RawPage::make(n, TYPE_NOTE);
    first.next(n + 1);
    first.title("damaged");
    first.body("one");
    RawPage second = RawPage::make(n + 1, 0);
    second.body("two");
    c.apply(first, second, n);
    put_page(path, first);
    put_page(path, second);
    std::vector<uint8_t> before = read_bytes(path);
    ASSERT_TRUE(reopen());
    // Messages from earlier cases or from reopening must not satisfy the check for this one.
    ui.messages.clear();

    tNOTE* note = note_get(n, LOAD_FULL);
    ASSERT_NE(note, nullptr);
    // What could be read before the break is kept. Only the first six characters are compared,
    // which leaves open what may follow them.
    EXPECT_EQ(note->body.substr(0, 6), "onetwo");
    EXPECT_TRUE(messaged(c.message));
    EXPECT_EQ(note->read_damaged, 1);
    note->body = "overwrite";
    EXPECT_EQ(note_save(note), nullptr);
    EXPECT_EQ(read_bytes(path), before);
    // Record 3 is the one a damaged chain points into above; it must still load as itself.
    tNOTE* example = note_get(3, LOAD_FULL);
    EXPECT_EQ(example->title, "Example Note");
  }
}

TEST_F(DbItem, WrongTypesAndUnknownCodes) {
  tFOLDER* folder = folder_create();
  folder_save(folder);
  ui.messages.clear();
  EXPECT_EQ(note_get(folder->id, LOAD_FULL), nullptr);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].first, "Error getting note");
  EXPECT_EQ(ui.messages[0].second, "Root record " + std::to_string(folder->id) + " is not a NOTE.");

  // The type code is rejected whatever record is passed, and the message names the code as a
  // number.
  db_updateobj(TYPE_EVENT, folder->id, folder);
  EXPECT_EQ(ui.messages.back().first, "Quillhaven Error");
  EXPECT_EQ(ui.messages.back().second, "db_updateobj -- invalid type 32");
  EXPECT_EQ(note_get(db_last_id() + 3, LOAD_FULL), nullptr);
}

TEST_F(DbItem, RtfLengthsLargerThanTheBodyAreClamped) {
  int32_t n = page_count(path);
  close();
  RawPage first = RawPage::make(n, TYPE_NOTE);
  first.word(9, static_cast<int32_t>(FLAG_RTF | FLAG_RTF_PACKED));
  first.body("abc");
  // Only 3 body bytes exist. The plain length of 500 is cut to those 3, which leaves nothing for
  // the packed block's 4000, so the note loads without RTF.
  first.u32(2272, 500);
  first.u32(2276, 4000);
  put_page(path, first);
  ASSERT_TRUE(reopen());
  tNOTE* note = note_get(n, LOAD_FULL);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->body, "abc");
  EXPECT_FALSE(note->rtf);
  EXPECT_TRUE(messaged("Invalid data length"));
}

}  // namespace
