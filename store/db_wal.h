// The write-ahead log "<database>-wal" beside the database file.
//
// A save (one group of page writes) appends its page images and a commit record to the log and
// syncs the log once. Reads see the newest committed image of a page (an in-memory map from page
// to its place in the log). A checkpoint copies the committed pages into the database file, syncs
// it and empties the log: at close, when the log passes DB_WAL_CHECKPOINT_BYTES, and when idle.
// At open the log is played up to its last valid commit record; what follows it is never applied,
// so a torn or damaged tail cannot mix pages. Anything but zeros after that record is kept: the log
// is set aside with the count of the saves it held there. After a clean close there is no log file.
//
// Log file: a 128-byte header ("QHWAL" 0, version u16 (3), salt u32, page size u32; the database's
// size u64, FNV-1a checksums u32 of 16 of its pages spread evenly over it and its modification time
// (seconds i64, nanoseconds u32), all as they were when the log was started; flags u32 (1: a
// checkpoint began, so the database may hold a part of the log's pages); the checksum u64 of a group
// that was reported failed and could not be cut, 0 none; zeros; FNV-1a checksum u32 of the bytes
// before it), then groups, then zeros. A group is its pages, each as (page number u32, salt u32,
// 2376 bytes), then a commit record: 0x54494D43, page count u32, database size after the group u64,
// salt u32, the group's number under this salt u32 (from 1), checksum u64. The checksum is FNV-1a
// 64 over the group's pages and the commit record's first 24 bytes, seeded with the checksum of the
// group before (the salt for the first), so that a group of an older log can never pass as
// current. A log whose database is not the one it names is never played back. Logs of versions 1
// (a 32-byte header that does not name the database) and 2 (no time, flags or group numbers, and
// groups of an earlier salt left after the last one) are played back as before.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "store/db_page.h"

constexpr int64_t DB_WAL_CHECKPOINT_BYTES = 4 << 20;

std::string db_wal_path(const std::string& db_path);
// Plays back a log left beside the database (fd), copies what it holds into the database, sets an
// untrusted log aside and tells the user. When the database cannot take the log's pages (the disk
// is full), it is read through the log, which stays, and saves fail until the copy succeeds. 0 when
// the log cannot be opened or read, or could not be set aside (both files are unchanged then).
// *damaged is set when a part of the log could not be applied.
int db_wal_open(int fd, const std::string& db_path, bool* damaged);
// Checkpoints and removes the log. A log that could not be checkpointed stays for the next open.
void db_wal_close();
bool db_wal_active();
// Appends one group and syncs it. The pages are in page order. True when the group is on disk. A
// group that failed is cut from the log before anything else is written; while it cannot be, no
// group is accepted.
bool db_wal_commit(const std::map<int32_t, tDB_PAGE>& pages, int64_t size_after);
// Copies the committed pages into the database file and empties the log. True when the log is
// empty afterwards.
bool db_checkpoint();
// For an idle timer: checkpoints when the log holds pages and nothing was saved since the last call.
void db_wal_idle();
// The committed image of page n in the log. FAILED when the log holds one that could not be read
// (the user is told): the page must not be taken from the database file in its place.
enum class tLOG_READ { NONE, READ, FAILED };
tLOG_READ db_wal_read(int32_t n, tDB_PAGE* page);
// Puts the log's committed images over `count` pages read from the database file from page
// `first` on (bytes holds count * 2376 bytes). False when one could not be read (the user is told).
bool db_wal_overlay(int32_t first, uint8_t* bytes, int32_t count);
// The database's size as the committed groups leave it (0 when the log holds none).
int64_t db_wal_size();
int64_t db_wal_bytes();  // the log file's length in use

// Every write, sync, truncate and rename of the log and of the database file goes through here.
// Tests install a fault: asked before each call, it returns 0 to let the call run or an errno to
// make it fail as the system would. (It may also end the process, as a crash would.) OPEN and READ
// are asked when a log or an old journal left from before is opened and read; LOG_PAGE before a
// page image is read from the log after it was played back (to copy it, or to read the page
// through it); GROW before the zeros that extend the log ahead of its end.
enum class tDB_IO { WRITE, SYNC, TRUNCATE, RENAME, OPEN, READ, LOG_PAGE, GROW };
void db_io_set_fault(std::function<int(tDB_IO op)> fault);
bool db_io_pwrite(int fd, const uint8_t* data, size_t n, int64_t at);
bool db_io_sync(int fd);
bool db_io_truncate(int fd, int64_t size);
bool db_io_rename(const std::string& from, const std::string& to);
bool db_io_read(int fd, uint8_t* data, size_t n, int64_t at);
// Renames a file that cannot be trusted to "<path>-damaged" (or "-damaged-2" and on, never over
// another); the new name, or "" when it could not be renamed.
std::string db_set_aside(const std::string& path);
void db_sync_folder(const std::string& path);
