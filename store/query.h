// The one search over the database: type mask, flag and category filters, search text, time
// range, parent and limit. Walks the pages newest first and reads only records that pass the
// record index's type and flag tests. Also the small range tests, sort keys and the hour histogram
// that the views use with query results.
#pragma once
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "frame/list.h"

struct tBASE;

constexpr int32_t SEARCH_INCLUDE_DONE = 0x1;
constexpr int32_t SEARCH_SKIP_CREATED = 0x2;
constexpr int32_t SEARCH_BY_REPEAT_PARENT = 0x4;
constexpr int32_t SEARCH_EXACT_YEAR = 0x8;
constexpr int32_t SEARCH_SKIP_DUE = 0x10;

// Query nesting (folders list their children through nested queries) is cut off past this depth.
constexpr int QUERY_MAX_DEPTH = 64;

// A note a query found from the record index alone: where its first page places it.
struct tQUERY_PLACED {
  int32_t id = 0;
  uint32_t flags = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  tBASE* rec = nullptr;     // the record once read with `base_read_placed`
  bool unreadable = false;  // that read failed; it is not tried again
};

// What a query looks for, filled by name; a field left at 0 (or NULL) does not filter.
struct tQUERY {
  uint32_t findtypes = 0;              // type mask; 0 finds nothing
  uint32_t flags = 0;                  // items with any of these flags
  int32_t settings = 0;                // SEARCH_* bits
  int32_t category1 = 0;               // items in either category
  int32_t category2 = 0;
  const std::string* search = nullptr; // text in the title or body ("title=" for titles only)
  int32_t start = 0;                   // time range (created or due; an anniversary's date)
  int32_t end = 0;
  int32_t parent_id = 0;               // items held by this folder, book or note
  int32_t limit = 0;                   // at most this many, newest first
  // When set, notes that are not cached and that the record index, the search index and their
  // first page's dates let pass (the query has no limit) are listed here, unread, instead of in
  // the result.
  std::vector<tQUERY_PLACED>* placed = nullptr;
};

// A note as the listings of every note see it: from its cached record, else from the record index
// and its first page, with no record made.
struct tNOTE_ROW {
  int32_t id = 0;
  uint64_t uniq_id = 0;
  uint32_t modified = 0;
  uint32_t sync_base = 0;
  bool empty = false;  // no title and no plain text
};
// The notes that a query of every note finds (not done, binned or deleted), newest page first.
std::vector<tNOTE_ROW> base_note_rows();
int32_t note_row_sortkey_modified(const void* row);
// A note at full level for a caller that keeps nothing of it: the cached record when that holds
// everything, else one read for the caller alone and kept in `own`. NULL when it cannot be read.
const tBASE* base_read_note_whole(int32_t id, std::unique_ptr<tBASE>* own);  // `base_sortkey_modified` of a tNOTE_ROW

// A new list of borrowed records (the caller frees the list only). A record whose flags in memory
// disagree with the file (a change that was not saved) is reported and left out; the query goes on.
tLIST* base_query(const tQUERY& query);
// The placed note's record, read at the level the query reads notes at (header, or full for
// templated ones) and kept in `rec`; NULL when its pages do not read. Lists of placed notes are
// released with the result lists they go with (the records belong to the store).
tBASE* base_read_placed(tQUERY_PLACED* placed);
int base_in_range(int64_t t, int32_t start, int32_t end);
// An anniversary's date inside the range: on its own year when `exact_year`, else on any year the
// range touches (so a range across New Year finds December and January dates alike).
int base_anniv_in_range(int64_t t, int32_t start, int32_t end, int exact_year);
// This anniversary's date in the year of `year_of` (same month, day and time of day).
int64_t base_anniv_in_year(int64_t t, int64_t year_of);
int32_t base_duration_in(const tBASE* rec, int32_t unit);
// The same local wall-clock time n calendar days later (in place), with the zone's rules.
void base_tm_add_days(struct tm* tm, int n);
int32_t base_sortkey_z(const void* rec);
int32_t base_sortkey_modified(const void* rec);
int base_cmp_due(const void* a, const void* b);  // list_sort comparators: get the slots' addresses
int base_cmp_id(const void* a, const void* b);
void base_hour_histogram(const tLIST* list, int32_t counters[24], int32_t start, int32_t end);
