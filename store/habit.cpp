/*
 * Keeps habit records in one cache and turns a chosen date into an index into a habit's day bytes.
 * A caller gets a record from habit_create or habit_get, maps a date with habit_day_index, marks
 * it with habit_set_day and then saves. Creation, loading and the reset of a bad start share
 * days_before, so a start set here lies 28 calendar days back. Marks change memory only, until
 * habit_save writes the record.
 */
#include "store/habit.h"

#include <cstring>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"

namespace {

constexpr int START_DAYS_BACK = 28;

tCACHE* habits = nullptr;

// Days since 1970-01-01 of a calendar date.
int64_t civil_days(int64_t y, int64_t m, int64_t d) {
  // January and February count as the end of the previous year, which puts the leap day last in
  // the year. For 1970-01-01 that gives y 1969, era 4, yoe 369 and doy 306; the sum is 719468, so
  // the result is 0.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years, so yoe stays within 0
  // to 399.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// The local midnight of a time, or false when it cannot be converted.
bool local_midnight(int64_t t, tTIME* out) {
  int error = 0;
  *out = date_from_unix(t, &error);
  if (error) return false;
  out->h = out->i = out->s = 0;
  return date_update_ts(out) == 0;
}

// The same local time of day a number of calendar days earlier.
int64_t days_before(int64_t t, int n) {
  int error = 0;
  tTIME when = date_from_unix(t, &error);
  if (error) return t - static_cast<int64_t>(n) * 86400;
  // The day may drop to zero or below, as 10 - 28 = -18 does; date_update_ts has to turn that into
  // a real date. The fallbacks subtract 86400-second days instead, which can shift the local hour
  // across a daylight-saving change.
  when.d -= n;
  if (date_update_ts(&when) != 0) return t - static_cast<int64_t>(n) * 86400;
  return when.sse;
}

// Moves the start to 28 days before the selected date and clears every tracked day, after the
// user agreed. False when the habit cannot be loaded or saved.
bool reset_start(tHABIT* habit, int64_t selected) {
  tHABIT* full = habit_get(habit->id, LOAD_FULL);
  if (!full || !full->tracking) return false;
  // The selected date becomes day 28 of the moved habit. The old marks were counted from the old
  // start and would name other dates, so they are cleared with it.
  full->tracking->start_timestamp = days_before(selected, START_DAYS_BACK);
  memset(full->tracking->days, 0, sizeof full->tracking->days);
  full->dirty = 1;
  return habit_save(full) != nullptr;
}

}  // namespace

tCACHE* habit_cache() { return cache_once(&habits); }

void habit_init() {
  log_line("habit_init");
  habit_cache();
}

tHABIT* habit_create() {
  auto habit = std::make_unique<tHABIT>();
  habit->type = TYPE_HABIT;
  habit->tracking = std::make_unique<tDB_FRAME_TRACKING>();
  habit->tracking->start_timestamp = days_before(date_clock(), START_DAYS_BACK);
  if (!base_new(TYPE_HABIT, habit.get())) return nullptr;
  habit->type = TYPE_HABIT;
  habit->title += "New Habit Tracker";
  log_linef(" == habit_create %d", habit->id);
  tHABIT* cached = static_cast<tHABIT*>(cache_adopt(habit_cache(), std::move(habit)));
  habit_save(cached);
  return cached;
}

tHABIT* habit_get(int32_t id, uint32_t level) {
  tHABIT* habit = static_cast<tHABIT*>(base_get(habit_cache(), TYPE_HABIT, id, level));
  // A start of 0 means none was set; any other value is left alone.
  if (!habit || !habit->tracking || habit->tracking->start_timestamp != 0) return habit;
  // A habit without a start gets one 28 days back; a save needs the whole record.
  if (habit->load_level == LOAD_HEADER && !base_get(habit_cache(), TYPE_HABIT, id, LOAD_FULL)) return habit;
  // The pointer from the first base_get is still used after the full load, so this relies on
  // base_get filling the cached record in place.
  habit->tracking->start_timestamp = days_before(date_clock(), START_DAYS_BACK);
  habit_save(habit);
  return habit;
}

tHABIT* habit_save(tHABIT* habit) { return static_cast<tHABIT*>(base_save(TYPE_HABIT, habit)); }

int habit_day_index(tHABIT* habit, int64_t selected_timestamp, bool ask) {
  // The second pass measures again after a reset; by then the user has been asked once, and a
  // start that is still too late gives -1.
  for (int attempt = 0; attempt < 2; attempt++) {
    if (!habit || !habit->tracking) return -1;
    tTIME start, selected;
    if (!local_midnight(habit->tracking->start_timestamp, &start)) {
      log_linef("Cannot calculate start_timestamp for habit %d", habit->id);
      return -1;
    }
    if (!local_midnight(selected_timestamp, &selected)) {
      log_linef("Cannot calculate selected_timestamp for habit %d", habit->id);
      return -1;
    }
    // Midnights are compared, so a start at 18:00 and a selection at 09:00 on the same day give 0,
    // not -1.
    if (start.sse <= selected.sse) {
      // Whole calendar days: a day with a daylight-saving change is still one day.
      return static_cast<int>(civil_days(selected.y, selected.m, selected.d) - civil_days(start.y, start.m, start.d));
    }
    log_line_nonl("start_timestamp should not be after selected_timestamp, start_timestamp=");
    date_dump(start, 0);
    log_raw("; selected_timestamp=");
    date_dump(selected, 0);
    log_raw("\n");
    if (!ask || attempt > 0) return -1;
    int ok = sys_confirm("Invalid Start Date",
                         text_format("This habit has an invalid start date:\n\n%s\n\nWe can reset the start date to make "
                                     "this operation valid, but this will clear all flagged days for the habit.\n\n"
                                     "Press OK to clear, or Cancel to leave the invalid start date as-is.",
                                     habit->title.c_str()));
    if (!ok || !reset_start(habit, selected_timestamp)) return -1;
  }
  return -1;
}

int habit_set_day(tHABIT* habit, int index, int kept) {
  if (!habit) return 0;
  // Index 872 is the last one accepted, although the array in memory is longer. The -1 of
  // habit_day_index is refused here too.
  if (index < 0 || index >= HABIT_STORED_DAYS) {
    sys_message(lang_text("window", "Notice"),
                lang_text("window", "Can't track this date as it is too far after the habit started. Please create a "
                                    "new habit record to track further entries."));
    return 0;
  }
  if (!habit->tracking) habit->tracking = std::make_unique<tDB_FRAME_TRACKING>();
  uint8_t& day = habit->tracking->days[index];
  // Only bit 0 changes: a byte of 6 becomes 7 when kept, and 7 goes back to 6 when cleared.
  day = kept ? static_cast<uint8_t>(day | 1) : static_cast<uint8_t>(day & ~1);
  habit->dirty = 1;
  return 1;
}
