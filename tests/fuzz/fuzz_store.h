// What the store's fuzz targets do once a database is open: every record is read in full.
#pragma once
#include <cstdint>

#include "store/base.h"
#include "store/db.h"
#include "store/db_item.h"

namespace qh_fuzz {

inline void read_every_record() {
  for (int32_t id = 1; id <= db_last_id(); ++id) {
    uint32_t type = static_cast<uint32_t>(db_index_get(id).type);
    // 2 and 4 mark pages that continue a record; the root and the bins were read by db_open.
    if (type == 0 || type == 2 || type == 4 || type == TYPE_BIN || type == TYPE_DBROOT) continue;
    db_get_typed(type, id);
  }
}

}  // namespace qh_fuzz
