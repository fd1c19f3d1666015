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

// True when the file holds nothing but zeros from `from` on; holes are passed over unread.
bool zeros_from(int fd, int64_t from, int64_t size, int* error) {
  std::vector<uint8_t> buf(64 << 10);
  for (int64_t pos = from; pos < size;) {
    off_t data = lseek(fd, pos, SEEK_DATA);
    if (data < 0 && errno == ENXIO) return true;
    if (data < 0) data = pos;  // no hole information: read it all
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) hole = size;
    for (pos = data; pos < hole;) {
      int64_t got = read_at(fd, buf.data(), static_cast<size_t>(std::min<int64_t>(buf.size(), hole - pos)), pos);
      if (got < 0) *error = errno;
      if (got <= 0) return got == 0;
      if (std::any_of(buf.begin(), buf.begin() + got, [](uint8_t b) { return b != 0; })) return false;
      pos += got;
    }
  }
  return true;
}

// Reads the header: its size, or 0 when it is not the header of a log. `named` is set when it
// names its database (`origin`).
size_t read_header(int fd, tWAL_REPLAY* r, tWAL_ORIGIN* origin, bool* named) {
  uint8_t h[WAL_HEADER] = {};
  const int64_t got = read_at(fd, h, WAL_HEADER, 0);
  if (got < 0) r->read_error = errno;
  if (got < static_cast<int64_t>(WAL_HEADER_V1) || memcmp(h, WAL_MAGIC, 6) != 0 || wal_u32(h + 12) != DB_PAGE_SIZE)
    return 0;
  const uint16_t version = static_cast<uint16_t>(h[6] | h[7] << 8);
  const size_t size = version == 1 ? WAL_HEADER_V1 : version == WAL_VERSION ? WAL_HEADER : 0;
  if (!size || got < static_cast<int64_t>(size) || wal_u32(h + size - 4) != wal_fnv32(h, size - 4)) return 0;
  r->salt = wal_u32(h + 8);
  *named = version == WAL_VERSION;
  origin->size = static_cast<int64_t>(wal_u64(h + 16));
  for (int k = 0; k < WAL_SAMPLES; k++) origin->sums[k] = wal_u32(h + 24 + 4 * k);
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

// The database is the one the log was started for: as large as then, or grown no further than
// the log's groups take it (a checkpoint cut short), and each sampled page as it was then, unless
// the log holds a newer image of it.
bool origin_matches(const tWAL_ORIGIN& origin, const tWAL_REPLAY& r, int db_fd, int64_t largest) {
  const int64_t now = file_size(db_fd);
  if (now < origin.size || now > largest) return false;
  for (int k = 0; k < WAL_SAMPLES; k++) {
    int32_t n = sample_page(origin.size, k);
    if (n < 0 || r.frames.count(n)) continue;
    if (page_sum(db_fd, n) != origin.sums[k]) return false;
  }
  return true;
}

}  // namespace

tWAL_ORIGIN wal_origin_of(int db_fd) {
  tWAL_ORIGIN origin;
  origin.size = file_size(db_fd);
  for (int k = 0; k < WAL_SAMPLES; k++) {
    int32_t n = sample_page(origin.size, k);
    if (n >= 0) origin.sums[k] = page_sum(db_fd, n);
  }
  return origin;
}

std::vector<uint8_t> wal_header(uint32_t salt, const tWAL_ORIGIN& origin) {
  std::vector<uint8_t> h(WAL_MAGIC, WAL_MAGIC + 6);
  h.push_back(static_cast<uint8_t>(WAL_VERSION));
  h.push_back(static_cast<uint8_t>(WAL_VERSION >> 8));
  wal_put_u32(h, salt);
  wal_put_u32(h, DB_PAGE_SIZE);
  wal_put_u64(h, static_cast<uint64_t>(origin.size));
  for (uint32_t sum : origin.sums) wal_put_u32(h, sum);
  h.resize(WAL_HEADER - 4, 0);
  wal_put_u32(h, wal_fnv32(h.data(), h.size()));
  return h;
}

tWAL_REPLAY wal_replay(int fd, int db_fd) {
  tWAL_REPLAY r;
  r.log_size = file_size(fd);
  tWAL_ORIGIN origin;
  bool named = false;
  const size_t head = read_header(fd, &r, &origin, &named);
  if (!head) {
    if (!r.read_error) r.nonzero = !zeros_from(fd, 0, r.log_size, &r.read_error);
    return r;
  }
  r.header_ok = true;
  r.chain = wal_seed(r.salt);
  r.good_end = static_cast<int64_t>(head);
  // Logs of older versions do not name their database: their groups are bounded by its size now.
  int64_t base = named ? origin.size : file_size(db_fd);
  int64_t largest = base;
  std::vector<uint32_t> group;  // page numbers of the group being read (while nothing has failed)
  bool group_open = false, group_sane = true;
  int64_t group_at = r.good_end;
  uint64_t sum = r.chain;
  std::vector<uint8_t> unit(WAL_FRAME);
  const uint8_t* u = unit.data();
  for (int64_t pos = r.good_end;;) {
    const int64_t got = read_at(fd, unit.data(), WAL_FRAME, pos);
    if (got < 0) {
      r.read_error = errno;
      return r;
    }
    if (got < static_cast<int64_t>(WAL_FRAME_HEAD)) break;
    if (wal_u32(u) == WAL_COMMIT_MAGIC) {
      if (got < static_cast<int64_t>(WAL_COMMIT) || wal_u32(u + 16) != r.salt) break;  // cut, or of an older log
      pos += static_cast<int64_t>(WAL_COMMIT);
      const uint64_t size_after = wal_u64(u + 8);
      const bool valid = !r.torn() && group_sane && wal_u32(u + 4) == group.size() &&
                         wal_fnv64(sum, u, WAL_COMMIT - 8) == wal_u64(u + 24) && group_fits(group, size_after, base);
      if (valid) {
        for (size_t i = 0; i < group.size(); i++)
          r.frames[static_cast<int32_t>(group[i])] = group_at + static_cast<int64_t>(WAL_FRAME_HEAD + i * WAL_FRAME);
        r.chain = wal_u64(u + 24);
        r.size = static_cast<int64_t>(size_after);
        base = std::max(base, r.size);
        largest = std::max(largest, r.size);
        r.groups++;
        r.good_end = pos;
      } else {
        r.not_applied++;
      }
      group.clear();
      group_open = false;
      group_sane = true;
      group_at = pos;
      sum = r.chain;
      continue;
    }
    if (wal_u32(u + 4) != r.salt) break;  // zeros, or a group of an older log
    group_open = true;
    if (got < static_cast<int64_t>(WAL_FRAME)) break;  // a page cut short
    if (!r.torn()) {
      group.push_back(wal_u32(u));
      group_sane = group_sane && wal_u32(u + WAL_FRAME_HEAD) == wal_u32(u);  // the image names its own page
      sum = wal_fnv64(sum, u, WAL_FRAME);
    }
    pos += static_cast<int64_t>(WAL_FRAME);
  }
  if (group_open) r.not_applied++;
  if (named && (r.groups || r.torn())) r.foreign = !origin_matches(origin, r, db_fd, largest);
  return r;
}
