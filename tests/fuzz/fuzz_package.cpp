// One zip package in the "dlc" folder, scanned as at start-up, and its files looked up.
#include <cstdint>
#include <filesystem>
#include <string>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "fuzz_support.h"

// libzip 1.7.3 (Debian 12) leaks a few hundred bytes inside zip_fopen_index_encrypted when it refuses
// some damaged encrypted entries (seed "libzip_leak_damaged_aes.dlc"); the leak is the library's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libzip.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string archive = [] {
    std::string dir = qh_fuzz::setup() + "/dlc";
    std::filesystem::create_directories(dir);
    return dir + "/fuzz.dlc";
  }();
  qh_fuzz::write_file(archive, data, size);
  dlc_rescan();
  const tDLC_LIST* list = dlc_get_list();
  if (!list) return 0;
  for (const auto& pkg : *list) {
    for (size_t i = 0; i < pkg->files.size(); ++i) {
      dlc_content_bytes(pkg.get(), static_cast<int>(i));
      dlc_content_image(pkg.get(), static_cast<int>(i));
    }
    if (!pkg->tmpl_values.empty()) dlc_load_template(pkg->key, pkg->tmpl_values[0]);
  }
  return 0;
}
