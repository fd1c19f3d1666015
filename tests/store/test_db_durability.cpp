// What the database file promises: a failed page write is reported as a failed save, one program
// at a time writes the file, and a save cut short by a crash leaves the record as it was.
#include <unistd.h>

#include <filesystem>

#include "store/journal.h"
#include "store_fixture.h"

using namespace store_test;

namespace {

class Durability : public StoreTest {
 protected:
  void TearDown() override {
    db_set_write_probe({});
    StoreTest::TearDown();
  }
  // A note of three pages, saved.
  tNOTE* three_page_note() {
    tNOTE* note = note_create();
    note->title = "Durable";
    note->body = std::string(2500, 'a');
    EXPECT_NE(note_save(note), nullptr);
    return note;
  }
  std::string stored_body(int32_t id) {
    std::unique_ptr<tBASE> rec(_db_getbase(TYPE_NOTE, id, LOAD_FULL, nullptr));
    return rec ? rec->body : "<unreadable>";
  }
};

TEST_F(Durability, AFailedPageWriteFailsTheSaveAndKeepsTheRecordUnsaved) {
  struct Case {
    const char* name;
    int chain_index;  // which page of the note's chain refuses to be written
  };
  for (Case c : {Case{"first page", 0}, Case{"continuation page", 1}, Case{"last page", 2}}) {
    SCOPED_TRACE(c.name);
    tNOTE* note = three_page_note();
    std::vector<int32_t> chain{note->id};
    for (int32_t n = page_at(path, note->id).get_i32(4); n; n = page_at(path, n).get_i32(4)) chain.push_back(n);
    ASSERT_EQ(chain.size(), 3u);
    int32_t refused = chain[static_cast<size_t>(c.chain_index)];
    db_set_write_probe([refused](int32_t page) { return page != refused; });

    note->body = std::string(2500, 'b');  // changed in place, as the editor does before it saves
    uint32_t modified = note->modified;
    ui.messages.clear();
    EXPECT_EQ(note_save(note), nullptr);
    EXPECT_EQ(note->dirty, 1);
    EXPECT_EQ(note->modified, modified);
    EXPECT_TRUE(messaged("Could not write record to database"));

    db_set_write_probe({});
    ASSERT_EQ(note_save(note), note);  // the next try (an autosave) succeeds
    EXPECT_EQ(note->dirty, 0);
    EXPECT_EQ(stored_body(note->id), std::string(2500, 'b'));
  }
}

TEST_F(Durability, BinMovesThatCannotBeWrittenLeaveTheFlagsAsStored) {
  tNOTE* note = three_page_note();
  db_set_write_probe([](int32_t) { return false; });
  EXPECT_EQ(db_move_to_trash(note->id, note), 0);
  EXPECT_FALSE(note->flags & FLAG_IN_USER_BIN);
  EXPECT_EQ(db_purge(note->id, note), 0);
  EXPECT_FALSE(note->flags & FLAG_DELETED);
  db_set_write_probe({});
  EXPECT_EQ(db_move_to_trash(note->id, note), 1);
  EXPECT_TRUE(db_index_get(note->id).flags & FLAG_IN_USER_BIN);
}

TEST_F(Durability, ASecondProgramOnTheSameFileIsRefusedAndWritesNothing) {
  std::vector<uint8_t> before = read_bytes(path);
  int code = in_child([this] {
    ui.messages.clear();
    if (db_open(path) != 0) return 2;
    return messaged("'" + path + "' is already open in another Quillhaven window.") ? 0 : 3;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_bytes(path), before);

  close();  // once this program lets go, another one may open the file
  EXPECT_EQ(in_child([this] { return db_open(path) == 1 ? 0 : 1; }), 0);
}

TEST_F(Durability, ASaveEndedAfterAnyPageWriteReadsBackWhollyOldOrWhollyNew) {
  qh_test::FixedClock clock(1700000000);  // every complete save writes the same bytes
  tNOTE* other = note_create();
  other->title = "Other";
  other->body = std::string(1500, 'o');
  ASSERT_NE(note_save(other), nullptr);
  const int32_t other_id = other->id;
  const int32_t id = three_page_note()->id;
  close();
  const std::vector<uint8_t> old_file = read_bytes(path);
  const std::string journal = db_journal_path(path);

  // Saves the note with a longer text (three pages become five) in a child process that ends
  // before its page write number `stop` (never with -1; it then answers how many writes it made).
  auto save_in_child = [&](int stop) {
    return in_child([&] {
      if (!reopen()) return 100;
      tNOTE* note = note_get(id, LOAD_FULL);
      note->title = "Saved anew";
      note->body = std::string(5000, 'n');
      int writes = 0;
      db_set_write_probe([&](int32_t) {
        if (writes == stop) _exit(0);
        writes++;
        return true;
      });
      return note_save(note) ? writes : 101;
    });
  };
  const int writes = save_in_child(-1);
  ASSERT_EQ(writes, 5);
  const std::vector<uint8_t> new_file = read_bytes(path);
  ASSERT_EQ(new_file.size(), old_file.size() + 2 * PAGE);

  for (int k = 0; k <= writes; k++) {
    SCOPED_TRACE("ended after page write " + std::to_string(k));
    write_bytes(path, old_file);
    ASSERT_EQ(save_in_child(k < writes ? k : -1), k < writes ? 0 : writes);
    EXPECT_EQ(std::filesystem::exists(journal), k < writes);
    ASSERT_TRUE(reopen());
    EXPECT_FALSE(std::filesystem::exists(journal));
    tNOTE* note = note_get(id, LOAD_FULL);
    ASSERT_NE(note, nullptr);
    if (k < writes) {
      EXPECT_EQ(note->title, "Durable");
      EXPECT_EQ(note->body, std::string(2500, 'a'));
      EXPECT_EQ(read_bytes(path), old_file);  // every other record untouched, appended pages cut off
    } else {
      EXPECT_EQ(note->title, "Saved anew");
      EXPECT_EQ(note->body, std::string(5000, 'n'));
      EXPECT_EQ(read_bytes(path), new_file);
    }
    EXPECT_EQ(note_get(other_id, LOAD_FULL)->body, std::string(1500, 'o'));
    close();
  }
}

TEST_F(Durability, AJournalCutShortIsRemovedAndTheFileKept) {
  int32_t id = three_page_note()->id;
  close();
  const std::vector<uint8_t> before = read_bytes(path);
  ASSERT_EQ(in_child([&] {
              if (!reopen()) return 100;
              note_get(id, LOAD_FULL)->body = "changed";
              db_set_write_probe([](int32_t) -> bool { _exit(0); });
              note_save(note_get(id, LOAD_FULL));
              return 101;
            }),
            0);
  const std::string journal = db_journal_path(path);
  auto bytes = read_bytes(journal);
  ASSERT_GT(bytes.size(), 10u);
  bytes.resize(bytes.size() - 10);  // the crash came while the journal was written
  write_bytes(journal, bytes);
  ASSERT_TRUE(reopen());
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
