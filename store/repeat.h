// Repeating items: the recurrence rule of a master, its occurrence dates (worked out with libical
// in local wall-clock time), occurrence items made from it, and occurrences brought in line with it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/todo.h"

// At most this many dates are kept for one master, whatever its rule says.
constexpr size_t REPEAT_MAX_DATES = 20000;
// A rule without an end gets dates this far past the later of today and its own date, but no more
// dates than that many days hold (never fewer than reach its last made occurrence): a rule that
// repeats every hour costs a save no more than a daily one. Queries reach further when they ask
// for a later range.
constexpr int REPEAT_OPEN_HORIZON_DAYS = 400;

// The rule text, e.g. "FREQ=WEEKLY;BYDAY=MO,WE;INTERVAL=2;UNTIL=20251231T235959;".
std::string base_rrule(const tBASE* rec);
// The end of the rule: the packed end date (0 when there is none) and the count (0 when none).
// A negative or zero value means no end, also when it was stored in 16 bits and read back unsigned.
int32_t repeat_until_date(const tTODO* rec);
int32_t repeat_count(const tTODO* rec);

enum tREPEAT_RESULT { REPEAT_OK = 0, REPEAT_NO_ITER = 1, REPEAT_BAD_START = 2 };
// The master's occurrence dates after its own date (`due_ts`), each converted from its local
// wall-clock time. A rule without an end stops at `horizon` (Unix seconds), or once it has
// `limit` dates.
tREPEAT_RESULT repeat_dates(const tTODO* rec, int64_t horizon, std::vector<int32_t>* out,
                            size_t limit = REPEAT_MAX_DATES);

// The master step of a save: new dates for `occ_times`, and the occurrence items brought in line.
void repeat_master_step(tBASE* master);
// The occurrence step of a query. Over a range with both bounds every date of the master inside
// the range that has no stored occurrence is appended to `result` as a computed occurrence, in
// date order; otherwise only the first date that counts as inside is considered. Dates a stored
// occurrence was made for are left to the query, which finds the stored record itself on whatever
// day it lies now.
void repeat_query_step(tBASE* master, int32_t start, int32_t end, tLIST* result);
// Computed occurrences live in memory only: a negative id (their type's get finds them), the
// master in `repeat_parent`, the date in `due_ts`. The same record stands for its master and date
// for the life of the store, so lists that borrow it stay valid.
bool repeat_is_computed(const tBASE* rec);
// Whether a stored occurrence stands for the master's own date (its start was moved onto one): a
// range then lists that occurrence for the date, not the master.
bool repeat_own_date_stored(const tBASE* master);
// The stored occurrence for a computed one, holding the computed record's state: made (once, the
// master's made mark written in the same group) the first time the user acts on that date. Any
// other record is returned as it is; NULL when the occurrence could not be stored.
tBASE* repeat_stored(tBASE* rec);
// A copy of the master written on a new page as an occurrence (not cached), or NULL.
std::unique_ptr<tBASE> db_copy_as_occurrence(uint32_t type, int32_t master_id);
// Installs the two steps into the base layer (the to-do, day-entry and anniversary inits call it).
void repeat_init();
