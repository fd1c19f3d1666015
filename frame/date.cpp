/*
 * Converts between Unix seconds and local calendar fields, reads dates by format letters and
 * writes them as text. A parsed text first becomes loose parts, gaps are filled from the current
 * time, and date_update_ts then turns the fields into a Unix time; date_parse finally applies the
 * allowed range. fill_from_tm copies the C library's result back, so after a successful conversion
 * the fields and sse agree. The only state kept between calls here is the replaceable clock.
 */
#include "frame/date.h"

#include <libical/ical.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/log.h"

// Null means the system time. A replacement also affects parsing, which takes missing parts from
// date_now.
static time_t (*clock_fn)() = nullptr;

void date_set_clock(time_t (*clock)()) { clock_fn = clock; }
time_t date_clock() { return clock_fn ? clock_fn() : time(nullptr); }

int date_tz_offset() {
  tzset();
  // Seconds west of UTC without daylight saving: a zone at UTC+1 gives -3600, the opposite sign to
  // utc_offset in tTIME.
  return static_cast<int>(timezone);
}

// The local zone's identifier: TZ when set, else the zone /etc/localtime points to.
static std::string zone_name() {
  const char* tz = getenv("TZ");
  // TZ may start with a colon, which is not part of the name: ":Europe/Paris" gives
  // "Europe/Paris".
  if (tz && *tz) return tz[0] == ':' ? tz + 1 : tz;
  char buf[4096];
  ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
  if (n > 0) {
    // readlink writes no terminating NUL, so the length must come from n.
    std::string link(buf, static_cast<size_t>(n));
    size_t at = link.find("zoneinfo/");
    // 9 is the length of "zoneinfo/": "/usr/share/zoneinfo/Europe/Paris" gives "Europe/Paris".
    if (at != std::string::npos) return link.substr(at + 9);
  }
  return "localtime";
}

// Undoes the offsets of struct tm, which counts years from 1900 and months from 0. It leaves us
// untouched, so callers that need whole seconds clear it themselves.
static void fill_from_tm(tTIME* t, const struct tm& tm, time_t sse) {
  t->y = static_cast<int64_t>(tm.tm_year) + 1900;
  t->m = tm.tm_mon + 1;
  t->d = tm.tm_mday;
  t->h = tm.tm_hour;
  t->i = tm.tm_min;
  t->s = tm.tm_sec;
  t->sse = sse;
  t->is_localtime = 1;
  t->dst = tm.tm_isdst > 0;
  t->utc_offset = tm.tm_gmtoff;
  t->tz_abbr = tm.tm_zone ? tm.tm_zone : "";
  t->tz_name = zone_name();
}

tTIME date_from_unix(int64_t unix_time, int* error) {
  // localtime_r need not look at TZ by itself, so a changed zone is picked up here.
  tzset();
  tTIME t;
  time_t tt = static_cast<time_t>(unix_time);
  struct tm tm {};
  if (!localtime_r(&tt, &tm)) {
    // On failure the result carries only the given sse beside the defaults, so callers must check
    // error before using the fields.
    if (error) *error = 1;
    t.sse = unix_time;
    return t;
  }
  if (error) *error = 0;
  fill_from_tm(&t, tm, tt);
  return t;
}

tTIME date_now(int* error) { return date_from_unix(date_clock(), error); }

static bool fits_int(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// Recomputes sse from the fields and writes the normalised fields back, so 32 January becomes 1
// February; date_week_start depends on this. On a return of 1 the record is unchanged.
int date_update_ts(tTIME* t) {
  tzset();
  int64_t year = t->y - 1900, month = t->m - 1;
  // The fields are 64 bits wide but struct tm holds int; without this test a huge value would be
  // cut down to a wrong but plausible date.
  if (!fits_int(year) || !fits_int(month) || !fits_int(t->d) || !fits_int(t->h) || !fits_int(t->i) ||
      !fits_int(t->s))
    return 1;
  struct tm tm {};
  tm.tm_year = static_cast<int>(year);
  tm.tm_mon = static_cast<int>(month);
  tm.tm_mday = static_cast<int>(t->d);
  tm.tm_hour = static_cast<int>(t->h);
  tm.tm_min = static_cast<int>(t->i);
  tm.tm_sec = static_cast<int>(t->s);
  // Lets mktime find out whether daylight saving applies; the record's old dst flag may belong to
  // another date.
  tm.tm_isdst = -1;
  tm.tm_wday = -1;  // mktime sets it on success, even when the result is -1
  time_t sse = mktime(&tm);
  if (tm.tm_wday < 0) return 1;
  fill_from_tm(t, tm, sse);
  return 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
static int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so January and February belong to the year before and the leap day
  // falls at the end.
  y -= m <= 2;
  // An era is 400 years or 146097 days. Subtracting 399 first makes the division round down for
  // negative years too.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 -
  // 719468 = 0.
  return era * 146097 + doe - 719468;
}

// Sunday is 0. It works from y, m and d and ignores sse, so the fields must be normalised first.
int date_day_of_week(const tTIME& t) {
  int64_t w = (days_from_civil(t.y, t.m, t.d) + 4) % 7;  // 1970-01-01 was a Thursday
  // The remainder is negative for early dates: 1969-12-27 is day -5, which gives -1 and then 6, a
  // Saturday.
  return static_cast<int>(w < 0 ? w + 7 : w);
}

int date_iso_weekday(const tTIME& t) {
  const int w = date_day_of_week(t);
  return w == 0 ? 7 : w;
}

int date_days_in_month(int64_t y, int64_t m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // An impossible month has 0 days, so no day can be valid in it.
  if (m < 1 || m > 12) return 0;
  // Full Gregorian rule: 2000 has 29 days in February, 1900 has 28.
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[m - 1];
}

// Parser for the format letters the program uses: d j (day), m n (month), Y (4-digit year),
// y (2-digit year), H G (24-hour), h g (12-hour), i (minute), s (second), A a (am/pm),
// separators and escaped ("\x") literals. Unparsed parts come from the current time.
namespace {
// Zero cannot mark a missing part, because hour, minute and second 0 are real values.
constexpr int64_t UNSET = INT64_MIN;

struct tPARSE {
  // Both pointers lead into the caller's string, which must outlive the parse; p is the reading
  // position.
  const char* text;
  const char* p;
  int64_t y = UNSET, m = UNSET, d = UNSET, h = UNSET, i = UNSET, s = UNSET;
  int meridian = 0;  // 0 none, 1 am, 2 pm
  std::vector<std::string> errors;
};

// Up to max_digits decimal digits; UNSET when there is none (exactly max when `exact`).
int64_t get_nr(tPARSE* ps, int max_digits, bool exact) {
  int64_t value = 0;
  int n = 0;
  // The closing NUL fails the digit test, so reading stops at the end of the text. Digits stay
  // consumed even when the result is UNSET.
  while (n < max_digits && *ps->p >= '0' && *ps->p <= '9') {
    value = value * 10 + (*ps->p - '0');
    ps->p++;
    n++;
  }
  if (n == 0 || (exact && n != max_digits)) return UNSET;
  return value;
}

void parse_field(tPARSE* ps, char f) {
  auto number = [&](int64_t* field, int digits, bool exact, const char* what) {
    *field = get_nr(ps, digits, exact);
    // Errors are collected and parsing goes on, so the log can show several mismatches of one
    // text.
    if (*field == UNSET) ps->errors.push_back(what);
  };
  switch (f) {
    case 'd': case 'j': number(&ps->d, 2, false, "A two digit day could not be found"); break;
    case 'm': case 'n': number(&ps->m, 2, false, "A two digit month could not be found"); break;
    // Fewer digits are accepted and taken literally: "99" is the year 99 here, not 1999.
    case 'Y': number(&ps->y, 4, false, "A four digit year could not be found"); break;
    case 'y':
      number(&ps->y, 2, false, "A two digit year could not be found");
      // Two digits cover 1970 to 2069: 69 gives 2069 and 70 gives 1970.
      if (ps->y != UNSET) ps->y += ps->y < 70 ? 2000 : 1900;
      break;
    case 'H': case 'G': number(&ps->h, 2, false, "A two digit hour could not be found"); break;
    case 'h': case 'g':
      number(&ps->h, 2, false, "A two digit hour could not be found");
      if (ps->h != UNSET && (ps->h < 1 || ps->h > 12)) ps->errors.push_back("Hour cannot be higher than 12");
      break;
    case 'i': number(&ps->i, 2, true, "A two digit minute could not be found"); break;
    case 's': number(&ps->s, 2, true, "A two digit second could not be found"); break;
    case 'A': case 'a': {
      char c0 = static_cast<char>(tolower(static_cast<unsigned char>(ps->p[0])));
      // The second character is read only when the first is not the closing NUL, which keeps the
      // read inside the text.
      char c1 = c0 ? static_cast<char>(tolower(static_cast<unsigned char>(ps->p[1]))) : '\0';
      // The hour letter must stand before the am/pm letter in the format.
      if (ps->h == UNSET) ps->errors.push_back("Meridian can only come after an hour has been found");
      else if ((c0 == 'a' || c0 == 'p') && c1 == 'm') {
        ps->meridian = c0 == 'a' ? 1 : 2;
        ps->p += 2;
      } else ps->errors.push_back("A meridian could not be found");
      break;
    }
    case ';': case ':': case '/': case '.': case ',': case '-': case '(': case ')':
      if (*ps->p == f) ps->p++;
      else ps->errors.push_back("The separation symbol ([;:/.,-]) could not be found");
      break;
    case ' ':
      if (*ps->p == ' ' || *ps->p == '\t') ps->p++;
      else ps->errors.push_back("The separation symbol could not be found");
      break;
    default:
      if (*ps->p == f) ps->p++;
      else ps->errors.push_back("The format separator does not match");
  }
}

void parse_text(tPARSE* ps, const std::string& format) {
  const char* f = format.c_str();
  // Stops as soon as either side runs out; the tests after the loop report what is left.
  // "2024/01/05" against "Y/m/d H:i" ends with format remaining and is refused.
  while (*f && *ps->p) {
    if (*f == '\\') {
      f++;
      if (!*f) break;
      if (*ps->p == *f) ps->p++;
      else ps->errors.push_back("The escaped character could not be found");
      f++;
      continue;
    }
    parse_field(ps, *f++);
  }
  if (*ps->p) ps->errors.push_back("Trailing data");
  if (*f) ps->errors.push_back("Not enough data available to satisfy format");
}
}  // namespace

// The date-time `text` names in `format`, whatever its Unix time.
static std::optional<tTIME> parse_any(const std::string& format, const std::string& text) {
  int zone_error = 0;
  tTIME now = date_now(&zone_error);
  tPARSE ps;
  ps.text = text.c_str();
  ps.p = ps.text;
  // parse_text works on NUL-terminated pointers and would silently ignore anything after an
  // embedded NUL.
  if (text.find('\0') != std::string::npos) ps.errors.push_back("Unexpected data found.");
  else parse_text(&ps, format);

  if (ps.errors.empty()) {
    if (ps.meridian && ps.h != UNSET) {
      // 12 am becomes 0, 12 pm stays 12 and 3 pm becomes 15.
      if (ps.meridian == 1 && ps.h == 12) ps.h = 0;
      if (ps.meridian == 2 && ps.h < 12) ps.h += 12;
    }
    // A parsed time leaves its other parts at 0; parts the format did not name come from now.
    if (ps.h != UNSET || ps.i != UNSET || ps.s != UNSET) {
      if (ps.h == UNSET) ps.h = 0;
      if (ps.i == UNSET) ps.i = 0;
      if (ps.s == UNSET) ps.s = 0;
    }
    // The gaps must be filled before the validity check, because the day limit depends on year and
    // month: a lone day 31 is refused when the current month is shorter.
    if (ps.y == UNSET) ps.y = now.y;
    if (ps.m == UNSET) ps.m = now.m;
    if (ps.d == UNSET) ps.d = now.d;
    if (ps.h == UNSET) ps.h = now.h;
    if (ps.i == UNSET) ps.i = now.i;
    if (ps.s == UNSET) ps.s = now.s;
    // Impossible dates and times are refused instead of rolled over (13th month, 31 February).
    if (ps.m < 1 || ps.m > 12 || ps.d < 1 || ps.d > date_days_in_month(ps.y, ps.m))
      ps.errors.push_back("The parsed date was invalid");
    else if (ps.h > 23 || ps.i > 59 || ps.s > 59)
      ps.errors.push_back("The parsed time was invalid");
  }
  for (size_t n = 0; n < ps.errors.size(); n++)
    log_linef(" !! date error #%d: %s in value %s for format %s", static_cast<int>(n + 1), ps.errors[n].c_str(),
              text.c_str(), format.c_str());
  // Checked only after the loop above has logged each error. A failed conversion of the current
  // time also gives no result, since the gaps could not be filled.
  if (!ps.errors.empty() || zone_error) return std::nullopt;

  tTIME t = now;
  t.y = ps.y;
  t.m = ps.m;
  t.d = ps.d;
  t.h = ps.h;
  t.i = ps.i;
  t.s = ps.s;
  t.us = 0;
  // Sets sse and the zone fields for the new date, replacing those copied from now. A time skipped
  // by a clock change may come back moved by mktime.
  if (date_update_ts(&t) != 0) {
    log_linef(" !! date out of range in value %s for format %s", text.c_str(), format.c_str());
    return std::nullopt;
  }
  return t;
}

std::optional<tTIME> date_parse(const std::string& format, const std::string& text) {
  std::optional<tTIME> t = parse_any(format, text);
  // Refusing times up to 0 keeps 0 free as the failure value of date_parse_unix.
  if (t && (t->sse <= 0 || t->sse > DATE_LAST)) {
    log_linef(" !! date out of range in value %s for format %s", text.c_str(), format.c_str());
    return std::nullopt;
  }
  return t;
}

// Separates a readable date that is too late from an unreadable one. Both unreadable and too early
// texts give false.
bool date_parse_past_last(const std::string& format, const std::string& text) {
  std::optional<tTIME> t = parse_any(format, text);
  return t && t->sse > DATE_LAST;
}

std::string date_range_text() {
  return text_format("The calendar shows the years %d to %d.", DATE_FIRST_YEAR, DATE_LAST_YEAR);
}

int32_t date_parse_unix(const std::string& format, const std::string& text) {
  std::optional<tTIME> t = date_parse(format, text);
  // The narrowing relies on date_parse having refused everything above DATE_LAST.
  return t ? static_cast<int32_t>(t->sse) : 0;
}

int32_t date_parse_ymdhi(const std::string& text) { return date_parse_unix("Y/m/d H:i", text); }

// The sign is printed apart from the digits because %04lld counts the minus in its width: year -44
// would become "-044" instead of "-0044".
static const char* year_sign(const tTIME& t) { return t.y < 0 ? "-" : ""; }
static long long year_abs(const tTIME& t) { return t.y < 0 ? -static_cast<long long>(t.y) : t.y; }

std::string date_format_ymd_hms(const tTIME& t) {
  return text_format("%s%04lld-%02lld-%02lld %02lld:%02lld:%02lld", year_sign(t), year_abs(t),
                     static_cast<long long>(t.m), static_cast<long long>(t.d), static_cast<long long>(t.h),
                     static_cast<long long>(t.i), static_cast<long long>(t.s));
}

std::string date_format_ymd(const tTIME& t) {
  return text_format("%s%04lld-%02lld-%02lld", year_sign(t), year_abs(t), static_cast<long long>(t.m),
                     static_cast<long long>(t.d));
}

std::string date_format_ymd_slash(const tTIME& t) {
  return text_format("%s%04lld/%02lld/%02lld", year_sign(t), year_abs(t), static_cast<long long>(t.m),
                     static_cast<long long>(t.d));
}

std::string date_format_md(const tTIME& t) {
  return text_format("%02lld-%02lld", static_cast<long long>(t.m), static_cast<long long>(t.d));
}

icaltimetype* date_to_icaltime(icaltimetype* dest, const tTIME& t) {
  // Builds the basic iCalendar form, such as 20240105T093000. With no trailing Z, libical reads it
  // as a time without a zone.
  std::string text = text_format("%s%04lld%02lld%02lldT%02lld%02lld%02lld", year_sign(t), year_abs(t),
                                 static_cast<long long>(t.m), static_cast<long long>(t.d),
                                 static_cast<long long>(t.h), static_cast<long long>(t.i),
                                 static_cast<long long>(t.s));
  *dest = icaltime_from_string(text.c_str());
  return dest;
}

// Monday 00:00:00 of the record's week, stepped back in calendar days (not in 86400-second steps,
// so a daylight-saving change inside the week does not shift the hour).
tTIME date_week_start(tTIME t) {
  t.h = t.i = t.s = 0;
  t.us = 0;
  // Normalises the date first, since date_day_of_week reads the fields as they stand.
  if (date_update_ts(&t) != 0) return t;
  int dow = date_day_of_week(t);
  // Monday goes back 0 days, Wednesday 2 and Sunday 6, as the week starts on Monday.
  int back = dow == 0 ? 6 : dow - 1;
  if (back == 0) return t;
  // The day may drop to zero or below. Wednesday 1 May 2024 gives -1, which the next call turns
  // into Monday 29 April.
  t.d -= back;
  date_update_ts(&t);
  return t;
}

int date_is_afternoon(int64_t unix_time) {
  int error = 0;
  tTIME t = date_from_unix(unix_time, &error);
  // A time that cannot be converted counts as not afternoon.
  if (error) return 0;
  return t.h > 12;
}

void date_dump(const tTIME& t, int flags) {
  std::string out;
  // Bit value 2 in flags adds the type prefix; other bits are ignored.
  if (flags & 2) out += text_format("TYPE: %d ", 3);
  out += text_format("TS: %lld | ", static_cast<long long>(t.sse)) + date_format_ymd_hms(t);
  if (t.us > 0) out += text_format(" 0.%06lld", static_cast<long long>(t.us));
  if (t.is_localtime) {
    if (!t.tz_abbr.empty()) out += " " + t.tz_abbr;
    out += " " + t.tz_name;
    if (t.dst) out += " (DST)";
  }
  log_raw(out);
}
