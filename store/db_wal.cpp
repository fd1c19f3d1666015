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
#include "store/db_wal_log.h"

namespace {

// The log file is kept zero-filled ahead of its end, so that most saves overwrite blocks the file
// already has and their sync carries no change of the file's size. Best effort: a save never fails
// for want of those zeros.
constexpr int64_t GROW_BYTES = 256 << 10;

struct tWAL {
  int fd = -1;
  int db_fd = -1;
  std::string path;
  uint16_t version = WAL_VERSION;  // of the log file (an older one when it was found at open)
  uint32_t salt = 0;
  tWAL_ORIGIN origin;       // the database as it was when the log was started
  tWAL_MARKS marks;
  uint32_t seq = 0;         // groups committed under this salt
  uint64_t chain = 0;       // checksum of the last committed group
  int64_t end = 0;          // bytes in use
  int64_t alloc = 0;        // bytes the file holds (zeros after `end`)
  int64_t size = 0;         // database size after the last committed group
  std::map<int32_t, int64_t> frames;  // page -> offset of its newest committed image
  uint64_t commits = 0;
  uint64_t idle_mark = 0;   // commits seen at the last idle call
  bool stale = false;       // the log could not be emptied after a checkpoint: start it again first
  bool failed = false;      // a group that failed may lie after `end`: cut it before anything is written
  bool pending = false;     // `fd` is the log found at open, which the database could not take yet
  tWAL_REPLAY found;        // what that log held (its pages are in `frames`)
  bool ready = false;       // the database is open; the log file is made with the first save
  bool unreadable_told = false;
};
tWAL wal;
std::function<int(tDB_IO)> io_fault;

bool faulted(tDB_IO op) {
  int err = io_fault ? io_fault(op) : 0;
  if (!err) return false;
  errno = err;
  return true;
}

uint32_t fresh_salt(uint32_t old) {
  static std::mt19937 rng(std::random_device{}());
  uint32_t salt = 0;
  while (salt == 0 || salt == old) salt = rng();
  return salt;
}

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

bool write_all(int fd, const uint8_t* data, size_t n, int64_t at) {
  return move_all(data, n, at, [fd](const uint8_t* d, size_t k, int64_t a) { return pwrite(fd, d, k, a); });
}

// A page image of the log, read after the log was played back.
bool read_log_page(int64_t off, uint8_t* page) {
  return !faulted(tDB_IO::LOG_PAGE) && db_io_read(wal.fd, page, DB_PAGE_SIZE, off);
}

// Rewrites the header with the log's marks, synced. Logs of older versions carry none.
bool write_marks() {
  if (wal.version != WAL_VERSION) return true;
  const std::vector<uint8_t> head = wal_header(wal.salt, wal.origin, wal.marks);
  return db_io_pwrite(wal.fd, head.data(), head.size(), 0) && db_io_sync(wal.fd);
}

enum class tCOPY { DONE, LOG_UNREADABLE, FAILED };

// Copies the committed pages into the database file and syncs it. The log is marked first: from
// then on the database may hold a part of its pages, which is not a sign of another database.
tCOPY copy_to_database() {
  if (!(wal.marks.flags & WAL_CHECKPOINTING)) {
    wal.marks.flags |= WAL_CHECKPOINTING;
    if (!write_marks()) return tCOPY::FAILED;
  }
  std::vector<uint8_t> page(DB_PAGE_SIZE);
  for (const auto& [n, off] : wal.frames) {
    if (!read_log_page(off, page.data())) return tCOPY::LOG_UNREADABLE;
    if (!db_io_pwrite(wal.db_fd, page.data(), page.size(), static_cast<int64_t>(n) * DB_PAGE_SIZE))
      return tCOPY::FAILED;
  }
  return db_io_sync(wal.db_fd) ? tCOPY::DONE : tCOPY::FAILED;
}

// Zeros from `from` to `to`, where the file holds none yet.
void grow_ahead(int64_t from, int64_t to) {
  from = std::max(from, wal.alloc);
  if (to <= from) return;
  std::vector<uint8_t> zeros(static_cast<size_t>(to - from), 0);
  if (faulted(tDB_IO::GROW) || !write_all(wal.fd, zeros.data(), zeros.size(), from)) {
    log_linef(" .. could not extend the log '%s' ahead of its end, error %d", wal.path.c_str(), errno);
    return;
  }
  wal.alloc = to;
}

// Empties the log and starts it again under a new salt, synced. It is cut to nothing first, so that
// nothing but zeros ever follows its last group: anything else found there after a crash is
// damage. The header names the database as it is now.
bool start_log() {
  if (!db_io_truncate(wal.fd, 0)) return false;
  wal.alloc = 0;
  wal.version = WAL_VERSION;
  wal.salt = fresh_salt(wal.salt);
  wal.origin = wal_origin_of(wal.db_fd);
  wal.marks = tWAL_MARKS{};
  const std::vector<uint8_t> head = wal_header(wal.salt, wal.origin, wal.marks);
  if (!db_io_pwrite(wal.fd, head.data(), head.size(), 0)) return false;
  wal.alloc = static_cast<int64_t>(head.size());
  grow_ahead(static_cast<int64_t>(head.size()), GROW_BYTES);
  if (!db_io_sync(wal.fd)) return false;
  wal.chain = wal_seed(wal.salt);
  wal.seq = 0;
  wal.end = static_cast<int64_t>(WAL_HEADER);
  wal.frames.clear();
  wal.size = 0;
  wal.failed = false;
  return true;
}

// Cuts whatever a failed group left after the last committed one, so that it can never be played
// back. The cut holds for every later open at once; when it cannot be synced now, the next group's
// sync carries it.
bool cut_failed_group() {
  if (!db_io_truncate(wal.fd, wal.end)) return false;
  if (!db_io_sync(wal.fd)) log_linef(" !! could not sync the cut log '%s', error %d", wal.path.c_str(), errno);
  wal.alloc = wal.end;
  wal.failed = false;
  wal.marks.failed_sum = 0;
  return true;
}

// A write past the size limit set for the program's files (ulimit -f) fails like one to a full disk.
bool out_of_room(int err) { return err == ENOSPC || err == EFBIG; }

void report_write_failure(const char* what) {
  int err = errno;
  log_linef(" !! could not %s the log '%s', error %d", what, wal.path.c_str(), err);
  if (err == ENOSPC)
    sys_message("Error writing to database", "Could not write record to database: the disk is full.");
  else if (err == EFBIG)
    sys_message("Error writing to database",
                "Could not write record to database: the file has reached the size limit set for this program.");
  else
    sys_message("Error writing to database", text_format("Could not write record to database (error %d).", err));
}

// The failed group stays in the log for now: its checksum goes into the header, so that the next
// open, finding it whole, says that it applied a save reported as failed.
void report_saves_stopped(uint64_t failed_sum) {
  int err = errno;
  log_linef(" !! the failed save could not be cut from the log '%s', error %d; no save is accepted until it is",
            wal.path.c_str(), err);
  wal.marks.failed_sum = failed_sum;
  if (!write_marks()) log_linef(" !! could not mark the failed save in the log '%s', error %d", wal.path.c_str(), errno);
  sys_message("Error writing to database",
              text_format("A save that failed could not be taken out of the log '%s' (%s). Saves will fail until it "
                          "can be; see log file for more information.",
                          wal.path.c_str(), strerror(err)));
}

const char* FAILED_APPLIED =
    " One of them had been reported as failed when it was made; it was found complete and was applied.";

// Tells the user what a log left by a crash gave back and what it did not.
void report_recovery(const tWAL_REPLAY& r, const std::string& aside) {
  log_linef(" !! the log '%s' holds %lld bytes that cannot be trusted after %d complete save(s), %d save(s) not "
            "applied; kept as '%s'",
            wal.path.c_str(), static_cast<long long>(r.log_size - r.good_end), r.groups, r.not_applied, aside.c_str());
  std::string lost = r.header_ok && r.not_applied ? text_format("%d save(s) after them were", r.not_applied)
                                                  : std::string("a damaged or incomplete part was");
  sys_message("Quillhaven",
              text_format("The last session ended while a save was being written, or its log was damaged since. %d "
                          "complete save(s) were recovered; %s not applied, so the items they held keep their text "
                          "from before. The log was kept as '%s'. See log file for more information.%s",
                          r.groups, lost.c_str(), aside.c_str(), r.failed_applied ? FAILED_APPLIED : ""));
}

void report_failed_applied(const tWAL_REPLAY& r) {
  log_linef(" !! a save reported as failed was found complete in the log '%s' and applied", wal.path.c_str());
  sys_message("Quillhaven", text_format("%d save(s) of the last session were recovered from the log '%s'.%s",
                                        r.groups, wal.path.c_str(), FAILED_APPLIED));
}

// A log that cannot be opened or read may hold saves the database lacks: the open stops there.
// `copying`: the log was being copied into the database, which holds a part of it now.
int refuse_open(const char* verb, const char* done, bool copying = false) {
  int err = errno;
  log_linef(" !! cannot %s the log '%s', error %d", verb, wal.path.c_str(), err);
  const char* kept = copying ? "the log was kept and is copied in full when it can be read"
                             : "both files were left unchanged";
  sys_message("Error", text_format("The log '%s' beside the database cannot be %s (%s). It may hold saves that are "
                                   "not in the database yet, so the database was not opened; %s.",
                                   wal.path.c_str(), done, strerror(err), kept));
  if (wal.fd >= 0) close(wal.fd);
  wal = tWAL{};
  return 0;
}

// A page image that the log holds could not be read: the page is not shown in its place. Said once
// an open.
void report_unreadable() {
  int err = errno;
  log_linef(" !! could not read a page from the log '%s', error %d", wal.path.c_str(), err);
  if (wal.unreadable_told) return;
  wal.unreadable_told = true;
  sys_message("Error", text_format("The log '%s' could not be read (%s). Items whose last saves it holds cannot be "
                                   "shown or saved until it can be read. See log file for more information.",
                                   wal.path.c_str(), strerror(err)));
}

void close_log() {
  if (wal.fd >= 0) close(wal.fd);
  wal.fd = -1;
}

// A log started for another copy of the database is set aside unplayed. False when it could not be.
bool set_foreign_aside(const tWAL_REPLAY& r) {
  close_log();
  std::string aside = db_set_aside(wal.path);
  log_linef(" !! the log '%s' was started for another copy of the database; %d save(s) not applied; kept as '%s'",
            wal.path.c_str(), r.groups + r.not_applied, aside.c_str());
  if (aside.empty()) {
    sys_message("Error", text_format("The log '%s' could not be set aside. The database was not opened.",
                                     wal.path.c_str()));
    return false;
  }
  sys_message("Quillhaven", text_format("The log '%s' beside the database was written for another copy of it: the "
                                        "database file was replaced or restored since. Its %d save(s) were not "
                                        "applied; the log was kept as '%s'.",
                                        wal.path.c_str(), r.groups + r.not_applied, aside.c_str()));
  return true;
}

// The database holds every valid group of the log found at open: the log is set aside when a part
// of it could not be applied, else removed. False when it could not be set aside.
bool retire_log(const tWAL_REPLAY& r) {
  if (r.groups) log_linef(" -- recovered %d save(s) from the log '%s'", r.groups, wal.path.c_str());
  wal.frames.clear();
  wal.size = 0;
  wal.pending = false;
  if (!r.damaged()) {
    if (r.failed_applied) report_failed_applied(r);
    // A log that cannot be removed is started again under a new salt by the first save.
    wal.stale = unlink(wal.path.c_str()) != 0;
    wal.alloc = wal.stale ? r.log_size : 0;
    if (!wal.stale) close_log();
    return true;
  }
  close_log();
  std::string aside = db_set_aside(wal.path);
  if (aside.empty()) {
    sys_message("Error", text_format("The log '%s' could not be set aside. The database was not opened.",
                                     wal.path.c_str()));
    return false;
  }
  report_recovery(r, aside);
  return true;
}

// Copies the committed pages into the database file. True when it holds them all.
bool copy_committed() {
  if (wal.frames.empty()) return true;
  const bool copied = copy_to_database() == tCOPY::DONE;
  db_file_size_invalidate();
  if (!copied) {
    log_linef(" !! checkpoint of the log '%s' failed, error %d; the log keeps the saves", wal.path.c_str(), errno);
    return false;
  }
  wal.frames.clear();
  wal.size = 0;
  return true;
}

// Copies the log found at open into the database, which could not take it then.
bool finish_pending() {
  if (copy_to_database() != tCOPY::DONE) return false;
  db_file_size_invalidate();
  log_linef(" -- the log '%s' was copied into the database", wal.path.c_str());
  return retire_log(wal.found);
}

void report_pending(int err) {
  log_linef(" !! could not copy the log '%s' into the database, error %d; it is read through the log",
            wal.path.c_str(), err);
  if (out_of_room(err)) {
    sys_message("Quillhaven", text_format("%s: the saves kept in '%s' could not be written into the database yet. "
                                          "The database was opened with them, but saves will fail until space is "
                                          "freed.",
                                          err == ENOSPC ? "The disk is full" : "The database file is at its size limit",
                                          wal.path.c_str()));
    return;
  }
  sys_message("Quillhaven", text_format("The saves kept in '%s' could not be written into the database yet (%s). The "
                                        "database was opened with them, but saves will fail until it can take them; "
                                        "see log file for more information.",
                                        wal.path.c_str(), strerror(err)));
}

}  // namespace

bool wal_io_faulted(tDB_IO op) { return faulted(op); }

void db_io_set_fault(std::function<int(tDB_IO op)> fault) { io_fault = std::move(fault); }

bool db_io_pwrite(int fd, const uint8_t* data, size_t n, int64_t at) {
  return !faulted(tDB_IO::WRITE) && write_all(fd, data, n, at);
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
  wal.fd = faulted(tDB_IO::OPEN) ? -1 : open(wal.path.c_str(), O_RDWR | O_CLOEXEC);
  if (wal.fd < 0 && errno != ENOENT) return refuse_open("open", "opened");
  wal.ready = true;
  if (wal.fd < 0) return 1;
  tWAL_REPLAY r = wal_replay(wal.fd, fd);
  if (r.read_error) {
    errno = r.read_error;
    return refuse_open("read", "read");
  }
  if (r.foreign) {
    if (set_foreign_aside(r)) return 1;
    wal = tWAL{};
    return 0;
  }
  *damaged = r.damaged();
  wal.frames.swap(r.frames);
  wal.size = r.size;
  wal.version = r.version;
  wal.salt = r.salt;
  wal.origin = r.origin;
  wal.marks = r.marks;
  const tCOPY copied = copy_to_database();
  if (copied == tCOPY::LOG_UNREADABLE) return refuse_open("read", "read", true);
  if (copied == tCOPY::FAILED) {
    report_pending(errno);
    db_file_size_invalidate();
    wal.pending = true;
    wal.found = std::move(r);
    return 1;
  }
  if (retire_log(r)) return 1;
  wal = tWAL{};
  return 0;
}

namespace {

// Makes the log file for the first save of the session, its name made durable in its folder. A
// file of that name that this session did not make is never written over nor removed.
bool ensure_log() {
  if (wal.fd >= 0) return true;
  wal.fd = open(wal.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (wal.fd >= 0 && start_log()) {
    db_sync_folder(wal.path);
    return true;
  }
  int err = errno;
  log_linef(" !! cannot start the log '%s', error %d", wal.path.c_str(), err);
  if (wal.fd >= 0) {
    close(wal.fd);
    unlink(wal.path.c_str());
  }
  wal.fd = -1;
  wal.alloc = 0;
  errno = err;
  return false;
}

// A group can be written: the log found at open is in the database, the log file is made, a failed
// group is cut and an emptied log is started again.
bool log_ready() {
  if (!wal.ready) {
    errno = EBADF;
    return false;
  }
  if (wal.pending && !finish_pending()) return false;
  if (!ensure_log()) return false;
  if (wal.failed && !cut_failed_group()) return false;
  if (wal.stale && !start_log()) return false;
  wal.stale = false;
  return true;
}

}  // namespace

void db_wal_close() {
  const bool pending = wal.pending;
  // The database takes every committed page, and the log goes: it is not started again.
  const bool copied = wal.fd >= 0 && (pending ? finish_pending() : copy_committed());
  if (copied) {
    if (!pending) unlink(wal.path.c_str());  // a log found at open was retired by the copy
  } else if (wal.fd >= 0) {
    log_linef(" !! the log '%s' could not be copied into the database; it stays for the next start",
              wal.path.c_str());
    if (wal.failed && !cut_failed_group())
      log_linef(" !! the log '%s' may still hold a save that failed, error %d", wal.path.c_str(), errno);
  }
  close_log();
  wal = tWAL{};
}

bool db_wal_active() { return wal.ready; }

bool db_wal_commit(const std::map<int32_t, tDB_PAGE>& pages, int64_t size_after) {
  if (!log_ready()) {
    report_write_failure("write");
    return false;
  }
  std::vector<uint8_t> buf;
  buf.reserve(pages.size() * WAL_FRAME + WAL_COMMIT);
  for (const auto& [n, page] : pages) {
    wal_put_u32(buf, static_cast<uint32_t>(n));
    wal_put_u32(buf, wal.salt);
    buf.insert(buf.end(), page.b, page.b + DB_PAGE_SIZE);
  }
  wal_put_u32(buf, WAL_COMMIT_MAGIC);
  wal_put_u32(buf, static_cast<uint32_t>(pages.size()));
  wal_put_u64(buf, static_cast<uint64_t>(size_after));
  wal_put_u32(buf, wal.salt);
  wal_put_u32(buf, wal.seq + 1);
  uint64_t sum = wal_fnv64(wal.chain, buf.data(), buf.size());
  wal_put_u64(buf, sum);
  const int64_t need = wal.end + static_cast<int64_t>(buf.size());
  const bool grows = need > wal.alloc;
  const bool written = db_io_pwrite(wal.fd, buf.data(), buf.size(), wal.end);
  if (written && grows) {
    wal.alloc = need;
    grow_ahead(need, (need / GROW_BYTES + 2) * GROW_BYTES);
  }
  if (!written || !db_io_sync(wal.fd)) {
    report_write_failure(written ? "sync" : "write");
    wal.failed = true;
    if (!cut_failed_group()) report_saves_stopped(sum);
    return false;
  }
  int64_t off = wal.end + static_cast<int64_t>(WAL_FRAME_HEAD);
  for (const auto& entry : pages) {
    wal.frames[entry.first] = off;
    off += static_cast<int64_t>(WAL_FRAME);
  }
  wal.end = need;
  wal.chain = sum;
  wal.seq++;
  wal.size = size_after;
  wal.commits++;
  if (wal.end > DB_WAL_CHECKPOINT_BYTES) db_checkpoint();
  return true;
}

bool db_checkpoint() {
  if (wal.pending) return finish_pending();
  if (wal.fd < 0) return true;
  const bool held = !wal.frames.empty();
  if (!copy_committed()) return false;
  if (!held && !wal.stale && !wal.failed) return true;
  // The database holds every committed page: whatever is left in the log only repeats them, or is
  // a group that failed.
  wal.stale = !start_log();
  if (wal.stale) log_linef(" !! could not empty the log '%s', error %d", wal.path.c_str(), errno);
  return !wal.stale;
}

void db_wal_idle() {
  if (wal.commits == wal.idle_mark) db_checkpoint();
  wal.idle_mark = wal.commits;
}

tLOG_READ db_wal_read(int32_t n, tDB_PAGE* page) {
  auto it = wal.frames.find(n);
  if (it == wal.frames.end()) return tLOG_READ::NONE;
  if (read_log_page(it->second, page->b)) return tLOG_READ::READ;
  report_unreadable();
  return tLOG_READ::FAILED;
}

bool db_wal_overlay(int32_t first, uint8_t* bytes, int32_t count) {
  for (auto it = wal.frames.lower_bound(first); it != wal.frames.end() && it->first < first + count; ++it) {
    if (read_log_page(it->second, bytes + static_cast<size_t>(it->first - first) * DB_PAGE_SIZE)) continue;
    report_unreadable();
    return false;
  }
  return true;
}

int64_t db_wal_size() { return wal.frames.empty() ? 0 : wal.size; }

int64_t db_wal_bytes() { return wal.end; }
