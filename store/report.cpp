/*
 * Builds an HTML page whose table has one column per week and, inside it, one line of seven boxes
 * per habit. The text entry point parses its dates and hands them to the page builder, which
 * queries the habits once, walks the range in seven-day steps and has each week appended to the
 * same string. The open row and the habits already asked about are carried from week to week, so
 * weeks must be rendered in date order. A row is left open after each week, and the next row or
 * the end of the table closes it.
 */
#include "store/report.h"

#include <set>
#include <vector>

#include "frame/log.h"
#include "frame/text.h"
#include "store/habit.h"
#include "store/query.h"

namespace {

constexpr const char* FONTS = "\"Trebuchet MS\", \"Lucida Grande\", \"Lucida Sans Unicode\", \"Lucida Sans\", Tahoma, sans-serif";

std::string style_sheet() {
  std::string f = std::string("font-family: ") + FONTS + "; ";
  std::string css;
  css += "h1 { border-bottom: 3px double; padding: 5px; text-align: center; " + f +
         "font-size: 20px; font-weight: 700; line-height: 15.4px; }\n";
  css += "h2 { text-align: center; " + f +
         "font-size: 14px; font-style: normal; font-variant: normal; font-weight: 700; line-height: 15.4px; }\n";
  css += "h3 { " + f + "font-size: 14px; font-style: normal; font-variant: normal; font-weight: 700; line-height: 15.4px; }\n";
  css += "p { " + f + "font-size: 14px; font-style: normal; font-variant: normal; font-weight: 400; line-height: 20px; }\n";
  css += "blockquote { " + f +
         "font-size: 21px; font-style: normal; font-variant: normal; font-weight: 400; line-height: 30px; }\n";
  css += "td, p, div, span { " + f +
         "font-size: 13px; font-style: normal; font-variant: normal; font-weight: 400; line-height: 18.5714px; }\n";
  css += ".error { padding: 10px; margin: 10px; border-radius: 15px; border: 1px solid #8B0000; color: #8B0000; }\n";
  css += ".report_row { }\n.heading_box { }\n.week_box { }\n";
  css += "td { vertical-align: top; }\n";
  // Habit titles and box lines share one height, which keeps each title level with its boxes in
  // the week columns beside it.
  css += ".heading, .habit_week_row { height: 20px; clear: both; }\n";
  css += "checkbox, .check_cell { width: 20px; display: inline-block; float: left; text-align: center; }\n";
  return css;
}

// Local midnight of a date-time; false when it cannot be converted.
bool to_midnight(tTIME* t) {
  t->h = t->i = t->s = 0;
  t->us = 0;
  return date_update_ts(t) == 0;
}

// The local midnight `days` calendar days after `day` (a midnight), so weeks keep their weekday
// across a daylight-saving change.
bool add_days(const tTIME& day, int days, tTIME* out) {
  *out = day;
  // The day number may run past the end of the month here (28 + 7 = 35); the conversion in
  // to_midnight is relied on to carry it over.
  out->d += days;
  return to_midnight(out);
}

// What the currently open table row shows, kept between weeks. The pointers are borrowed from
// habit_get, not owned.
struct tROW {
  std::vector<tHABIT*> habits;
  int64_t month = 0;
  bool opened = false;
};

// Compares by pointer, so a habit counts as the same one only while habit_get returns the same
// object for it.
bool contains(const std::vector<tHABIT*>& list, const tHABIT* h) {
  for (const tHABIT* x : list)
    if (x == h) return true;
  return false;
}

// Looks one way only: with a = {A} and b = {A, B} it returns false. The caller asks in both
// directions to compare two lists regardless of order.
bool missing_from(const std::vector<tHABIT*>& a, const std::vector<tHABIT*>& b) {
  for (const tHABIT* h : a)
    if (!contains(b, h)) return true;
  return false;
}

// One week column: the habits of the week (opening a new row when they or the month changed),
// the day letters and seven read-only boxes per habit.
void render_week(std::string* out, const tTIME& w, int64_t week_end, const tLIST* habits, bool include_done,
                 tROW* row, std::set<int32_t>* declined) {
  std::vector<tHABIT*> week;
  for (int32_t i = 0; i < list_count(habits); i++) {
    const tBASE* rec = static_cast<const tBASE*>(list_get(habits, i));
    if (rec->type != TYPE_HABIT) continue;
    tHABIT* h = habit_get(rec->id, LOAD_FULL);
    // A habit created later than this week's end is left out, so it first appears in a later week
    // and opens a new row there.
    if (!h || h->created > week_end) continue;
    if (include_done || !(h->flags & FLAG_DONE)) week.push_back(h);
  }
  if (week.empty()) {
    *out += "</div>";
    // The row state is untouched, so a later week with the same habits in the same month continues
    // the open row.
    return;
  }
  if (missing_from(week, row->habits) || missing_from(row->habits, week) || w.m != row->month) {
    row->month = w.m;
    row->habits = week;
    if (row->opened) *out += "</td></tr>\n";
    row->opened = true;
    *out += "<tr><td><div class=\"report_row\"><div class=\"heading_box\"><div>&nbsp;</div><div>&nbsp;</div>\n";
    for (const tHABIT* h : week) *out += "<div class=\"heading\">" + text_html_escape(h->title) + "</div>";
    *out += "</div>";
  }
  *out += "</td><td><div class=\"week_box\">";
  *out += "<div>" + date_format_md(w) + "</div>";
  *out += "<div>";
  for (const char* d : {"M", "T", "W", "T", "F", "S", "S"}) *out += std::string("<div class=\"check_cell\">") + d + "</div>";
  *out += "</div>";
  for (tHABIT* h : week) {
    *out += "<div class=\"habit_week_row\">";
    for (int d = 0; d < 7; d++) {
      tTIME day;
      int index = -1;
      if (add_days(w, d, &day)) {
        // A day before the habit's start asks once per habit and report whether to move the start.
        bool ask = !declined->count(h->id);
        // When the day could not be converted this is skipped and the index stays -1, which leaves
        // the box empty.
        index = habit_day_index(h, day.sse, ask);
        if (index < 0 && ask && h->tracking && h->tracking->start_timestamp > day.sse) declined->insert(h->id);
      }
      // The index is bounded before the day bytes are read, and only the lowest bit ticks the box:
      // a byte of 3 does, a byte of 2 does not.
      bool checked = index >= 0 && index < HABIT_DAY_BYTES && h->tracking && (h->tracking->days[index] & 1);
      *out += checked ? "<input type=\"checkbox\" disabled checked />" : "<input type=\"checkbox\" disabled />";
    }
    *out += "</div>";
  }
  *out += "</div>";
}

}  // namespace

std::string habit_report_html(const tTIME* from, const tTIME* to, bool include_done) {
  std::string from_text = from ? date_format_ymd_slash(*from) : "none";
  std::string to_text = to ? date_format_ymd_slash(*to) : "none";
  std::string out = "<html><head><style>" + style_sheet() + "</style></head><body>";
  int error = 0;
  tTIME now = date_now(&error);
  out += text_format("<h1>Quillhaven Habits Report</h1><div style=\"position:absolute; top:0px; right:0px;\">%s</div>",
                     error ? "" : date_format_ymd_hms(now).c_str());
  tTIME first, last;
  bool range = false;
  if (from && to) {
    first = *from;
    last = *to;
    bool first_ok = to_midnight(&first);
    // From the 1st to the 10th, the end becomes the 17th and weeks start on the 1st, 8th and 15th.
    bool last_ok = add_days(*to, 7, &last);  // the end is one week past the to date
    if (!last_ok) out += "<div class=\"error\">Error converting options to internal format.</div>";
    range = first_ok && last_ok && first.sse != 0 && last.sse != 0;
  }
  if (range) out += "<h2>" + from_text + " to " + to_text + "</h2>";
  out += "<table>";
  if (!range) {
    out += "<tr><td>Select date range to run report.</td></tr></table>";
  } else {
    // Done habits are always fetched; render_week drops them when they are not wanted.
    tLIST* habits =
        base_query({.findtypes = TYPE_HABIT, .settings = SEARCH_INCLUDE_DONE, .end = static_cast<int32_t>(last.sse)});
    if (!habits || list_count(habits) == 0) {
      if (habits) list_free(habits);
      return out + "<tr><td>No data found for " + from_text + " to " + to_text + "</td></tr></table>";
    }
    tROW row;
    std::set<int32_t> declined;
    tTIME w = first;
    for (int week = 0; w.sse < last.sse; week++) {
      tTIME next;
      // Counted from the first day each time: week 0 ends 7 days after it, week 1 ends 14 days
      // after it. A failed conversion ends the table early and keeps the weeks already rendered.
      if (!add_days(first, 7 * (week + 1), &next)) break;
      render_week(&out, w, next.sse, habits, include_done, &row, &declined);
      w = next;
    }
    out += "</td></tr></table>";
    list_free(habits);
  }
  out += "</body></html>";
  log_linef("report output: %s", out.c_str());
  return out;
}

// A date that does not parse is passed on as null, and the page then asks for a date range instead
// of listing habits.
std::string habit_report(const std::string& from, const std::string& to, const std::string& include_done) {
  std::optional<tTIME> f = date_parse("Y-m-d", from);
  std::optional<tTIME> t = date_parse("Y-m-d", to);
  bool incl = !include_done.empty() && include_done[0] == 'Y';
  return habit_report_html(f ? &*f : nullptr, t ? &*t : nullptr, incl);
}
