#include "store/query.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "frame/date.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/db_page.h"
#include "store/folder.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/repeat.h"
#include "store/search_index.h"
#include "store/todo.h"
#include "store/types.h"

namespace {

constexpr const char* SUPPORT_ADDRESS = "support@quillhaven.example";

// Parent ids of the queries under way, outermost first. A folder listed by a query is loaded with
// its children only when no query above is already listing that folder, so a folder cycle ends
// (and the children query detaches the item that closes it) instead of descending for ever.
std::vector<int32_t>& active_parents() {
  static std::vector<int32_t> parents;
  return parents;
}

struct tQUERY_SCOPE {
  explicit tQUERY_SCOPE(int32_t parent) { active_parents().push_back(parent); }
  ~tQUERY_SCOPE() { active_parents().pop_back(); }
};

bool folder_being_listed(int32_t id) {
  const auto& p = active_parents();
  return std::find(p.begin(), p.end(), id) != p.end();
}

std::string bits32(uint32_t v) {
  std::string s(32, '0');
  for (int b = 0; b < 32; b++)
    if (v & (1u << b)) s[31 - b] = '1';
  return s;
}

// A record whose flags were changed in memory and not saved (a refused save) disagrees with the
// file. It is shown to the user once per record and state, logged every time, and left out of the
// result; the rest of the query goes on.
void report_flags_mismatch(const tBASE* rec, uint32_t disk_flags) {
  static std::set<std::tuple<int32_t, uint32_t, uint32_t>> shown;
  log_linef(" !! flags of item %d differ in memory (%u) and on disk (%u); left out of the query", rec->id,
            rec->flags, disk_flags);
  if (!shown.insert({rec->id, rec->flags, disk_flags}).second) return;
  std::string text = text_format("Search error enountered. The flags for item #%d with title '%s' are inconsistent: \n",
                                 rec->id, rec->title.c_str());
  text += bits32(rec->flags) + " (value in memory) != \n" + bits32(disk_flags) + " (value on disk)";
  text += std::string("\n\nPlease report this error to ") + SUPPORT_ADDRESS +
          " along with a list of steps you did prior to receiving this message, and a screenshot of the entire "
          "Quillhaven window if possible.\n\nAfter sending this report to us, you should close Quillhaven with "
          "the File > Exit command, then reopen the program to continue.";
  sys_message("Quillhaven", text);
}

// Reads the record of a page through its type's module (categories through their cache; folders
// at header level); NULL for pages that are skipped.
tBASE* get_by_type(int32_t id, int32_t type, uint32_t level) {
  const tTYPE_ROW* row = type_row(static_cast<uint32_t>(type));
  if (!row) {
    sys_message("Error",
                text_format("Read error -- object is invalid type: object %d is marked with type %d which we don't "
                            "know about.\n\nIt is possible that this file is from a newer version of Quillhaven, or "
                            "that it is corrupt. Please visit our website for help.",
                            id, type));
    return nullptr;
  }
  if (row->type == TYPE_FOLDER) level = LOAD_HEADER;
  if (row->get) return row->get(id, level);
  return row->cache ? base_get(row->cache(), row->type, id, level) : nullptr;  // bins and the root: skipped
}

struct tFILTER {
  uint32_t flags;
  int32_t settings;
  int32_t category1, category2;
  std::string text;
  std::string folded;  // `text` as the search index compares it
  bool titles_only;
  int32_t start, end;
  int32_t parent;
  std::vector<tQUERY_PLACED>* placed;
};

// Templated and repeating items are read whole (their data is parsed at full level), categories
// through their cache at full level too.
uint32_t query_level(int32_t type, uint32_t flags) {
  return ((flags & (FLAG_TEMPLATED | FLAG_REPEAT)) || type == static_cast<int32_t>(TYPE_CATEGORY)) ? LOAD_FULL
                                                                                                   : LOAD_HEADER;
}

bool categories_pass(const tFILTER& f, int32_t category1, int32_t category2) {
  if (!f.category1 && !f.category2) return true;
  auto is_key = [&](int32_t c) { return c != 0 && (c == f.category1 || c == f.category2); };
  return is_key(category1) || is_key(category2);
}

bool parent_passes(const tFILTER& f, const tBASE* rec) {
  if (!f.parent || rec->parent_id == f.parent) return true;
  if (!(f.settings & SEARCH_BY_REPEAT_PARENT) || !base_is_repeatable(rec)) return false;
  const tTODO* t = dynamic_cast<const tTODO*>(rec);
  return t && t->repeat_parent == f.parent;
}

bool range_passes(const tFILTER& f, const tBASE* rec) {
  if (rec->type == TYPE_ANNIVERSARY)
    return base_anniv_in_range(rec->due_ts, f.start, f.end, f.settings & SEARCH_EXACT_YEAR);
  // A repeating item's date is its due date: occurrences copy the master's creation time, which
  // would put every one of them on the day the master was made.
  const bool by_created = !(f.settings & SEARCH_SKIP_CREATED) && !(rec->flags & FLAG_REPEAT);
  if (by_created && base_in_range(rec->created, f.start, f.end)) return true;
  return !(f.settings & SEARCH_SKIP_DUE) && base_in_range(rec->due_ts, f.start, f.end);
}

bool is_master(const tBASE* rec) {
  return (rec->flags & FLAG_REPEAT) && !(rec->flags & FLAG_OCCURRENCE) && base_is_repeatable(rec) &&
         rec->type != TYPE_ANNIVERSARY;
}

// "title=" anywhere (any case) limits the search to titles; the text is then what follows each "=".
void split_search(const std::string* input, std::string* text, bool* titles_only) {
  *titles_only = false;
  text->clear();
  if (!input) return;
  *text = *input;
  if (!text_istr(input->c_str(), "title=")) return;
  *titles_only = true;
  std::string joined;
  size_t at = input->find('=');
  for (size_t p = at + 1; p <= input->size(); p++)
    if (p < input->size() && (*input)[p] != '=') joined += (*input)[p];
  *text = joined;
}

// A note whose holder or categories fail the filter, tested before anything is read: on the cached
// record, else on what the record index has of its first page.
bool index_rejects(const tFILTER& f, int32_t id, const tDB_INDEX_ENTRY& idx) {
  if (idx.type != static_cast<int32_t>(TYPE_NOTE) || (!f.parent && !f.category1 && !f.category2)) return false;
  int32_t parent = 0, category1 = 0, category2 = 0;
  if (const tBASE* cached = cache_find(note_cache(), id)) {
    parent = cached->parent_id, category1 = cached->category1, category2 = cached->category2;
  } else {
    tDB_NOTE_BOX box = db_index_box(id);
    parent = box.parent_id, category1 = box.category1, category2 = box.category2;
  }
  return !categories_pass(f, category1, category2) || (f.parent && parent != f.parent);
}

// Whether the dates on a note's first page fall in the query's time range.
bool first_page_in_range(const tFILTER& f, int32_t id, uint32_t flags) {
  tPAGE_PTR page = db_page_read(id);
  if (!page || pg_i32(*page, PG_ID) != id) return false;
  tBASE dates;
  dates.type = TYPE_NOTE;
  dates.flags = flags;
  dates.created = pg_word(*page, W_CREATED);
  dates.due_ts = pg_word(*page, W_DUE);
  return range_passes(f, &dates);
}

// A note that is not cached, listed from the record index when the query lists such notes: every
// filter it has was tested on the index already (flags, holder, categories), except done and the
// time range, which its first page tells.
bool index_places(const tFILTER& f, int32_t id, const tDB_INDEX_ENTRY& idx) {
  if (!f.placed || idx.type != static_cast<int32_t>(TYPE_NOTE) || cache_find(note_cache(), id)) return false;
  if ((idx.flags & FLAG_DONE) && !(f.settings & SEARCH_INCLUDE_DONE)) return true;
  if ((f.start || f.end) && !first_page_in_range(f, id, idx.flags)) return true;
  tDB_NOTE_BOX box = db_index_box(id);
  f.placed->push_back({id, idx.flags, box.x, box.y, box.width, box.height});
  return true;
}

// The page's record when it passes every filter, else NULL. A master's occurrences computed for
// the range are appended to `result` first.
tBASE* judge_page(const tFILTER& f, int32_t id, const tDB_INDEX_ENTRY& idx, tLIST* result) {
  tBASE* rec = get_by_type(id, idx.type, query_level(idx.type, idx.flags));
  if (!rec) return nullptr;
  if (rec->flags != idx.flags) {
    report_flags_mismatch(rec, idx.flags);
    return nullptr;
  }
  if (f.flags && !(rec->flags & f.flags)) return nullptr;
  if (!categories_pass(f, rec->category1, rec->category2) || !parent_passes(f, rec)) return nullptr;
  if (is_master(rec)) repeat_query_step(rec, f.start, f.end, result);
  if (!range_passes(f, rec)) return nullptr;
  // A stored occurrence on the master's own date stands for that day in a range.
  if ((f.start || f.end) && is_master(rec) && repeat_own_date_stored(rec)) return nullptr;
  if ((rec->flags & FLAG_DONE) && !(f.settings & SEARCH_INCLUDE_DONE)) return nullptr;
  if (rec->type != TYPE_FOLDER) return rec;
  if (folder_being_listed(rec->id) || static_cast<int>(active_parents().size()) >= QUERY_MAX_DEPTH) {
    log_linef(" !! folder %d is already being listed (a folder inside itself); not descending into it", rec->id);
    return rec;
  }
  tFOLDER* full = folder_get(rec->id, LOAD_FULL);
  return full ? full : rec;
}

bool is_hit(const std::vector<uint8_t>& hits, int32_t id) {
  return static_cast<size_t>(id) < hits.size() && hits[static_cast<size_t>(id)];
}

// Whether reading the page's record at the query's level needs no page.
bool held_in_cache(int32_t id, const tDB_INDEX_ENTRY& idx) {
  const tTYPE_ROW* row = type_row(static_cast<uint32_t>(idx.type));
  const tBASE* rec = row && row->cache ? cache_find(row->cache(), id) : nullptr;
  if (!rec) return false;
  return query_level(idx.type, idx.flags) == LOAD_HEADER || rec->load_level == LOAD_FULL || rec->load_level == LOAD_NEW;
}

// The records a search found are read from their pages, newest first: the pages from this hit
// down to the last of the hits that follow it closely are read in one call, and the pages
// between hits far apart are not read at all.
constexpr int32_t HIT_GAP_PAGES = 4;  // reading this many pages more costs about one read call
constexpr int32_t HIT_RUN_PAGES = 256;

void read_hits_ahead(const std::vector<uint8_t>& hits, int32_t id) {
  int32_t first = id;
  for (int32_t n = id - 1; n >= 1 && first - n <= HIT_GAP_PAGES && id - n < HIT_RUN_PAGES; n--)
    if (is_hit(hits, n)) first = n;
  db_page_read_ahead(first, id);
}

}  // namespace

tLIST* base_query(const tQUERY& query) {
  uint32_t findtypes = query.findtypes, flags = query.flags;
  int32_t searchSettingsFlags = query.settings, startDatetime = query.start, endDatetime = query.end;
  int32_t parent_id = query.parent_id, limit = query.limit;
  const std::string* searchInput = query.search;
  log_linef(" == base_query findtypes=%d flags=%d searchSettingsFlags=%d searchInput='%s' startDatetime=%d "
            "endDatetime=%d",
            static_cast<int>(findtypes), static_cast<int>(flags), searchSettingsFlags,
            searchInput ? searchInput->c_str() : "", startDatetime, endDatetime);
  tLIST* result = list_new();
  if (findtypes == TYPE_NONE) {
    log_line(" -- base_query TYPE_NONE, force 0 results");
    return result;
  }
  if ((searchSettingsFlags & SEARCH_INCLUDE_DONE) && (flags & FLAG_DONE)) {
    flags &= ~FLAG_DONE;
    log_linef(" -- includeDone: remove FLAG_DONE from flags, new flags=%d", static_cast<int>(flags));
  }
  tFILTER f{flags, searchSettingsFlags, query.category1, query.category2, "", "", false, startDatetime, endDatetime,
            parent_id, nullptr};
  split_search(searchInput, &f.text, &f.titles_only);
  f.folded = search_fold(f.text);
  if (limit < 1) f.placed = query.placed;
  // Room for every page at once, so that a long list is not copied as it grows; what a query
  // does not fill is never written.
  if (f.placed) f.placed->reserve(f.placed->size() + static_cast<size_t>(std::max(0, db_last_id())));
  tQUERY_SCOPE scope(parent_id);

  // A search text is tested first, on the search index: pages it does not find are not read.
  const bool searching = !f.text.empty();
  std::vector<uint8_t> hits;
  if (searching) hits = search_index_find(f.folded, f.titles_only);
  for (int32_t id = db_last_id(); id >= 1; id--) {
    if (searching && !is_hit(hits, id)) continue;
    if (id == parent_id) continue;
    tDB_INDEX_ENTRY idx = db_index_get(id);
    uint32_t type = static_cast<uint32_t>(idx.type);
    if (!(type & findtypes) || type == 2 || type == 4) continue;
    if (flags && !(idx.flags & flags)) continue;
    if (idx.flags & (FLAG_IN_USER_BIN | FLAG_DELETED)) continue;
    if (index_rejects(f, id, idx) || index_places(f, id, idx)) continue;
    if (searching && !held_in_cache(id, idx)) read_hits_ahead(hits, id);
    if (tBASE* rec = judge_page(f, id, idx, result)) list_push(result, rec);
    if (limit >= 1 && list_count(result) >= limit) {
      log_linef("query hit limit %i", limit);
      break;
    }
  }
  log_linef(" -- note_query %d results", list_count(result));
  return result;
}

namespace {

// A record whose text is not on its first page alone is read whole, without being kept.
bool note_text_empty(int32_t id, const tDB_PAGE& first) {
  if (pg_i32(first, PG_NEXT) != 0) {
    std::unique_ptr<tBASE> rec(_db_getbase(TYPE_NOTE, id, LOAD_FULL, nullptr));
    return rec && rec->title.empty() && rec->body.empty();
  }
  const bool rich = (pg_u32(first, PG_FIELDS + 4 * W_FLAGS) & FLAG_RTF) && pg_u32(first, PG_RTF_LEN) != 0;
  const int plain = rich ? static_cast<int>(std::min<uint32_t>(pg_u32(first, PG_PLAIN_LEN), PG_BODY_MAX))
                         : pg_body_len(first);
  return pg_title_len(first) == 0 && std::min(plain, pg_body_len(first)) == 0;
}

bool row_of(int32_t id, const tDB_INDEX_ENTRY& idx, tNOTE_ROW* row) {
  if (const tBASE* cached = cache_find(note_cache(), id)) {
    if (cached->flags != idx.flags) {
      report_flags_mismatch(cached, idx.flags);
      return false;
    }
    *row = {id, cached->uniq_id, cached->modified, cached->sync_base, cached->title.empty() && cached->body.empty()};
    return !(cached->flags & FLAG_DONE);
  }
  if (idx.flags & FLAG_DONE) return false;
  tPAGE_PTR page = db_page_read(id);
  if (!page || pg_i32(*page, PG_ID) != id) return false;
  *row = {id, pg_u64(*page, PG_UNIQ_ID), static_cast<uint32_t>(pg_word(*page, W_MODIFIED)),
          pg_u32(*page, PG_SYNC_BASE), note_text_empty(id, *page)};
  return true;
}

}  // namespace

std::vector<tNOTE_ROW> base_note_rows() {
  std::vector<tNOTE_ROW> rows;
  for (int32_t id = db_last_id(); id >= 1; id--) {
    tDB_INDEX_ENTRY idx = db_index_get(id);
    if (idx.type != static_cast<int32_t>(TYPE_NOTE) || (idx.flags & (FLAG_IN_USER_BIN | FLAG_DELETED))) continue;
    tNOTE_ROW row;
    if (row_of(id, idx, &row)) rows.push_back(row);
  }
  log_linef(" -- base_note_rows %zu notes", rows.size());
  return rows;
}

const tBASE* base_read_note_whole(int32_t id, std::unique_ptr<tBASE>* own) {
  const tBASE* cached = cache_find(note_cache(), id);
  if (cached && (cached->load_level == LOAD_FULL || cached->load_level == LOAD_NEW)) return cached;
  own->reset(_db_getbase(TYPE_NOTE, id, LOAD_FULL, nullptr));
  return own->get();
}

tBASE* base_read_placed(tQUERY_PLACED* placed) {
  if (placed->rec || placed->unreadable) return placed->rec;
  const int32_t type = static_cast<int32_t>(TYPE_NOTE);
  placed->rec = get_by_type(placed->id, type, query_level(type, placed->flags));
  placed->unreadable = !placed->rec;
  return placed->rec;
}

int base_in_range(int64_t t, int32_t start, int32_t end) {
  if (!start && !end) return 1;
  if (start && !end) return t <= start;
  if (!start) return t <= end;
  return start <= t && t <= end;
}

int64_t base_anniv_in_year(int64_t t, int64_t year_of) {
  int error = 0;
  tTIME when = date_from_unix(t, &error);
  if (error) return t;
  tTIME year = date_from_unix(year_of, &error);
  if (error) return t;
  when.y = year.y;
  if (date_update_ts(&when) != 0) return t;
  return when.sse;
}

// Local broken-down time of a Unix time; false when it cannot be converted.
static bool local_tm(int64_t t, struct tm* out) {
  time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, out) != nullptr;
}

int base_anniv_in_range(int64_t t, int32_t start, int32_t end, int exact_year) {
  if (!start && !end) return 1;
  struct tm s {}, e {}, when {};
  if (!local_tm(start, &s) || !local_tm(end, &e) || !local_tm(t, &when)) return 0;
  if (exact_year) return start <= t && t <= end;
  // Every year the range touches, so that a range across New Year finds both sides.
  for (int y = std::min(s.tm_year, e.tm_year); y <= e.tm_year; y++) {
    struct tm moved = when;
    moved.tm_year = y;
    moved.tm_isdst = -1;
    moved.tm_wday = -1;
    time_t m = mktime(&moved);
    if (moved.tm_wday < 0) continue;
    if (start <= m && m <= end) return 1;
  }
  return 0;
}

int32_t base_duration_in(const tBASE* rec, int32_t unit) {
  const tTODO* t = dynamic_cast<const tTODO*>(rec);
  int32_t d = t ? t->duration : 0;
  if (rec->flags & FLAG_DURATION_DAYS) {
    if (unit == 0x4000) return d;
    return unit == 0x8000 ? d * 24 : d * 1440;
  }
  if (rec->flags & FLAG_DURATION_HOURS) {
    if (unit == 0x4000) return d / 24;
    return unit == 0x8000 ? d : d * 60;
  }
  if (unit == 0x4000) return d / 1440;
  return unit == 0x8000 ? d / 60 : d;
}

void base_tm_add_days(struct tm* tm, int n) {
  struct tm moved = *tm;
  moved.tm_mday += n;
  moved.tm_isdst = -1;
  time_t t = mktime(&moved);
  if (t == static_cast<time_t>(-1) && moved.tm_wday < 0) return;
  localtime_r(&t, tm);
}

int32_t base_sortkey_z(const void* item) {
  const tBASE* rec = static_cast<const tBASE*>(item);
  return is_canvas_item(rec) ? static_cast<const tCANVAS_ITEM*>(rec)->z : 0;
}

static int32_t sortkey_modified(uint32_t modified, uint64_t uniq_id) {
  int32_t m = static_cast<int32_t>(modified);
  return uniq_id ? m : -m;
}

int32_t base_sortkey_modified(const void* item) {
  const tBASE* rec = static_cast<const tBASE*>(item);
  return sortkey_modified(rec->modified, rec->uniq_id);
}

int32_t note_row_sortkey_modified(const void* item) {
  const tNOTE_ROW* row = static_cast<const tNOTE_ROW*>(item);
  return sortkey_modified(row->modified, row->uniq_id);
}

static int sign_of(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int base_cmp_due(const void* a, const void* b) {
  const tBASE* x = *static_cast<const tBASE* const*>(a);
  const tBASE* y = *static_cast<const tBASE* const*>(b);
  return sign_of(static_cast<int64_t>(x->due_ts) - y->due_ts);
}

int base_cmp_id(const void* a, const void* b) {
  const tBASE* x = *static_cast<const tBASE* const*>(a);
  const tBASE* y = *static_cast<const tBASE* const*>(b);
  return sign_of(static_cast<int64_t>(x->id) - y->id);
}

void base_hour_histogram(const tLIST* list, int32_t counters[24], int32_t start, int32_t end) {
  for (int32_t i = 0; i < list_count(list); i++) {
    const tBASE* rec = static_cast<const tBASE*>(list_get(list, i));
    if (rec->due_ts < start || rec->due_ts > end) continue;
    int h = std::min(sys_hour_of(rec->due_ts), 23);
    if (h < 0) continue;
    counters[h]++;
    const tTODO* t = dynamic_cast<const tTODO*>(rec);
    int32_t d = t ? t->duration : 0;
    int spread;
    if (rec->flags & FLAG_DURATION_DAYS) spread = d > 0 ? 23 - h : 0;
    else if (rec->flags & FLAG_DURATION_HOURS) spread = d - 1;
    else spread = d / 60 - 1;
    for (int k = 1; k <= spread && h + k <= 23; k++) counters[h + k]++;
  }
}
