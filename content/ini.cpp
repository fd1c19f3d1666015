// INI reader; see ini.h for the format.
#include "content/ini.h"

#include <vector>

#include "frame/text.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Blank runs become one space; quoted parts (with their escapes) are copied as they are.
// `quotes` off reads every character literally (names).
std::string collapse(const std::string& s, bool quotes) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    // An escape is copied as a pair, so \" neither opens nor closes a quoted part. A lone
    // backslash at the end has no partner and is copied like any other character.
    if (c == '\\' && quotes && i + 1 < s.size()) {
      out += c;
      out += s[++i];
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
      out += c;
      continue;
    }
    if (quotes && (c == '"' || c == '\'')) {
      quote = c;
      out += c;
      continue;
    }
    if (is_blank(c)) {
      // Only the first blank of a run adds a space, and none is added at the start: " a \t b"
      // becomes "a b".
      if (!out.empty() && out.back() != ' ') out += ' ';
      continue;
    }
    out += c;
  }
  return trim(out);
}

// The value part up to its comment, if any: ';' or '#' outside quotes and escapes.
std::string strip_value_comment(const std::string& s) {
  // Follows quotes and escapes as collapse() does: "a;b" c ; d is cut to "a;b" c with one blank
  // after it, which collapse() trims later.
  char quote = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';' || c == '#') {
      return s.substr(0, i);
    }
  }
  return s;
}

struct Line {
  std::string text;
  int number;
};

// Physical lines joined where a line ends in an unescaped backslash.
std::vector<Line> logical_lines(const std::string& text) {
  std::vector<Line> lines;
  std::string pending;
  int start = 0, number = 0;
  bool joining = false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!joining) {
      pending.clear();
      start = number;
    }
    size_t slashes = 0;
    while (slashes < line.size() && line[line.size() - 1 - slashes] == '\\') ++slashes;
    // An even count is made up of escaped backslashes: a line ending in two is complete, while one
    // ending in three goes on and loses the last. The final line of the text has nothing to join,
    // so its backslash stays.
    joining = (slashes % 2) == 1 && nl < text.size();
    if (joining) line.pop_back();
    pending += line;
    if (!joining) lines.push_back({pending, start});
    // Steps past the newline; after the last line this is text.size() + 1, which ends the loop. A
    // text ending in '\n' therefore yields one more, empty line, which ini_parse() skips.
    pos = nl + 1;
  }
  if (joining) lines.push_back({pending, start});
  return lines;
}

}  // namespace

// Sees one line without its surroundings: "[.sub]" keeps its dot, since the previous section is
// unknown here, and a "[" without "]" gives 0 where ini_parse() returns INI_ERR_SECTION.
int ini_split_line(const std::string& line, std::string* section, std::string* key) {
  std::string body = trim(line);
  if (!body.empty() && body.back() == '\r') body = trim(body.substr(0, body.size() - 1));
  if (body.empty() || body[0] == ';' || body[0] == '#') return 0;
  if (body[0] == '[') {
    size_t close = body.find(']');
    if (close == std::string::npos) return 0;
    *section = collapse(body.substr(1, close - 1), false);
    return INI_SECTION;
  }
  size_t eq = body.find_first_of("=;#");
  *key = collapse(body.substr(0, eq), false);
  return key->empty() ? 0 : INI_KEY;
}

// Names alike in their first four bytes share a code: "info" and "information" both give
// 0x6F666E69.
int32_t ini_code(const std::string& name) {
  return text_pack_le32(name.data(), static_cast<int>(name.size() < 4 ? name.size() : 4));
}

int ini_parse(const std::string& text, const std::function<int(const tINI_NODE&)>& cb) {
  size_t nul = text.find('\0');
  std::string section;
  for (const Line& line : logical_lines(nul == std::string::npos ? text : text.substr(0, nul))) {
    std::string body = trim(line.text);
    if (body.empty() || body[0] == ';' || body[0] == '#') continue;
    if (body[0] == '[') {
      size_t close = body.find(']');
      if (close == std::string::npos) return INI_ERR_SECTION;
      std::string name = collapse(body.substr(1, close - 1), false);
      // The joined name becomes the new base: after "[a]", "[.b]" gives "a.b" and a following
      // "[.c]" gives "a.b.c".
      section = (!name.empty() && name[0] == '.') ? section + name : name;
      if (cb({INI_SECTION, section, std::string(), line.number})) return INI_ERR_INTERRUPTED;
      continue;
    }
    // The key runs to '=' (read literally); a ';' or '#' before it begins a comment.
    size_t eq = body.find_first_of("=;#");
    std::string name, value;
    // A key may stand without a value: "key ; note" is reported as "key" with an empty value.
    if (eq == std::string::npos || body[eq] != '=') {
      name = collapse(body.substr(0, eq), false);
      if (name.empty()) continue;
    } else {
      name = collapse(body.substr(0, eq), false);
      value = collapse(strip_value_comment(body.substr(eq + 1)), true);
    }
    if (cb({INI_KEY, name, value, line.number})) return INI_ERR_INTERRUPTED;
  }
  return INI_OK;
}
