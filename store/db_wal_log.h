// The layout of the log file (store/db_wal.h), shared by the writer and by the reader that plays
// back a log left by an earlier session.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "store/db_page.h"
#include "store/db_wal.h"

constexpr char WAL_MAGIC[6] = {'Q', 'H', 'W', 'A', 'L', 0};
constexpr uint16_t WAL_VERSION = 3;
constexpr size_t WAL_HEADER_V1 = 32;  // the header of logs written before the log named its database
constexpr size_t WAL_HEADER = 128;    // versions 2 and 3
constexpr uint32_t WAL_CHECKPOINTING = 1;  // header flag: the database may hold a part of the log's pages
constexpr size_t WAL_FRAME_HEAD = 8;
constexpr size_t WAL_FRAME = WAL_FRAME_HEAD + DB_PAGE_SIZE;
constexpr uint32_t WAL_COMMIT_MAGIC = 0x54494D43;
constexpr size_t WAL_COMMIT = 32;
constexpr int WAL_SAMPLES = 16;

void wal_put_u32(std::vector<uint8_t>& out, uint32_t v);
void wal_put_u64(std::vector<uint8_t>& out, uint64_t v);
uint32_t wal_u32(const uint8_t* p);
uint64_t wal_u64(const uint8_t* p);
uint64_t wal_fnv64(uint64_t h, const uint8_t* data, size_t n);
uint64_t wal_seed(uint32_t salt);  // the checksum a log's first group is chained to
uint32_t wal_fnv32(const uint8_t* data, size_t n);
// The test seam of db_io_set_fault: true (errno set) when the call is to fail.
bool wal_io_faulted(tDB_IO op);

// The database a log belongs to, as it was when the log was started: its size, its modification
// time and a checksum of each of WAL_SAMPLES pages spread over it.
struct tWAL_ORIGIN {
  int64_t size = 0;
  uint32_t sums[WAL_SAMPLES] = {};
  int64_t mtime_sec = 0;
  uint32_t mtime_nsec = 0;
};
tWAL_ORIGIN wal_origin_of(int db_fd);

// The header's fields after the origin (version 3).
struct tWAL_MARKS {
  uint32_t flags = 0;       // WAL_CHECKPOINTING
  uint64_t failed_sum = 0;  // checksum of a group that was reported failed and could not be cut, 0 none
};
std::vector<uint8_t> wal_header(uint32_t salt, const tWAL_ORIGIN& origin, const tWAL_MARKS& marks);

// What a log file holds. The groups are read one page at a time, so that a log of any size is
// played back in little memory.
struct tWAL_REPLAY {
  int read_error = 0;        // errno of a read that failed: nothing of the log can be trusted then
  bool header_ok = false;
  uint16_t version = 0;
  // After the last valid group lies what may be saves: any byte but zero (version 3), a page or
  // commit record of the log's own salt (older versions, which left the groups of an earlier salt
  // after their end), or, without a valid header, any byte but zero.
  bool nonzero = false;
  bool foreign = false;      // the log was started for another database file (replaced or restored since)
  uint32_t salt = 0;
  uint64_t chain = 0;        // checksum of the last valid group
  int64_t log_size = 0;
  int64_t good_end = 0;      // end of the last valid group
  int64_t size = 0;          // database size after the last valid group
  int groups = 0;            // valid groups
  int not_applied = 0;       // saves of this log after the last valid group (complete or not)
  bool failed_applied = false;  // a valid group is the one its writer reported failed
  tWAL_ORIGIN origin;           // as the header names it (version 2 and later)
  tWAL_MARKS marks;             // as the header holds them (version 3)
  std::map<int32_t, int64_t> frames;  // page -> offset of its newest image in a valid group
  bool damaged() const { return nonzero || not_applied > 0; }
};
// Reads the log (fd) left beside the database (db_fd). The replay ends at the first group whose
// checksum fails or that names a page its database could not hold; whatever follows is looked
// through only to count the saves that were not applied.
tWAL_REPLAY wal_replay(int fd, int db_fd);
