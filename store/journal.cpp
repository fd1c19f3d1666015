#include "store/journal.h"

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

namespace {

constexpr char JOURNAL_MAGIC[8] = {'Q', 'H', 'J', 'R', 'N', 'L', 1, 0};
constexpr size_t HEAD_SIZE = 20;  // magic, size before the group, page count
constexpr size_t ENTRY_SIZE = 4 + DB_PAGE_SIZE;

struct tTX {
  int depth = 0;
  bool failed = false;
  bool grew = false;  // the group appended pages
  std::map<int32_t, tDB_PAGE> pages;  // held images by page number, written in page order
};
tTX tx;

uint32_t fnv1a(const std::vector<uint8_t>& bytes, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ bytes[i]) * 16777619u;
  return h;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t get_u32(const std::vector<uint8_t>& in, size_t off) {
  return in[off] | in[off + 1] << 8 | in[off + 2] << 16 | static_cast<uint32_t>(in[off + 3]) << 24;
}

bool write_all(int fd, const uint8_t* data, size_t n, int64_t at) {
  while (n > 0) {
    ssize_t got = pwrite(fd, data, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    n -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

bool read_all(int fd, uint8_t* data, size_t n, int64_t at) {
  while (n > 0) {
    ssize_t got = pread(fd, data, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    n -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

// Makes the journal's name in its folder durable, so that a crash cannot lose the file.
void sync_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

int64_t file_size_of(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The journal's bytes: the old image of every held page that lies inside the file.
bool build_journal(int fd, int64_t size, std::vector<uint8_t>* out) {
  out->assign(JOURNAL_MAGIC, JOURNAL_MAGIC + 8);
  put_u32(*out, static_cast<uint32_t>(size));
  put_u32(*out, static_cast<uint32_t>(static_cast<uint64_t>(size) >> 32));
  size_t count_at = out->size();
  put_u32(*out, 0);
  uint32_t count = 0;
  for (const auto& [n, page] : tx.pages) {
    int64_t pos = static_cast<int64_t>(n) * DB_PAGE_SIZE;
    if (pos + DB_PAGE_SIZE > size) continue;  // appended in this group: cut off on playback
    put_u32(*out, static_cast<uint32_t>(n));
    size_t at = out->size();
    out->resize(at + DB_PAGE_SIZE);
    if (!read_all(fd, out->data() + at, DB_PAGE_SIZE, pos)) return false;
    count++;
  }
  for (int i = 0; i < 4; i++) (*out)[count_at + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
  put_u32(*out, fnv1a(*out, out->size()));
  return true;
}

bool write_journal(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes.data(), bytes.size(), 0) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok) sync_folder(path);
  return ok;
}

// Puts the old images back and cuts the file to its old size. True when that is on disk.
bool play_back(int fd, const std::vector<uint8_t>& journal) {
  db_file_size_invalidate();  // the pages read before are no longer what the file holds
  uint64_t size = get_u32(journal, 8) | static_cast<uint64_t>(get_u32(journal, 12)) << 32;
  uint32_t count = get_u32(journal, 16);
  for (uint32_t i = 0; i < count; i++) {
    size_t at = HEAD_SIZE + i * ENTRY_SIZE;
    int64_t pos = static_cast<int64_t>(get_u32(journal, at)) * DB_PAGE_SIZE;
    if (!write_all(fd, journal.data() + at + 4, DB_PAGE_SIZE, pos)) return false;
  }
  return ftruncate(fd, static_cast<off_t>(size)) == 0 && fsync(fd) == 0;
}

bool journal_complete(const std::vector<uint8_t>& j) {
  if (j.size() < HEAD_SIZE + 4 || memcmp(j.data(), JOURNAL_MAGIC, 8) != 0) return false;
  uint64_t count = get_u32(j, 16);
  if (j.size() != HEAD_SIZE + count * ENTRY_SIZE + 4) return false;
  return get_u32(j, j.size() - 4) == fnv1a(j, j.size() - 4);
}

void journal_failed(const char* what, const std::string& path) {
  log_linef(" !! could not %s the journal '%s', error %d", what, path.c_str(), errno);
  sys_message("Error writing to database", "Could not write the journal that protects the save");
}

// Writes the held pages under the journal's protection. On a failure the file is put back as it
// was before the group.
bool commit() {
  FILE* f = db_file();
  if (!f || fflush(f) != 0) return false;
  int fd = fileno(f);
  std::string jpath = db_journal_path(db_path());
  int64_t size = file_size_of(fd);
  std::vector<uint8_t> journal;
  if (size < 0 || !build_journal(fd, size, &journal) || !write_journal(jpath, journal)) {
    journal_failed("write", jpath);
    unlink(jpath.c_str());
    return false;
  }
  tx.grew = db_tx_end_offset() > size;
  bool written = true;
  for (auto& entry : tx.pages)
    if (!db_page_write_through(&entry.second)) {
      written = false;
      break;
    }
  if (written && fsync(fd) != 0) {
    log_linef("Could not sync the database file, error %d", errno);
    sys_message("Error writing to database", "Could not flush database");
    written = false;
  }
  if (!written && !play_back(fd, journal)) {
    log_linef(" !! could not put the database back as it was; the journal '%s' stays for the next start",
              jpath.c_str());
    return false;
  }
  if (unlink(jpath.c_str()) != 0) log_linef(" !! could not remove the journal '%s', error %d", jpath.c_str(), errno);
  return written;
}

}  // namespace

void db_tx_begin() { tx.depth++; }

int db_tx_end(int ok) {
  if (!ok) tx.failed = true;
  if (--tx.depth > 0) return !tx.failed;
  bool good = !tx.failed && (tx.pages.empty() || commit());
  std::vector<int32_t> held;
  for (const auto& entry : tx.pages) held.push_back(entry.first);
  bool measure = !good || tx.grew;
  tx = tTX{};
  if (measure) db_file_size_invalidate();
  // What memory believed about pages that are not on disk is read from the file again.
  if (!good)
    for (int32_t n : held) db_index_forget(n);
  return good;
}

bool db_tx_open() { return tx.depth > 0; }

void db_tx_hold(const tDB_PAGE& page) { tx.pages[pg_i32(page, PG_ID)] = page; }

const tDB_PAGE* db_tx_page(int32_t n) {
  auto it = tx.pages.find(n);
  return it == tx.pages.end() ? nullptr : &it->second;
}

int64_t db_tx_end_offset() {
  if (tx.pages.empty()) return 0;
  return (static_cast<int64_t>(tx.pages.rbegin()->first) + 1) * DB_PAGE_SIZE;
}

std::string db_journal_path(const std::string& db_path) { return db_path + "-journal"; }

int db_journal_recover(int fd, const std::string& db_path) {
  std::string jpath = db_journal_path(db_path);
  int jfd = open(jpath.c_str(), O_RDONLY | O_CLOEXEC);
  if (jfd < 0) return 1;
  int64_t jsize = file_size_of(jfd);
  std::vector<uint8_t> journal(jsize > 0 ? static_cast<size_t>(jsize) : 0);
  bool read = jsize >= 0 && read_all(jfd, journal.data(), journal.size(), 0);
  close(jfd);
  if (!read || !journal_complete(journal)) {
    // The crash came before any page of the database was written.
    log_linef(" -- removing the incomplete journal '%s'; the database was not changed", jpath.c_str());
    unlink(jpath.c_str());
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
