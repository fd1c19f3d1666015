/*
 * Prepares a fuzz process and turns a failed check into an abort. The steps in setup() run on its
 * first call alone, because they initialise a static, and later calls just return the folder; they
 * and write_file() report failure through fail().
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "frame/appdata.h"

namespace qh_fuzz {

const std::string& setup() {
  static const std::string dir = [] {
    if (!freopen("/dev/null", "w", stdout)) fail("cannot silence standard output");
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qh-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) fail("cannot create a temporary folder");
    // mkdtemp() has by now written the real name over the X's inside pattern.
    setenv("APPDATA", pattern.c_str(), 1);
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    appdata_init();
    std::string appdata = pattern + "/QuillQX";
    std::filesystem::create_directories(appdata);
    return appdata;
  }();
  return dir;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) fail("cannot write the input file");
}

void fail(const char* what) {
  fprintf(stderr, "fuzz invariant broken: %s\n", what);
  abort();
}

}  // namespace qh_fuzz
