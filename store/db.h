// The database file: open and create, the root record, the two bins, page append, and the
// process-wide record index of page types and flags.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/base.h"
#include "store/db_file.h"

struct tDBROOT : tBASE {
  uint32_t magic = 0;      // "NOTE" in file order
  int32_t system_bin = 0;  // page of the system bin
  int32_t user_bin = 0;    // page of the user bin
};

struct tBIN : tBASE {
  std::vector<int32_t> ids;  // record ids; 0 = free slot
};

constexpr uint32_t DB_ROOT_MAGIC = 0x45544F4E;  // "NOTE"
constexpr int DB_BIN_SLOTS = 585;

struct tDB_INDEX_ENTRY {
  int32_t type = 0;
  uint32_t flags = 0;
};

// A note's holder, categories and box on the notes canvas as its first page holds them, kept with
// the record index so that the canvas can place every note without reading it.
struct tDB_NOTE_BOX {
  int32_t parent_id = 0;
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  int16_t category1 = 0, category2 = 0;
};

void db_init();
int db_open(const std::string& path);  // 1 when the file is open and ready
void db_close();
// Counts the files opened in this process: what is known of one file is not taken for the next.
int32_t db_open_serial();
void db_flush();
int db_is_open();
tDBROOT* db_root();
tBIN* db_system_bin();
tBIN* db_user_bin();

struct tDB_PAGE;
std::unique_ptr<tDB_PAGE> db_page_append(uint32_t type);
int32_t db_alloc_id(uint32_t type, uint64_t* uniq_id);  // -1 on failure
int db_page_exists(int32_t n);
int32_t db_last_id();
tDB_INDEX_ENTRY db_index_get(int32_t n);
tDB_NOTE_BOX db_index_box(int32_t n);  // zeros for pages that are not a note's first
// First pages carrying this uniq_id, newest first (built from the record index).
std::vector<int32_t> db_index_find_uniq(uint64_t uniq_id);
void db_index_fill();  // every page's entry read (in one pass over the pages not read yet)
// Both return 1 when the bins and the record were written; on a failure the record keeps the
// flags the file holds.
int db_move_to_trash(int32_t id, tBASE* rec);
int db_purge(int32_t id, tBASE* rec);

// Root and bin readers and writers.
tDBROOT* _root_create();
tDBROOT* _root_get(int32_t id, uint32_t level);
int _root_save(tDBROOT* root);  // 1 when written
tBASE* _db_getroot(const tDB_PAGE& page, tBASE* rec);
int _db_updateroot(int32_t id, tDBROOT* root);  // 1 when written
tBASE* _db_getbin(const tDB_PAGE& page, tBASE* rec);
int _db_updatebin(int32_t id, tBIN* bin);  // 1 when written
