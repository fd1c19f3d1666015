// One zip package in the "dlc" folder, scanned as at start-up, and its files looked up.
#include <cstdint>
#include <filesystem>
#include <string>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "fuzz_support.h"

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
