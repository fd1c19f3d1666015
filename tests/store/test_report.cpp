// The habits report's HTML, compared in structure: rows with their headings, week columns with
// their dates, and the boxes of each habit.
#include <gtest/gtest.h>


#include "planner_fixture.h"
#include "store/report.h"

using namespace planner_test;

namespace {

// "ROW[title|title] W10-13 0100000 ..." from the page: row headings, week dates, boxes per habit.
std::string structure(const std::string& html) {
  // The scan compares these fragments byte for byte, so a changed attribute or an added space in
  // the report's markup drops that part from the result.
  const std::string row = "<tr>", heading = "<div class=\"heading\">", week = "<div class=\"week_box\"><div>",
                    boxes = "<div class=\"habit_week_row\">";
  std::string out;
  bool in_heading = false;
  // The bracket is closed by whatever follows the headings: a week, a box group, another row or
  // the end of the page. The flag makes repeated calls harmless.
  auto close_heading = [&] {
    if (in_heading) out += "]";
    in_heading = false;
  };
  for (size_t i = 0; i < html.size(); i++) {
    if (html.compare(i, row.size(), row) == 0) {
      close_heading();
      out += out.empty() ? "ROW[" : " ROW[";
      in_heading = true;
    } else if (html.compare(i, heading.size(), heading) == 0) {
      size_t from = i + heading.size();
      out += (out.back() == '[' ? "" : "|") + html.substr(from, html.find("</div>", from) - from);
    } else if (html.compare(i, week.size(), week) == 0) {
      close_heading();
      size_t from = i + week.size();
      out += " W" + html.substr(from, html.find("</div>", from) - from);
    } else if (html.compare(i, boxes.size(), boxes) == 0) {
      close_heading();
      size_t stop = html.find("</div>", i);
      out += " ";
      // One digit per input up to the group's closing div: 1 when the eight characters before its
      // closing slash are "checked ", else 0. When no input is left, find returns npos, the
      // largest size_t, which also ends the loop.
      for (size_t p = html.find("<input", i); p < stop; p = html.find("<input", p + 1))
        out += html.compare(html.find("/>", p) - 8, 8, "checked ") == 0 ? "1" : "0";
    }
  }
  close_heading();
  return out;
}

class Report : public PlannerTest {
 protected:
  tHABIT* habit(const std::string& title, const std::string& created, const std::string& start,
                std::initializer_list<const char*> kept) {
    tHABIT* h = habit_create();
    h->title = title;
    h->created = local(created);
    // Set before the days are marked, because a day's index counts from this start: with a start
    // on the 16th, the 17th is index 1.
    h->tracking->start_timestamp = local(start);
    for (const char* day : kept) habit_set_day(h, habit_day_index(h, local(day)), 1);
    h->dirty = 1;
    habit_save(h);
    return h;
  }
};

TEST_F(Report, WeeksRowsAndBoxesOfASmallFixture) {
  qh_test::FixedClock clock(local("2025-10-30 12:00"));
  // Boxes run from the column's date: the 14th, a Tuesday, is the second box of the week of the
  // 13th, and the 26th, a Sunday, the last box of the week of the 20th. The 27th opens a further
  // week, which is drawn although the range ends on the 26th.
  habit("Run <fast>", "2025-09-01 10:00", "2025-09-01 10:00", {"2025-10-14 07:00", "2025-10-26 20:00", "2025-10-27 06:00"});
  // Tracking starts before the first week shown, so there is no earlier day to ask about and the
  // list of questions stays empty.
  habit("Read & write", "2025-10-22 10:00", "2025-10-01 10:00", {"2025-10-22 21:00"});
  std::string html = habit_report("2025-10-13", "2025-10-26", "N");

  // Weeks step by calendar days, so the column after the autumn change still starts on Monday;
  // the habit created on the 22nd opens a new row with both headings.
  EXPECT_EQ(structure(html),
            "ROW[Run &lt;fast&gt;] W10-13 0100000 "
            "ROW[Read &amp; write|Run &lt;fast&gt;] W10-20 0010000 0000001 W10-27 0000000 1000000");
  EXPECT_NE(html.find("<h2>2025/10/13 to 2025/10/26</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h1>Quillhaven Habits Report</h1><div style=\"position:absolute; top:0px; right:0px;\">2025-10-30 12:00:00</div>"),
            std::string::npos);
  EXPECT_EQ(html.find("<fast>"), std::string::npos);
  const std::string tail = "</td></tr></table></body></html>";
  EXPECT_EQ(html.rfind(tail), html.size() - tail.size());
  EXPECT_EQ(html.find("<html><head><style>h1 {"), 0u);
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(Report, WeekCountsFollowTheRange) {
  qh_test::FixedClock clock(local("2025-10-30 12:00"));
  habit("Walk", "2025-09-01 10:00", "2025-09-01 10:00", {});
  // Columns begin on the range's first date, here a Wednesday, and are not moved to a Monday. A
  // single day gives one column, while the seven days from the 13th to the 19th give two.
  EXPECT_EQ(structure(habit_report("2025-10-15", "2025-10-15", "N")), "ROW[Walk] W10-15 0000000");
  EXPECT_EQ(structure(habit_report("2025-10-13", "2025-10-19", "N")), "ROW[Walk] W10-13 0000000 W10-20 0000000");
  // A new month opens a new row.
  EXPECT_EQ(structure(habit_report("2025-09-22", "2025-10-05", "N")),
            "ROW[Walk] W09-22 0000000 W09-29 0000000 ROW[Walk] W10-06 0000000");
}

TEST_F(Report, DoneHabitsOnlyWhenAskedFor) {
  qh_test::FixedClock clock(local("2025-10-30 12:00"));
  habit("Walk", "2025-09-01 10:00", "2025-09-01 10:00", {});
  tHABIT* done = habit("Old habit", "2025-09-01 10:00", "2025-09-01 10:00", {"2025-10-14 07:00"});
  done->flags |= FLAG_DONE;
  habit_save(done);
  EXPECT_EQ(structure(habit_report("2025-10-13", "2025-10-13", "N")), "ROW[Walk] W10-13 0000000");
  EXPECT_EQ(structure(habit_report("2025-10-13", "2025-10-13", "Yes")), "ROW[Old habit|Walk] W10-13 0100000 0000000");
}

TEST_F(Report, WithoutRangeOrHabits) {
  qh_test::FixedClock clock(local("2025-10-30 12:00"));
  // A missing, an impossible and an unreadable start date each lead to the prompt without a range
  // heading, even though the end date is valid.
  for (const char* bad : {"", "2025-13-01", "soon"}) {
    std::string html = habit_report(bad, "2025-10-20", "N");
    EXPECT_NE(html.find("<table><tr><td>Select date range to run report.</td></tr></table></body></html>"),
              std::string::npos);
    EXPECT_EQ(html.find("<h2>"), std::string::npos);
  }
  std::string html = habit_report("2025-10-13", "2025-10-20", "N");
  EXPECT_NE(html.find("<h2>2025/10/13 to 2025/10/20</h2><table><tr><td>No data found for 2025/10/13 to 2025/10/20</td></tr></table>"),
            std::string::npos);
}

TEST_F(Report, DaysBeforeAStartAskOncePerHabitAndCancelLeavesThemUnchecked) {
  qh_test::FixedClock clock(local("2025-10-30 12:00"));
  tHABIT* h = habit("Late start", "2025-09-01 10:00", "2025-10-16 10:00", {"2025-10-17 08:00"});
  // 0 is Cancel. The 13th, 14th and 15th precede the start, yet one question covers all three; the
  // 17th, a Friday, still shows as the fifth box.
  ui.answers = {0};
  EXPECT_EQ(structure(habit_report("2025-10-13", "2025-10-13", "N")), "ROW[Late start] W10-13 0000100");
  EXPECT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(h->tracking->days[1], 1);  // nothing was cleared
}

}  // namespace
