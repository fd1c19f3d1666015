/*
 * Searches, compares, splits, escapes, encodes and converts byte strings, keeping no state between
 * calls. Searches answer with a pointer or index into the caller's text, while the transforms
 * build new strings. Case-blind search and prefix matching share one ASCII fold, and the pattern
 * matcher is a pair of functions that call each other as they move along the pattern.
 */
#include "frame/text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "frame/log.h"

// ASCII-only case folding: locale-independent and defined for bytes of 0x80 and above.
static unsigned char fold(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

const char* text_istr_len(const char* haystack, const char* bytes, size_t length) {
  if (!haystack || !bytes) return nullptr;
  if (length == 0) return haystack;
  if (memchr(bytes, 0, length)) return nullptr;  // the haystack ends at its first zero byte
  const size_t size = strlen(haystack);
  if (length > size) return nullptr;
  // Only bytes equal to the needle's first one, in either case, can start a match: memchr jumps
  // to the next of each, so long texts are scanned at memory speed.
  const unsigned char lower = fold(bytes[0]);
  const unsigned char upper = (lower >= 'a' && lower <= 'z') ? static_cast<unsigned char>(lower - ('a' - 'A')) : lower;
  // With size 5 and length 2 the last start is 3, so end is haystack + 4, and the comparison below
  // stays inside the text.
  const char* end = haystack + (size - length) + 1;  // one past the last start
  auto next = [end](unsigned char c, const char* from) {
    return from < end ? static_cast<const char*>(memchr(from, c, static_cast<size_t>(end - from))) : nullptr;
  };
  const char* lo = next(lower, haystack);
  const char* up = upper == lower ? nullptr : next(upper, haystack);
  // lo and up are the nearest untried starts in either case; taking the earlier one makes the
  // result the leftmost match. For "ab" in "Aab", up at 0 fails on the second byte, then lo at 1
  // matches.
  while (lo || up) {
    const char* p = !up || (lo && lo < up) ? lo : up;
    size_t k = 1;
    while (k < length && fold(p[k]) == fold(bytes[k])) k++;
    if (k == length) return p;
    if (p == lo) lo = next(lower, p + 1);
    else up = next(upper, p + 1);
  }
  return nullptr;
}

const char* text_istr(const char* haystack, const char* needle) {
  if (!needle) return nullptr;
  return text_istr_len(haystack, needle, strlen(needle));
}

// An empty suffix matches any text. The size test has to come first, as the subtraction below
// would wrap for a longer suffix.
int text_ends_with_len(const std::string& text, const char* bytes, size_t length) {
  if (!bytes || text.size() < length) return 0;
  return memcmp(text.data() + text.size() - length, bytes, length) == 0;
}

int text_ends_with(const std::string* text, const std::string* suffix) {
  if (!text || !suffix) return 0;
  return text_ends_with_len(*text, suffix->data(), suffix->size());
}

int text_cmp_len(const std::string& text, const char* bytes, size_t length) {
  if (!bytes) return text.empty() ? 0 : 1;
  return text.compare(0, std::string::npos, bytes, length);
}

int text_match_at_c(const char* text, const char* prefix, int case_sensitive) {
  if (!text || !prefix) return 0;
  for (; *prefix; prefix++, text++) {
    if (!*text) return 0;
    bool same = case_sensitive ? *text == *prefix : fold(*text) == fold(*prefix);
    if (!same) return 0;
  }
  return 1;
}

int text_index_of_c(const char* text, const char* needle, int case_sensitive) {
  if (!text || !needle || !*text || !*needle) return -1;
  size_t text_len = strlen(text), needle_len = strlen(needle);
  if (needle_len > text_len) return -1;
  for (size_t i = 0; i + needle_len <= text_len; i++)
    if (text_match_at_c(text + i, needle, case_sensitive)) return static_cast<int>(i);
  return -1;
}

// Route pattern matcher: '^' start, '$' end, '.' any, '#' a digit, 'c*' zero or more of c.
static bool re_char_matches(char p, char c) {
  if (p == '.') return true;
  if (p == '#') return c >= '0' && c <= '9';
  return p == c;
}

static int text_re_match_here(const char* pattern, const char* text);

// Takes as few characters as it can: the rest of the pattern is tried first, and one more c is
// consumed when that fails. For a*ab on aab, the rest ab fails at the first a and fits at the
// second. Several stars in one pattern multiply the tries on a long text.
static int text_re_match_star(char c, const char* pattern, const char* text) {
  for (;;) {
    if (text_re_match_here(pattern, text)) return 1;
    if (!*text) return 0;
    char consumed = *text++;
    if (!re_char_matches(c, consumed)) return 0;
  }
}

static int text_re_match_here(const char* pattern, const char* text) {
  if (!pattern[0]) return 1;
  // The star must be checked before the plain character, or the a of a* would be required once. A
  // '$' with more pattern behind it is an ordinary character.
  if (pattern[1] == '*') return text_re_match_star(pattern[0], pattern + 2, text);
  if (pattern[0] == '$' && !pattern[1]) return *text == '\0';
  if (*text && re_char_matches(pattern[0], *text)) return text_re_match_here(pattern + 1, text + 1);
  return 0;
}

int text_re_match(const char* pattern, const char* text) {
  if (!pattern || !text) return 0;
  if (pattern[0] == '^') return text_re_match_here(pattern + 1, text);
  // Without '^' a match may start anywhere. The loop also tries the position of the final zero, so
  // "$" matches even an empty text.
  do {
    if (text_re_match_here(pattern, text)) return 1;
  } while (*text++);
  return 0;
}

std::string text_replace_all(const std::string& needle, const std::string& replacement, const std::string& text) {
  // An empty needle would be found at the same place forever, so it is ruled out here.
  // Replacements are not searched again: a to aa turns aba into aabaa.
  if (needle.empty() || text.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at; (at = text.find(needle, from)) != std::string::npos; from = at + needle.size()) {
    out.append(text, from, at - from);
    out += replacement;
  }
  out.append(text, from, std::string::npos);
  return out;
}

std::string text_unquote(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool quoted = false, escaped = false;
  // Quote marks are dropped as the first or last character, while an unescaped one in the middle
  // is kept. Escapes count only after an opening quote; without it a backslash is copied as it
  // stands.
  const size_t last = text.empty() ? 0 : text.size() - 1;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (escaped) {
      if (c == 'n') out += '\n';
      else if (c == 'r') out += '\r';
      else if (c == 't') out += '\t';
      escaped = false;
    } else if (c == '"' && (i == 0 || i == last)) {
      quoted = !quoted;
    } else if (c == '\\' && quoted) {
      escaped = true;
    } else {
      out += c;
    }
  }
  return out;
}

std::string text_html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string text_base64_encode(const std::string& data) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  if (data.empty()) return out;
  size_t chars = (data.size() + 2) / 3 * 4;
  out.reserve(chars + chars / 72 + 2);
  size_t line = 0;
  auto put = [&](char c) {
    out += c;
    if (++line == 72) {
      out += '\n';
      line = 0;
    }
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  for (size_t i = 0; i < data.size(); i += 3) {
    size_t left = data.size() - i;
    // Three bytes fill 24 bits from the top and are cut into four 6-bit indexes; '=' stands for
    // the missing bytes. The single byte 0x4D gives 0x4D0000, indexes 19 and 16, so TQ==.
    uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    if (left > 1) group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (left > 2) group |= bytes[i + 2];
    put(alphabet[(group >> 18) & 63]);
    put(alphabet[(group >> 12) & 63]);
    put(left > 1 ? alphabet[(group >> 6) & 63] : '=');
    put(left > 2 ? alphabet[group & 63] : '=');
  }
  // put has already ended a full line: 54 bytes make exactly 72 characters and get one break, not
  // two.
  if (line != 0) out += '\n';
  return out;
}

// The count returned includes the delimiter; -1 means nothing was read, bad arguments or no
// memory. The buffer must be null or come from malloc, as it goes to realloc, and it stays the
// caller's to free, also after -1.
long text_getdelim(char** buffer, size_t* capacity, int delimiter, FILE* file) {
  if (!file || !buffer || !capacity) {
    errno = EINVAL;
    return -1;
  }
  if (!*buffer || *capacity < 4) {
    char* grown = static_cast<char*>(realloc(*buffer, 128));
    if (!grown) return -1;
    *buffer = grown;
    *capacity = 128;
  }
  size_t stored = 0;
  for (int c; (c = fgetc(file)) != EOF;) {
    // Keeps one byte free for the closing zero: a capacity of 128 doubles before the 128th byte is
    // stored.
    if (*capacity - stored <= 1) {
      char* grown = static_cast<char*>(realloc(*buffer, *capacity * 2));
      if (!grown) return -1;
      *buffer = grown;
      *capacity *= 2;
    }
    (*buffer)[stored++] = static_cast<char>(c);
    if (c == delimiter) break;
  }
  if (stored == 0) return -1;
  (*buffer)[stored] = '\0';
  return static_cast<long>(stored);
}

// Each byte is sign-extended before it is combined, as the stored sticker names expect.
int32_t text_pack_le32(const char* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count && i < 4; i++) {
    // For the bytes 80 01 (hex) the first becomes 0xFFFFFF80; its high bits are already set, so
    // or-ing in 0x100 changes nothing and the result is -128.
    int32_t b = static_cast<signed char>(bytes[i]);
    value |= static_cast<uint32_t>(b) << (8 * i);
  }
  return static_cast<int32_t>(value);
}

int64_t text_pack_le64(const char* bytes, int count) {
  uint64_t value = 0;
  for (int i = 0; i < count && i < 8; i++) {
    int64_t b = static_cast<signed char>(bytes[i]);
    value |= static_cast<uint64_t>(b) << (8 * i);
  }
  return static_cast<int64_t>(value);
}

uint64_t text_parse_mac(const std::string& text) {
  unsigned char b[6];
  int consumed = 0;
  int n = sscanf(text.c_str(), "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx%n", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                 &consumed);
  // %n is not counted in n; comparing its value with the size rejects text with anything left over
  // behind the sixth byte.
  if (n != 6 || static_cast<size_t>(consumed) != text.size()) {
    log_linef("invalid mac address format %s", text.c_str());
    return 0;
  }
  uint64_t value = 0;
  // The first byte ends up highest: 0, 0, 0, 0, 1, 2 gives 0x0102 = 258. Six zero bytes give 0,
  // the same as a rejected text.
  for (unsigned char byte : b) value = (value << 8) | byte;
  return value;
}

// Invalid sequences become U+FFFD, one per offending byte.
std::u16string text_utf8_to_utf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), i = 0;
  while (i < n) {
    unsigned char c = s[i];
    uint32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out += u'\uFFFD'; i++; continue; }
    // A sequence cut off by the end of the text is refused before its missing bytes would be read.
    bool ok = i + len <= n;
    for (size_t k = 1; ok && k < len; k++) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
    // 0x80, so this overlong form is refused; one byte is skipped, the 80 then fails by itself,
    // and two U+FFFD come out.
    static const uint32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) { out += u'\uFFFD'; i++; continue; }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the upper bits 0x3D give 0xD83D, the lower ten bits 0x200 give
      // 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::vector<std::string> text_split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  // An empty text gives one empty part. After a trailing separator start equals the size, which
  // substr accepts and answers with an empty string.
  parts.push_back(text.substr(start));
  return parts;
}
