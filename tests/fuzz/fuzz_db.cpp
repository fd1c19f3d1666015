// A database file opened, and every record in it read in full.
#include <cstdint>
#include <string>

#include "fuzz_store.h"
#include "fuzz_support.h"
#include "store/base.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    std::string p = qh_fuzz::setup() + "/fuzz.qv3";
    store_init();
    return p;
  }();
  qh_fuzz::write_file(path, data, size);
  if (db_open(path) == 1) qh_fuzz::read_every_record();
  db_close();
  base_caches_clear();
  return 0;
}
