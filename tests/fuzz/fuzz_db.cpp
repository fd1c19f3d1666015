// A database file opened, and every record in it read in full.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "store/base.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    std::string p = qh_fuzz::setup() + "/fuzz.qv3";
    store_init();
    return p;
  }();
  qh_fuzz::write_file(path, data, size);
  if (db_open(path) == 1) {
    for (int32_t id = 1; id <= db_last_id(); ++id) {
      uint32_t type = static_cast<uint32_t>(db_index_get(id).type);
      // 2 and 4 mark pages that continue a record; the root and the bins were read by db_open.
      if (type == 0 || type == 2 || type == 4 || type == TYPE_BIN || type == TYPE_DBROOT) continue;
      db_get_typed(type, id);
    }
  }
  db_close();
  base_caches_clear();
  return 0;
}
