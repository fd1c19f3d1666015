// Date formats and texts: the input is a format, a line feed and a text. What parses is
// formatted again in every form the program writes.
#include <cstdint>
#include <string>

#include "frame/date.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qh_fuzz::setup();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string format = input.substr(0, nl);
  std::string text = nl == std::string::npos ? std::string() : input.substr(nl + 1);
  date_parse_unix(format, text);
  date_parse_ymdhi(text);
  std::optional<tTIME> t = date_parse(format, text);
  if (!t) return 0;
  date_format_ymd_hms(*t);
  date_format_ymd(*t);
  date_format_ymd_slash(*t);
  date_format_md(*t);
  date_day_of_week(*t);
  date_week_start(*t);
  tTIME copy = *t;
  date_update_ts(&copy);
  return 0;
}
