/*
 * Checks the date functions against a frozen clock in a zone with daylight saving, so that
 * expected Unix times can be written as fixed numbers. Texts go through date_parse or
 * date_parse_unix together with a format, and Unix times go through date_from_unix into a tTIME
 * record. That record is then handed to the formatters, the calendar functions, libical and the
 * log. Tests that read the log open it inside a temporary data folder and close it before reading
 * the file.
 */
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/date.h"
#include "frame/log.h"
#include "support/test_env.h"

namespace {

// Every case runs in a zone with daylight saving, with "now" fixed at 2021-08-25 13:23:45 CEST.
class DateTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so zone and clock are set before a test
  // body runs and released after it.
  qh_test::ScopedTz tz{"Europe/Berlin"};
  qh_test::FixedClock clock{1629890625};
};

TEST_F(DateTest, ParsesTheProgramsFormats) {
  struct Case {
    const char* format;
    const char* text;
    int32_t expected;
  };
  // Parts missing from a format come from now, but once an hour is given, the missing smaller
  // units become 0. So 06:00 gives 06:00:00 and not 06:00:45, and 2021T13 gives 13:00:00 on 25
  // August, 23 minutes before 13:23. The backslash in that last format makes T a literal letter
  // instead of a format character.
  const Case cases[] = {
      {"Y/m/d H:i", "2021/08/25 13:23", 1629890580},
      {"Y/m/d H:i", "2021/8/5 9:05", 1628147100},
      {"Y/m/d H:i", "2021/03/27 12:00", 1616842800},  // the day before the spring change
      {"Y/m/d H:i", "2021/03/28 12:00", 1616925600},  // 23 hours later on the clock's day
      {"Y/m/d H:i", "2021/10/31 12:00", 1635678000},
      {"Y/m/d H:i", "2021/03/28 02:30", 1616895000},  // in the skipped hour: moved forward to 03:30
      {"Y/m/d H:i:s", "1970/01/01 01:00:01", 1},
      {"Y/m/d H:i:s", "2038/01/19 04:14:07", INT32_MAX},
      {"Y-m-d", "2021-09-01", 1630495425},  // the time of day comes from now
      {"Y/m/d", "2021/09/01", 1630495425},
      {"H:i", "06:00", 1629864000},         // today, seconds 0
      {"d.m.y H:i", "25.08.21 13:23", 1629890580},
      {"g:i A", "1:23 PM", 1629890580},
      {"g:i a", "12:00 am", 1629842400},
      {"Y\\TH", "2021T13", 1629890580 - 23 * 60},
  };
  for (const Case& c : cases) EXPECT_EQ(date_parse_unix(c.format, c.text), c.expected) << c.format << " " << c.text;
  EXPECT_EQ(date_parse_ymdhi("2021/08/25 13:23"), 1629890580);

  std::optional<tTIME> t = date_parse("Y/m/d", "2021/09/01");
  // Stops the test here on failure, because reading fields through an empty optional would be
  // undefined.
  ASSERT_TRUE(t);
  EXPECT_EQ(t->h, 13);
  EXPECT_EQ(t->i, 23);
  EXPECT_EQ(t->s, 45);
}

TEST_F(DateTest, RefusesImpossibleOutOfRangeAndMalformedTexts) {
  qh_test::TempAppData app;
  // The log has to be open before the loop, since the refused texts write their reasons to it and
  // the end of the test looks for them.
  log_open();
  struct Case {
    const char* format;
    const char* text;
  };
  const Case cases[] = {
      {"Y/m/d H:i", "2021/13/25 10:00"},    // month 13
      {"Y/m/d", "2024/02/31"},              // 31 February
      {"Y/m/d", "2023/02/29"},              // not a leap year
      {"Y/m/d", "2021/04/31"},
      {"Y/m/d", "2021/00/10"},
      {"Y/m/d", "2021/01/00"},
      {"Y/m/d H:i", "2021/08/25 24:00"},
      {"Y/m/d H:i", "2021/08/25 13:60"},
      {"Y/m/d H:i", "2021/08/25 13:5"},     // minutes need two digits
      {"Y/m/d H:i", "2021/08/25 13:23:00"}, // trailing data
      {"Y/m/d H:i", "2021/08/25"},          // data missing
      {"Y/m/d", "2021-08-25"},              // wrong separator
      {"Y/m/d", ""},
      {"Y/m/d", "x2021/08/25"},
      {"Y/m/d H:i:s", "1970/01/01 01:00:00"},  // Unix time 0
      {"Y/m/d H:i:s", "2038/01/19 04:14:08"},  // past 32 bits
      {"Y/m/d", "1969/12/31"},
      {"Y/m/d", "9999/12/31"},
      {"g:i A", "13:00 PM"},
  };
  // Both functions must refuse the same texts, one with an empty optional and the other with 0.
  // Because 0 means failure, 01:00:00 on 1970/01/01 in Berlin, which is Unix time 0, has to be
  // refused too.
  for (const Case& c : cases) {
    EXPECT_EQ(date_parse(c.format, c.text), std::nullopt) << c.format << " " << c.text;
    EXPECT_EQ(date_parse_unix(c.format, c.text), 0) << c.format << " " << c.text;
  }
  EXPECT_TRUE(date_parse("Y/m/d", "2024/02/29"));
  // Past the last moment the file holds (2038-01-19 03:14:07 UTC, 04:14:07 in Berlin) is told apart
  // from unreadable; the last second itself is taken.
  EXPECT_EQ(date_parse_unix("Y/m/d H:i:s", "2038/01/19 04:14:07"), DATE_LAST);
  EXPECT_FALSE(date_parse_past_last("Y/m/d H:i:s", "2038/01/19 04:14:07"));
  EXPECT_TRUE(date_parse_past_last("Y/m/d H:i:s", "2038/01/19 04:14:08"));
  EXPECT_TRUE(date_parse_past_last("Y/m/d", "9999/12/31"));
  // The year lies past the limit, but 30 February does not exist, so this counts as unreadable and
  // not as too late. The 1969 date is out of range at the other end.
  EXPECT_FALSE(date_parse_past_last("Y/m/d", "2039/02/30"));
  EXPECT_FALSE(date_parse_past_last("Y/m/d", "1969/12/31"));
  log_close();
  std::ifstream in(app.path("quillqx.log"));
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str().find(" !! date error #1: The parsed date was invalid in value 2021/13/25 10:00 for format Y/m/d H:i"),
            std::string::npos);
  EXPECT_NE(ss.str().find(" !! date error #1: Trailing data in value 2021/08/25 13:23:00"), std::string::npos);
}

TEST_F(DateTest, LocalRecordsFollowDaylightSaving) {
  // The sign is the reverse of utc_offset, and the value is that of standard time even though now
  // is in summer: -3600 here against 7200 in the summer record.
  EXPECT_EQ(date_tz_offset(), -3600);
  // Starts at a value other than 0, so the check below proves that date_from_unix writes the
  // result itself.
  int error = -1;
  tTIME summer = date_from_unix(1629890580, &error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(date_format_ymd_hms(summer), "2021-08-25 13:23:00");
  EXPECT_EQ(summer.dst, 1);
  EXPECT_EQ(summer.utc_offset, 7200);
  EXPECT_EQ(summer.tz_abbr, "CEST");
  EXPECT_EQ(summer.tz_name, "Europe/Berlin");
  tTIME winter = date_from_unix(1609459200, &error);
  EXPECT_EQ(date_format_ymd_hms(winter), "2021-01-01 01:00:00");
  EXPECT_EQ(winter.dst, 0);
  EXPECT_EQ(winter.tz_abbr, "CET");

  tTIME now = date_now(&error);
  EXPECT_EQ(now.sse, 1629890625);
  EXPECT_EQ(date_format_ymd_hms(now), "2021-08-25 13:23:45");

  // Stepping a calendar day over the spring change keeps the wall-clock time.
  tTIME t = date_from_unix(1616842800, &error);  // 2021-03-27 12:00 CET
  t.d += 1;
  // Changing d leaves sse and the zone fields stale until this call works them out again. The new
  // sse is 82800 seconds, or 23 hours, later; adding a flat 86400 would land on 13:00.
  EXPECT_EQ(date_update_ts(&t), 0);
  EXPECT_EQ(t.sse, 1616925600);
  EXPECT_EQ(t.h, 12);
  EXPECT_EQ(t.tz_abbr, "CEST");
}

TEST_F(DateTest, WeekStartsOnMonday) {
  struct Case {
    int64_t at;
    int64_t monday;
  };
  // Sunday belongs to the week that began six days earlier. From Monday 00:00 to Sunday 15:00 is
  // 159 hours on the wall clock, but 158 real hours in the spring week (568800 seconds) and 160 in
  // the autumn week (576000 seconds), so subtracting fixed days would miss midnight by an hour.
  const Case cases[] = {
      {1616936400, 1616367600},  // Sunday 2021-03-28 15:00 CEST, the spring change: Monday 22nd 00:00 CET
      {1635688800, 1635112800},  // Sunday 2021-10-31 15:00 CET, the autumn change: Monday 25th 00:00 CEST
      {1629890580, 1629669600},  // Wednesday 2021-08-25
      {1629723600, 1629669600},  // Monday 2021-08-23 15:00: the same day
      {1629669600, 1629669600},  // Monday at midnight
  };
  for (const Case& c : cases) {
    int error = 0;
    tTIME start = date_week_start(date_from_unix(c.at, &error));
    EXPECT_EQ(start.sse, c.monday) << c.at;
    EXPECT_EQ(start.h, 0);
    EXPECT_EQ(start.i, 0);
    EXPECT_EQ(start.s, 0);
    EXPECT_EQ(date_day_of_week(start), 1);
  }
  int error = 0;
  // Days count from Sunday as 0, although weeks start on Monday, which is 1.
  EXPECT_EQ(date_day_of_week(date_from_unix(1616936400, &error)), 0);
}

TEST_F(DateTest, FormatsAndAfternoon) {
  tTIME t;
  t.y = 5;
  t.m = 3;
  t.d = 7;
  t.h = 8;
  t.i = 9;
  t.s = 1;
  EXPECT_EQ(date_format_ymd(t), "0005-03-07");
  EXPECT_EQ(date_format_ymd_slash(t), "0005/03/07");
  EXPECT_EQ(date_format_ymd_hms(t), "0005-03-07 08:09:01");
  EXPECT_EQ(date_format_md(t), "03-07");
  // The sign stands outside the four-digit padding, and a year with five digits is not cut.
  t.y = -5;
  EXPECT_EQ(date_format_ymd(t), "-0005-03-07");
  t.y = 12345;
  EXPECT_EQ(date_format_ymd_slash(t), "12345/03/07");

  // The whole hour from 12:00 still counts as not afternoon; the change comes at 13.
  EXPECT_EQ(date_is_afternoon(1629887400), 0);  // 12:30
  EXPECT_EQ(date_is_afternoon(1629889200), 1);  // 13:00
}

TEST_F(DateTest, ToIcalTimeAndDump) {
  int error = 0;
  tTIME t = date_from_unix(1629890580, &error);
  icaltimetype ical;
  EXPECT_EQ(date_to_icaltime(&ical, t), &ical);
  EXPECT_EQ(ical.year, 2021);
  EXPECT_EQ(ical.month, 8);
  EXPECT_EQ(ical.day, 25);
  EXPECT_EQ(ical.hour, 13);
  EXPECT_EQ(ical.minute, 23);
  EXPECT_EQ(ical.second, 0);
  EXPECT_EQ(ical.is_date, 0);

  qh_test::TempAppData app;
  log_open();
  date_dump(t, 2);
  log_close();
  std::ifstream in(app.path("quillqx.log"));
  std::stringstream ss;
  ss << in.rdbuf();
  // Comparing the whole file shows that date_dump adds neither a time stamp nor a line break, and
  // that opening and closing the log write nothing of their own.
  EXPECT_EQ(ss.str(), "TYPE: 3 TS: 1629890580 | 2021-08-25 13:23:00 CEST Europe/Berlin (DST)");
}

}  // namespace
