// The details dialog's input: every control is read and checked first, and only then does the item
// change (a field marks the item dirty only when its value differs).
#include <climits>
#include <cstdlib>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "store/base.h"
#include "store/todo.h"
#include "ui/dialogs/details.h"
#include "ui/dialogs/repeat.h"

namespace {

// Cuts spaces and tabs only. A value made of blanks alone comes back empty, so callers treat it as
// not filled in.
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// The values of the controls, read and checked before anything of the item changes.
struct tDETAILS_INPUT {
  std::string title;
  bool done = false, marked = false, priv = false, sync = false;
  // 0 means no date. With set_due true it is still written, so switching the schedule off clears
  // the item's date.
  int32_t due_ts = 0;
  bool set_due = false;
  int category1 = 0, category2 = 0;  // list values, 0 when nothing is selected
  // A duration of -1 means the field was left blank, and store_input then keeps the item's old
  // duration. A blank priority has no such mark: its 0 is stored.
  int32_t priority = 0, duration = -1;
  int duration_units = 1;
  bool read_repeat = false;
  tREPEAT_INPUT repeat;
  bool alarm_on[2] = {};
  std::string alarm_offset[2];
  int alarm_units[2] = {1, 1};
};

// Joins date and time into one string for the parser, after bringing the time to hours:minutes. On
// an error *due may already be overwritten with 0, which is harmless because it points into the
// input record and not into the item.
std::optional<std::string> read_due(const tDETAILS_DLG* rec, int32_t* due) {
  const std::string date = trim(details_get(rec, "details_date"));
  std::string time = trim(details_get(rec, "details_time"));
  if (time.empty() && rec->item->type == TYPE_ANNIVERSARY) {
    time = "00:00";  // an anniversary shows no time: a date typed for one without a date is at midnight
  } else if (prefs_clock_12h()) {
    // List value 1 is AM and 2 is PM. With nothing selected the value is 0 and the input stops
    // here, even when a time was typed.
    const int64_t ampm = details_int(rec, "details_time_ampm");
    if (ampm != 1 && ampm != 2) return lang_text("prefs", "Please select AM or PM for scheduled time due.");
    const size_t colon = time.find(':');
    // Converts to 24 hours: 12:30 AM becomes 00:30, 12:30 PM stays 12:30, and 1:05 PM becomes
    // 13:05. An empty time reads as hour 0, which gives 00:00 with AM and 12:00 with PM.
    long hour = atol(time.c_str());
    long minute = colon == std::string::npos ? 0 : atol(time.c_str() + colon + 1);
    if (ampm == 2 && hour < 12) hour += 12;
    if (ampm == 1 && hour == 12) hour = 0;
    time = text_format("%02ld:%02ld", hour, minute);
  } else if (time.empty()) {
    time = "00:00";  // a date alone is due at midnight
  } else if (time.find(':') == std::string::npos) {
    time += ":00";  // an hour alone is due on the hour
  }
  *due = date_parse_ymdhi(date + " " + time);
  // A result of 0 counts as failure. The second parser call only chooses the message, telling a
  // date past the supported range from text that cannot be read.
  if (*due == 0 && date_parse_past_last("Y/m/d H:i", date + " " + time)) return date_range_text();
  if (*due == 0)
    return lang_text("prefs", "The date or time due could not be read. Please write the date as year/month/day "
                              "and the time as hours:minutes.");
  return std::nullopt;
}

// Returns the first error and leaves the item alone. For an item without a date it ends after the
// categories; the later fields keep their defaults, which store_input does not use for such an
// item.
std::optional<std::string> read_input(const tDETAILS_DLG* rec, tDETAILS_INPUT* in) {
  const tBASE* item = rec->item;
  in->title = details_get(rec, "details_title");
  in->done = details_on(rec, "details_completed");
  in->marked = details_on(rec, "details_marked");
  if (details_is_dated(item)) {
    in->set_due = true;
    // An anniversary shows no scheduled switch: its date field alone says whether it has a date.
    const bool scheduled = item->type == TYPE_ANNIVERSARY ? !trim(details_get(rec, "details_date")).empty()
                                                          : details_on(rec, "details_scheduled");
    if (scheduled)
      if (auto error = read_due(rec, &in->due_ts)) return error;
  }
  in->category1 = static_cast<int>(details_int(rec, "details_category1"));
  in->category2 = static_cast<int>(details_int(rec, "details_category2"));
  if (!details_is_dated(item)) return std::nullopt;
  const std::string priority = details_get(rec, "details_priority");
  if (!priority.empty()) {
    // Packs the first two characters into the top two bytes, with the first letter made upper
    // case: "b2" gives 0x42 and 0x32, so 0x42320000. Further characters are ignored, and a single
    // character leaves the second byte 0.
    uint32_t first = static_cast<unsigned char>(priority[0]);
    if (first >= 'a' && first <= 'z') first -= 'a' - 'A';
    const uint32_t second = priority.size() > 1 ? static_cast<unsigned char>(priority[1]) : 0;
    in->priority = static_cast<int32_t>(first << 24 | second << 16);
  }
  const std::string duration = trim(details_get(rec, "details_duration"));
  if (!duration.empty()) {
    // A number outside 0 to 86400 is stored as 0 and not refused, so 90000 becomes 0. Text without
    // a leading number also gives 0.
    const long long d = atoll(duration.c_str());
    in->duration = d < 0 || d > 86400 ? 0 : static_cast<int32_t>(d);
  }
  in->duration_units = static_cast<int>(details_int(rec, "details_duration_units"));
  in->priv = details_on(rec, "details_private");
  in->sync = details_on(rec, "details_sync");
  for (int a = 0; a < 2; a++) {
    const std::string n = a == 0 ? "details_alarm1" : "details_alarm2";
    in->alarm_on[a] = details_on(rec, n);
    in->alarm_offset[a] = trim(details_get(rec, n + "_duration"));
    in->alarm_units[a] = static_cast<int>(details_int(rec, n + "_units"));
  }
  // The cast relies on every dated item being a tTODO. A repeat_parent of 1 or more marks an
  // occurrence, whose rule belongs to its master, so the repeat controls are neither read nor
  // stored for it.
  in->read_repeat = static_cast<const tTODO*>(item)->repeat_parent < 1;
  if (in->read_repeat) return details_repeat_read(rec, &in->repeat);
  return std::nullopt;
}

template <class T, class U>
void put(tBASE* item, T& field, U value) {
  // Compares after converting to the field's type, so the item turns dirty only when the stored
  // value would really change.
  if (field == static_cast<T>(value)) return;
  field = static_cast<T>(value);
  item->dirty = 1;
}

uint32_t with(uint32_t flags, uint32_t bit, bool on) { return on ? flags | bit : flags & ~bit; }

// Unit list value 2 hours, 3 days, else minutes; true when the unit changed.
bool put_units(uint32_t* flags, int value, uint32_t days, uint32_t hours) {
  // Both bits are cleared before one is set, so hours and days are never on together. Going from
  // days to value 2 returns true; days with value 3 again returns false.
  const uint32_t old = *flags;
  *flags &= ~(days | hours);
  if (value == 2) *flags |= hours;
  if (value == 3) *flags |= days;
  return (old & (days | hours)) != (*flags & (days | hours));
}

// Stores one alarm and drops its ACK bit when the alarm is newly switched on or its offset or unit
// changes. Switching an alarm off, with nothing else changed, keeps the bit.
void store_alarm(tTODO* item, const tDETAILS_INPUT& in, int a, uint32_t* flags) {
  const uint32_t on_bit = a == 0 ? FLAG_ALARM1 : FLAG_ALARM2;
  int16_t& offset = a == 0 ? item->alarm1_offset : item->alarm2_offset;
  // Must be worked out before the next statement, which overwrites the old on bit.
  bool changed = !(*flags & on_bit) && in.alarm_on[a];
  *flags = with(*flags, on_bit, in.alarm_on[a]);
  if (!in.alarm_offset[a].empty()) {
    const long long v = atoll(in.alarm_offset[a].c_str());
    // An offset the 16-bit field cannot hold, or a negative one, becomes 0.
    const int16_t stored = v < 0 || v > INT16_MAX ? 0 : static_cast<int16_t>(v);
    // The second test catches a typed number that did not fit: 40000 is stored as 0 and counts as
    // a change even if the field already held 0.
    changed |= stored != offset || stored != v;
    put(item, offset, stored);
  }
  changed |= a == 0 ? put_units(flags, in.alarm_units[a], FLAG_ALARM1_DAYS, FLAG_ALARM1_HOURS)
                    : put_units(flags, in.alarm_units[a], FLAG_ALARM2_DAYS, FLAG_ALARM2_HOURS);
  if (changed) *flags &= ~(a == 0 ? FLAG_ALARM1_ACK : FLAG_ALARM2_ACK);
}

// List value 1 is the entry for no category and stores 0. Real categories start at 2, so value 3
// takes categories[1]. A value of 0 or one past the list leaves the field as it was.
void store_category(tDETAILS_DLG* rec, int value, int16_t& field) {
  if (value == 1) put(rec->item, field, 0);
  else if (value >= 2 && static_cast<size_t>(value - 2) < rec->categories.size())
    put(rec->item, field, rec->categories[value - 2]);
}

void store_input(tDETAILS_DLG* rec, const tDETAILS_INPUT& in) {
  tBASE* item = rec->item;
  // The flag helpers change bits without touching dirty. Comparing with this copy at the end marks
  // the item once, and only if some bit really differs.
  const uint32_t old_flags = item->flags;
  put(item, item->title, in.title);
  item->flags = with(item->flags, FLAG_DONE, in.done);
  item->flags = with(item->flags, FLAG_MARKED, in.marked);
  if (in.set_due) put(item, item->due_ts, in.due_ts);
  store_category(rec, in.category1, item->category1);
  store_category(rec, in.category2, item->category2);
  if (auto* todo = dynamic_cast<tTODO*>(item); todo && details_is_dated(item)) {
    put(item, todo->priority, in.priority);
    if (in.duration >= 0) put(item, todo->duration, in.duration);
    put_units(&item->flags, in.duration_units, FLAG_DURATION_DAYS, FLAG_DURATION_HOURS);
    if (in.read_repeat) {
      // details_repeat_store writes the rule without going through put, so the old values are kept
      // here to find out whether it changed anything.
      const int32_t rule[3] = {todo->repeat_flags, todo->repeat_interval, todo->repeat_until};
      details_repeat_store(todo, in.repeat);
      if (rule[0] != todo->repeat_flags || rule[1] != todo->repeat_interval || rule[2] != todo->repeat_until)
        item->dirty = 1;
    }
    store_alarm(todo, in, 0, &item->flags);
    store_alarm(todo, in, 1, &item->flags);
    item->flags = with(item->flags, FLAG_PRIVATE, in.priv);
    item->flags = with(item->flags, FLAG_SYNC, in.sync);
  }
  if (item->flags != old_flags) item->dirty = 1;
}

}  // namespace

// rec->item must be set. Returning before store_input is what leaves the item unchanged when a
// control is refused.
std::optional<std::string> details_store_input(tDETAILS_DLG* rec) {
  tDETAILS_INPUT in;
  if (std::optional<std::string> error = read_input(rec, &in)) return error;
  store_input(rec, in);
  return std::nullopt;
}
