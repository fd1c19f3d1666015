#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "store/db_wal_log.h"

void wal_put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void wal_put_u64(std::vector<uint8_t>& out, uint64_t v) {
  wal_put_u32(out, static_cast<uint32_t>(v));
  wal_put_u32(out, static_cast<uint32_t>(v >> 32));
}
uint32_t wal_u32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint64_t wal_u64(const uint8_t* p) { return wal_u32(p) | static_cast<uint64_t>(wal_u32(p + 4)) << 32; }

uint64_t wal_fnv64(uint64_t h, const uint8_t* data, size_t n) {
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}
uint64_t wal_seed(uint32_t salt) {
  uint8_t bytes[4];
  memcpy(bytes, &salt, 4);
  return wal_fnv64(14695981039346656037ull, bytes, 4);
}
uint32_t wal_fnv32(const uint8_t* data, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

namespace {

// Up to n bytes at `at`: the count read (short at the file's end), or -1 with errno set.
int64_t read_at(int fd, uint8_t* data, size_t n, int64_t at) {
  if (wal_io_faulted(tDB_IO::READ)) return -1;
  size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, data + got, n - got, at + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

int64_t file_size(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// The k-th page sampled from a database of `size` bytes; -1 when it has no whole page.
int32_t sample_page(int64_t size, int k) {
  const int64_t pages = size / DB_PAGE_SIZE;
  if (pages == 0) return -1;
  return static_cast<int32_t>(k * (pages - 1) / (WAL_SAMPLES - 1));
}

uint32_t page_sum(int db_fd, int32_t n) {
  uint8_t page[DB_PAGE_SIZE] = {};
  db_io_read(db_fd, page, DB_PAGE_SIZE, static_cast<int64_t>(n) * DB_PAGE_SIZE);
  return wal_fnv32(page, DB_PAGE_SIZE);
}

// Header fields after the database's size and page checksums (version 3).
constexpr size_t H_MTIME_SEC = 88, H_MTIME_NSEC = 96, H_FLAGS = 100, H_FAILED_SUM = 104;

// Reads the header: its size, or 0 when it is not the header of a log.
size_t read_header(int fd, tWAL_REPLAY* r) {
  uint8_t h[WAL_HEADER] = {};
  const int64_t got = read_at(fd, h, WAL_HEADER, 0);
  if (got < 0) r->read_error = errno;
  if (got < static_cast<int64_t>(WAL_HEADER_V1) || memcmp(h, WAL_MAGIC, 6) != 0 || wal_u32(h + 12) != DB_PAGE_SIZE)
    return 0;
  const uint16_t version = static_cast<uint16_t>(h[6] | h[7] << 8);
  const size_t size = version == 1 ? WAL_HEADER_V1 : version == 2 || version == WAL_VERSION ? WAL_HEADER : 0;
  if (!size || got < static_cast<int64_t>(size) || wal_u32(h + size - 4) != wal_fnv32(h, size - 4)) return 0;
  r->version = version;
  r->salt = wal_u32(h + 8);
  r->origin.size = static_cast<int64_t>(wal_u64(h + 16));
  for (int k = 0; k < WAL_SAMPLES; k++) r->origin.sums[k] = wal_u32(h + 24 + 4 * k);
  if (version == WAL_VERSION) {
    r->origin.mtime_sec = static_cast<int64_t>(wal_u64(h + H_MTIME_SEC));
    r->origin.mtime_nsec = wal_u32(h + H_MTIME_NSEC);
    r->marks.flags = wal_u32(h + H_FLAGS);
    r->marks.failed_sum = wal_u64(h + H_FAILED_SUM);
  }
  return size;
}

// A group grows the database by its own pages at most, and holds no page past its size after.
bool group_fits(const std::vector<uint32_t>& pages, uint64_t size_after, int64_t base) {
  const uint64_t whole = (static_cast<uint64_t>(base) + DB_PAGE_SIZE - 1) / DB_PAGE_SIZE * DB_PAGE_SIZE;
  if (size_after > whole + pages.size() * DB_PAGE_SIZE) return false;
  return std::all_of(pages.begin(), pages.end(), [&](uint32_t n) {
    return n <= INT32_MAX && (uint64_t{n} + 1) * DB_PAGE_SIZE <= size_after;
  });
}

bool mtime_is(int db_fd, const tWAL_ORIGIN& origin) {
  struct stat st {};
  return fstat(db_fd, &st) == 0 && st.st_mtim.tv_sec == origin.mtime_sec &&
         static_cast<uint32_t>(st.st_mtim.tv_nsec) == origin.mtime_nsec;
}

// The database is the one the log was started for. Nothing but a checkpoint writes the database
// while its log is in use, and a checkpoint marks the log first: unmarked, the database must be
// as large and as new as when the log was started. Marked (a checkpoint was cut short), it may
// have grown by the log's own groups since. Either way each sampled page is as it was then, unless
// the log holds a newer image of it.
bool origin_matches(const tWAL_REPLAY& r, int db_fd, int64_t largest) {
  const tWAL_ORIGIN& origin = r.origin;
  const int64_t now = file_size(db_fd);
  const bool marked = r.version != WAL_VERSION || (r.marks.flags & WAL_CHECKPOINTING);
  if (marked ? now < origin.size || now > largest : now != origin.size || !mtime_is(db_fd, origin)) return false;
  for (int k = 0; k < WAL_SAMPLES; k++) {
    int32_t n = sample_page(origin.size, k);
    if (n < 0 || r.frames.count(n)) continue;
    if (page_sum(db_fd, n) != origin.sums[k]) return false;
  }
  return true;
}

// What lies after the last valid group. Group boundaries fall on multiples of 8 bytes, so the
// tail is looked through at those: a page of the log's salt begins with its number and the salt,
// and its image with the same number; a commit record with its magic and, 16 bytes on, the salt.
struct tTAIL {
  int read_error = 0;
  bool nonzero = false;    // a byte other than zero
  bool own = false;        // a page or commit record of the log's salt
  int commits = 0;         // commit records of the log's salt
  uint32_t last_seq = 0;   // the highest plausible group number of those (version 3)
  bool open_end = false;   // something other than zeros after the last of them
};

// Salt 0 (no valid header): no page or commit record can be told, only bytes other than zero.
void look_at(const uint8_t* u, int64_t at, int64_t from, uint32_t salt, int groups, tTAIL* t, int64_t* skip) {
  *skip = 8;
  if (salt && wal_u32(u) == WAL_COMMIT_MAGIC && wal_u32(u + 16) == salt) {
    t->own = true;
    t->commits++;
    t->open_end = false;
    // A group takes at least one page and its commit record: a number beyond what the bytes since
    // the last valid group can hold is damage, not a count.
    const uint32_t seq = wal_u32(u + 20);
    const int64_t most = groups + (at - from) / static_cast<int64_t>(WAL_FRAME + WAL_COMMIT) + 1;
    if (seq > t->last_seq && seq <= most) t->last_seq = seq;
    *skip = WAL_COMMIT;
    return;
  }
  if (salt && wal_u32(u + 4) == salt && wal_u32(u + WAL_FRAME_HEAD) == wal_u32(u)) {
    t->own = true;
    t->open_end = true;
    *skip = WAL_FRAME;
    return;
  }
  if (std::any_of(u, u + 8, [](uint8_t b) { return b != 0; })) {
    t->nonzero = true;
    t->open_end = true;
  }
}

// Looks through the log from `from` (a group boundary) to its end; holes are passed over unread.
tTAIL look_through_tail(int fd, int64_t from, int64_t size, uint32_t salt, int groups) {
  tTAIL t;
  constexpr int64_t CHUNK = 64 << 10, LOOK = WAL_COMMIT;  // a chunk and the bytes one look needs
  std::vector<uint8_t> buf(static_cast<size_t>(CHUNK + LOOK));
  for (int64_t pos = from; pos < size;) {
    off_t data = lseek(fd, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;
    if (data < 0) data = pos;  // no hole information: read it all
    data = std::max<int64_t>(pos, data / 8 * 8);
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    for (pos = data; pos < hole;) {
      std::fill(buf.begin(), buf.end(), 0);
      const int64_t got = read_at(fd, buf.data(), buf.size(), pos);
      if (got < 0) {
        t.read_error = errno;
        return t;
      }
      if (got == 0) return t;
      const int64_t end = pos + std::min(got, CHUNK);
      int64_t at = pos;
      while (at < end) {
        int64_t skip = 0;
        look_at(buf.data() + (at - pos), at, from, salt, groups, &t, &skip);
        // A page or commit record found is passed over whole, though it may run past this chunk.
        at += skip;
      }
      pos = at;
    }
  }
  return t;
}

// The saves the tail holds: the group number of the last commit record found tells how many
// there were (version 3); older logs count the commit records. Something after the last of them
// is one more, cut short.
int saves_in_tail(const tTAIL& t, int groups) {
  int saves = t.last_seq > static_cast<uint32_t>(groups) ? static_cast<int>(t.last_seq) - groups : 0;
  saves = std::max(saves, t.commits);
  return saves + (t.open_end ? 1 : 0);
}

}  // namespace

tWAL_ORIGIN wal_origin_of(int db_fd) {
  tWAL_ORIGIN origin;
  struct stat st {};
  if (fstat(db_fd, &st) == 0) {
    origin.size = static_cast<int64_t>(st.st_size);
    origin.mtime_sec = st.st_mtim.tv_sec;
    origin.mtime_nsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  }
  for (int k = 0; k < WAL_SAMPLES; k++) {
    int32_t n = sample_page(origin.size, k);
    if (n >= 0) origin.sums[k] = page_sum(db_fd, n);
  }
  return origin;
}

std::vector<uint8_t> wal_header(uint32_t salt, const tWAL_ORIGIN& origin, const tWAL_MARKS& marks) {
  std::vector<uint8_t> h(WAL_MAGIC, WAL_MAGIC + 6);
  h.push_back(static_cast<uint8_t>(WAL_VERSION));
  h.push_back(static_cast<uint8_t>(WAL_VERSION >> 8));
  wal_put_u32(h, salt);
  wal_put_u32(h, DB_PAGE_SIZE);
  wal_put_u64(h, static_cast<uint64_t>(origin.size));
  for (uint32_t sum : origin.sums) wal_put_u32(h, sum);
  wal_put_u64(h, static_cast<uint64_t>(origin.mtime_sec));
  wal_put_u32(h, origin.mtime_nsec);
  wal_put_u32(h, marks.flags);
  wal_put_u64(h, marks.failed_sum);
  h.resize(WAL_HEADER - 4, 0);
  wal_put_u32(h, wal_fnv32(h.data(), h.size()));
  return h;
}

namespace {

// Plays the valid groups from the header on, up to the first that fails; returns where that one
// starts (or the end of the log).
int64_t play_groups(int fd, size_t head, int64_t* largest, tWAL_REPLAY* r) {
  r->chain = wal_seed(r->salt);
  r->good_end = static_cast<int64_t>(head);
  // Logs of version 1 do not name their database: their groups are bounded by its size now.
  int64_t base = *largest;
  std::vector<uint32_t> group;  // page numbers of the group being read
  bool group_sane = true;
  uint64_t sum = r->chain;
  std::vector<uint8_t> unit(WAL_FRAME);
  const uint8_t* u = unit.data();
  for (int64_t pos = r->good_end;;) {
    const int64_t got = read_at(fd, unit.data(), WAL_FRAME, pos);
    if (got < 0) {
      r->read_error = errno;
      return r->good_end;
    }
    if (got < static_cast<int64_t>(WAL_FRAME_HEAD)) return r->good_end;
    if (wal_u32(u) == WAL_COMMIT_MAGIC && wal_u32(u + 16) == r->salt) {
      if (got < static_cast<int64_t>(WAL_COMMIT)) return r->good_end;
      const uint64_t size_after = wal_u64(u + 8);
      const bool numbered = r->version != WAL_VERSION || wal_u32(u + 20) == static_cast<uint32_t>(r->groups) + 1;
      if (group.empty() || !group_sane || !numbered || wal_u32(u + 4) != group.size() ||
          wal_fnv64(sum, u, WAL_COMMIT - 8) != wal_u64(u + 24) || !group_fits(group, size_after, base))
        return r->good_end;
      pos += static_cast<int64_t>(WAL_COMMIT);
      for (size_t i = 0; i < group.size(); i++)
        r->frames[static_cast<int32_t>(group[i])] = r->good_end + static_cast<int64_t>(WAL_FRAME_HEAD + i * WAL_FRAME);
      r->chain = wal_u64(u + 24);
      r->failed_applied = r->failed_applied || (r->marks.failed_sum && r->chain == r->marks.failed_sum);
      r->size = static_cast<int64_t>(size_after);
      base = std::max(base, r->size);
      *largest = std::max(*largest, r->size);
      r->groups++;
      r->good_end = pos;
      group.clear();
      sum = r->chain;
      continue;
    }
    if (wal_u32(u + 4) != r->salt || got < static_cast<int64_t>(WAL_FRAME)) return r->good_end;
    group.push_back(wal_u32(u));
    group_sane = group_sane && wal_u32(u + WAL_FRAME_HEAD) == wal_u32(u);  // the image names its own page
    sum = wal_fnv64(sum, u, WAL_FRAME);
    pos += static_cast<int64_t>(WAL_FRAME);
  }
}

}  // namespace

tWAL_REPLAY wal_replay(int fd, int db_fd) {
  tWAL_REPLAY r;
  r.log_size = file_size(fd);
  const size_t head = read_header(fd, &r);
  if (!head) {
    if (!r.read_error) {
      tTAIL t = look_through_tail(fd, 0, r.log_size, 0, 0);
      r.read_error = t.read_error;
      r.nonzero = t.nonzero || t.own;
    }
    return r;
  }
  r.header_ok = true;
  int64_t largest = r.version == 1 ? file_size(db_fd) : r.origin.size;
  const int64_t stop = play_groups(fd, head, &largest, &r);
  if (r.read_error) return r;
  const tTAIL t = look_through_tail(fd, stop, r.log_size, r.salt, r.groups);
  if (t.read_error) {
    r.read_error = t.read_error;
    return r;
  }
  r.nonzero = r.version == WAL_VERSION ? t.nonzero || t.own : t.own;
  if (r.nonzero) r.not_applied = saves_in_tail(t, r.groups);
  if (r.version != 1 && (r.groups || r.nonzero)) r.foreign = !origin_matches(r, db_fd, largest);
  return r;
}
