// Groups of page writes (one record's save) that reach the file all or nothing, and the recovery
// of the rollback journal that older versions left beside the database.
//
// While a group is open, page writes are held in memory and page reads see them. Ending the
// outermost group commits the held pages to the write-ahead log (store/db_wal.h) with one sync.
//
// Pages handed out by db_page_append are allotted, not written: a new item's first page reaches the
// file only with the group that writes it, and no other group ever writes it as the item. When a
// group writes past a page that no group has written yet, the gap is filled with a blank
// continuation page, which no search lists; an item saved later is written over it. So an item
// whose creation failed or was given up never appears in the file.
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
// A page inside the file mended when it was read: it goes with the next group, or with db_tx_flush.
void db_tx_mend(const tDB_PAGE& page);
// A page just handed out: its new image, kept until a group that writes the page commits.
void db_tx_allot(const tDB_PAGE& page);
int32_t db_tx_allotted_end();  // one past the highest page handed out and not written, 0 when none
int db_tx_flush();  // commits the mended pages now; 1 when they are on disk
const tDB_PAGE* db_tx_page(int32_t n);  // the held or mended image of page n, or NULL
// The image a writer starts from: held in the open group, else the new image of a page handed
// out that no group has written yet (over a blank that stands in for it), or NULL.
const tDB_PAGE* db_tx_page_to_write(int32_t n);
int64_t db_tx_end_offset();  // the end of the highest held page, 0 when none
void db_tx_reset();          // forgets held, mended and allotted pages (the file was closed)

std::string db_journal_path(const std::string& db_path);
// Plays back a valid journal left beside the open database file (fd). A journal that fails its
// checks is set aside (never deleted), the user is told, and *damaged is set: pages of the
// database may then hold a part of an unfinished save. 0 when a valid journal could not be played
// back.
int db_journal_recover(int fd, const std::string& db_path, bool* damaged);
