#include "store/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/log.h"
#include "frame/sys.h"
#include "store/db_file.h"
#include "store/db_page.h"
#include "store/db_wal.h"
#include "store/db_wal_log.h"
#include "store/uniq.h"

namespace {

constexpr char JOURNAL_MAGIC[8] = {'Q', 'H', 'J', 'R', 'N', 'L', 1, 0};
constexpr size_t HEAD_SIZE = 20;  // magic, size before the group, page count
constexpr size_t ENTRY_SIZE = 4 + DB_PAGE_SIZE;

struct tTX {
  int depth = 0;
  bool failed = false;
  std::map<int32_t, tDB_PAGE> pages;  // held images by page number, written in page order
  std::vector<int32_t> continued;     // continuation pages handed out inside the group
};
tTX tx;
std::map<int32_t, tDB_PAGE> mended;    // pages inside the file mended when read, not written yet
std::map<int32_t, tDB_PAGE> allotted;  // pages handed out that no committed group has written

uint32_t fnv1a(const std::vector<uint8_t>& bytes, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

uint32_t get_u32(const std::vector<uint8_t>& in, size_t off) {
  return in[off] | in[off + 1] << 8 | in[off + 2] << 16 | static_cast<uint32_t>(in[off + 3]) << 24;
}

// A blank continuation page for page n, which the group writes past without writing it. A page
// handed out to an item that was never saved stays blank: no group writes it as the item.
tDB_PAGE blank_page(int32_t n) {
  tDB_PAGE page;
  pg_set_i32(page, PG_ID, n);
  pg_set_u64(page, PG_UNIQ_ID, db_new_uniq_id());
  pg_set_u64(page, PG_MACHINE_ID, machine_id_get());
  return page;
}

// Writes the held pages to the log. Pages between the committed end of the file and the highest
// held page are written too (blank), so that the committed file never has a hole.
bool commit(std::vector<int32_t>* blanks) {
  const int64_t committed = db_committed_size();
  // Pages inside the file that were mended when read go with the group.
  for (const auto& [n, page] : mended)
    if (static_cast<int64_t>(n) * DB_PAGE_SIZE < committed) tx.pages.emplace(n, page);
  if (tx.pages.empty()) return true;
  const int32_t last = tx.pages.rbegin()->first;
  for (int32_t n = static_cast<int32_t>((committed + DB_PAGE_SIZE - 1) / DB_PAGE_SIZE); n < last; n++) {
    if (tx.pages.count(n)) continue;
    tx.pages[n] = blank_page(n);
    blanks->push_back(n);
  }
  for (const auto& entry : tx.pages)
    if (!db_page_write_allowed(entry.first)) return false;
  return db_wal_commit(tx.pages, std::max(committed, (static_cast<int64_t>(last) + 1) * DB_PAGE_SIZE));
}

// Puts the old images back and cuts the file to its old size. True when that is on disk.
bool play_back(int fd, const std::vector<uint8_t>& journal) {
  db_file_size_invalidate();  // the pages read before are no longer what the file holds
  uint64_t size = get_u32(journal, 8) | static_cast<uint64_t>(get_u32(journal, 12)) << 32;
  uint32_t count = get_u32(journal, 16);
  for (uint32_t i = 0; i < count; i++) {
    size_t at = HEAD_SIZE + i * ENTRY_SIZE;
    int64_t pos = static_cast<int64_t>(get_u32(journal, at)) * DB_PAGE_SIZE;
    if (!db_io_pwrite(fd, journal.data() + at + 4, DB_PAGE_SIZE, pos)) return false;
  }
  return db_io_truncate(fd, static_cast<int64_t>(size)) && db_io_sync(fd);
}

bool journal_complete(const std::vector<uint8_t>& j) {
  if (j.size() < HEAD_SIZE + 4 || memcmp(j.data(), JOURNAL_MAGIC, 8) != 0) return false;
  uint64_t count = get_u32(j, 16);
  if (j.size() != HEAD_SIZE + count * ENTRY_SIZE + 4) return false;
  return get_u32(j, j.size() - 4) == fnv1a(j, j.size() - 4);
}

}  // namespace

void db_tx_begin() { tx.depth++; }

int db_tx_end(int ok) {
  if (!ok) tx.failed = true;
  if (--tx.depth > 0) return !tx.failed;
  std::vector<int32_t> blanks;
  bool good = !tx.failed && commit(&blanks);
  std::map<int32_t, tDB_PAGE> held;
  held.swap(tx.pages);
  // Continuation pages handed out to a group that failed are named by nothing that outlives it:
  // they are given out again, so that the next save need not fill the file up to them.
  if (!good)
    for (int32_t n : tx.continued) allotted.erase(n);
  tx = tTX{};
  if (!held.empty() || !good) db_read_ahead_drop();
  for (const auto& [n, page] : held) {
    if (!good) {
      db_index_forget(n);  // read from the file again
      continue;
    }
    if (std::find(blanks.begin(), blanks.end(), n) != blanks.end()) {
      db_index_note_write(page);  // an item given this page may still be saved over it
      continue;
    }
    allotted.erase(n);
    mended.erase(n);
  }
  return good;
}

bool db_tx_open() { return tx.depth > 0; }

void db_tx_hold(const tDB_PAGE& page) { tx.pages[pg_i32(page, PG_ID)] = page; }

void db_tx_mend(const tDB_PAGE& page) { mended[pg_i32(page, PG_ID)] = page; }

void db_tx_allot(const tDB_PAGE& page) {
  const int32_t n = pg_i32(page, PG_ID);
  allotted[n] = page;
  if (tx.depth > 0 && pg_i32(page, PG_TYPE) == 0) tx.continued.push_back(n);
}

int32_t db_tx_allotted_end() { return allotted.empty() ? 0 : allotted.rbegin()->first + 1; }

int db_tx_flush() {
  db_tx_begin();
  return db_tx_end(1);
}

const tDB_PAGE* db_tx_page(int32_t n) {
  auto it = tx.pages.find(n);
  if (it != tx.pages.end()) return &it->second;
  auto m = mended.find(n);
  return m == mended.end() ? nullptr : &m->second;
}

const tDB_PAGE* db_tx_page_to_write(int32_t n) {
  auto it = tx.pages.find(n);
  if (it != tx.pages.end()) return &it->second;
  auto a = allotted.find(n);
  return a == allotted.end() ? nullptr : &a->second;
}

int64_t db_tx_end_offset() {
  if (tx.pages.empty()) return 0;
  return (static_cast<int64_t>(tx.pages.rbegin()->first) + 1) * DB_PAGE_SIZE;
}

void db_tx_reset() {
  tx = tTX{};
  mended.clear();
  allotted.clear();
}

std::string db_journal_path(const std::string& db_path) { return db_path + "-journal"; }

namespace {

// A journal that cannot be opened or read may undo a save that never finished: the database is
// not opened until it can be, so that no later save is ever rolled back by it.
int refuse_unreadable(const std::string& jpath, const char* done) {
  const int err = errno;
  log_linef(" !! cannot %s the journal '%s', error %d", done, jpath.c_str(), err);
  sys_message("Error", text_format("The journal '%s' of an unfinished save cannot be %s (%s). The database was not "
                                   "opened, so that the save can still be undone when it can be %s; both files were "
                                   "left unchanged.",
                                   jpath.c_str(), done, strerror(err), done));
  return 0;
}

}  // namespace

int db_journal_recover(int fd, const std::string& db_path, bool* damaged) {
  *damaged = false;
  std::string jpath = db_journal_path(db_path);
  int jfd = open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0 && errno == ENOENT) return 1;
  if (jfd >= 0 && wal_io_faulted(tDB_IO::OPEN)) {
    const int err = errno;
    close(jfd);
    jfd = -1;
    errno = err;
  }
  if (jfd < 0) return refuse_unreadable(jpath, "opened");
  struct stat st {};
  bool read = fstat(jfd, &st) == 0;
  std::vector<uint8_t> journal(read ? static_cast<size_t>(st.st_size) : 0);
  read = read && !wal_io_faulted(tDB_IO::READ) && db_io_read(jfd, journal.data(), journal.size(), 0);
  const int err = errno;
  close(jfd);
  errno = err;
  if (!read) return refuse_unreadable(jpath, "read");
  if (!journal_complete(journal)) {
    std::string aside = db_set_aside(jpath);
    log_linef(" !! the journal '%s' is incomplete or damaged; kept as '%s'", jpath.c_str(), aside.c_str());
    if (aside.empty()) {
      sys_message("Error", text_format("The journal '%s' cannot be trusted and could not be set aside. The database "
                                       "was not opened.", jpath.c_str()));
      return 0;
    }
    sys_message("Quillhaven", text_format("The journal of an unfinished save ('%s') is incomplete or damaged, so that "
                                          "save could not be undone. The journal was kept as '%s'. Items the save "
                                          "touched may hold a part of it; any that do are listed next.",
                                          jpath.c_str(), aside.c_str()));
    *damaged = true;
    return 1;
  }
  if (!play_back(fd, journal)) {
    log_linef(" !! could not play back the journal '%s', error %d", jpath.c_str(), errno);
    sys_message("Error", text_format("An unfinished save could not be undone in '%s'. The file was left as it is; "
                                     "see log file for more information.",
                                     db_path.c_str()));
    return 0;
  }
  log_linef(" -- played back the journal '%s': an unfinished save of %u page(s) was undone", jpath.c_str(),
            get_u32(journal, 16));
  unlink(jpath.c_str());
  return 1;
}
