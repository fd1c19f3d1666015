#include "store/reminder.h"

#include <ctime>
#include <unordered_set>

#include "frame/date.h"
#include "frame/log.h"
#include "store/base.h"
#include "store/query.h"
#include "store/todo.h"

namespace {

constexpr uint32_t REMINDER_TYPES = TYPE_TODO | TYPE_DAY | TYPE_EVENT | TYPE_ANNIVERSARY;  // 120

int64_t alarm_time(int64_t due, int32_t offset, uint32_t flags, uint32_t days_bit, uint32_t hours_bit) {
  int64_t unit = (flags & days_bit) ? 86400 : ((flags & hours_bit) ? 3600 : 60);
  return due - static_cast<int64_t>(offset) * unit;
}

// Whether an alarm of the item (bits `on`, `ack`, `days`, `hours`) is set, not acknowledged and its
// time has come.
bool alarm_due(const tTODO* t, int64_t due, int64_t now, int16_t offset, uint32_t on, uint32_t ack, uint32_t days,
               uint32_t hours) {
  const uint32_t f = t->flags;
  return (f & on) && !(f & ack) && alarm_time(due, offset, f, days, hours) <= now;
}

// Marks the fired alarms of an item not yet due; whether any fired.
bool alarm_fired(tBASE* rec, int64_t due, int64_t now) {
  auto* t = dynamic_cast<tTODO*>(rec);
  if (!t) return false;
  bool fired = false;
  if (alarm_due(t, due, now, t->alarm1_offset, FLAG_ALARM1, FLAG_ALARM1_ACK, FLAG_ALARM1_DAYS, FLAG_ALARM1_HOURS)) {
    t->alarm1_due = 1;
    fired = true;
  }
  if (alarm_due(t, due, now, t->alarm2_offset, FLAG_ALARM2, FLAG_ALARM2_ACK, FLAG_ALARM2_DAYS, FLAG_ALARM2_HOURS)) {
    t->alarm2_due = 1;
    fired = true;
  }
  return fired;
}

}  // namespace

int64_t tdea_due_time(const tBASE* rec, int64_t day_start) {
  if (rec->type != TYPE_ANNIVERSARY) return rec->due_ts;
  // The stored date is the original one (often years ago): use this year's, or next year's when
  // this year's day is over.
  int64_t due = base_anniv_in_year(rec->due_ts, day_start);
  if (due < day_start) {
    int error = 0;
    tTIME next = date_from_unix(day_start, &error);
    if (error) return due;
    next.y += 1;
    next.m = 6;  // mid-year, so the year is unambiguous whatever the zone
    next.d = 1;
    if (date_update_ts(&next) != 0) return due;
    due = base_anniv_in_year(rec->due_ts, next.sse);
  }
  return due;
}

tLIST* tdea_find_alerts() {
  log_line(" == tdea_find_alerts");
  time_t now = date_clock();
  struct tm today {};
  localtime_r(&now, &today);
  today.tm_hour = today.tm_min = today.tm_sec = 0;
  today.tm_isdst = -1;
  struct tm first = today;
  base_tm_add_days(&first, -30);
  first.tm_isdst = -1;
  int32_t window_start = static_cast<int32_t>(mktime(&first));
  struct tm midnight = today;
  int64_t today_start = mktime(&midnight);
  // Until 00:59:59 on the day 366 days ahead, as before, but counted in calendar days.
  struct tm last = today;
  last.tm_hour = 24;
  last.tm_min = 59;
  last.tm_sec = 59;
  last.tm_isdst = -1;
  mktime(&last);
  base_tm_add_days(&last, 365);
  last.tm_isdst = -1;
  int32_t window_end = static_cast<int32_t>(mktime(&last));

  tLIST* found = base_query({.findtypes = REMINDER_TYPES, .start = window_start, .end = window_end});
  if (!found || list_count(found) == 0) {
    if (found) list_free(found);
    return nullptr;
  }
  tLIST* result = list_new();
  std::unordered_set<const tBASE*> added;  // each item once
  for (int32_t i = 0; i < list_count(found); i++) {
    tBASE* rec = static_cast<tBASE*>(list_get(found, i));
    if ((rec->flags & (FLAG_DISMISSED | FLAG_DONE)) || rec->is_new || !rec->due_ts) continue;
    // Due or overdue: listed at every check until done or dismissed, acknowledged alarms or not;
    // otherwise listed when one of its alarms fires.
    const int64_t due = tdea_due_time(rec, today_start);
    if ((due <= now || alarm_fired(rec, due, now)) && added.insert(rec).second) list_push(result, rec);
  }
  list_free(found);
  return result;
}
