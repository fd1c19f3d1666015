// The rollback journal that makes a group of page writes (one record's save) all or nothing.
//
// While a group is open, page writes are held in memory and page reads see them. Ending the
// outermost group writes the old images of the pages about to change, and the file's size, to
// "<database>-journal" and syncs it; then the pages are written and synced; then the journal is
// removed. A journal left behind by a crash is played back when the file is opened, before
// anything else reads it, so a record reads either as it was before its save or as saved.
//
// Journal file: "QHJRNL" 1 0, the database size before the group (u64), the page count C (u32),
// C times (page number u32, 2376 bytes), then an FNV-1a checksum (u32) of everything before it.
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
const tDB_PAGE* db_tx_page(int32_t n);  // the held image of page n, or NULL
int64_t db_tx_end_offset();             // the end of the highest held page, 0 when none

std::string db_journal_path(const std::string& db_path);
// Plays back a journal left beside the open database file (fd), or removes an incomplete one (the
// database was not touched then). 0 when a complete journal could not be played back.
int db_journal_recover(int fd, const std::string& db_path);
