/*
 * Moves a repeat rule between a to-do or day record and the controls of the details dialog.
 * Filling picks the record that carries the rule, writes its fields into the controls and then
 * matches a preset. While the dialog is open, an edit leads to a new match, and a chosen preset is
 * first written into the controls and then matched. Reading turns the controls into a checked
 * tREPEAT_INPUT without touching the record, and storing copies that input into the record. The
 * preset table and the weekday order are shared by these steps.
 */
#include "ui/dialogs/repeat.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "frame/date.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "store/todo.h"
#include "ui/dialogs/details.h"

namespace {

// The position is the bit number in the weekday mask, Monday 0 to Sunday 6, so the order must not
// change.
const char* const WEEKDAY_CONTROLS[7] = {"IDC_REPEAT_MONDAY",   "IDC_REPEAT_TUESDAY", "IDC_REPEAT_WEDNESDAY",
                                         "IDC_REPEAT_THURSDAY", "IDC_REPEAT_FRIDAY",  "IDC_REPEAT_SATURDAY",
                                         "IDC_REPEAT_SUNDAY"};
// The position plus one is the value in the frequency list: REPEAT_WEEKLY at position 1 is list
// value 2.
constexpr int32_t FREQUENCY_BITS[4] = {REPEAT_DAILY, REPEAT_WEEKLY, REPEAT_MONTHLY, REPEAT_YEARLY};
constexpr int32_t MONDAY_TO_FRIDAY = 0x1F;
// An end date counts from 2000, where the packed end field begins, to the last whole year the
// file's 32-bit times hold: a later end could never be reached by a date the file keeps.
constexpr int FIRST_END_YEAR = 2000, LAST_END_YEAR = DATE_LAST_YEAR;

// Value 1, "Custom...", has no row and stands for any rule that matches none. The weekday mask
// must agree exactly: a weekly rule with Monday ticked is custom, because the weekly rows hold 0.
struct tPRESET {
  int value;
  int frequency, interval, weekdays;
  const char* name;
};
// Matching order: the first row whose frequency, interval and weekdays all agree wins.
constexpr tPRESET PRESETS[] = {
    {2, 1, 1, REPEAT_WEEKDAYS, "Every Day"},        {4, 1, 1, MONDAY_TO_FRIDAY, "Every Weekday"},
    {3, 1, 2, REPEAT_WEEKDAYS, "Every Other Day"},  {5, 1, 2, MONDAY_TO_FRIDAY, "Every Other Weekday"},
    {6, 2, 1, 0, "Every Week"},                     {7, 2, 2, 0, "Every Other Week"},
    {8, 3, 1, 0, "Every Month"},                    {9, 3, 2, 0, "Every Other Month"},
};

const tPRESET* preset_by_value(int value) {
  for (const tPRESET& p : PRESETS)
    if (p.value == value) return &p;
  return nullptr;
}

// The cast gives null for a null item or a record of another kind, and both count as no
// occurrence.
bool is_occurrence(const tBASE* item) {
  auto* todo = dynamic_cast<const tTODO*>(item);
  return todo && todo->repeat_parent >= 1;
}

tTODO* master_of(tTODO* item) {
  tTODO* master = nullptr;
  if (item->type == TYPE_TODO) master = todo_get_repeat_parent(item);
  else if (item->type == TYPE_DAY) master = day_get_repeat_parent(item);
  if (!master) return nullptr;
  // The master is found at header level; its rule fields need the full record.
  if (master->load_level == LOAD_HEADER)
    master = item->type == TYPE_TODO ? todo_get(master->id, LOAD_FULL) : day_get(master->id, LOAD_FULL);
  return master;
}

// Monday and Wednesday ticked give 0x1 | 0x4 = 0x5.
int32_t weekday_mask(const tDETAILS_DLG* rec) {
  int32_t mask = 0;
  for (int i = 0; i < 7; i++)
    if (details_on(rec, WEEKDAY_CONTROLS[i])) mask |= 1 << i;
  return mask;
}

void show_rule_controls(tDETAILS_DLG* rec, bool occurrence) {
  for (const char* name : {"repeat_occurance_label", "repeat_occurance_edit_parent", "details_repeat_label"})
    details_visible(rec, name, occurrence);
  for (const char* name : {"details_repeat_box_1", "details_repeat", "details_repeat_count_radio", "details_repeat_count",
                           "details_repeat_until_radio", "details_repeat_until_date", "details_repeat_schedule",
                           "details_repeat_schedule_label", "details_repeat_preset"})
    details_visible(rec, name, !occurrence);
}

}  // namespace

int repeat_preset_value(int frequency, int interval, int weekday_mask) {
  for (const tPRESET& p : PRESETS)
    if (p.frequency == frequency && p.interval == interval && p.weekdays == weekday_mask) return p.value;
  return 1;
}

const char* repeat_preset_name(int value) {
  const tPRESET* p = preset_by_value(value);
  return p ? p->name : "Custom...";
}

// 1024000 is 2000 * 512, which moves the year to count from 2000. 2024/3/15 gives 24 * 512 + 3 *
// 32 + 15 = 12399; the day takes the low 5 bits, the month the next 4 and the year the rest.
int32_t repeat_until_pack(int64_t year, int64_t month, int64_t day) {
  return static_cast<int32_t>(year * 512 + month * 32 + day - 1024000);
}

// An occurrence with FLAG_REPEAT set has a rule of its own, which takes precedence over the
// master's.
tBASE* details_repeat_source(tDETAILS_DLG* rec) {
  auto* item = dynamic_cast<tTODO*>(rec->item);
  if (!item || !is_occurrence(item) || (item->flags & FLAG_REPEAT)) return rec->item;
  tTODO* master = master_of(item);
  return master ? master : item;
}

// Besides filling controls, this adjusts the carrier's record in memory: an interval of 0 becomes
// 1, and a rule without a frequency gets all weekday bits. The carrier may be the master rather
// than the item being edited.
void details_repeat_fill(tDETAILS_DLG* rec) {
  const bool occurrence = is_occurrence(rec->item);
  auto* carrier = dynamic_cast<tTODO*>(details_repeat_source(rec));
  show_rule_controls(rec, occurrence);
  if (!carrier) return;
  details_set(rec, "details_repeat", (carrier->flags & FLAG_REPEAT) ? "ON" : "OFF");
  if (carrier->repeat_interval == 0) carrier->repeat_interval = 1;
  details_set(rec, "IDC_REPEAT_INTERVAL", std::to_string(carrier->repeat_interval));
  // The first bit found wins, so a record with both the daily and the weekly bit shows as daily.
  int frequency = 0;
  for (int i = 0; i < 4 && !frequency; i++)
    if (carrier->repeat_flags & FREQUENCY_BITS[i]) frequency = i + 1;
  // Must come before the weekday buttons are set below, so that they show the bits added here.
  if (!frequency) {
    frequency = 1;
    carrier->repeat_flags |= REPEAT_WEEKDAYS;
  }
  details_set(rec, "IDC_REPEAT_FREQUENCY2", std::to_string(frequency));
  for (int i = 0; i < 7; i++) details_set(rec, WEEKDAY_CONTROLS[i], (carrier->repeat_flags & (1 << i)) ? "ON" : "OFF");
  const bool by_count = carrier->repeat_flags & REPEAT_COUNT;
  details_set(rec, "details_repeat_count_radio", by_count ? "ON" : "OFF");
  details_set(rec, "details_repeat_until_radio", by_count ? "OFF" : "ON");
  // repeat_until holds a count or a packed date depending on REPEAT_COUNT. The field that does not
  // apply is emptied, so a count is never shown as a date.
  if (by_count) {
    details_set(rec, "details_repeat_count", std::to_string(carrier->repeat_until));
    details_set(rec, "details_repeat_until_date", "");
  } else {
    const int32_t until = carrier->repeat_until;
    // No end is shown as an empty date rather than a date that does not exist.
    details_set(rec, "details_repeat_until_date",
                until < 1 ? std::string()
                          : text_format("%i/%i/%i", (until >> 9) + 2000, (until >> 5) & 15, until & 31));
    details_set(rec, "details_repeat_count", "");
  }
  // Comes last because the match reads the rule back from the controls, not from the record.
  details_repeat_preset_match(rec);
}

void details_repeat_preset_match(tDETAILS_DLG* rec) {
  const int value = repeat_preset_value(static_cast<int>(details_int(rec, "IDC_REPEAT_FREQUENCY2")),
                                        static_cast<int>(details_int(rec, "IDC_REPEAT_INTERVAL")), weekday_mask(rec));
  details_set(rec, "details_repeat_preset", std::to_string(value));
  details_set(rec, "details_repeat_schedule", lang_text("prefs", repeat_preset_name(value)), "TITLE");
}

// The counter turns away a nested call in case setting the controls leads back here.
void details_repeat_preset_apply(tDETAILS_DLG* rec) {
  if (rec->preset_busy) return;
  rec->preset_busy++;
  // The list values have one digit, so the first character is enough: "5" gives 5. "1" finds no
  // row and leaves the controls alone; the match below then selects whatever preset they still
  // agree with.
  const std::string value = details_get(rec, "details_repeat_preset");
  if (const tPRESET* p = value.empty() ? nullptr : preset_by_value(value[0] - '0')) {
    details_set(rec, "IDC_REPEAT_FREQUENCY2", std::to_string(p->frequency));
    details_set(rec, "IDC_REPEAT_INTERVAL", std::to_string(p->interval));
    for (int i = 0; i < 7; i++) details_set(rec, WEEKDAY_CONTROLS[i], (p->weekdays & (1 << i)) ? "ON" : "OFF");
  }
  details_repeat_preset_match(rec);
  rec->preset_busy--;
}

// The connected signals (textEdited, activated, clicked) follow user actions, not Qt's plain
// setters. The handlers keep the bare rec pointer, so the record must live as long as the controls
// can send signals.
void details_repeat_bind(tDETAILS_DLG* rec) {
  auto match = [rec] { details_repeat_preset_match(rec); };
  if (auto* interval = qobject_cast<QLineEdit*>(details_control(rec, "IDC_REPEAT_INTERVAL")))
    QObject::connect(interval, &QLineEdit::textEdited, interval, match);
  if (auto* frequency = qobject_cast<QComboBox*>(details_control(rec, "IDC_REPEAT_FREQUENCY2")))
    QObject::connect(frequency, &QComboBox::activated, frequency, match);
  for (const char* name : WEEKDAY_CONTROLS)
    if (auto* day = qobject_cast<QAbstractButton*>(details_control(rec, name)))
      QObject::connect(day, &QAbstractButton::clicked, day, match);
  if (auto* preset = qobject_cast<QComboBox*>(details_control(rec, "details_repeat_preset"))) {
    QObject::connect(preset, &QComboBox::activated, preset, [rec] { details_repeat_preset_apply(rec); });
    if (auto* schedule = qobject_cast<QPushButton*>(details_control(rec, "details_repeat_schedule")))
      QObject::connect(schedule, &QPushButton::clicked, preset, [preset] { preset->showPopup(); });
  }
  // End by date or by count: one of the two, like radio buttons.
  auto* until = qobject_cast<QAbstractButton*>(details_control(rec, "details_repeat_until_radio"));
  auto* count = qobject_cast<QAbstractButton*>(details_control(rec, "details_repeat_count_radio"));
  if (until && count) {
    // The group is a child of the until button and is deleted with it.
    auto* group = new QButtonGroup(until);
    group->setExclusive(true);
    group->addButton(until);
    group->addButton(count);
  }
}

// An empty result means success. On an error the earlier fields of *out are already filled, so the
// caller must check the result before using them.
std::optional<std::string> details_repeat_read(const tDETAILS_DLG* rec, tREPEAT_INPUT* out) {
  out->repeat = details_on(rec, "details_repeat");
  out->frequency = static_cast<int>(details_int(rec, "IDC_REPEAT_FREQUENCY2"));
  // The interval is stored in 8 bits: keep it where it does not wrap to another rule.
  out->interval = static_cast<int32_t>(std::clamp<int64_t>(details_int(rec, "IDC_REPEAT_INTERVAL"), 1, 255));
  out->weekdays = weekday_mask(rec);
  // The until radio alone decides; the count radio is not read.
  out->by_count = !details_on(rec, "details_repeat_until_radio");
  if (out->by_count) {
    out->until = static_cast<int32_t>(std::clamp<int64_t>(details_int(rec, "details_repeat_count"), 0, 32767));
    return std::nullopt;
  }
  const std::string text = details_get(rec, "details_repeat_until_date");
  out->until = 0;
  if (text.find_first_not_of(' ') == std::string::npos) return std::nullopt;  // no end
  const int32_t t = date_parse_unix("Y/m/d", text);
  int error = 0;
  tTIME day = date_from_unix(t, &error);
  // The lower limit matters for packing: 1999/12/31 would give -97, and details_repeat_fill shows
  // a value below 1 as no end. The translated message is the format string, so it must keep both
  // %d.
  if (t == 0 || error || day.y < FIRST_END_YEAR || day.y > LAST_END_YEAR)
    return text_format(
        lang_text("prefs", "Please enter the repeat's end date as year/month/day, from %d/1/1 to %d/12/31.").c_str(),
        FIRST_END_YEAR, LAST_END_YEAR);
  out->until = repeat_until_pack(day.y, day.m, day.d);
  return std::nullopt;
}

// With repeat off, the frequency, interval and weekdays stay as they were in the record, while the
// end of the rule is still written.
void details_repeat_store(tTODO* item, const tREPEAT_INPUT& in) {
  if (in.repeat) item->flags |= FLAG_REPEAT;
  else item->flags &= ~FLAG_REPEAT;
  if (in.repeat) {
    if (in.frequency >= 1 && in.frequency <= 4) {
      // All four bits are cleared first, since a leftover daily bit would hide a newly chosen
      // weekly one at the next fill.
      for (int32_t bit : FREQUENCY_BITS) item->repeat_flags &= ~bit;
      item->repeat_flags |= FREQUENCY_BITS[in.frequency - 1];
    }
    item->repeat_interval = in.interval;
    item->repeat_flags = (item->repeat_flags & ~REPEAT_WEEKDAYS) | in.weekdays;
  }
  // The flag and repeat_until must change together, because the flag decides how the number is
  // read.
  if (in.by_count) item->repeat_flags |= REPEAT_COUNT;
  else item->repeat_flags &= ~REPEAT_COUNT;
  item->repeat_until = in.until;
}
