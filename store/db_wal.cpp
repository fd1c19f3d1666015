#include "store/db_wal.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/log.h"
#include "frame/sys.h"

namespace {

constexpr char WAL_MAGIC[6] = {'Q', 'H', 'W', 'A', 'L', 0};
constexpr uint16_t WAL_VERSION = 1;
constexpr size_t HEADER_SIZE = 32;
constexpr size_t FRAME_HEAD = 8;
constexpr size_t FRAME_SIZE = FRAME_HEAD + DB_PAGE_SIZE;
constexpr uint32_t COMMIT_MAGIC = 0x54494D43;
constexpr size_t COMMIT_SIZE = 32;
// The log file is kept zero-filled ahead of its end, so that most saves overwrite blocks the file
// already has and their sync carries no change of the file's size.
constexpr int64_t GROW_BYTES = 256 << 10;

struct tWAL {
  int fd = -1;
  int db_fd = -1;
  std::string path;
  uint32_t salt = 0;
  uint64_t chain = 0;       // checksum of the last committed group
  int64_t end = 0;          // bytes in use
  int64_t alloc = 0;        // bytes the file holds (zeros after `end`, or groups of an older salt)
  int64_t size = 0;         // database size after the last committed group
  std::map<int32_t, int64_t> frames;  // page -> offset of its newest committed image
  uint64_t commits = 0;
  uint64_t idle_mark = 0;   // commits seen at the last idle call
  bool stale = false;       // the log could not be emptied after a checkpoint: start it again first
  bool ready = false;       // the database is open; the log file is made with the first save
};
tWAL wal;
std::function<int(tDB_IO)> io_fault;

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  put_u32(out, static_cast<uint32_t>(v));
  put_u32(out, static_cast<uint32_t>(v >> 32));
}
uint32_t get_u32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t get_u64(const uint8_t* p) { return get_u32(p) | static_cast<uint64_t>(get_u32(p + 4)) << 32; }

uint64_t fnv64(uint64_t h, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}
uint64_t seed_of(uint32_t salt) { return fnv64(14695981039346656037ull, reinterpret_cast<uint8_t*>(&salt), 4); }

uint32_t fnv32(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

bool faulted(tDB_IO op) {
  int err = io_fault ? io_fault(op) : 0;
  if (!err) return false;
  errno = err;
  return true;
}

std::vector<uint8_t> header_bytes(uint32_t salt) {
  std::vector<uint8_t> h(WAL_MAGIC, WAL_MAGIC + 6);
  h.push_back(static_cast<uint8_t>(WAL_VERSION));
  h.push_back(static_cast<uint8_t>(WAL_VERSION >> 8));
  put_u32(h, salt);
  put_u32(h, DB_PAGE_SIZE);
  h.resize(HEADER_SIZE - 4, 0);
  put_u32(h, fnv32(h.data(), h.size()));
  return h;
}

uint32_t fresh_salt(uint32_t old) {
  static std::mt19937 rng(std::random_device{}());
  uint32_t salt = 0;
  while (salt == 0 || salt == old) salt = rng();
  return salt;
}

// What a log file holds: the pages of its valid groups, and where the valid part ends.
struct tREPLAY {
  bool header_ok = false;
  uint32_t salt = 0;
  uint64_t chain = 0;
  int64_t good_end = 0;
  int64_t size = 0;
  int groups = 0;
  int tail_pages = 0;  // pages written after the last valid commit record
  bool torn = false;   // a group of this log follows the last valid commit record
  std::map<int32_t, int64_t> frames;
};

tREPLAY replay(const std::vector<uint8_t>& bytes) {
  tREPLAY r;
  if (bytes.size() < HEADER_SIZE || memcmp(bytes.data(), WAL_MAGIC, 6) != 0 ||
      get_u32(bytes.data() + HEADER_SIZE - 4) != fnv32(bytes.data(), HEADER_SIZE - 4) ||
      get_u32(bytes.data() + 12) != DB_PAGE_SIZE)
    return r;
  r.header_ok = true;
  r.salt = get_u32(bytes.data() + 8);
  r.chain = seed_of(r.salt);
  r.good_end = HEADER_SIZE;
  std::vector<std::pair<int32_t, int64_t>> group;
  size_t pos = HEADER_SIZE;
  while (pos + 4 <= bytes.size()) {
    const uint8_t* p = bytes.data() + pos;
    if (get_u32(p) != COMMIT_MAGIC) {
      if (pos + FRAME_SIZE > bytes.size() || get_u32(p + 4) != r.salt) break;
      group.emplace_back(static_cast<int32_t>(get_u32(p)), static_cast<int64_t>(pos + FRAME_HEAD));
      pos += FRAME_SIZE;
      continue;
    }
    if (pos + COMMIT_SIZE > bytes.size() || get_u32(p + 16) != r.salt) break;  // of an older log
    if (get_u32(p + 4) != group.size()) {
      r.torn = true;
      break;
    }
    const uint8_t* start = bytes.data() + r.good_end;
    uint64_t sum = fnv64(r.chain, start, pos + COMMIT_SIZE - 8 - static_cast<size_t>(r.good_end));
    if (sum != get_u64(p + 24)) {
      r.torn = true;
      break;
    }
    for (const auto& [n, off] : group) r.frames[n] = off;
    group.clear();
    r.chain = sum;
    r.size = static_cast<int64_t>(get_u64(p + 8));
    r.groups++;
    pos += COMMIT_SIZE;
    r.good_end = static_cast<int64_t>(pos);
  }
  r.tail_pages = static_cast<int>(group.size());
  // What follows a clean end is zeros or groups of an older salt; anything of this log's salt is
  // a save that did not complete, or damage.
  r.torn = r.torn || !group.empty() || (pos + FRAME_HEAD <= bytes.size() && get_u32(bytes.data() + pos + 4) == r.salt);
  return r;
}

bool read_whole(int fd, std::vector<uint8_t>* out) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  out->resize(static_cast<size_t>(st.st_size));
  return db_io_read(fd, out->data(), out->size(), 0);
}

// Copies the committed pages into the database file and syncs it.
bool copy_to_database() {
  std::vector<uint8_t> page(DB_PAGE_SIZE);
  for (const auto& [n, off] : wal.frames) {
    if (!db_io_read(wal.fd, page.data(), page.size(), off) ||
        !db_io_pwrite(wal.db_fd, page.data(), page.size(), static_cast<int64_t>(n) * DB_PAGE_SIZE))
      return false;
  }
  return db_io_sync(wal.db_fd);
}

// Empties the log under a new salt, synced, so that the old groups cannot come back. A new log
// file is zero-filled ahead.
bool start_log() {
  wal.salt = fresh_salt(wal.salt);
  std::vector<uint8_t> head = header_bytes(wal.salt);
  if (wal.alloc < GROW_BYTES) head.resize(static_cast<size_t>(GROW_BYTES), 0);
  if (!db_io_pwrite(wal.fd, head.data(), head.size(), 0) || !db_io_sync(wal.fd)) return false;
  wal.alloc = std::max<int64_t>(wal.alloc, static_cast<int64_t>(head.size()));
  wal.chain = seed_of(wal.salt);
  wal.end = HEADER_SIZE;
  wal.frames.clear();
  wal.size = 0;
  return true;
}

void report_write_failure(const char* what) {
  int err = errno;
  log_linef(" !! could not %s the log '%s', error %d", what, wal.path.c_str(), err);
  if (err == ENOSPC)
    sys_message("Error writing to database", "Could not write record to database: the disk is full.");
  else
    sys_message("Error writing to database", text_format("Could not write record to database (error %d).", err));
}

// Tells the user what a log left by a crash gave back and what it did not.
void report_recovery(const tREPLAY& r, int64_t log_size, const std::string& aside) {
  log_linef(" !! the log '%s' holds %lld bytes that cannot be trusted after %d complete save(s); kept as '%s'",
            wal.path.c_str(), static_cast<long long>(log_size - r.good_end), r.groups, aside.c_str());
  std::string lost = r.tail_pages ? text_format("an unfinished save of %d page(s)", r.tail_pages)
                                  : std::string("a damaged or incomplete part");
  sys_message("Quillhaven",
              text_format("The last session ended while a save was being written. %d complete save(s) were "
                          "recovered; %s was not applied, so the items it held keep their text from before that "
                          "save. The log was kept as '%s'. See log file for more information.",
                          r.groups, lost.c_str(), aside.c_str()));
}

}  // namespace

void db_io_set_fault(std::function<int(tDB_IO op)> fault) { io_fault = std::move(fault); }

namespace {

// Runs the call (pread or pwrite) until all n bytes are moved; false on an error or at the file's end.
template <typename BYTE, typename CALL>
bool move_all(BYTE* data, size_t n, int64_t at, CALL call) {
  while (n > 0) {
    ssize_t got = call(data, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    n -= static_cast<size_t>(got);
    at += got;
  }
  return true;
}

}  // namespace

bool db_io_pwrite(int fd, const uint8_t* data, size_t n, int64_t at) {
  if (faulted(tDB_IO::WRITE)) return false;
  return move_all(data, n, at, [fd](const uint8_t* d, size_t k, int64_t a) { return pwrite(fd, d, k, a); });
}

bool db_io_read(int fd, uint8_t* data, size_t n, int64_t at) {
  return move_all(data, n, at, [fd](uint8_t* d, size_t k, int64_t a) { return pread(fd, d, k, a); });
}

bool db_io_sync(int fd) { return !faulted(tDB_IO::SYNC) && fdatasync(fd) == 0; }

bool db_io_truncate(int fd, int64_t size) { return !faulted(tDB_IO::TRUNCATE) && ftruncate(fd, size) == 0; }

bool db_io_rename(const std::string& from, const std::string& to) {
  return !faulted(tDB_IO::RENAME) && rename(from.c_str(), to.c_str()) == 0;
}

void db_sync_folder(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::string db_set_aside(const std::string& path) {
  for (int k = 1; k < 1000; k++) {
    std::string to = path + "-damaged" + (k > 1 ? "-" + std::to_string(k) : "");
    if (access(to.c_str(), F_OK) == 0) continue;
    if (!db_io_rename(path, to)) break;
    db_sync_folder(to);
    return to;
  }
  log_linef(" !! could not set '%s' aside, error %d", path.c_str(), errno);
  return "";
}

std::string db_wal_path(const std::string& db_path) { return db_path + "-wal"; }

int db_wal_open(int fd, const std::string& db_path, bool* damaged) {
  *damaged = false;
  wal = tWAL{};
  wal.db_fd = fd;
  wal.path = db_wal_path(db_path);
  wal.fd = open(wal.path.c_str(), O_RDWR | O_CLOEXEC);
  if (wal.fd >= 0) {
    std::vector<uint8_t> bytes;
    if (!read_whole(wal.fd, &bytes)) {
      log_linef(" !! cannot read the log '%s', error %d", wal.path.c_str(), errno);
      sys_message("Error", text_format("The log '%s' beside the database cannot be read. The database was left "
                                       "unchanged.", wal.path.c_str()));
      db_wal_close();
      return 0;
    }
    tREPLAY r = replay(bytes);
    wal.frames = r.frames;
    if (!copy_to_database()) {
      log_linef(" !! could not copy the log '%s' into the database, error %d", wal.path.c_str(), errno);
      sys_message("Error", text_format("The saves kept in '%s' could not be written into the database. Both files "
                                       "were kept; see log file for more information.", wal.path.c_str()));
      close(wal.fd);
      wal = tWAL{};
      return 0;
    }
    if (r.groups) log_linef(" -- recovered %d save(s) from the log '%s'", r.groups, wal.path.c_str());
    close(wal.fd);
    wal.fd = -1;
    wal.frames.clear();
    bool untrusted = r.torn || (!r.header_ok && std::any_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b; }));
    if (untrusted) {
      std::string aside = db_set_aside(wal.path);
      if (aside.empty()) {
        sys_message("Error", text_format("The log '%s' could not be set aside. The database was not opened.",
                                         wal.path.c_str()));
        wal = tWAL{};
        return 0;
      }
      report_recovery(r, static_cast<int64_t>(bytes.size()), aside);
      *damaged = true;
    } else {
      unlink(wal.path.c_str());  // the database holds all of it now
    }
  }
  wal.fd = -1;
  wal.ready = true;
  return 1;
}

namespace {

// Makes the log file for the first save of the session, its name made durable in its folder.
bool ensure_log() {
  if (wal.fd >= 0) return true;
  wal.fd = open(wal.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (wal.fd >= 0 && start_log()) {
    db_sync_folder(wal.path);
    return true;
  }
  log_linef(" !! cannot start the log '%s', error %d", wal.path.c_str(), errno);
  if (wal.fd >= 0) close(wal.fd);
  unlink(wal.path.c_str());
  wal.fd = -1;
  wal.alloc = 0;
  return false;
}

}  // namespace

void db_wal_close() {
  if (wal.fd < 0) {
    wal = tWAL{};
    return;
  }
  if (db_checkpoint()) {
    unlink(wal.path.c_str());
  } else {
    log_linef(" !! the log '%s' could not be copied into the database; it stays for the next start",
              wal.path.c_str());
  }
  close(wal.fd);
  wal = tWAL{};
}

bool db_wal_active() { return wal.ready; }

bool db_wal_commit(const std::map<int32_t, tDB_PAGE>& pages, int64_t size_after) {
  if (!wal.ready) errno = EBADF;
  if (!wal.ready || !ensure_log() || (wal.stale && !start_log())) {
    report_write_failure("write");
    return false;
  }
  wal.stale = false;
  std::vector<uint8_t> buf;
  buf.reserve(pages.size() * FRAME_SIZE + COMMIT_SIZE);
  for (const auto& [n, page] : pages) {
    put_u32(buf, static_cast<uint32_t>(n));
    put_u32(buf, wal.salt);
    buf.insert(buf.end(), page.b, page.b + DB_PAGE_SIZE);
  }
  put_u32(buf, COMMIT_MAGIC);
  put_u32(buf, static_cast<uint32_t>(pages.size()));
  put_u64(buf, static_cast<uint64_t>(size_after));
  put_u32(buf, wal.salt);
  put_u32(buf, 0);
  uint64_t sum = fnv64(wal.chain, buf.data(), buf.size());
  put_u64(buf, sum);
  const size_t used = buf.size();
  const int64_t need = wal.end + static_cast<int64_t>(used);
  if (need > wal.alloc) buf.resize(static_cast<size_t>((need / GROW_BYTES + 2) * GROW_BYTES - wal.end), 0);
  const bool written = db_io_pwrite(wal.fd, buf.data(), buf.size(), wal.end);
  if (!written || !db_io_sync(wal.fd)) {
    report_write_failure(written ? "sync" : "write");
    // What was written of the group is blanked, so that no part of it can be taken for a save.
    std::vector<uint8_t> zeros(used, 0);
    if (pwrite(wal.fd, zeros.data(), zeros.size(), wal.end) < 0) log_linef(" !! could not blank the failed group");
    return false;
  }
  wal.alloc = std::max(wal.alloc, wal.end + static_cast<int64_t>(buf.size()));
  int64_t off = wal.end + static_cast<int64_t>(FRAME_HEAD);
  for (const auto& entry : pages) {
    wal.frames[entry.first] = off;
    off += static_cast<int64_t>(FRAME_SIZE);
  }
  wal.end += static_cast<int64_t>(used);
  wal.chain = sum;
  wal.size = size_after;
  wal.commits++;
  if (wal.end > DB_WAL_CHECKPOINT_BYTES) db_checkpoint();
  return true;
}

bool db_checkpoint() {
  if (wal.fd < 0) return true;
  if (wal.frames.empty()) {
    if (wal.stale) wal.stale = !start_log();
    return !wal.stale;
  }
  if (!copy_to_database()) {
    log_linef(" !! checkpoint of the log '%s' failed, error %d; the log keeps the saves", wal.path.c_str(), errno);
    db_file_size_invalidate();
    return false;
  }
  db_file_size_invalidate();
  wal.frames.clear();
  wal.size = 0;
  wal.stale = !start_log();
  // The database holds every committed page: whatever is left in the log only repeats them.
  if (wal.stale) log_linef(" !! could not empty the log '%s', error %d", wal.path.c_str(), errno);
  return !wal.stale;
}

void db_wal_idle() {
  if (wal.commits == wal.idle_mark) db_checkpoint();
  wal.idle_mark = wal.commits;
}

bool db_wal_read(int32_t n, tDB_PAGE* page) {
  auto it = wal.frames.find(n);
  return it != wal.frames.end() && db_io_read(wal.fd, page->b, DB_PAGE_SIZE, it->second);
}

void db_wal_overlay(int32_t first, uint8_t* bytes, int32_t count) {
  for (auto it = wal.frames.lower_bound(first); it != wal.frames.end() && it->first < first + count; ++it) {
    uint8_t* at = bytes + static_cast<size_t>(it->first - first) * DB_PAGE_SIZE;
    if (!db_io_read(wal.fd, at, DB_PAGE_SIZE, it->second)) memset(at, 0, DB_PAGE_SIZE);
  }
}

int64_t db_wal_size() { return wal.frames.empty() ? 0 : wal.size; }

int64_t db_wal_bytes() { return wal.end; }
