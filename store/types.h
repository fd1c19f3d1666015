// The type table: one row per type of record the file holds, with everything that differs by type
// (its record, its own page fields, its module's cache, get and save, its error texts). Codes
// without a row (events, templated, unknown) have no record in the file.
#pragma once
#include <cstdint>
#include <memory>

#include "store/base.h"

struct tDB_PAGE;

struct tTYPE_ROW {
  uint32_t type;
  std::unique_ptr<tBASE> (*alloc)();  // a new zeroed record of the type's own struct
  // Whole-record reader and writer for the types that are not items (bins, the root); NULL for
  // items, which the record level reads and writes and then hands to read_extra / write_extra.
  tBASE* (*read)(const tDB_PAGE& page, tBASE* rec);
  int (*write)(int32_t id, tBASE* rec);
  void (*read_extra)(const tDB_PAGE& page, tBASE* rec);   // the type's own header words
  void (*write_extra)(tDB_PAGE& page, const tBASE* rec);  // NULL: none
  void (*log_write)(int32_t id, const tBASE* rec);        // the writer's log line
  tCACHE* (*cache)();                                     // the module's cache; NULL: none
  tBASE* (*get)(int32_t id, uint32_t level);              // through the module; NULL: not served by type
  tBASE* (*save)(tBASE* rec);                             // NULL: not saved by type
  const char* error_title;  // when a page asked for as this type holds another; NULL: no box
  const char* error_name;   // "Root record %d is not a <name>."
};

const tTYPE_ROW* type_row(uint32_t type);  // NULL for codes no record is stored for
