// What the web server writes to the log about requests. Every text that came from the network goes
// through http_log_text: the API key masked and control characters escaped, so a request can neither
// leak the key nor forge log lines. Refused requests are logged at a limited rate.
#pragma once
#include <cstdint>
#include <string>

constexpr int HTTP_REFUSED_LOG_PER_S = 4;  // refused requests logged per second at most

// The text with every "key=" value, the API key itself and percent-encoded forms of either replaced
// by "***". `key` is the API key (empty: only "key=" values are masked).
std::string http_mask_key(const std::string& text, const std::string& key);
// Bytes outside printable ASCII and the backslash written as "\xNN" and "\\".
std::string http_escape(const std::string& text);
// Masked, then escaped: ready for a log line.
std::string http_log_text(const std::string& text, const std::string& key);

// The rate limit of refused requests: one second long windows with at most HTTP_REFUSED_LOG_PER_S
// entries; the rest are counted and reported when a later window begins.
struct tHTTP_LOG_LIMIT {
  int64_t window_start_ms = -1;
  int in_window = 0;
  int dropped = 0;
};
// True when an entry may be written now (it counts it); false when it is dropped. Before the first
// entry of a new window, the count of dropped entries of the earlier ones is logged.
bool http_log_limit_take(tHTTP_LOG_LIMIT& limit, int64_t now_ms);
// Logs the count of dropped entries once their window is over (called from the poll).
void http_log_limit_flush(tHTTP_LOG_LIMIT& limit, int64_t now_ms);
