// Date helpers on our own time record in the local zone (TZ aware, through the C library).
// Weeks start on Monday.
#pragma once
#include <climits>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

struct icaltimetype;

// A local date-time. Fields are 64-bit like the parser's; `sse` is the Unix time.
struct tTIME {
  int64_t y = 0, m = 0, d = 0, h = 0, i = 0, s = 0;
  int64_t us = 0;
  int64_t sse = 0;
  int is_localtime = 1;
  int dst = 0;              // daylight saving in effect
  int64_t utc_offset = 0;   // seconds east of UTC
  std::string tz_abbr;      // "CET", "CEST", ...
  std::string tz_name;      // the zone's identifier ("Europe/Berlin") or TZ text
};

// The last moment the database file can hold: its records keep times as 32-bit Unix seconds.
constexpr int64_t DATE_LAST = INT32_MAX;  // 2038-01-19 03:14:07 UTC
// The whole years the file holds in every zone: the years the program lets the user choose.
constexpr int DATE_FIRST_YEAR = 1970, DATE_LAST_YEAR = 2037;

// The clock: tests set it, everything that asks for "now" reads it.
void date_set_clock(time_t (*clock)());  // NULL restores the system clock
time_t date_clock();

int date_tz_offset();                           // seconds west of UTC
tTIME date_now(int* error);
tTIME date_from_unix(int64_t unix_time, int* error);
std::optional<tTIME> date_parse(const std::string& format, const std::string& text);
// True when `text` reads as a date-time in `format` that lies past DATE_LAST (date_parse refuses it).
bool date_parse_past_last(const std::string& format, const std::string& text);
// What the user is told when a date lies past DATE_LAST: the years the program accepts.
std::string date_range_text();
int32_t date_parse_unix(const std::string& format, const std::string& text);  // 0 on failure
int32_t date_parse_ymdhi(const std::string& text);
std::string date_format_ymd_hms(const tTIME& t);
std::string date_format_ymd(const tTIME& t);
std::string date_format_ymd_slash(const tTIME& t);
std::string date_format_md(const tTIME& t);
icaltimetype* date_to_icaltime(icaltimetype* dest, const tTIME& t);
tTIME date_week_start(tTIME t);
int date_is_afternoon(int64_t unix_time);
void date_dump(const tTIME& t, int flags);
// Recomputes `sse`, the weekday-independent fields and the zone fields from y/m/d h:i:s in local time.
int date_update_ts(tTIME* t);
int date_day_of_week(const tTIME& t);  // 0 = Sunday
int date_iso_weekday(const tTIME& t);  // Monday 1 .. Sunday 7
int date_days_in_month(int64_t y, int64_t m);  // 0 for a month outside 1..12
