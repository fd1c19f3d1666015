// The write-ahead log under faults: a log that cannot be read, a save that failed, a log beside
// another copy of its database, crafted and damaged logs, a full disk, and a very large log.
#include <dirent.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>

#include "store_fixture.h"

using namespace store_test;

namespace {

constexpr size_t HEADER = 128;
constexpr size_t FRAME = 8 + PAGE;
constexpr uint32_t COMMIT_MAGIC = 0x54494D43;

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void put_u32_at(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t fnv64(uint64_t h, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Where each group of a log starts (its first page) and where its commit record is.
struct Group {
  size_t start, commit;
};
std::vector<Group> groups_of(const std::vector<uint8_t>& log) {
  std::vector<Group> groups;
  size_t start = HEADER;
  for (size_t pos = HEADER; pos + 32 <= log.size() && (u32_at(log, pos + 4) != 0 || u32_at(log, pos) != 0);) {
    if (u32_at(log, pos) != COMMIT_MAGIC) {
      pos += FRAME;
      continue;
    }
    groups.push_back({start, pos});
    pos += 32;
    start = pos;
  }
  return groups;
}

std::vector<uint8_t> after_header(const std::vector<uint8_t>& log) {
  return std::vector<uint8_t>(log.begin() + static_cast<std::ptrdiff_t>(std::min(HEADER, log.size())), log.end());
}

// Signs the log's first group again, as its writer would have.
void resign_first_group(std::vector<uint8_t>& log) {
  const Group g = groups_of(log).at(0);
  const uint32_t salt = u32_at(log, 8);
  uint8_t salt_bytes[4];
  memcpy(salt_bytes, &salt, 4);
  uint64_t sum = fnv64(fnv64(14695981039346656037ull, salt_bytes, 4), log.data() + g.start, g.commit + 24 - g.start);
  put_u32_at(log, g.commit + 24, static_cast<uint32_t>(sum));
  put_u32_at(log, g.commit + 28, static_cast<uint32_t>(sum >> 32));
}

// The descriptor this process holds on `path`, -1 when none.
int fd_of(const std::string& path) {
  const std::string wanted = std::filesystem::canonical(path).string();
  DIR* dir = opendir("/proc/self/fd");
  int found = -1;
  while (dirent* e = dir ? readdir(dir) : nullptr) {
    char target[4096] = {};
    std::string link = std::string("/proc/self/fd/") + e->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) > 0 && wanted == target) found = atoi(e->d_name);
  }
  if (dir) closedir(dir);
  return found;
}

// From now until this process ends, every write and sync of descriptor fd fails with err, as on a
// disk that fails or fills up (a filter on the system calls themselves).
bool fail_writes_of(int fd, int err) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwrite64, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fdatasync, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(fd), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(err) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return atol(line.c_str() + strlen(key));
  return -1;
}

class Wal : public StoreTest {
 protected:
  void TearDown() override {
    db_io_set_fault({});
    StoreTest::TearDown();
  }
  std::string wal() const { return db_wal_path(path); }
  // `count` one-page notes with the body "old", in the file; the database is closed afterwards.
  std::vector<int32_t> make_notes(int count) {
    std::vector<int32_t> ids;
    for (int i = 0; i < count; i++) {
      tNOTE* n = note_create();
      n->title = "note " + std::to_string(i);
      n->body = "old";
      EXPECT_NE(note_save(n), nullptr);
      ids.push_back(n->id);
    }
    close();
    return ids;
  }
  // In a child that ends without closing the file, as a crash would: save i gives note
  // ids[i % size] the body "save i", each save a group of its own.
  void crash_after_saves(const std::vector<int32_t>& ids, int saves) {
    ASSERT_EQ(in_child([&] {
                if (!reopen()) return 1;
                for (int i = 0; i < saves; i++) {
                  tNOTE* n = note_get(ids[static_cast<size_t>(i) % ids.size()], LOAD_FULL);
                  if (!n) return 2;
                  n->body = "save " + std::to_string(i);
                  if (!note_save(n)) return 3;
                }
                return 0;
              }),
              0);
    ASSERT_TRUE(std::filesystem::exists(wal()));
  }
  std::string body_of(int32_t id) {
    tNOTE* n = note_get(id, LOAD_FULL);
    return n ? n->body : "<none>";
  }
};

TEST_F(Wal, ALogThatCannotBeOpenedOrReadStopsTheOpenAndIsKept) {
  const std::vector<int32_t> ids = make_notes(2);
  crash_after_saves(ids, 10);
  const std::vector<uint8_t> db_before = read_bytes(path), log_before = read_bytes(wal());
  struct Case {
    const char* name;
    tDB_IO op;
    int err;  // 0: a folder stands at the log's name
    const char* reason;
  };
  const Case cases[] = {
      {"a folder at the log's name", tDB_IO::OPEN, 0, "Is a directory"},
      {"permission denied", tDB_IO::OPEN, EACCES, "Permission denied"},
      {"an I/O error reading it", tDB_IO::READ, EIO, "Input/output error"},
  };
  const std::string held = wal() + ".held";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.err) {
      std::filesystem::rename(wal(), held);
      std::filesystem::create_directory(wal());
    }
    db_io_set_fault([&](tDB_IO op) { return op == c.op ? c.err : 0; });
    ui.messages.clear();
    EXPECT_FALSE(reopen());
    EXPECT_TRUE(messaged("The log '" + wal() + "' beside the database cannot be"));
    EXPECT_TRUE(messaged(c.reason));
    db_io_set_fault({});
    if (!c.err) {
      std::filesystem::remove(wal());
      std::filesystem::rename(held, wal());
    }
    EXPECT_EQ(read_bytes(path), db_before);
    EXPECT_EQ(read_bytes(wal()), log_before);
  }
  ASSERT_TRUE(reopen());  // readable again: the ten saves are there
  EXPECT_EQ(body_of(ids[0]), "save 8");
  EXPECT_EQ(body_of(ids[1]), "save 9");
}

// A save that failed at its write or its sync, for a grown note and a new note in one group, then
// a crash. "Once": the call fails and the disk works again; "from then on": every write and sync of
// the log fails until the process ends.
TEST_F(Wal, ASaveThatFailedNeverComesBackAfterACrash) {
  const std::vector<int32_t> ids = make_notes(2);
  struct Case {
    tDB_IO op;
    int err;
    bool from_then_on;
  };
  for (Case c : {Case{tDB_IO::WRITE, EIO, false}, Case{tDB_IO::WRITE, ENOSPC, false}, Case{tDB_IO::SYNC, EIO, false},
                 Case{tDB_IO::SYNC, ENOSPC, false}, Case{tDB_IO::WRITE, EIO, true}, Case{tDB_IO::WRITE, ENOSPC, true},
                 Case{tDB_IO::SYNC, EIO, true}, Case{tDB_IO::SYNC, ENOSPC, true}}) {
    SCOPED_TRACE(std::string(c.op == tDB_IO::WRITE ? "write" : "sync") + (c.err == EIO ? ", EIO" : ", ENOSPC") +
                 (c.from_then_on ? ", from then on" : ", once"));
    std::filesystem::remove(wal());
    const int code = in_child([&] {
      if (!reopen()) return 1;
      tNOTE* kept = note_get(ids[0], LOAD_FULL);
      kept->body = "kept";
      if (!note_save(kept)) return 2;  // acknowledged before the fault
      bool fired = false;
      db_io_set_fault([&](tDB_IO op) {
        if (op != c.op || fired) return 0;
        fired = true;
        if (!c.from_then_on) return c.err;
        return fail_writes_of(fd_of(wal()), c.err) ? 0 : c.err;
      });
      db_tx_begin();
      tNOTE* grown = note_get(ids[1], LOAD_FULL);
      grown->body = std::string(3000, 'f');
      tNOTE* added = note_create();
      added->title = "Failed";
      bool saved = note_save(grown) && note_save(added);
      if (db_tx_end(saved)) return 3;
      return fired ? 0 : 4;
    });
    ASSERT_EQ(code, 0);
    ui.messages.clear();
    ASSERT_TRUE(reopen());
    EXPECT_EQ(body_of(ids[0]), "kept");
    EXPECT_EQ(body_of(ids[1]), "old");
    EXPECT_EQ(notes_titled("Failed"), 0);
    EXPECT_EQ(notes_titled(""), 0);
    EXPECT_FALSE(messaged("not applied"));
    close();
  }
}

// Every log call fails from then on, the cut of the failed save too: saves stop and say so; once
// the disk works again the next save cuts it first, and it never comes back.
TEST_F(Wal, SavesStopWhileAFailedSaveCannotBeCut) {
  const std::vector<int32_t> ids = make_notes(2);
  ASSERT_EQ(in_child([&] {
              if (!reopen()) return 1;
              tNOTE* kept = note_get(ids[0], LOAD_FULL);
              kept->body = "kept";
              if (!note_save(kept)) return 2;
              bool failing = false;
              db_io_set_fault([&](tDB_IO op) {
                failing = failing || op == tDB_IO::SYNC;
                return failing ? EIO : 0;
              });
              tNOTE* grown = note_get(ids[1], LOAD_FULL);
              grown->body = std::string(3000, 'f');
              if (note_save(grown)) return 3;
              if (!messaged("Saves will fail until it can be")) return 4;
              kept->body = "refused";
              if (note_save(kept)) return 5;
              db_io_set_fault({});  // the disk works again
              kept->body = "after";
              return note_save(kept) ? 0 : 6;  // and the process ends
            }),
            0);
  ASSERT_TRUE(reopen());
  EXPECT_EQ(body_of(ids[0]), "after");
  EXPECT_EQ(body_of(ids[1]), "old");
}

// A database put in place of the one a log was started for is told apart by its time as well as
// by the pages the log's header samples: a restored copy that differs only elsewhere is found too.
TEST_F(Wal, ALogIsNeverPlayedOntoAnotherCopyOfItsDatabase) {
  const std::vector<int32_t> ids = make_notes(20);  // the log holds saves of the first two
  const std::vector<uint8_t> original = read_bytes(path);
  const int64_t pages = static_cast<int64_t>(original.size() / PAGE);
  ASSERT_GT(pages, 16);
  std::set<int64_t> sampled;  // the pages the log's header keeps a checksum of
  for (int64_t k = 0; k < 16; k++) sampled.insert(k * (pages - 1) / 15);
  int32_t unsampled = 0;
  for (size_t i = 2; i < ids.size() && !unsampled; i++)
    if (!sampled.count(ids[i])) unsampled = ids[i];
  ASSERT_NE(unsampled, 0);
  std::vector<uint8_t> elsewhere = original;  // a copy whose one difference lies outside the sample
  elsewhere[static_cast<size_t>(unsampled) * PAGE + 76] ^= 0x01;  // a letter of that note's title

  ASSERT_TRUE(reopen());  // a backup that got three more notes
  for (int i = 0; i < 3; i++) {
    tNOTE* n = note_create();
    n->title = "backup " + std::to_string(i);
    ASSERT_NE(note_save(n), nullptr);
  }
  close();
  const std::vector<uint8_t> larger = read_bytes(path);
  write_bytes(path, original);
  ASSERT_TRUE(reopen());  // an older copy of the same size, which differs where the log does not write
  tNOTE* n = note_get(ids[2], LOAD_FULL);
  n->body = "older";
  ASSERT_NE(note_save(n), nullptr);
  close();
  const std::vector<uint8_t> same_size = read_bytes(path);
  ASSERT_EQ(same_size.size(), original.size());

  enum Time { COPIED_NOW, KEEPS_ITS_OWN_TIME };
  struct Case {
    const char* name;
    const std::vector<uint8_t>* database;  // put in place after the crash; none: left as it is
    Time time;
  };
  const timespec yesterday{time(nullptr) - 86400, 0};
  for (Case c : {Case{"a backup with three more notes", &larger, COPIED_NOW},
                 Case{"an older copy of the same size", &same_size, COPIED_NOW},
                 Case{"a copy differing only outside the sample, copied in now", &elsewhere, COPIED_NOW},
                 Case{"the same, keeping its own older time", &elsewhere, KEEPS_ITS_OWN_TIME},
                 Case{"the database the log was started for", nullptr, COPIED_NOW}}) {
    SCOPED_TRACE(c.name);
    write_bytes(path, original);
    set_file_mtime(path, yesterday);  // last written a day ago: a copy made now has another time
    crash_after_saves({ids[0], ids[1]}, 20);
    if (c.database) {
      write_bytes(path, *c.database);
      if (c.time == KEEPS_ITS_OWN_TIME) set_file_mtime(path, {yesterday.tv_sec - 3600, 0});
    }
    const bool foreign = c.database != nullptr;
    ui.messages.clear();
    ASSERT_TRUE(reopen());
    EXPECT_EQ(messaged("was written for another copy of it"), foreign);
    EXPECT_EQ(messaged("Its 20 save(s) were not applied"), foreign);
    EXPECT_EQ(std::filesystem::exists(wal() + "-damaged"), foreign);
    EXPECT_EQ(body_of(ids[1]), foreign ? "old" : "save 19");
    if (c.database == &larger) {
      EXPECT_EQ(notes_titled("backup 2"), 1);
    }
    close();
    if (foreign) {
      EXPECT_EQ(read_bytes(path), *c.database);
    }
    std::filesystem::remove(wal() + "-damaged");
  }
}

// A checkpoint cut short has copied the log's pages (and new ones) into the database: the log is
// still its own and is played again.
TEST_F(Wal, ALogIsPlayedAgainAfterACheckpointCutShort) {
  const std::vector<int32_t> ids = make_notes(2);
  ASSERT_EQ(in_child([&] {
              if (!reopen()) return 1;
              for (int i = 0; i < 5; i++) {
                tNOTE* n = note_create();
                n->title = "added";
                n->body = std::string(2000, 'a');
                if (!note_save(n)) return 2;
              }
              db_io_set_fault([](tDB_IO op) {
                if (op == tDB_IO::SYNC) _exit(0);  // the pages are copied, the sync is not made
                return 0;
              });
              db_checkpoint();
              return 3;
            }),
            0);
  ui.messages.clear();
  ASSERT_TRUE(reopen());
  EXPECT_EQ(notes_titled("added"), 5);
  EXPECT_FALSE(messaged("another copy"));
  EXPECT_EQ(body_of(ids[0]), "old");
}

TEST_F(Wal, ACraftedGroupNamingAPageItsDatabaseCannotHoldEndsTheReplay) {
  const std::vector<int32_t> ids = make_notes(1);
  crash_after_saves(ids, 1);
  const FileCopy db_before = keep_file(path);
  const std::vector<uint8_t> saved = read_bytes(wal());
  const Group g = groups_of(saved).at(0);
  const uint64_t size_after = u32_at(saved, g.commit + 8) | static_cast<uint64_t>(u32_at(saved, g.commit + 12)) << 32;
  struct Case {
    const char* name;
    int64_t page;      // the group's first page becomes this one
    int64_t size_after;  // -1: as saved
    bool applied;
  };
  const int64_t past = static_cast<int64_t>(size_after / PAGE);
  for (Case c : {Case{"as saved", -1, -1, true}, Case{"a huge page number", 2000000000, -1, false},
                 Case{"a negative page number", -5, -1, false},
                 Case{"a page far past the file, its size after to match", 200000, 200001LL * PAGE, false},
                 Case{"the page after its group's size after", past, -1, false}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> log = saved;
    if (c.page != -1) {
      put_u32_at(log, g.start, static_cast<uint32_t>(c.page));
      put_u32_at(log, g.start + 8, static_cast<uint32_t>(c.page));  // the image names its page alike
    }
    if (c.size_after != -1) {
      put_u32_at(log, g.commit + 8, static_cast<uint32_t>(c.size_after));
      put_u32_at(log, g.commit + 12, static_cast<uint32_t>(static_cast<uint64_t>(c.size_after) >> 32));
    }
    resign_first_group(log);
    put_back(path, db_before);
    write_bytes(wal(), log);
    ui.messages.clear();
    ASSERT_TRUE(reopen());
    EXPECT_EQ(body_of(ids[0]), c.applied ? "save 0" : "old");
    EXPECT_EQ(messaged("1 save(s) after them were not applied"), !c.applied);
    EXPECT_EQ(std::filesystem::exists(wal() + "-damaged"), !c.applied);
    close();
    if (!c.applied) {
      EXPECT_EQ(read_bytes(path), db_before.bytes);
    }
    ASSERT_TRUE(reopen());  // and again
    close();
    std::filesystem::remove(wal() + "-damaged");
  }
}

TEST_F(Wal, ADamagedSecondSaveOfTwentyCountsNineteenNotApplied) {
  const std::vector<int32_t> ids = make_notes(1);
  crash_after_saves(ids, 20);
  std::vector<uint8_t> log = read_bytes(wal());
  const std::vector<Group> groups = groups_of(log);
  ASSERT_EQ(groups.size(), 20u);
  log[groups[1].start + 8 + 400] ^= 0x01;  // a byte inside the second save's page
  write_bytes(wal(), log);
  ui.messages.clear();
  ASSERT_TRUE(reopen());
  EXPECT_TRUE(messaged("1 complete save(s) were recovered; 19 save(s) after them were not applied"));
  EXPECT_EQ(body_of(ids[0]), "save 0");
}

// Whatever follows the last valid save other than zeros is kept aside with the count of the saves
// it held: a damaged page, frame head, salt or commit record, a save zeroed whole, saves after a gap.
TEST_F(Wal, DamageInTheMiddleOfALogKeepsItAsideAndCountsEverySaveNotApplied) {
  const std::vector<int32_t> ids = make_notes(1);
  crash_after_saves(ids, 5);
  const FileCopy db_after_crash = keep_file(path);
  const std::vector<uint8_t> saved = read_bytes(wal());
  const std::vector<Group> groups = groups_of(saved);
  ASSERT_EQ(groups.size(), 5u);
  const Group second = groups[1];
  using Damage = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* name;
    Damage damage;
    int recovered;  // the saves applied; the others are counted as not applied
  };
  const Case cases[] = {
      {"none", [](std::vector<uint8_t>&) {}, 5},
      {"a bit of the salt of the second save's page", [&](auto& log) { log[second.start + 4] ^= 0x01; }, 1},
      {"the second save's first 8 bytes zeroed", [&](auto& log) { std::fill_n(log.begin() + second.start, 8, 0); }, 1},
      {"the second save zeroed whole",
       [&](auto& log) { std::fill(log.begin() + second.start, log.begin() + second.commit + 32, 0); }, 1},
      {"the magic of the second save's commit record", [&](auto& log) { log[second.commit] ^= 0x10; }, 1},
      {"the checksum of the second save's commit record", [&](auto& log) { log[second.commit + 24] ^= 0x01; }, 1},
      {"a gap of zeros before the second save",
       [&](auto& log) { log.insert(log.begin() + second.start, FRAME, 0); }, 1},
      {"the last save cut short", [&](auto& log) { log.resize(groups[4].commit - 100); }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> log = saved;
    c.damage(log);
    put_back(path, db_after_crash);
    write_bytes(wal(), log);
    ui.messages.clear();
    ASSERT_TRUE(reopen());
    EXPECT_EQ(body_of(ids[0]), "save " + std::to_string(c.recovered - 1));
    const bool damaged = c.recovered < 5;
    EXPECT_EQ(messaged(std::to_string(c.recovered) + " complete save(s) were recovered; " +
                       std::to_string(5 - c.recovered) + " save(s) after them were not applied"),
              damaged);
    // Kept aside as it was (its header marked for the copy into the database), never unlinked.
    EXPECT_EQ(std::filesystem::exists(wal() + "-damaged"), damaged);
    if (damaged) {
      EXPECT_EQ(after_header(read_bytes(wal() + "-damaged")), after_header(log));
    }
    close();
    EXPECT_FALSE(std::filesystem::exists(wal()));
    std::filesystem::remove(wal() + "-damaged");
  }
}

// A save whose sync failed and that could not be cut from the log is reported as failed; found
// whole at the next open it is applied, and the user is told so.
TEST_F(Wal, ASaveReportedAsFailedThatIsFoundWholeIsAppliedAndSaidSo) {
  const std::vector<int32_t> ids = make_notes(1);
  ASSERT_EQ(in_child([&] {
              if (!reopen()) return 1;
              tNOTE* n = note_get(ids[0], LOAD_FULL);
              n->body = "acknowledged";
              if (!note_save(n)) return 2;
              bool synced_once = false;
              db_io_set_fault([&](tDB_IO op) {
                if (op == tDB_IO::TRUNCATE) return EIO;
                if (op != tDB_IO::SYNC || synced_once) return 0;
                synced_once = true;
                return EIO;
              });
              n->body = "reported as failed";
              if (note_save(n)) return 3;
              return messaged("Saves will fail until it can be") ? 0 : 4;
            }),
            0);
  ui.messages.clear();
  ASSERT_TRUE(reopen());
  EXPECT_EQ(body_of(ids[0]), "reported as failed");
  EXPECT_TRUE(messaged("One of them had been reported as failed when it was made; it was found complete and was "
                       "applied."));
  EXPECT_TRUE(messaged("2 save(s) of the last session were recovered"));
}

// A page image of the log that cannot be read when it is copied into the database stops the open
// (the log is kept and copied once it can be read); read through the log later, it is reported and
// never replaced by the file's older image or by zeros.
TEST_F(Wal, ALogPageThatCannotBeReadIsNeverTakenFromTheFileOrAsZeros) {
  const std::vector<int32_t> ids = make_notes(2);
  crash_after_saves(ids, 4);
  const std::vector<uint8_t> log = read_bytes(wal());
  db_io_set_fault([](tDB_IO op) { return op == tDB_IO::LOG_PAGE ? EIO : 0; });
  ui.messages.clear();
  EXPECT_FALSE(reopen());
  EXPECT_TRUE(messaged("cannot be read (Input/output error)"));
  EXPECT_TRUE(messaged("the log was kept"));
  EXPECT_EQ(after_header(read_bytes(wal())), after_header(log));
  db_io_set_fault({});
  ASSERT_TRUE(reopen());
  EXPECT_EQ(body_of(ids[0]), "save 2");
  EXPECT_EQ(body_of(ids[1]), "save 3");

  tNOTE* n = note_get(ids[0], LOAD_FULL);  // a save the log holds, read again while it cannot be read
  n->body = "in the log only";
  ASSERT_NE(note_save(n), nullptr);
  base_caches_clear();
  db_read_ahead_drop();
  db_io_set_fault([](tDB_IO op) { return op == tDB_IO::LOG_PAGE ? EIO : 0; });
  ui.messages.clear();
  tNOTE* again = note_get(ids[0], LOAD_FULL);
  EXPECT_TRUE(again == nullptr || again->body == "in the log only");
  EXPECT_TRUE(messaged("could not be read (Input/output error)"));
  db_io_set_fault({});
  base_caches_clear();
  db_read_ahead_drop();
  EXPECT_EQ(body_of(ids[0]), "in the log only");
}

// Under a limit on the size of the files the program writes (ulimit -f), a database is made and
// saves past the limit fail with a message; the program is never ended by the limit.
TEST_F(Wal, AFileSizeLimitFailsSavesAndNeverEndsTheProgram) {
  close();
  const std::string made = app.path("limited.qv3");
  const int code = in_child([&] {
    signal(SIGXFSZ, SIG_DFL);  // as a program starts: the limit would end it
    rlimit small{200 << 10, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
    note_init();
    folder_init();
    book_init();
    if (db_open(made) != 1) return 3;
    tNOTE* n = note_create();
    n->title = "Too large";
    n->body = std::string(300 << 10, 'x');
    if (note_save(n)) return 4;
    if (!messaged("the file has reached the size limit set for this program")) return 5;
    tNOTE* small_note = note_create();
    small_note->title = "Fits";
    if (!note_save(small_note)) return 6;
    db_close();
    return 0;
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(db_open(made), 1);
  EXPECT_EQ(notes_titled("Example Note"), 1);
  EXPECT_EQ(notes_titled("Fits"), 1);
  EXPECT_EQ(notes_titled("Too large"), 0);
  EXPECT_EQ(notes_titled(""), 0);
}

// Saves work down to the last free bytes: the zeros that extend the log ahead of its end are not
// needed for a save.
TEST_F(Wal, SavesWorkWhenTheLogCannotBeExtendedAhead) {
  const std::vector<int32_t> ids = make_notes(1);
  enum Limit { INJECTED_ENOSPC, FILE_SIZE_LIMIT };
  for (Limit limit : {INJECTED_ENOSPC, FILE_SIZE_LIMIT}) {
    SCOPED_TRACE(limit == INJECTED_ENOSPC ? "no space for the zeros" : "files limited to 240 KiB");
    const int code = in_child([&] {
      if (!reopen()) return 1;
      if (limit == INJECTED_ENOSPC) db_io_set_fault([](tDB_IO op) { return op == tDB_IO::GROW ? ENOSPC : 0; });
      rlimit small{240 << 10, RLIM_INFINITY};
      signal(SIGXFSZ, SIG_IGN);
      if (limit == FILE_SIZE_LIMIT && setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
      tNOTE* n = note_get(ids[0], LOAD_FULL);
      for (int i = 0; i < 10; i++) {
        n->body = "small save " + std::to_string(i);
        if (!note_save(n)) return 10 + i;
      }
      if (limit == INJECTED_ENOSPC) {
        n->body = std::string(300 << 10, 'b');  // a save past the first 256 KiB of the log
        if (!note_save(n)) return 3;
      }
      return 0;
    });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(reopen());
    EXPECT_EQ(body_of(ids[0]), limit == INJECTED_ENOSPC ? std::string(300 << 10, 'b') : "small save 9");
    close();
  }
}

TEST_F(Wal, ADatabaseWhoseLogCannotBeCopiedForLackOfSpaceOpensThroughTheLog) {
  enum Kind { EXISTING, NEW_ONLY_IN_ITS_LOG };
  bool full = false;
  db_io_set_fault([&](tDB_IO op) { return full && op == tDB_IO::WRITE ? ENOSPC : 0; });
  for (Kind kind : {EXISTING, NEW_ONLY_IN_ITS_LOG}) {
    SCOPED_TRACE(kind == EXISTING ? "an existing database" : "a new database whose pages are all in its log");
    close();
    std::filesystem::remove(path);
    std::vector<int32_t> ids;
    if (kind == EXISTING) {
      ASSERT_TRUE(reopen());
      ids = make_notes(1);
      crash_after_saves(ids, 5);
    } else {
      ASSERT_EQ(in_child([&] { return reopen() ? 0 : 1; }), 0);  // made, never checkpointed
      ASSERT_EQ(std::filesystem::file_size(path), 0u);
    }
    full = true;
    ui.messages.clear();
    ASSERT_TRUE(reopen());
    EXPECT_TRUE(messaged("saves will fail until space is freed"));
    EXPECT_EQ(notes_titled("Example Note"), 1);
    if (kind == EXISTING) {
      EXPECT_EQ(body_of(ids[0]), "save 4");
    }
    tNOTE* note = note_create();
    note->title = "After";
    EXPECT_EQ(note_save(note), nullptr);
    EXPECT_TRUE(messaged("the disk is full"));
    full = false;  // space is freed
    EXPECT_NE(note_save(note), nullptr);
    close();
    EXPECT_FALSE(std::filesystem::exists(wal()));
    ASSERT_TRUE(reopen());
    EXPECT_EQ(notes_titled("After"), 1);
    EXPECT_EQ(notes_titled("Example Note"), 1);
  }
}

// A log of 1 GB is played back in a few MB, whatever it holds after its valid part.
TEST_F(Wal, AGigabyteLogIsPlayedBackInLittleMemory) {
  const std::vector<int32_t> ids = make_notes(1);
  enum Kind { SAVES_THEN_ZEROS, ZEROS };
  for (Kind kind : {SAVES_THEN_ZEROS, ZEROS}) {
    SCOPED_TRACE(kind == SAVES_THEN_ZEROS ? "three saves, then zeros" : "zeros only");
    if (kind == SAVES_THEN_ZEROS) crash_after_saves(ids, 3);
    else write_bytes(wal(), {});
    std::error_code error;
    std::filesystem::resize_file(wal(), 1LL << 30, error);
    if (error) GTEST_SKIP() << "the file system cannot hold a 1 GB file: " << error.message();
    const int grown_mb = in_child([&] {
      const long before = status_kib("VmRSS:");
      std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
      if (!reopen()) return 255;
      return static_cast<int>(std::min(254L, (status_kib("VmHWM:") - before) / 1024));
    });
    EXPECT_LE(grown_mb, 8);
    ASSERT_TRUE(reopen());
    EXPECT_FALSE(std::filesystem::exists(wal()));
    EXPECT_EQ(body_of(ids[0]), "save 2");
    close();
  }
}

}  // namespace
