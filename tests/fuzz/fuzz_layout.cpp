// Layout texts parsed, both ways the program parses them, and the trees searched and dumped.
#include <cstdint>
#include <string>

#include "content/layout.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qh_fuzz::setup();
  std::string text(reinterpret_cast<const char*>(data), size);
  for (int flags : {0, LAYOUT_PARSE_RAW}) {
    std::string error;
    auto root = layout_parse_ex(text, flags, &error);
    if (root && !error.empty()) qh_fuzz::fail("a tree together with an error");
    if (!root) continue;
    layout_find(root.get(), "x", 1);
    layout_get_attr_int(root.get(), "NUMCOL");
    layout_dump(root.get(), 0);
  }
  return 0;
}
