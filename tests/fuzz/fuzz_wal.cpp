// A database file with a log beside it, as a crash leaves them: the input is the database's length
// (u32, little-endian), the database, then the log. The pair is opened, every record read in full,
// and the database closed; what the open set aside is removed for the next run.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_store.h"
#include "fuzz_support.h"
#include "store/base.h"
#include "store/db_wal.h"
#include "store/store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = qh_fuzz::setup();
  static const std::string path = [] {
    store_init();
    return folder + "/fuzz.qv3";
  }();
  if (size < 4) return 0;
  size_t db_size = data[0] | data[1] << 8 | data[2] << 16 | static_cast<size_t>(data[3]) << 24;
  db_size = std::min(db_size, size - 4);
  qh_fuzz::write_file(path, data + 4, db_size);
  qh_fuzz::write_file(db_wal_path(path), data + 4 + db_size, size - 4 - db_size);
  if (db_open(path) == 1) qh_fuzz::read_every_record();
  db_close();
  base_caches_clear();
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().find("-damaged") != std::string::npos) std::filesystem::remove(entry.path());
  return 0;
}
