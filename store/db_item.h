// Records to page chains and back: the readers and writers of every type, and the dispatch to
// the type modules by type code.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "store/base.h"

struct tDB_PAGE;

// Reads the record of an expected type whose first page is `id` into `rec`, or into a new record
// of the type when `rec` is NULL (the caller then owns it). NULL on failure.
tBASE* _db_getbase(uint32_t type, int32_t id, uint32_t level, tBASE* rec);
void _db_readbase(uint32_t level, tBASE* rec, const tDB_PAGE& first);
void loadmoredata(int32_t n, tBASE* rec, int depth);
// Writes the record through its type's writer: 1 when every page of it was written, else 0.
int db_updateobj(uint32_t type, int32_t id, tBASE* rec);
// Writes the chain; returns the first page for the type's own words (the caller writes it again),
// or NULL when the record may not be written or any page of the chain could not be written.
std::unique_ptr<tDB_PAGE> _db_updatebase(int32_t id, tBASE* rec);

// Items whose chain or lengths do not hold together (a save cut short without a trustworthy log):
// id and title of each.
std::vector<std::pair<int32_t, std::string>> db_check_chains();

// Get and save through the type table's module of a type code.
tBASE* db_get_typed(uint32_t type, int32_t id);  // at full level
tBASE* db_get_typed_at(uint32_t type, int32_t id, uint32_t level);
tBASE* db_save_typed(tBASE* rec);  // NULL when refused or when the type is not saved by type
