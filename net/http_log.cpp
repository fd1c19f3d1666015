/*
 * Prepares request text for the log and limits how often refused requests are written. Text passes
 * through percent-decoding, then masking of the API key and of "key=" values, then escaping. The
 * rate limit keeps its state in the caller's tHTTP_LOG_LIMIT, which both limit functions update,
 * with times in milliseconds from one clock.
 */
#include "net/http_log.h"

#include <cctype>
#include <cstdio>

#include "frame/log.h"

namespace {

const char MASK[] = "***";
constexpr int DECODE_ROUNDS = 3;  // encodings nested deeper than this are left as they are
constexpr int64_t WINDOW_MS = 1000;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does one round: decoded bytes are not scanned again, so "%252A" gives "%2A". A malformed or
// cut-off sequence such as "%4" is copied as it stands.
std::string percent_decode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int hi = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
    if (lo < 0) {
      out += text[i];
      continue;
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Decoded until nothing changes (or a few rounds): "%252A" and "%2A" both become "*".
std::string fully_decoded(const std::string& text) {
  std::string out = text;
  for (int round = 0; round < DECODE_ROUNDS; ++round) {
    std::string next = percent_decode(out);
    if (next == out) break;
    out = std::move(next);
  }
  return out;
}

// Ignores case and what comes before, so "apikey=" matches too.
bool key_name_at(const std::string& text, size_t pos) {
  return pos + 4 <= text.size() && tolower(static_cast<unsigned char>(text[pos])) == 'k' &&
         tolower(static_cast<unsigned char>(text[pos + 1])) == 'e' &&
         tolower(static_cast<unsigned char>(text[pos + 2])) == 'y' && text[pos + 3] == '=';
}

std::string mask_key_values(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (!key_name_at(text, pos)) {
      out += text[pos++];
      continue;
    }
    out.append(text, pos, 4);
    out += MASK;
    pos += 4;
    // The value ends at a separator or control byte, which is kept: "key=abc&x=1" becomes
    // "key=***&x=1".
    while (pos < text.size() && text[pos] != '&' && text[pos] != ';' && text[pos] != ' ' && text[pos] != '#' &&
           static_cast<unsigned char>(text[pos]) >= 0x20)
      ++pos;
  }
  return out;
}

std::string replace_all(const std::string& text, const std::string& needle) {
  // An empty needle would be found at every position without moving on, and the loop would not
  // end.
  if (needle.empty()) return text;
  std::string out;
  size_t start = 0;
  for (size_t pos; (pos = text.find(needle, start)) != std::string::npos; start = pos + needle.size())
    out.append(text, start, pos - start) += MASK;
  return out.append(text, start, std::string::npos);
}

}  // namespace

std::string http_mask_key(const std::string& text, const std::string& key) {
  // Matching runs on the decoded text, so what is logged is the decoded text too.
  return mask_key_values(replace_all(fully_decoded(text), key));
}

std::string http_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7f) {
      // Backslash, 'x', two hex digits and the final zero fill the five bytes.
      char buf[5];
      snprintf(buf, sizeof buf, "\\x%02x", byte);
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string http_log_text(const std::string& text, const std::string& key) {
  // Masking comes first: escaping would double a backslash within the key and turn a control byte
  // that ends a value into printable text.
  return http_escape(http_mask_key(text, key));
}

void http_log_limit_flush(tHTTP_LOG_LIMIT& limit, int64_t now_ms) {
  // The window start stays as it is; clearing the count is what keeps the same drops from being
  // reported twice.
  if (limit.dropped == 0 || now_ms - limit.window_start_ms < WINDOW_MS) return;
  log_linef(" !! %d more refused requests were not logged", limit.dropped);
  limit.dropped = 0;
}

// With seven refusals in one window, four are written and three counted; the first call at least
// 1000 ms after the window's start reports the three and opens a new one.
bool http_log_limit_take(tHTTP_LOG_LIMIT& limit, int64_t now_ms) {
  if (limit.window_start_ms < 0 || now_ms - limit.window_start_ms >= WINDOW_MS) {
    // Must run before the start is moved, as it measures the age of the old window.
    http_log_limit_flush(limit, now_ms);
    limit.window_start_ms = now_ms;
    limit.in_window = 0;
  }
  if (limit.in_window >= HTTP_REFUSED_LOG_PER_S) {
    ++limit.dropped;
    return false;
  }
  ++limit.in_window;
  return true;
}
