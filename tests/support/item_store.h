// Opens a database file the way the program does, for the tests and timing programs that need every
// item type: shared so that they all register the modules in the program's order.
// Header-only: its users link the object store, the test support library does not.
#pragma once
#include <string>

#include <vector>

#include "store/base.h"
#include "store/db.h"
#include "store/query.h"
#include "store/store.h"

namespace qh_test {

// Registers every item module (notes, folders, books, to-dos, day entries, habits, anniversaries)
// and opens the database file at `path`; db_open's result (1 when open).
inline int open_item_store(const std::string& path) {
  store_init();
  return db_open(path);
}

// Every note of the open file (header level, as a query gives them).
inline std::vector<tBASE*> all_notes() {
  const std::string empty;
  tLIST* list = base_query({.findtypes = TYPE_NOTE, .search = &empty});
  std::vector<tBASE*> out;
  for (int32_t i = 0; list && i < list_count(list); ++i) out.push_back(static_cast<tBASE*>(list_get(list, i)));
  if (list) list_free(list);
  return out;
}

}  // namespace qh_test
