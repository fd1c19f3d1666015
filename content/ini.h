// INI reader for package descriptions, template files, user.ini and templated-note data.
// Format: "[section]" lines ("[.sub]" continues the previous section's name), "key = value"
// lines, ';' and '#' begin comments outside quotes, '"' and '\'' quote parts of a value, a
// backslash escapes the next character, and a line ending in a backslash goes on in the next line.
// Values are handed on as written (quotes and escapes kept), with surrounding blanks trimmed and
// runs of blanks outside quotes collapsed to one space. Lines may be of any length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum tINI_NODE_TYPE {
  INI_SECTION = 1,
  INI_KEY = 2,
};

struct tINI_NODE {
  tINI_NODE_TYPE type;
  std::string name;   // section name or key
  std::string value;  // keys only
  int line;           // 1-based line where the node starts
};

constexpr int INI_OK = 0;
constexpr int INI_ERR_INTERRUPTED = 2;  // the callback returned non-zero
constexpr int INI_ERR_SECTION = 3;      // a "[" line without its closing "]"

// Calls `cb` for every section and key in text order; stops at the first non-zero return.
// The text ends at its first zero byte. Returns INI_OK or an error code.
int ini_parse(const std::string& text, const std::function<int(const tINI_NODE&)>& cb);

// Reads one physical line the way ini_parse does: a section line sets *section, a key line sets
// *key. Returns INI_SECTION, INI_KEY or 0 (blank or comment). For editors that keep other lines.
int ini_split_line(const std::string& line, std::string* section, std::string* key);

// A name's first four bytes packed little-endian, the code by which names are matched.
int32_t ini_code(const std::string& name);
template <size_t N>
constexpr int32_t ini_code_of(const char (&s)[N]) {  // the same for a literal ASCII name
  uint32_t v = 0;
  for (size_t i = 0; i + 1 < N && i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  return static_cast<int32_t>(v);
}
