// The database file: creation, the root record and bins, refusing files that are not databases,
// the record index, the bins, and a file cut off in the middle of a page.
#include "store/query.h"
#include "store_fixture.h"

using namespace store_test;

namespace {

class DbFile : public StoreTest {};

TEST_F(DbFile, NewFileHasRootBinsAndSeedItems) {
  const int32_t types[] = {TYPE_DBROOT, TYPE_BIN, TYPE_BIN, TYPE_NOTE, TYPE_BOOK, TYPE_NOTE, 0};
  ASSERT_EQ(page_count(path), 7);
  for (int32_t n = 0; n < 7; n++) {
    RawPage p = page_at(path, n);
    EXPECT_EQ(p.get_i32(0), n);
    EXPECT_EQ(p.get_i32(8), types[n]) << n;
    EXPECT_NE(p.get_u32(2360) | p.get_u32(2364), 0u);
  }
  RawPage root = page_at(path, 0);
  EXPECT_EQ(memcmp(&root.b[12], "NOTE", 4), 0);
  EXPECT_EQ(root.get_word(1), 1);
  EXPECT_EQ(root.get_word(2), 2);
  EXPECT_EQ(page_at(path, 5).get_i32(4), 6);

  tNOTE* example = note_get(3, LOAD_FULL);
  ASSERT_NE(example, nullptr);
  EXPECT_EQ(example->title, "Example Note");
  EXPECT_EQ(example->x, 10);
  tBOOK* book = book_get(4, LOAD_FULL);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->title, "Daily Notes");
  ASSERT_TRUE(book->pages);
  ASSERT_EQ(book->pages->size(), 1u);
  EXPECT_EQ((*book->pages)[0]->id, 5);
  EXPECT_EQ((*book->pages)[0]->title, "Daily Notes Introduction");
  EXPECT_EQ((*book->pages)[0]->body.size(), 1025u);

  std::vector<uint8_t> before = db_bytes(path);
  ASSERT_TRUE(reopen());
  EXPECT_EQ(db_bytes(path), before);
}

TEST_F(DbFile, IntroductionIsSeededOnlyIntoANewFile) {
  tNOTE* intro = note_get(5, LOAD_FULL);
  ASSERT_NE(intro, nullptr);
  intro->title = "My own page";
  intro->body.clear();
  note_save(intro);
  ASSERT_TRUE(reopen());
  intro = note_get(5, LOAD_FULL);
  EXPECT_EQ(intro->title, "My own page");
  EXPECT_TRUE(intro->body.empty());
}

TEST_F(DbFile, FilesThatAreNotDatabasesAreLeftUnchanged) {
  close();
  std::string text(5000, 'x');
  std::vector<uint8_t> not_db[] = {
      std::vector<uint8_t>(100, 'a'),                        // shorter than a page
      std::vector<uint8_t>(text.begin(), text.end()),        // long, no root mark
      std::vector<uint8_t>(PAGE * 3, 0),                     // whole pages of zeroes
  };
  for (const auto& bytes : not_db) {
    std::string other = app.path("other.qv3");
    write_bytes(other, bytes);
    size_t shown = ui.messages.size();
    EXPECT_EQ(db_open(other), 0);
    EXPECT_EQ(read_bytes(other), bytes);
    ASSERT_GT(ui.messages.size(), shown);
    EXPECT_NE(ui.messages.back().second.find("is not a Quillhaven database"), std::string::npos);
    EXPECT_FALSE(db_is_open());
  }
}

// A creation cut short: page 0 a note page without the root mark, nothing after the seed pages.
TEST_F(DbFile, InterruptedCreationIsMadeAfreshOnlyWhenConfirmed) {
  close();
  const std::string other = app.path("interrupted.qv3");
  RawPage first = RawPage::make(0, TYPE_NOTE);
  std::vector<uint8_t> interrupted(first.b.begin(), first.b.end());
  RawPage bin = RawPage::make(1, TYPE_BIN);
  interrupted.insert(interrupted.end(), bin.b.begin(), bin.b.end());
  std::vector<uint8_t> too_long = interrupted;
  too_long.resize(8 * PAGE);  // more than the seed pages: someone's data, never overwritten

  for (const auto& bytes : {too_long, interrupted}) {
    write_bytes(other, bytes);
    ui.questions.clear();
    ui.answers = {0};
    EXPECT_EQ(db_open(other), 0);
    EXPECT_EQ(read_bytes(other), bytes);
    EXPECT_EQ(ui.questions.size(), bytes.size() == interrupted.size() ? 1u : 0u);
    EXPECT_TRUE(messaged("is not a Quillhaven database"));
  }
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].second, "First DB record is not a root record. Overwrite it with a blank root?");

  ui.answers = {1};
  ASSERT_EQ(db_open(other), 1);
  close();
  ASSERT_EQ(db_open(other), 1);  // the fresh file opens without a question
  EXPECT_EQ(page_count(other), 7);
  RawPage root = page_at(other, 0);
  EXPECT_EQ(memcmp(&root.b[12], "NOTE", 4), 0);
  EXPECT_EQ(root.get_i32(8), static_cast<int32_t>(TYPE_DBROOT));
  EXPECT_EQ(note_get(3, LOAD_FULL)->title, "Example Note");
  EXPECT_EQ(ui.questions.size(), 2u);
}

// A file no larger than a new one, whose first page is a note page without the root mark, is made
// afresh only when nothing after that page was saved: here the example note was retitled.
TEST_F(DbFile, ASmallFileWithASavedNoteIsRepairedNeverMadeAfresh) {
  tNOTE* example = note_get(3, LOAD_FULL);
  example->title = "Retitled";
  ASSERT_NE(note_save(example), nullptr);
  close();
  put_page(path, RawPage::make(0, TYPE_NOTE));
  const std::vector<uint8_t> damaged = read_bytes(path);
  ASSERT_EQ(damaged.size(), 7 * PAGE);

  ui.answers = {0};
  EXPECT_FALSE(reopen());
  EXPECT_EQ(read_bytes(path), damaged);
  ui.answers = {1};
  ASSERT_TRUE(reopen());
  EXPECT_EQ(ui.questions.size(), 2u);
  EXPECT_EQ(notes_titled("Retitled"), 1);
  EXPECT_EQ(notes_titled("Example Note"), 0);
  EXPECT_EQ(page_count(path), 7);
  EXPECT_TRUE(std::equal(damaged.begin() + PAGE, damaged.end(), db_bytes(path).begin() + PAGE));
}

TEST_F(DbFile, RootOfAnOlderTypeIsOverwrittenOnlyWhenConfirmed) {
  close();
  RawPage root = page_at(path, 0);
  root.i32(8, 0x45544F4E);
  put_page(path, root);
  std::vector<uint8_t> before = read_bytes(path);

  ui.answers = {0};
  ASSERT_TRUE(reopen());
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].second, "First DB record is not a root record. Overwrite it with a blank root?");
  EXPECT_EQ(read_bytes(path), before);
  EXPECT_EQ(db_user_bin()->id, 2);

  ui.answers = {1};
  ASSERT_TRUE(reopen());
  RawPage now = page_at(path, 0);
  EXPECT_EQ(now.get_i32(8), static_cast<int32_t>(TYPE_DBROOT));
  EXPECT_EQ(now.get_word(1), 1);  // the file's own bins, and nothing seeded again
  EXPECT_EQ(now.get_word(2), 2);
  EXPECT_EQ(page_count(path), 7);
}

// A root record that is damaged (page 0 of another record type, every other page intact) is
// rewritten only when the user agrees, and the file is never emptied for it; a file that is not a
// database is refused untouched; only an interrupted creation is made afresh.
TEST_F(DbFile, ADamagedRootIsAskedAboutAndNeverEmptiesTheFile) {
  tNOTE* kept = note_create();
  kept->title = "Kept";
  kept->body = std::string(1500, 'k');  // two pages
  ASSERT_NE(note_save(kept), nullptr);
  const int32_t kept_id = kept->id;
  tNOTE* trashed = note_create();  // listed in the user bin, and one in the system bin
  trashed->title = "Trashed";
  ASSERT_NE(note_save(trashed), nullptr);
  ASSERT_EQ(db_move_to_trash(trashed->id, trashed), 1);
  tNOTE* purged = note_create();
  purged->title = "Purged";
  ASSERT_NE(note_save(purged), nullptr);
  ASSERT_EQ(db_purge(purged->id, purged), 1);
  const std::vector<int32_t> trashed_ids{trashed->id}, purged_ids{purged->id};
  close();
  const std::vector<uint8_t> database = read_bytes(path);

  auto with_page0 = [&](const RawPage& first) {
    std::vector<uint8_t> bytes = database;
    std::copy(first.b.begin(), first.b.end(), bytes.begin());
    return bytes;
  };
  RawPage todo = RawPage::make(0, TYPE_TODO);  // its words 1 and 2 are a time and a due date
  todo.title("Stray");
  todo.word(1, 1700000000);
  todo.word(2, 1700003600);
  RawPage unmarked = page_at(path, 0);  // still names the bins, but carries no mark
  unmarked.i32(8, TYPE_TODO);
  unmarked.word(0, 0);
  RawPage marked_todo = page_at(path, 0);  // the mark and the bins, but typed as no root is
  marked_todo.i32(8, TYPE_TODO);
  RawPage marked_99 = page_at(path, 0);
  marked_99.i32(8, 99);
  RawPage note_root = RawPage::make(0, TYPE_NOTE);  // a root never saved, in front of saved pages
  note_root.word(1, 1700000000);
  RawPage interrupted_root = RawPage::make(0, TYPE_NOTE);
  std::vector<uint8_t> interrupted(interrupted_root.b.begin(), interrupted_root.b.end());
  RawPage bin = RawPage::make(1, TYPE_BIN);
  interrupted.insert(interrupted.end(), bin.b.begin(), bin.b.end());
  std::string text(PAGE * 3, 'x');

  enum Outcome { NEW_ROOT, AS_IS, REFUSED, NOT_A_DATABASE, MADE_AFRESH };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int answer;
    bool asked;
    Outcome outcome;
  };
  const Case cases[] = {
      {"damaged root, OK", with_page0(todo), 1, true, NEW_ROOT},
      {"damaged root naming the bins, Cancel", with_page0(unmarked), 0, true, AS_IS},
      {"root mark, typed as a to-do, OK", with_page0(marked_todo), 1, true, NEW_ROOT},
      {"root mark, typed as a to-do, Cancel", with_page0(marked_todo), 0, true, AS_IS},
      {"root mark, type 99, OK", with_page0(marked_99), 1, true, NEW_ROOT},
      {"root mark, type 99, Cancel", with_page0(marked_99), 0, true, AS_IS},
      {"a note page without the mark, OK", with_page0(note_root), 1, true, NEW_ROOT},
      {"a note page without the mark, Cancel", with_page0(note_root), 0, true, REFUSED},
      {"damaged root naming no bins, Cancel", with_page0(todo), 0, true, REFUSED},
      {"text", std::vector<uint8_t>(text.begin(), text.end()), 1, false, NOT_A_DATABASE},
      {"pages of zeroes", std::vector<uint8_t>(PAGE * 4, 0), 1, false, NOT_A_DATABASE},
      {"interrupted creation, OK", interrupted, 1, true, MADE_AFRESH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_bytes(path, c.bytes);
    ui.questions.clear();
    ui.messages.clear();
    ui.answers = {c.answer};
    const bool opens = c.outcome == NEW_ROOT || c.outcome == AS_IS || c.outcome == MADE_AFRESH;
    ASSERT_EQ(reopen(), opens);
    ASSERT_EQ(ui.questions.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      EXPECT_EQ(ui.questions[0].second, "First DB record is not a root record. Overwrite it with a blank root?");
    }
    EXPECT_EQ(messaged("is not a Quillhaven database"), c.outcome == NOT_A_DATABASE);
    EXPECT_EQ(messaged("is not a root record and does not name the file's bins"), c.outcome == REFUSED);
    if (opens) {
      EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].second;
    }
    close();
    const std::vector<uint8_t> after = read_bytes(path);
    if (!opens || c.outcome == AS_IS) {
      EXPECT_EQ(after, c.bytes);
    }
    if (!opens) continue;

    ui.questions.clear();
    ASSERT_TRUE(reopen());
    EXPECT_EQ(ui.questions.size(), c.outcome == AS_IS ? 1u : 0u);  // answered once and for all
    if (c.outcome == MADE_AFRESH) {
      EXPECT_EQ(after.size(), 7 * PAGE);
      EXPECT_EQ(note_get(3, LOAD_FULL)->title, "Example Note");
      continue;
    }
    // Every page but the root is as it was, nothing was added; the notes are there and listed.
    ASSERT_EQ(after.size(), database.size());
    EXPECT_TRUE(std::equal(database.begin() + PAGE, database.end(), after.begin() + PAGE));
    EXPECT_EQ(notes_titled("Example Note"), 1);
    EXPECT_EQ(notes_titled(""), 0);
    tNOTE* note = note_get(kept_id, LOAD_FULL);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->body, std::string(1500, 'k'));
    tLIST* listed = base_query({.findtypes = TYPE_NOTE});
    ASSERT_NE(listed, nullptr);
    bool found = false;
    for (int32_t i = 0; i < list_count(listed); i++) found |= static_cast<tBASE*>(list_get(listed, i))->id == kept_id;
    list_free(listed);
    EXPECT_TRUE(found);
    if (c.outcome == NEW_ROOT) {
      RawPage root = RawPage();
      std::copy(after.begin(), after.begin() + PAGE, root.b.begin());
      EXPECT_EQ(memcmp(&root.b[12], "NOTE", 4), 0);
      EXPECT_EQ(root.get_i32(8), static_cast<int32_t>(TYPE_DBROOT));
      EXPECT_EQ(root.get_word(1), 1);  // the file's own bins, listing what they listed
      EXPECT_EQ(root.get_word(2), 2);
      EXPECT_EQ(db_system_bin()->ids, purged_ids);
      EXPECT_EQ(db_user_bin()->ids, trashed_ids);
    }
  }
}

TEST_F(DbFile, BinsThatAreNotBinPagesAreNeverWrittenOver) {
  close();
  RawPage root = page_at(path, 0);
  root.word(1, 3);  // the example note
  root.word(2, 9999);
  put_page(path, root);
  RawPage note_before = page_at(path, 3);
  ASSERT_TRUE(reopen());
  EXPECT_EQ(db_system_bin()->id, 7);
  EXPECT_EQ(db_user_bin()->id, 8);
  tNOTE* note = note_get(3, LOAD_FULL);
  db_purge(note->id, note);
  RawPage note_after = page_at(path, 3);
  EXPECT_EQ(note_after.get_i32(8), static_cast<int32_t>(TYPE_NOTE));
  EXPECT_EQ(note_after.title_chunk(), note_before.title_chunk());
  EXPECT_EQ(page_at(path, 7).get_i32(12), 3);
}

TEST_F(DbFile, TrashAndPurgeKeepTheBinsExact) {
  std::vector<tNOTE*> notes;
  for (int i = 0; i < 3; i++) {
    tNOTE* n = note_create();
    n->title = "n" + std::to_string(i);
    note_save(n);
    notes.push_back(n);
  }
  int32_t a = notes[0]->id, b = notes[1]->id, c = notes[2]->id;
  db_move_to_trash(a, notes[0]);
  db_move_to_trash(a, notes[0]);
  db_move_to_trash(b, notes[1]);
  EXPECT_EQ(db_user_bin()->ids, (std::vector<int32_t>{a, b}));
  EXPECT_TRUE(notes[0]->flags & FLAG_IN_USER_BIN);

  db_purge(a, notes[0]);
  EXPECT_EQ(db_user_bin()->ids, (std::vector<int32_t>{0, b}));
  EXPECT_EQ(db_system_bin()->ids, (std::vector<int32_t>{a}));
  db_move_to_trash(c, notes[2]);  // reuses the freed slot
  EXPECT_EQ(db_user_bin()->ids, (std::vector<int32_t>{c, b}));

  // purged ids do not come back through stale slots after a reload
  db_purge(c, notes[2]);
  db_purge(b, notes[1]);
  ASSERT_TRUE(reopen());
  EXPECT_TRUE(db_user_bin()->ids.empty());
  EXPECT_EQ(db_system_bin()->ids, (std::vector<int32_t>{a, c, b}));
  RawPage user = page_at(path, 2);
  for (int i = 0; i < 585; i++) EXPECT_EQ(user.get_i32(12 + 4 * static_cast<size_t>(i)), 0);
  EXPECT_EQ(page_at(path, 1).get_i32(12 + 4 * 3), 0);

  tNOTE* purged = note_get(a, LOAD_HEADER);
  EXPECT_TRUE(purged->flags & FLAG_DELETED);
  tLIST* found = base_query({.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE});
  ASSERT_NE(found, nullptr);
  for (int32_t i = 0; i < list_count(found); i++)
    EXPECT_NE(static_cast<tBASE*>(list_get(found, i))->id, a);
  list_free(found);
}

TEST_F(DbFile, TrashingARecordFoundAtHeaderLevelWritesItsFlags) {
  tNOTE* n = note_create();
  n->body = std::string(1500, 'x');
  note_save(n);
  int32_t id = n->id;
  ASSERT_TRUE(reopen());
  tNOTE* header = note_get(id, LOAD_HEADER);
  db_move_to_trash(id, header);
  EXPECT_EQ(header->load_level, LOAD_FULL);
  EXPECT_EQ(header->body.size(), 1500u);
  EXPECT_TRUE(db_index_get(id).flags & FLAG_IN_USER_BIN);

  // a record that cannot be written keeps the flags its page holds
  close();
  RawPage first = page_at(path, id);
  first.next(99999);
  put_page(path, first);
  ASSERT_TRUE(reopen());
  tNOTE* damaged = note_get(id, LOAD_FULL);
  ASSERT_EQ(damaged->read_damaged, 1);
  uint32_t stored = damaged->flags;
  db_purge(id, damaged);
  EXPECT_EQ(damaged->flags, stored);
  EXPECT_EQ(db_index_get(id).flags, stored);
}

TEST_F(DbFile, BinOverflowStoresWhatFitsAndLeavesTheIdentityWords) {
  tBIN* bin = db_user_bin();
  RawPage before = page_at(path, bin->id);
  for (int i = 1; i <= 586; i++) bin->ids.push_back(1000 + i);
  _db_updatebin(bin->id, bin);
  RawPage after = page_at(path, bin->id);
  EXPECT_EQ(after.get_i32(12 + 4 * 584), 1585);
  EXPECT_EQ(memcmp(&after.b[2352], &before.b[2352], 16), 0);
  ASSERT_TRUE(reopen());
  EXPECT_EQ(db_user_bin()->ids.size(), 585u);
}

TEST_F(DbFile, RecordIndexFollowsWrites) {
  tNOTE* n = note_create();
  note_save(n);
  EXPECT_EQ(db_index_get(n->id).type, static_cast<int32_t>(TYPE_NOTE));
  n->flags |= FLAG_MARKED;
  note_save(n);
  EXPECT_EQ(db_index_get(n->id).flags, FLAG_MARKED);
  EXPECT_EQ(db_index_get(db_last_id() + 5).type, static_cast<int32_t>(TYPE_DBROOT));  // past the end: page 0
  int32_t id = n->id;
  ASSERT_TRUE(reopen());
  EXPECT_EQ(db_index_get(id).flags, FLAG_MARKED);
  EXPECT_EQ(db_index_get(6).type, 0);
}

TEST_F(DbFile, FileCutOffInsideAPageStillOpens) {
  tNOTE* shorter = note_create();
  shorter->title = "kept";
  shorter->body = "short body";
  note_save(shorter);
  tNOTE* longer = note_create();
  longer->title = "cut";
  longer->body = std::string(3000, 'L');
  note_save(longer);
  int32_t kept = shorter->id, cut = longer->id;
  close();
  std::vector<uint8_t> bytes = read_bytes(path);
  bytes.resize(bytes.size() - PAGE / 2);  // the last continuation page is half gone
  write_bytes(path, bytes);

  ASSERT_TRUE(reopen());
  EXPECT_TRUE(messaged("ends with an incomplete page"));
  tNOTE* ok = note_get(kept, LOAD_FULL);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->body, "short body");
  EXPECT_EQ(note_get(3, LOAD_FULL)->title, "Example Note");
  tNOTE* damaged = note_get(cut, LOAD_FULL);
  ASSERT_NE(damaged, nullptr);
  EXPECT_EQ(damaged->body, std::string(2048, 'L'));
  EXPECT_TRUE(messaged("Missing page"));
  EXPECT_EQ(note_save(damaged), nullptr);  // what is left is not written over

  // new pages go after the torn one, whose bytes stay
  tNOTE* fresh = note_create();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->id, static_cast<int32_t>(bytes.size() / PAGE) + 1);
  fresh->title = "fresh";
  ASSERT_NE(note_save(fresh), nullptr);
  std::vector<uint8_t> now = db_bytes(path);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), now.begin()));
  EXPECT_EQ(now.size() % PAGE, 0u);
}

}  // namespace
