#include "store/repeat.h"

#include <libical/ical.h>

#include <algorithm>
#include <climits>
#include <map>
#include <unordered_map>
#include <set>
#include <utility>

#include "frame/date.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/db.h"
#include "store/journal.h"
#include "store/db_item.h"
#include "store/db_page.h"
#include "store/query.h"
#include "store/uniq.h"

namespace {

const tTODO* as_dated(const tBASE* rec) { return dynamic_cast<const tTODO*>(rec); }

int32_t pack_date(int64_t y, int64_t m, int64_t d) {
  return static_cast<int32_t>((y - 2000) * 512 + m * 32 + d);
}

// The rules whose iterator could not be made, by master id: each is shown to the user once.
std::set<std::pair<int32_t, std::string>>& reported_rules() {
  static std::set<std::pair<int32_t, std::string>> reported;
  return reported;
}

// A local wall-clock time of the rule turned into Unix time with the zone's rules for that day.
bool instance_to_local(const icaltimetype& inst, tTIME* out) {
  out->y = inst.year;
  out->m = inst.month;
  out->d = inst.day;
  out->h = inst.hour;
  out->i = inst.minute;
  out->s = inst.second;
  return date_update_ts(out) == 0;
}

}  // namespace

int32_t repeat_until_date(const tTODO* rec) {
  if (rec->repeat_flags & REPEAT_COUNT) return 0;
  int16_t stored = static_cast<int16_t>(rec->repeat_until & 0xFFFF);
  return rec->repeat_until > 0 && stored > 0 ? rec->repeat_until : 0;
}

int32_t repeat_count(const tTODO* rec) {
  if (!(rec->repeat_flags & REPEAT_COUNT)) return 0;
  return rec->repeat_until > 0 ? rec->repeat_until : 0;
}

std::string base_rrule(const tBASE* base) {
  const tTODO* rec = as_dated(base);
  if (!rec) return "";
  std::string rule;
  int32_t f = rec->repeat_flags;
  if (f & REPEAT_MONTHLY) {
    rule += "FREQ=MONTHLY;";
    if (rec->repeat_by) rule += text_format("BYMONTHDAY=%i;", rec->repeat_by);
  } else if (f & REPEAT_EASTERLY) {
    rule += "FREQ=EASTERLY;";
  } else if (f & REPEAT_YEARLY) {
    rule += "FREQ=YEARLY;";
    if (rec->repeat_by) rule += text_format("BYMONTH=%i;", rec->repeat_by);
  } else if (f & REPEAT_HOURLY) {
    rule += "FREQ=HOURLY;";
  } else if (f & REPEAT_MINUTELY) {
    rule += "FREQ=MINUTELY;";
  } else if (f & REPEAT_DAILY) {
    rule += "FREQ=DAILY;";
  } else if (f & REPEAT_WEEKLY) {
    rule += "FREQ=WEEKLY;";
  }
  static const char* const days[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  std::string byday;
  for (int d = 0; d < 7; d++)
    if (f & (1 << d)) byday += std::string(byday.empty() ? "" : ",") + days[d];
  if (!byday.empty()) rule += "BYDAY=" + byday + ";";
  if (rec->repeat_interval > 0) rule += text_format("INTERVAL=%i;", rec->repeat_interval);
  // "No end" is stored as 0 or a negative value; it must not turn into a count of 0 or an end date
  // decades away, so it adds no part at all.
  if (int32_t count = repeat_count(rec)) return rule + text_format("COUNT=%i;", count);
  if (int32_t until = repeat_until_date(rec)) {
    int y = (until >> 9) + 2000, m = (until >> 5) & 15, d = until & 31;
    if (y < 2020) log_linef(" ?? impossible until year detected: %d-%d-%d", y, m, d);
    rule += text_format("UNTIL=%d%02d%02dT235959;", y, m, d);
  }
  return rule;
}

tREPEAT_RESULT repeat_dates(const tTODO* rec, int64_t horizon, std::vector<int32_t>* out, size_t limit) {
  out->clear();
  std::string rule = base_rrule(rec);
  icalrecurrencetype recur = icalrecurrencetype_from_string(rule.c_str());
  int error = 0;
  tTIME start = date_from_unix(rec->due_ts, &error);
  if (error) {
    log_linef(" !! could not get timelib start time from due_ts: %d error=%d", rec->due_ts, error);
    return REPEAT_BAD_START;
  }
  log_linef("  Start at: %d-%d-%d %d:%d", static_cast<int>(start.y), static_cast<int>(start.m),
            static_cast<int>(start.d), static_cast<int>(start.h), static_cast<int>(start.i));
  if (recur.freq == ICAL_NO_RECURRENCE) return REPEAT_NO_ITER;
  icaltimetype dtstart;
  date_to_icaltime(&dtstart, start);
  icalrecur_iterator* it = icalrecur_iterator_new(recur, dtstart);
  if (!it) return REPEAT_NO_ITER;
  log_linef("  got iter: %d", 1);

  const int32_t until = repeat_until_date(rec), count = repeat_count(rec);
  icaltimetype inst = icalrecur_iterator_next(it);
  log_line("  got first event start");
  // The master's own date is the first instance; libical returns it only when it matches the
  // rule, so it is skipped only then and the rule's first real date is kept otherwise.
  if (!icaltime_is_null_time(inst) && icaltime_compare(inst, dtstart) == 0) inst = icalrecur_iterator_next(it);
  for (int n = 2; !icaltime_is_null_time(inst); n++, inst = icalrecur_iterator_next(it)) {
    if (count && n > count) {
      log_linef(" .. hit occurance limit, count = %d", count);
      break;
    }
    tTIME local;
    if (!instance_to_local(inst, &local) || local.sse > INT32_MAX || local.sse < INT32_MIN) {
      log_linef(" .. occurance %d cannot be held as a date, stopping", n);
      break;
    }
    int32_t d = pack_date(local.y, local.m, local.d);
    if (until && d > until) {
      log_linef(" .. hit occurance limit, until = %d (next would be %d)", until, d);
      break;
    }
    if (!until && !count && (local.sse > horizon || out->size() >= limit)) break;
    if (out->size() >= REPEAT_MAX_DATES) {
      log_linef(" !! more than %d occurances, keeping the first ones", static_cast<int>(REPEAT_MAX_DATES));
      break;
    }
    log_linef("  %d: %d-%d-%d %d:%d = timestamp %d", n, inst.year, inst.month, inst.day, inst.hour, inst.minute,
              static_cast<int32_t>(local.sse));
    out->push_back(static_cast<int32_t>(local.sse));
  }
  icalrecur_iterator_free(it);
  return REPEAT_OK;
}

// Whether the rule repeats within a day (the frequency base_rrule chooses is hourly or minutely):
// its dates then differ from the master in their time of day, which is theirs to keep.
static bool repeats_within_a_day(const tTODO* rec) {
  const int32_t f = rec->repeat_flags;
  if (f & (REPEAT_MONTHLY | REPEAT_EASTERLY | REPEAT_YEARLY)) return false;
  return f & (REPEAT_HOURLY | REPEAT_MINUTELY);
}

static tTODO* get_occurrence_item(uint32_t type, int32_t id) {
  if (type == TYPE_TODO) return todo_get(id, LOAD_FULL);
  if (type == TYPE_DAY) return day_get(id, LOAD_FULL);
  return nullptr;
}

// What a date of a master is known by: its local day, or the time itself for a rule that repeats
// within a day. A stored occurrence stands for the date it was made for, whatever its master's later
// edits and wherever the user moved it since.
static int64_t date_key(const tTODO* master, int64_t t) {
  if (repeats_within_a_day(master)) return t;
  int error = 0;
  const tTIME day = date_from_unix(t, &error);
  return error ? t : day.y * 10000 + day.m * 100 + day.d;
}

namespace {

// The stored occurrences of each master: found by one walk of the record index the first time a
// file's occurrences are asked for, then kept as occurrences are saved.
struct tSTORED_INDEX {
  int32_t serial = -1;  // the opened file it was built for
  std::unordered_map<int32_t, std::vector<int32_t>> by_master;  // master id -> occurrence ids
};

tSTORED_INDEX& stored_index() {
  static tSTORED_INDEX index;
  if (index.serial == db_open_serial()) return index;
  index.serial = db_open_serial();
  index.by_master.clear();
  for (int32_t id = 1; id <= db_last_id(); id++) {
    const tDB_INDEX_ENTRY idx = db_index_get(id);
    const auto type = static_cast<uint32_t>(idx.type);
    if ((type != TYPE_TODO && type != TYPE_DAY) || !(idx.flags & FLAG_OCCURRENCE) || (idx.flags & FLAG_DELETED)) continue;
    if (const tTODO* occ = get_occurrence_item(type, id); occ && occ->repeat_parent > 0)
      index.by_master[occ->repeat_parent].push_back(id);
  }
  return index;
}

void note_stored(int32_t master_id, int32_t occ_id) {
  std::vector<int32_t>& ids = stored_index().by_master[master_id];
  if (std::find(ids.begin(), ids.end(), occ_id) == ids.end()) ids.push_back(occ_id);
}

}  // namespace

// The master's stored occurrences, done and binned ones included.
static std::vector<tTODO*> stored_of(const tTODO* master) {
  std::vector<tTODO*> out;
  const tSTORED_INDEX& index = stored_index();
  const auto it = index.by_master.find(master->id);
  if (it == index.by_master.end()) return out;
  for (int32_t id : it->second) {
    tTODO* occ = get_occurrence_item(master->type, id);
    if (occ && occ->repeat_parent == master->id && (occ->flags & FLAG_OCCURRENCE) && !(occ->flags & FLAG_DELETED))
      out.push_back(occ);
  }
  return out;
}

// The master's date a stored occurrence was made for: where it was moved since does not matter.
static int32_t made_for(const tTODO* occ) { return occ->occ_times.empty() ? occ->due_ts : occ->occ_times[0]; }

// The dates that stored occurrences stand for.
static std::set<int64_t> stored_keys(const tTODO* master) {
  std::set<int64_t> keys;
  for (const tTODO* occ : stored_of(master))
    if (made_for(occ)) keys.insert(date_key(master, made_for(occ)));
  return keys;
}

// How far an open-ended rule is worked out on a save: a while past today and the master's own
// date, so that saving an unchanged master keeps the same dates, and no more dates than the days
// of that window. The list still reaches its last made occurrence, whose mark would otherwise be
// lost and the item made a second time.
struct tOPEN_WINDOW {
  int64_t horizon;
  size_t limit;
};

static tOPEN_WINDOW open_window(const tTODO* rec) {
  int64_t horizon = std::max<int64_t>(date_clock(), rec->due_ts) + static_cast<int64_t>(REPEAT_OPEN_HORIZON_DAYS) * 86400;
  size_t limit = static_cast<size_t>(std::max<int64_t>(0, horizon - rec->due_ts) / 86400 + 1);
  for (size_t i = std::min(rec->occ_times.size(), rec->occ_flags.size()); i-- > 0;) {
    if (!(rec->occ_flags[i] & 1)) continue;
    horizon = std::max<int64_t>(horizon, rec->occ_times[i]);
    limit = std::max(limit, i + 1);
    break;
  }
  return {horizon, std::min(limit, REPEAT_MAX_DATES)};
}

// New dates for the master. A date is marked made when a stored occurrence stands for it or it was
// marked before: marks follow dates, not places in the list, so moving the master's start or
// changing its rule moves only the dates that have no occurrence of their own.
static void set_dates(tTODO* rec, std::vector<int32_t> dates) {
  std::set<int64_t> made = stored_keys(rec);
  for (size_t i = 0; i < std::min(rec->occ_times.size(), rec->occ_flags.size()); i++)
    if (rec->occ_flags[i] & 1) made.insert(date_key(rec, rec->occ_times[i]));
  rec->occ_flags.assign(dates.size(), 0);
  for (size_t i = 0; !made.empty() && i < dates.size(); i++)
    if (made.count(date_key(rec, dates[i]))) rec->occ_flags[i] = 1;
  rec->occ_times = std::move(dates);
}

static void make_dates(tTODO* rec) {
  std::string rule = base_rrule(rec);
  log_linef(" ==== creating repeat dates for object %d; rrule=%s ====", rec->id, rule.c_str());
  if (!rec->due_ts) {
    log_line(" == no due date, not going to create repeats");
    return;
  }
  std::vector<int32_t> dates;
  const tOPEN_WINDOW window = open_window(rec);
  tREPEAT_RESULT result = repeat_dates(rec, window.horizon, &dates, window.limit);
  if (result == REPEAT_BAD_START) return;
  set_dates(rec, std::move(dates));
  if (result != REPEAT_NO_ITER) return;
  log_line("  ERROR could not get iter");
  if (reported_rules().insert({rec->id, rule}).second)
    sys_message("Quillhaven", text_format("Could not set repeat occurances for item '%s' with ID %i.",
                                          rec->title.c_str(), rec->id));
}

// Brings one occurrence in line with its master; `ask` holds the user's answer for edited ones
// (-1 until asked, once per save).
static void update_occurrence(const tTODO* master, const tTIME& m, tTODO* occ, int* ask) {
  int error = 0;
  tTIME t = date_from_unix(occ->due_ts, &error);
  if (error) return;
  const bool own_time = repeats_within_a_day(master);
  bool consistent = occ->title == master->title && occ->body == master->body &&
                    occ->category1 == master->category1 && occ->category2 == master->category2 &&
                    (own_time || (t.h == m.h && t.i == m.i && t.s == m.s)) && occ->extra == master->extra &&
                    occ->color == master->color;
  if (consistent) return;
  log_linef(" -- occurance with id %i on date %s is not consistent, updating it", occ->id, date_format_ymd(t).c_str());
  if (occ->flags & FLAG_OCCURRENCE_EDITED) {
    if (*ask < 0)
      *ask = sys_confirm("Quillhaven",
                         "One or more occurances have been modified. Do you wish to overwrite all modified "
                         "occurances with the new settings?");
    if (!*ask) return;
  }
  if (occ->load_level == LOAD_HEADER && !db_get_typed(occ->type, occ->id)) return;
  occ->title = master->title;
  occ->body = master->body;
  occ->category1 = master->category1;
  occ->category2 = master->category2;
  occ->extra = master->extra;
  occ->color = master->color;
  if (!own_time) {
    t.h = m.h;
    t.i = m.i;
    t.s = m.s;
    // One still on the date it was made for stands for that date at its new time.
    const bool on_own_date = !occ->occ_times.empty() && occ->occ_times[0] == occ->due_ts;
    if (date_update_ts(&t) == 0) occ->due_ts = static_cast<int32_t>(t.sse);
    if (on_own_date) occ->occ_times[0] = occ->due_ts;
  }
  // Brought in line with the master: no longer the user's own version.
  occ->flags &= ~FLAG_OCCURRENCE_EDITED;
  occ->dirty = 0;
  log_linef(" -- save item %i", occ->id);
  base_save(occ->type, occ);
}

static void check_occurrences(tTODO* master) {
  log_linef(" ==== scan repeat occurances for needed updates object %d ====", master->id);
  if (!master->due_ts) {
    log_linef(" !! object %i has no due_ts, can't do this", master->id);
    return;
  }
  int error = 0;
  tTIME m = date_from_unix(master->due_ts, &error);
  if (error) return;
  int ask = -1;
  // Done and binned occurrences are the user's: they are left as they are.
  for (tTODO* occ : stored_of(master)) {
    if (occ->flags & (FLAG_DONE | FLAG_IN_USER_BIN)) continue;
    if (!occ->due_ts) {
      log_linef(" !! occurance %i has no due_ts, can't check it", occ->id);
      continue;
    }
    update_occurrence(master, m, occ, &ask);
  }
}

void repeat_master_step(tBASE* base) {
  tTODO* master = dynamic_cast<tTODO*>(base);
  if (!master || !(master->flags & FLAG_REPEAT) || (master->flags & FLAG_OCCURRENCE)) return;
  make_dates(master);
  check_occurrences(master);
}

// Dates of an open-ended rule reach as far as the range asked for, and a month beyond: a rule that
// repeats at least monthly then has a date past the range, and the next query over it adds none.
constexpr int64_t EXTEND_SLACK = 31 * 86400;

static void extend_dates(tTODO* master, int32_t start, int32_t end) {
  if (repeat_count(master) || repeat_until_date(master) || !master->due_ts) return;
  if (master->occ_times.size() >= REPEAT_MAX_DATES) return;  // as many as a master keeps
  int64_t reach = end ? end : start;
  if (!reach) return;
  if (!master->occ_times.empty() && master->occ_times.back() >= reach) return;
  std::vector<int32_t> dates;
  if (repeat_dates(master, reach + EXTEND_SLACK, &dates) != REPEAT_OK) return;
  if (dates.size() > master->occ_times.size()) set_dates(master, std::move(dates));
}

namespace {

using tOCC_KEY = std::pair<int32_t, int32_t>;  // master id, date

// Computed occurrences are kept in their type's cache (found by id like any record, gone with the
// other records when the store is closed); their ids count down from -1 and are never reused.
tCACHE* computed_cache(uint32_t type) { return type == TYPE_DAY ? day_cache() : todo_cache(); }
std::map<tOCC_KEY, int32_t>& computed_ids() {
  static std::map<tOCC_KEY, int32_t> ids;
  return ids;
}
std::unordered_map<int32_t, tOCC_KEY>& computed_keys() {
  static std::unordered_map<int32_t, tOCC_KEY> keys;
  return keys;
}
int32_t last_computed_id = 0;

// The master's state on one date, as a new occurrence has it: not done, nothing acknowledged.
void fill_computed(const tTODO* master, int32_t date, tTODO* occ) {
  const int32_t id = occ->id;
  // The master's fields without its date lists, which can hold thousands of dates.
  static_cast<tBASE&>(*occ) = static_cast<const tBASE&>(*master);
  occ->repeat_flags = master->repeat_flags;
  occ->repeat_interval = master->repeat_interval;
  occ->repeat_until = master->repeat_until;
  occ->repeat_extra = master->repeat_extra;
  occ->repeat_by = master->repeat_by;
  occ->duration = master->duration;
  occ->priority = master->priority;
  occ->alarm1_offset = master->alarm1_offset;
  occ->alarm2_offset = master->alarm2_offset;
  occ->id = id;
  occ->uniq_id = 0;
  occ->flags = (master->flags | FLAG_OCCURRENCE) & ~(FLAG_DONE | FLAG_DISMISSED | FLAG_ALARM1_ACK | FLAG_ALARM2_ACK);
  occ->repeat_parent = master->id;
  occ->due_ts = date;
  occ->alarm1_due = occ->alarm2_due = 0;
  occ->dirty = 0;
  occ->is_new = 0;
  occ->load_level = LOAD_FULL;
}

tTODO* computed_occurrence(const tTODO* master, int32_t date) {
  const tOCC_KEY key{master->id, date};
  auto it = computed_ids().find(key);
  auto* occ = it == computed_ids().end() ? nullptr : dynamic_cast<tTODO*>(cache_find(computed_cache(master->type), it->second));
  if (!occ) {
    auto fresh = std::make_unique<tTODO>();
    fresh->id = --last_computed_id;
    computed_ids()[key] = fresh->id;
    computed_keys()[fresh->id] = key;
    occ = static_cast<tTODO*>(cache_adopt(computed_cache(master->type), std::move(fresh)));
  }
  fill_computed(master, date, occ);
  return occ;
}

// The stored occurrence that stands for the master's date `date`, or NULL.
tTODO* stored_on(const tTODO* master, int32_t date) {
  const int64_t key = date_key(master, date);
  tTODO* match = nullptr;
  for (tTODO* occ : stored_of(master)) {
    if (made_for(occ) == date) return occ;
    if (!match && date_key(master, made_for(occ)) == key) match = occ;
  }
  return match;
}

// The stored record takes the computed one's state; what makes it a record of its own stays.
void copy_state(const tTODO* computed, tTODO* stored) {
  const int32_t id = stored->id;
  const uint64_t uniq = stored->uniq_id, machine = stored->machine_id;
  const int32_t created = stored->created;
  const uint32_t level = stored->load_level;
  *stored = *computed;
  stored->id = id;
  stored->uniq_id = uniq;
  stored->machine_id = machine;
  stored->created = created;
  stored->load_level = level;
}

}  // namespace

// Makes the occurrence item of the master's date at position `at` and marks the date; the caller
// writes the master.
static tTODO* make_occurrence(tTODO* master, size_t at) {
  const int32_t t = master->occ_times[at];
  log_linef(" -- storing occurrence of master %d: timestamp %d", master->id, t);
  std::unique_ptr<tBASE> copy = db_copy_as_occurrence(master->type, master->id);
  if (!copy) return nullptr;
  tTODO* occ = get_occurrence_item(master->type, copy->id);
  if (!occ) return nullptr;
  if (master->occ_flags.size() < master->occ_times.size()) master->occ_flags.resize(master->occ_times.size(), 0);
  master->occ_flags[at] |= 1;
  note_stored(master->id, occ->id);
  return occ;
}

// The positions of the dates the step looks at: with both bounds every date inside the range,
// otherwise the first date that counts as inside (a query without a range reaches the first date).
static std::vector<size_t> dates_in_range(const tTODO* master, int32_t start, int32_t end) {
  std::vector<size_t> out;
  for (size_t at = 0; at < master->occ_times.size(); at++) {
    if (!base_in_range(master->occ_times[at], start, end)) continue;
    out.push_back(at);
    if (!start || !end) break;
  }
  return out;
}

void repeat_query_step(tBASE* base, int32_t start, int32_t end, tLIST* result) {
  tTODO* master = dynamic_cast<tTODO*>(base);
  if (!master || (master->type != TYPE_TODO && master->type != TYPE_DAY)) return;
  extend_dates(master, start, end);
  const std::set<int64_t> stored = stored_keys(master);
  for (size_t at : dates_in_range(master, start, end)) {
    const int32_t t = master->occ_times[at];
    if (at < master->occ_flags.size() && (master->occ_flags[at] & 1)) continue;
    if (!stored.empty() && stored.count(date_key(master, t))) continue;
    list_push(result, computed_occurrence(master, t));
  }
}

bool repeat_own_date_stored(const tBASE* base) {
  const auto* master = dynamic_cast<const tTODO*>(base);
  if (!master || !master->due_ts || (master->type != TYPE_TODO && master->type != TYPE_DAY)) return false;
  return stored_keys(master).count(date_key(master, master->due_ts)) > 0;
}

bool repeat_is_computed(const tBASE* rec) { return rec && rec->id < 0 && computed_keys().count(rec->id); }

tBASE* repeat_stored(tBASE* rec) {
  if (!repeat_is_computed(rec)) return rec;
  auto* computed = dynamic_cast<tTODO*>(rec);
  const tOCC_KEY key = computed_keys().at(rec->id);
  tTODO* master = get_occurrence_item(rec->type, key.first);
  if (!computed || !master) return nullptr;
  extend_dates(master, key.second, key.second);
  const auto pos = std::find(master->occ_times.begin(), master->occ_times.end(), key.second);
  if (pos == master->occ_times.end()) {
    log_linef(" !! master %d has no date %d any more; occurrence not stored", master->id, key.second);
    return nullptr;
  }
  const size_t at = static_cast<size_t>(pos - master->occ_times.begin());
  // The occurrence, its state and the master's made mark are written as one group.
  db_tx_begin();
  tTODO* stored = stored_on(master, key.second);
  const bool made = !stored;
  if (made) stored = make_occurrence(master, at);
  bool ok = stored && (!made || db_updateobj(master->type, master->id, master));
  if (ok) {
    copy_state(computed, stored);
    // Whatever day the user gave it, it stands for the date it was made for.
    stored->occ_times.assign(1, key.second);
    stored->occ_flags.assign(1, 1);
    ok = base_save(stored->type, stored) != nullptr;
  }
  if (!db_tx_end(ok)) return nullptr;
  computed->dirty = 0;
  return stored;
}

std::unique_ptr<tBASE> db_copy_as_occurrence(uint32_t type, int32_t master_id) {
  std::unique_ptr<tBASE> rec(_db_getbase(type, master_id, LOAD_FULL, nullptr));
  if (!rec) {
    log_linef(" !! cannot read master %d to copy an occurance", master_id);
    return nullptr;
  }
  uint64_t uniq = 0;
  int32_t id = db_alloc_id(type, &uniq);
  if (id < 0) return nullptr;
  rec->id = id;
  rec->uniq_id = uniq;
  rec->machine_id = machine_id_get();
  rec->flags |= FLAG_OCCURRENCE;
  if (tTODO* t = dynamic_cast<tTODO*>(rec.get())) {  // an occurrence carries no dates of its own
    t->occ_times.clear();
    t->occ_flags.clear();
  }
  if (!db_updateobj(type, id, rec.get())) return nullptr;
  return rec;
}

void repeat_init() {
  base_hooks().repeat_master_step = repeat_master_step;
  base_hooks().repeat_query_step = repeat_query_step;
  base_hooks().repeat_store = repeat_stored;
  base_hooks().repeat_occurrence_saved = [](const tBASE* occ) {
    const auto* t = dynamic_cast<const tTODO*>(occ);
    if (t && t->repeat_parent > 0 && t->id > 0) note_stored(t->repeat_parent, t->id);
  };
}
