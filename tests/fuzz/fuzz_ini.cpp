// INI texts read node by node, and line by line as the description editor reads them.
#include <cstdint>
#include <string>

#include "content/ini.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qh_fuzz::setup();
  std::string text(reinterpret_cast<const char*>(data), size);
  ini_parse(text, [&](const tINI_NODE& node) {
    ini_code(node.name);
    return 0;
  });
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string section, key;
    ini_split_line(text.substr(start, end - start), &section, &key);
    start = end + 1;
  }
  return 0;
}
