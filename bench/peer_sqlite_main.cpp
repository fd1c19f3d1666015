// The SQLite peer of the search benchmark on its own.
// Usage: peer_sqlite [notes] (or QH_BENCH_NOTES; default 10000).
#include <filesystem>

#include "bench/bench_common.h"
#include "bench/peer_sqlite.h"

int main(int argc, char** argv) {
  const int count = bench::note_count(argc, argv, 10000);
  const std::string folder = bench::private_start();
  if (folder.empty()) return 1;
  const int failed = peer_sqlite_run(folder, count);
  std::filesystem::remove_all(folder);
  return failed;
}
