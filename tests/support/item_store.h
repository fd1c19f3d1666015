// Opens a database file the way the program does, for the tests and timing programs that need every
// item type: shared so that they all register the modules in the program's order.
// Header-only: its users link the object store, the test support library does not.
#pragma once
#include <string>

#include "store/db.h"
#include "store/store.h"

namespace qh_test {

// Registers every item module (notes, folders, books, to-dos, day entries, habits, anniversaries)
// and opens the database file at `path`; db_open's result (1 when open).
inline int open_item_store(const std::string& path) {
  store_init();
  return db_open(path);
}

}  // namespace qh_test
