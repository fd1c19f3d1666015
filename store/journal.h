// Groups of page writes (one record's save) that reach the file all or nothing, and the recovery
// of the rollback journal that older versions left beside the database.
//
// While a group is open, page writes are held in memory and page reads see them. Ending the
// outermost group commits the held pages to the write-ahead log (store/db_wal.h) with one sync.
//
// Pages handed out by db_page_append are reserved in memory, not written: a new item's first page
// reaches the file with the group that first saves it. When a group writes past a reserved page
// that is still unsaved, the gap is filled with a blank continuation page, which no search lists.
//
// Old journal file: "QHJRNL" 1 0, the database size before the group (u64), the page count C
// (u32), C times (page number u32, 2376 bytes), then an FNV-1a checksum (u32) of all before it.
#pragma once
#include <cstdint>
#include <string>

struct tDB_PAGE;

// Groups nest; only the outermost end writes. `ok` 0 marks the group failed: nothing of it is
// written. Returns 1 when nothing failed (the outermost end: when every page is on disk).
void db_tx_begin();
int db_tx_end(int ok);

// The page layer's side.
bool db_tx_open();
void db_tx_hold(const tDB_PAGE& page);
// A page just appended, or a page inside the file mended when it was read: kept in memory until a
// group writes it (a mended page goes with the next group, or with db_tx_flush).
void db_tx_reserve(const tDB_PAGE& page);
int db_tx_flush();  // commits the mended pages now; 1 when they are on disk
const tDB_PAGE* db_tx_page(int32_t n);     // the held or reserved image of page n, or NULL
int64_t db_tx_end_offset();                // the end of the highest held or reserved page, 0 when none
void db_tx_reset();                        // forgets held and reserved pages (the file was closed)

std::string db_journal_path(const std::string& db_path);
// Plays back a valid journal left beside the open database file (fd). A journal that fails its
// checks is set aside (never deleted), the user is told, and *damaged is set: pages of the
// database may then hold a part of an unfinished save. 0 when a valid journal could not be played
// back.
int db_journal_recover(int fd, const std::string& db_path, bool* damaged);
