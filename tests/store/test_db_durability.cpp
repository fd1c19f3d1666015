// What the database file promises: a failed page write is reported as a failed save, one program
// at a time writes the file, and a save cut short by a crash leaves the record as it was.
#include <unistd.h>

#include <filesystem>
#include <map>

#include "store/db_wal.h"
#include "store/journal.h"
#include "store/query.h"
#include "store_fixture.h"

using namespace store_test;

namespace {

class Durability : public StoreTest {
 protected:
  void TearDown() override {
    db_set_write_probe({});
    db_io_set_fault({});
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
  // Every note in the file with its title and body; an empty one shows as "".
  std::map<int32_t, std::pair<std::string, std::string>> notes_in_file() {
    std::map<int32_t, std::pair<std::string, std::string>> notes;
    for (int32_t n = 1; n <= db_last_id(); n++) {
      if (db_index_get(n).type != static_cast<int32_t>(TYPE_NOTE)) continue;
      std::unique_ptr<tBASE> rec(_db_getbase(TYPE_NOTE, n, LOAD_FULL, nullptr));
      if (rec) notes[n] = {rec->title, rec->body};
    }
    return notes;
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
  std::vector<uint8_t> before = db_bytes(path);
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

// A save (one note grows from three pages to five, a new note is made in the same group) in a child
// process that ends at its I/O call number `stop` (-1: never; it then answers how many calls it
// made). Then the log's tail is damaged in each way; every note must read old or new, whole.
TEST_F(Durability, AKillAtAnyWriteAndADamagedLogTailLeaveEveryItemOldOrNew) {
  qh_test::FixedClock clock(1700000000);
  tNOTE* other = note_create();
  other->title = "Other";
  other->body = std::string(1500, 'o');
  ASSERT_NE(note_save(other), nullptr);
  const int32_t other_id = other->id;  // the record itself goes with the next reopen
  const int32_t id = three_page_note()->id;
  close();
  const std::vector<uint8_t> old_file = read_bytes(path);
  const std::string wal = db_wal_path(path);
  ASSERT_FALSE(std::filesystem::exists(wal));  // a clean close leaves no log

  auto save_in_child = [&](int stop) {
    return in_child([&] {
      if (!reopen()) return 100;
      int calls = 0;
      db_io_set_fault([&](tDB_IO) {
        if (calls == stop) _exit(0);
        calls++;
        return 0;
      });
      db_tx_begin();  // the edit and a new note together, as one save
      tNOTE* note = note_get(id, LOAD_FULL);
      note->title = "Saved anew";
      note->body = std::string(5000, 'n');
      tNOTE* added = note_create();
      added->title = "Added";
      added->body = "new";
      bool saved = note_save(note) && note_save(added);
      if (!db_tx_end(saved)) return 101;
      return stop == -1 ? calls : 0;
    });
  };
  const int calls = save_in_child(-1);
  ASSERT_EQ(calls, 6);  // the log made (cut to nothing, its header, the zeros ahead, a sync), then the save's one write and one sync
  write_bytes(path, old_file);

  enum Damage { NONE, CUT_TAIL, FLIP_TAIL, CUT_COMMIT_RECORD };
  for (int k = 0; k <= calls; k++) {
    for (Damage d : {NONE, CUT_TAIL, FLIP_TAIL, CUT_COMMIT_RECORD}) {
      SCOPED_TRACE("ended at call " + std::to_string(k) + ", damage " + std::to_string(d));
      write_bytes(path, old_file);
      std::filesystem::remove(wal);
      ASSERT_EQ(save_in_child(k < calls ? k : -2), 0);  // -2: runs to the end and is killed at close
      ASSERT_TRUE(std::filesystem::exists(wal));
      auto log = read_bytes(wal);
      size_t used = log.size();  // the log is zero-filled ahead of its end
      while (used > 0 && log[used - 1] == 0) used--;
      const bool grouped = used > 200;  // more than the log's header
      if (d == CUT_TAIL && grouped) log.resize(used - 1000);
      if (d == FLIP_TAIL && grouped) log[used - 1500] ^= 0x20;
      if (d == CUT_COMMIT_RECORD && grouped) log.resize(used - 5);
      write_bytes(wal, log);
      const bool damaged = d != NONE && grouped;
      const bool committed = k >= 5 && !damaged;  // once written, the group survives the process

      ui.messages.clear();
      ASSERT_TRUE(reopen());
      EXPECT_EQ(messaged("could not be trusted") || messaged("not applied"), damaged);
      if (damaged) {
        EXPECT_TRUE(std::filesystem::exists(wal + "-damaged"));
      }
      std::filesystem::remove(wal + "-damaged");
      auto notes = notes_in_file();
      ASSERT_TRUE(notes.count(id));
      if (committed) {
        EXPECT_EQ(notes[id], std::make_pair(std::string("Saved anew"), std::string(5000, 'n')));
      } else {
        EXPECT_EQ(notes[id], std::make_pair(std::string("Durable"), std::string(2500, 'a')));
      }
      EXPECT_EQ(notes[other_id].second, std::string(1500, 'o'));
      int added = 0;
      for (const auto& [n, text] : notes) {
        EXPECT_FALSE(text.first.empty() && text.second.empty()) << "empty note " << n;
        added += text.first == "Added";
      }
      EXPECT_EQ(added, committed ? 1 : 0);
      close();
      EXPECT_FALSE(std::filesystem::exists(wal));
    }
  }
}

// Failing I/O at any call of a save (new note and an edit): the failure is reported, the old text
// stays, no empty note is left, and the next save works.
TEST_F(Durability, IoErrorsAndAFullDiskAtAnyCallAreReportedAndRecoverable) {
  const int32_t id = three_page_note()->id;
  for (int err : {EIO, ENOSPC}) {
    for (int fail_at = 0; fail_at < 2; fail_at++) {
      SCOPED_TRACE(std::string(err == EIO ? "I/O error" : "disk full") + " at call " + std::to_string(fail_at));
      int calls = 0;
      db_io_set_fault([&](tDB_IO) { return calls++ >= fail_at ? err : 0; });
      ui.messages.clear();
      tNOTE* note = note_get(id, LOAD_FULL);
      note->body = std::string(4000, 'x');
      tNOTE* added = note_create();
      added->title = "Added";
      EXPECT_EQ(note_save(note), nullptr);
      EXPECT_EQ(note_save(added), nullptr);
      EXPECT_TRUE(messaged("Could not write record to database"));
      if (err == ENOSPC && fail_at == 0) {
        EXPECT_TRUE(messaged("disk is full"));
      }
      db_io_set_fault({});

      for (bool reopened : {false, true}) {
        if (reopened) {
          close();
          ASSERT_TRUE(reopen());
        }
        auto notes = notes_in_file();
        EXPECT_EQ(notes[id].second, std::string(2500, 'a'));
        if (!reopened) continue;  // the unsaved new note lives on in memory until then
        for (const auto& [n, text] : notes) EXPECT_FALSE(text.first.empty() && text.second.empty()) << n;
      }
      note = note_get(id, LOAD_FULL);
      note->body = std::string(4000, 'x');
      ASSERT_NE(note_save(note), nullptr);  // saving works again
      close();
      ASSERT_TRUE(reopen());
      EXPECT_EQ(notes_in_file()[id].second, std::string(4000, 'x'));
      note = note_get(id, LOAD_FULL);
      note->body = std::string(2500, 'a');
      ASSERT_NE(note_save(note), nullptr);
    }
  }
}

// A creation that failed or was given up leaves no item behind: not when a later save grows the file
// past its page, nor when the file is closed.
TEST_F(Durability, ACreationThatWasNotSavedNeverAppearsInTheFile) {
  enum Made { NOTE_SAVE_FAILS, NOTE_NEVER_SAVED, FOLDER_NEVER_SAVED };
  enum Later { NEW_NOTE, GROWN_NOTE };
  struct Fault {
    const char* name;
    tDB_IO op;
    int err;
    bool from_then_on;
  };
  const Fault no_fault{"no fault", tDB_IO::WRITE, 0, false};
  struct Case {
    Fault fault;
    Made made;
  };
  const Case cases[] = {
      {{"EIO at sync, once", tDB_IO::SYNC, EIO, false}, NOTE_SAVE_FAILS},
      {{"EIO at sync, from then on", tDB_IO::SYNC, EIO, true}, NOTE_SAVE_FAILS},
      {{"ENOSPC at write, once", tDB_IO::WRITE, ENOSPC, false}, NOTE_SAVE_FAILS},
      {{"ENOSPC at write, from then on", tDB_IO::WRITE, ENOSPC, true}, NOTE_SAVE_FAILS},
      {no_fault, NOTE_NEVER_SAVED},
      {no_fault, FOLDER_NEVER_SAVED},
  };
  for (const Case& c : cases) {
    for (Later later : {NEW_NOTE, GROWN_NOTE}) {
      SCOPED_TRACE(std::string(c.fault.name) + (c.made == FOLDER_NEVER_SAVED ? ", folder" : ", note") +
                   (later == NEW_NOTE ? ", then a new note" : ", then a grown note"));
      close();
      std::filesystem::remove(path);
      ASSERT_TRUE(reopen());
      tNOTE* grown = note_create();
      grown->title = "Grown";
      ASSERT_NE(note_save(grown), nullptr);

      bool fired = false;
      db_io_set_fault([&](tDB_IO op) {
        if (!c.fault.err || op != c.fault.op || (fired && !c.fault.from_then_on)) return 0;
        fired = true;
        return c.fault.err;
      });
      tBASE* made = c.made == FOLDER_NEVER_SAVED ? static_cast<tBASE*>(folder_create()) : note_create();
      ASSERT_NE(made, nullptr);
      made->title = "Never made";
      if (c.made == NOTE_SAVE_FAILS) {
        EXPECT_EQ(note_save(static_cast<tNOTE*>(made)), nullptr);
      }
      // Saves that write past the page the creation was given; the first may meet the fault still.
      for (int attempt = 0; attempt < 2; attempt++) {
        if (later == NEW_NOTE) {
          tNOTE* other = note_create();
          other->title = "Later";
          note_save(other);
        } else {
          grown->body = std::string(1500 + 2500 * static_cast<size_t>(attempt), 'g');
          note_save(grown);
        }
        db_io_set_fault({});
      }
      grown->title = "Grown again";
      ASSERT_NE(note_save(grown), nullptr);
      const int32_t grown_id = grown->id;
      ASSERT_TRUE(reopen());

      int untitled = 0, never_made = 0, later_notes = 0;
      for (int32_t n = 1; n <= db_last_id(); n++) {
        int32_t type = db_index_get(n).type;
        if (type == 0 || type == static_cast<int32_t>(TYPE_BIN) || type == static_cast<int32_t>(TYPE_DBROOT)) continue;
        std::unique_ptr<tBASE> rec(_db_getbase(static_cast<uint32_t>(type), n, LOAD_FULL, nullptr));
        ASSERT_NE(rec, nullptr) << n;
        untitled += rec->title.empty();
        never_made += rec->title == "Never made";
        later_notes += rec->title == "Later";
      }
      EXPECT_EQ(untitled, 0);
      EXPECT_EQ(never_made, 0);
      EXPECT_GE(later_notes, later == NEW_NOTE ? 1 : 0);
      EXPECT_EQ(notes_in_file()[grown_id].first, "Grown again");
      if (later == GROWN_NOTE) {
        EXPECT_EQ(notes_in_file()[grown_id].second, std::string(4000, 'g'));
      }
    }
  }
}

// An item saved after a later item was: its page, blank in the file until then, becomes the item.
TEST_F(Durability, AnItemSavedAfterALaterOneIsWrittenOverTheBlankPage) {
  tNOTE* first = note_create();
  tNOTE* second = note_create();
  first->title = "First";
  second->title = "Second";
  ASSERT_NE(note_save(second), nullptr);
  ASSERT_NE(note_save(first), nullptr);
  tBOOK* book = book_create();  // its first page is saved before the book
  ASSERT_NE(book, nullptr);
  book->title = "Book";
  ASSERT_NE(book_save(book), nullptr);
  const int32_t first_id = first->id, second_id = second->id, book_id = book->id;
  ASSERT_TRUE(reopen());
  EXPECT_EQ(note_get(first_id, LOAD_FULL)->title, "First");
  EXPECT_EQ(note_get(second_id, LOAD_FULL)->title, "Second");
  tBOOK* stored = book_get(book_id, LOAD_FULL);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->title, "Book");
  ASSERT_TRUE(stored->pages);
  EXPECT_EQ(stored->pages->size(), 1u);
}

// Old-format journals: a valid one is played back as before, and a journal that cannot be opened or
// read stops the open until it can be; a damaged one is kept aside, the user is told, and a record
// its save left half-written is named.
TEST_F(Durability, JournalsOfOlderVersionsPlayBackOrAreKeptAside) {
  const int32_t id = three_page_note()->id;
  close();
  const std::vector<uint8_t> old_file = read_bytes(path);
  std::vector<int32_t> chain{id};
  for (int32_t n = page_at(path, id).get_i32(4); n; n = page_at(path, n).get_i32(4)) chain.push_back(n);
  ASSERT_EQ(chain.size(), 3u);
  // The journal the older version wrote before changing the note's last two pages.
  std::vector<uint8_t> journal = {'Q', 'H', 'J', 'R', 'N', 'L', 1, 0};
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) journal.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<uint32_t>(old_file.size()));
  put32(0);
  put32(2);
  for (size_t k = 1; k < 3; k++) {
    put32(static_cast<uint32_t>(chain[k]));
    journal.insert(journal.end(), old_file.begin() + chain[k] * PAGE, old_file.begin() + (chain[k] + 1) * PAGE);
  }
  uint32_t h = 2166136261u;
  for (uint8_t b : journal) h = (h ^ b) * 16777619u;
  put32(h);
  // The crash: the second page already holds another save's text, the third is old.
  std::vector<uint8_t> torn = old_file;
  RawPage mixed = RawPage::make(chain[1], 0);
  mixed.next(chain[2]);
  mixed.body(std::string(300, 'z'));
  memcpy(torn.data() + chain[1] * PAGE, mixed.b.data(), PAGE);
  torn.resize(torn.size() + PAGE);  // a page the save appended
  const std::string jpath = db_journal_path(path);

  write_bytes(path, torn);
  write_bytes(jpath, journal);
  struct Unreadable {
    const char* name;
    tDB_IO op;
    int err;  // 0: a folder stands at the journal's name
    const char* reason;
  };
  const std::string held = jpath + ".held";
  for (const Unreadable& c : {Unreadable{"permission denied", tDB_IO::OPEN, EACCES, "Permission denied"},
                              Unreadable{"no file descriptor left", tDB_IO::OPEN, EMFILE, "Too many open files"},
                              Unreadable{"an I/O error reading it", tDB_IO::READ, EIO, "Input/output error"},
                              Unreadable{"a folder at its name", tDB_IO::READ, 0, "Is a directory"}}) {
    SCOPED_TRACE(c.name);
    if (!c.err) {
      std::filesystem::rename(jpath, held);
      std::filesystem::create_directory(jpath);
    }
    db_io_set_fault([&](tDB_IO op) { return op == c.op ? c.err : 0; });
    ui.messages.clear();
    EXPECT_FALSE(reopen());
    EXPECT_TRUE(messaged("The journal '" + jpath + "' of an unfinished save cannot be"));
    EXPECT_TRUE(messaged(c.reason));
    db_io_set_fault({});
    if (!c.err) {
      std::filesystem::remove(jpath);
      std::filesystem::rename(held, jpath);
    }
    EXPECT_EQ(read_bytes(path), torn);
    EXPECT_EQ(read_bytes(jpath), journal);
  }
  ASSERT_TRUE(reopen());  // readable again: played back, and only now
  EXPECT_FALSE(std::filesystem::exists(jpath));
  EXPECT_EQ(db_bytes(path), old_file);
  close();

  journal[30] ^= 1;
  write_bytes(path, torn);
  write_bytes(jpath, journal);
  ui.messages.clear();
  ASSERT_TRUE(reopen());
  EXPECT_FALSE(std::filesystem::exists(jpath));
  EXPECT_EQ(read_bytes(jpath + "-damaged"), journal);
  EXPECT_TRUE(messaged("incomplete or damaged"));
  EXPECT_TRUE(messaged("#" + std::to_string(id) + " 'Durable'"));
  tNOTE* note = note_get(id, LOAD_FULL);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->read_damaged, 1);
  EXPECT_EQ(note_save(note), nullptr);  // kept as stored
}

}  // namespace
