#include "store/db_page.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame/log.h"
#include "frame/sys.h"
#include "store/db.h"
#include "store/habit.h"
#include "store/journal.h"
#include "store/uniq.h"
#include "store/todo.h"

static int64_t file_size_cache = 0;
static std::function<bool(int32_t)> write_probe;

constexpr uint64_t UNIQ_ID_MAX = 18000000000000000000ULL;

int32_t pg_i32(const tDB_PAGE& p, size_t off) { return static_cast<int32_t>(pg_u32(p, off)); }

uint32_t pg_u32(const tDB_PAGE& p, size_t off) {
  return static_cast<uint32_t>(p.b[off]) | static_cast<uint32_t>(p.b[off + 1]) << 8 |
         static_cast<uint32_t>(p.b[off + 2]) << 16 | static_cast<uint32_t>(p.b[off + 3]) << 24;
}

uint64_t pg_u64(const tDB_PAGE& p, size_t off) {
  return static_cast<uint64_t>(pg_u32(p, off)) | static_cast<uint64_t>(pg_u32(p, off + 4)) << 32;
}

void pg_set_u32(tDB_PAGE& p, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) p.b[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

void pg_set_i32(tDB_PAGE& p, size_t off, int32_t v) { pg_set_u32(p, off, static_cast<uint32_t>(v)); }

void pg_set_u64(tDB_PAGE& p, size_t off, uint64_t v) {
  pg_set_u32(p, off, static_cast<uint32_t>(v));
  pg_set_u32(p, off + 4, static_cast<uint32_t>(v >> 32));
}

int pg_title_len(const tDB_PAGE& p) { return p.b[PG_TITLE_LEN] > PG_TITLE_MAX ? PG_TITLE_MAX : p.b[PG_TITLE_LEN]; }

int pg_body_len(const tDB_PAGE& p) {
  int len = static_cast<int16_t>(p.b[PG_BODY_LEN] | p.b[PG_BODY_LEN + 1] << 8);
  if (len < 0) return 0;
  return len > PG_BODY_MAX ? PG_BODY_MAX : len;
}

void db_file_size_invalidate() { file_size_cache = 0; }

// The file's size, counting pages appended in an open journal group.
int64_t db_file_size() {
  int64_t held = db_tx_end_offset();
  if (file_size_cache) return std::max(file_size_cache, held);
  FILE* f = db_file();
  if (!f || fseeko(f, 0, SEEK_END) != 0) return held;
  file_size_cache = ftello(f);
  if (file_size_cache < 0) file_size_cache = 0;
  log_linef(" :: size was invalidated, now %lld", static_cast<long long>(file_size_cache));
  return std::max(file_size_cache, held);
}

tPAGE_PTR db_page_read(int32_t n) {
  FILE* f = db_file();
  if (!f || n < 0) return nullptr;
  if (const tDB_PAGE* held = db_tx_page(n)) return std::make_unique<tDB_PAGE>(*held);
  int64_t pos = static_cast<int64_t>(n) * DB_PAGE_SIZE;
  if (db_file_size() < pos + DB_PAGE_SIZE) return nullptr;
  auto page = std::make_unique<tDB_PAGE>();
  if (fseeko(f, pos, SEEK_SET) != 0 || fread(page->b, 1, DB_PAGE_SIZE, f) != DB_PAGE_SIZE) return nullptr;
  if (pg_i32(*page, PG_ID) != n) return page;
  bool repaired = false;
  uint64_t uniq = pg_u64(*page, PG_UNIQ_ID);
  if (uniq == 0 || uniq > UNIQ_ID_MAX) {
    uint64_t fresh = db_new_uniq_id();
    pg_set_u64(*page, PG_UNIQ_ID, fresh);
    log_linef("warning: generating uniq_id for record #%d; old uniq_id was %llu; new uniq_id is %llu", n,
              static_cast<unsigned long long>(uniq), static_cast<unsigned long long>(fresh));
    repaired = true;
  }
  // Without a network adapter the machine id is 0: nothing to repair then.
  uint64_t mid = machine_id_get();
  if (pg_u64(*page, PG_MACHINE_ID) == 0 && mid != 0) {
    pg_set_u64(*page, PG_MACHINE_ID, mid);
    log_linef("warning: setting machine_id for record #%d; old machine_id was %llu; new machine_id is %llu", n, 0ULL,
              static_cast<unsigned long long>(mid));
    repaired = true;
  }
  if (repaired) db_page_write(page.get());
  return page;
}

int db_page_write(tDB_PAGE* page) {
  if (!db_tx_open() || pg_i32(*page, PG_ID) < 0) return db_page_write_through(page);
  db_tx_hold(*page);
  db_index_note_write(*page);
  return 1;
}

int db_page_write_through(tDB_PAGE* page) {
  FILE* f = db_file();
  int32_t n = pg_i32(*page, PG_ID);
  int64_t pos = static_cast<int64_t>(n) * DB_PAGE_SIZE;
  if (!f || n < 0 || fseeko(f, pos, SEEK_SET) != 0) {
    log_linef("Could not seek to position of record %d which should be at %lld bytes into file, error %d", n,
              static_cast<long long>(pos), errno);
    sys_message("Error writing to database", "Could not find position of record");
    return 0;
  }
  bool refused = write_probe && !write_probe(n);
  if (refused) errno = EIO;
  if (refused || fwrite(page->b, 1, DB_PAGE_SIZE, f) != DB_PAGE_SIZE) {
    log_linef("Could not write record %d to database, error %d", n, errno);
    sys_message("Error writing to database", "Could not write record to database");
    return 0;
  }
  if (fflush(f) != 0) {
    log_linef("Could not flush write of database record %d, error %d", n, errno);
    sys_message("Error writing to database", "Could not flush database");
    return 0;
  }
  if (file_size_cache && pos + DB_PAGE_SIZE > file_size_cache) file_size_cache = 0;
  db_index_note_write(*page);
  return 1;
}

void db_set_write_probe(std::function<bool(int32_t page)> probe) { write_probe = std::move(probe); }

static void read_frame(const uint8_t* area, int pos, int size, uint8_t* out) {
  int avail = PG_TAGS_SIZE - pos;
  memcpy(out, area + pos, static_cast<size_t>(size < avail ? size : avail));
}

static int32_t le_i32(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

static uint64_t le_u64(const uint8_t* b) {
  return static_cast<uint32_t>(le_i32(b)) | static_cast<uint64_t>(static_cast<uint32_t>(le_i32(b + 4))) << 32;
}

static void set_le_i32(uint8_t* b, int32_t v) {
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

static void set_le_u64(uint8_t* b, uint64_t v) {
  set_le_i32(b, static_cast<int32_t>(v));
  set_le_i32(b + 4, static_cast<int32_t>(v >> 32));
}

static int frame_size(uint8_t type) {
  switch (type) {
    case FRAME_LINK: return FRAME_LINK_SIZE;
    case FRAME_STICKER: return FRAME_STICKER_SIZE;
    case FRAME_TRACKING: return FRAME_TRACKING_SIZE;
    case FRAME_REPEAT_DATE: return FRAME_REPEAT_DATE_SIZE;
    default: return 0;
  }
}

// Repeat-date frames belong to masters of to-dos, day entries and events only.
static bool takes_repeat_dates(const tBASE* rec) {
  return (rec->type == TYPE_TODO || rec->type == TYPE_DAY || rec->type == TYPE_EVENT) &&
         !(rec->flags & FLAG_OCCURRENCE);
}

static void tracking_from_frame(tDB_FRAME_TRACKING* t, const uint8_t* f) {
  t->type = f[0];
  memcpy(t->reserved, f + 1, 7);
  t->start_timestamp = static_cast<int64_t>(le_u64(f + 8));
  memcpy(t->days, f + 16, HABIT_STORED_DAYS);
}

static void tracking_to_frame(const tDB_FRAME_TRACKING& t, uint8_t* f) {
  f[0] = FRAME_TRACKING;
  memcpy(f + 1, t.reserved, 7);
  set_le_u64(f + 8, static_cast<uint64_t>(t.start_timestamp));
  memcpy(f + 16, t.days, HABIT_STORED_DAYS);
}

void db_tags_read(const tDB_PAGE& page, tBASE* rec, int depth) {
  const uint8_t* area = page.b + PG_TAGS;
  int32_t page_id = pg_i32(page, PG_ID);
  int pos = 0, count = 0;
  auto* todo = dynamic_cast<tTODO*>(rec);
  while (pos < PG_TAGS_SIZE) {
    uint8_t type = area[pos];
    if (type == 0) {
      if (count) log_linef(" -- end of tags on page %d (%d total); itr=%d", page_id, count, depth);
      return;
    }
    int size = frame_size(type);
    if (!size) {
      log_linef(" !! invalid tag ID %d on page %d for object %d; itr=%d; stop processing tags on this page", type,
                page_id, rec->id, depth);
      return;
    }
    if (pos + size > PG_TAGS_SIZE)
      log_linef(" !! frame attempts to cross page boundary: page %d item %d frame type %d; itr=%d", page_id, rec->id,
                type, depth);
    uint8_t frame[FRAME_TRACKING_SIZE] = {};
    read_frame(area, pos, size, frame);
    if (type == FRAME_LINK) {
      tLINK link;
      memcpy(link.bytes.data(), frame, FRAME_LINK_SIZE);
      rec->links.push_back(link);
    } else if (type == FRAME_STICKER) {
      tSTICKER s;
      s.reserved = static_cast<uint32_t>(le_i32(frame));
      s.package_uniq = le_i32(frame + 4);
      s.sticker_name = le_u64(frame + 8);
      s.offset_x = le_i32(frame + 16);
      s.offset_y = static_cast<int16_t>(frame[20] | frame[21] << 8);
      if (s.package_uniq != STICKER_SKIPPED_PACKAGE) rec->stickers.push_back(s);
    } else if (type == FRAME_TRACKING) {
      auto* habit = dynamic_cast<tHABIT*>(rec);
      if (habit && habit->tracking && depth > 0) {
        log_linef(" !! duplicate tracking frame found on page %d for object %d; itr=%d", page_id, rec->id, depth);
      } else if (habit) {
        habit->tracking = std::make_unique<tDB_FRAME_TRACKING>();
        tracking_from_frame(habit->tracking.get(), frame);
      }
    } else if (type == FRAME_REPEAT_DATE && todo && takes_repeat_dates(rec)) {
      todo->occ_times.push_back(le_i32(frame + 1));
      todo->occ_flags.push_back(frame[5]);
    }
    pos += size;
    count++;
  }
}

static const char* kind_name(int kind) {
  static const char* names[] = {"links", "stickers", "repeat_dates"};
  return names[kind];
}

int db_tags_write(tDB_PAGE& page, tBASE* rec, int next, int /*depth*/) {
  if (next < 0) return -1;
  uint8_t* area = page.b + PG_TAGS;
  int32_t page_id = pg_i32(page, PG_ID);
  if (rec->type == TYPE_HABIT) {
    auto* habit = dynamic_cast<tHABIT*>(rec);
    if (habit && habit->tracking) {
      habit->tracking->type = FRAME_TRACKING;
      tracking_to_frame(*habit->tracking, area);
    } else {
      area[0] = 0;
    }
    log_linef(" .. completed writing tags for object %d", rec->id);
    return -1;
  }
  auto* todo = dynamic_cast<tTODO*>(rec);
  int links = static_cast<int>(rec->links.size());
  int stickers = static_cast<int>(rec->stickers.size());
  int dates = todo && takes_repeat_dates(rec) ? static_cast<int>(todo->occ_times.size()) : 0;
  int total = links + stickers + dates;
  int pos = 0;
  for (int i = next; i < total; i++) {
    int kind = i < links ? 0 : i < links + stickers ? 1 : 2;
    int size = kind == 0 ? FRAME_LINK_SIZE : kind == 1 ? FRAME_STICKER_SIZE : FRAME_REPEAT_DATE_SIZE;
    if (kind == 2 && (i == next || i == links + stickers))
      log_linef(" == writing repeat dates for item %i with title '%s'", rec->id, rec->title.c_str());
    if (pos + size > PG_TAGS_SIZE) {
      log_linef(" !! writing frame attempts to cross page boundary: item %d frame type %d", page_id, kind + 1);
      memset(area + pos, 0, static_cast<size_t>(PG_TAGS_SIZE - pos));
      return i;
    }
    uint8_t* f = area + pos;
    if (kind == 0) {
      tLINK& link = rec->links[static_cast<size_t>(i)];
      link.bytes[0] = FRAME_LINK;
      memcpy(f, link.bytes.data(), FRAME_LINK_SIZE);
    } else if (kind == 1) {
      tSTICKER& s = rec->stickers[static_cast<size_t>(i - links)];
      s.reserved = (s.reserved & ~0xFFu) | FRAME_STICKER;
      f[0] = FRAME_STICKER;
      f[1] = f[2] = f[3] = 0;
      set_le_i32(f + 4, s.package_uniq);
      set_le_u64(f + 8, s.sticker_name);
      set_le_i32(f + 16, s.offset_x);
      f[20] = static_cast<uint8_t>(s.offset_y);
      f[21] = static_cast<uint8_t>(static_cast<uint32_t>(s.offset_y) >> 8);
    } else {
      size_t d = static_cast<size_t>(i - links - stickers);
      f[0] = FRAME_REPEAT_DATE;
      set_le_i32(f + 1, todo->occ_times[d]);
      f[5] = d < todo->occ_flags.size() ? todo->occ_flags[d] : 0;
      f[6] = 0;
    }
    pos += size;
    if (i + 1 < total && pos >= PG_TAGS_SIZE - 2) {
      if (pos < PG_TAGS_SIZE) area[pos] = 0;
      log_linef(" .. more %s than will fit on this page for object %d", kind_name(kind), rec->id);
      return i + 1;
    }
  }
  if (pos < PG_TAGS_SIZE) area[pos] = 0;
  log_linef(" .. completed writing tags for object %d", rec->id);
  return -1;
}

void db_repeat_unpack(const tDB_PAGE& page, tBASE* rec) {
  auto* t = dynamic_cast<tTODO*>(rec);
  if (!t) return;
  int32_t duration = pg_word(page, W_DURATION);
  if (duration < 0) duration = 0;
  if (duration == 1500) duration = 15;
  if (duration > 1440) duration = 1440;
  t->duration = duration;
  t->priority = pg_word(page, W_PRIORITY);
  t->repeat_parent = pg_word(page, W_REPEAT_PARENT);
  int32_t repeat = pg_word(page, W_REPEAT);
  t->repeat_flags = repeat & 0xFFFF;
  t->repeat_interval = (repeat >> 16) & 0xFF;
  t->repeat_by = repeat >> 24;
  int32_t until = pg_word(page, W_UNTIL);
  t->repeat_until = until & 0xFFFF;
  t->repeat_extra = (until >> 16) & 0xFF;
  uint32_t alarms = static_cast<uint32_t>(pg_word(page, W_ALARMS));
  t->alarm1_offset = static_cast<int16_t>(alarms & 0xFFFF);
  t->alarm2_offset = static_cast<int16_t>(alarms >> 16);
}

// Each field is cut to its own bits, so a value too wide for its field never spills into the next.
void db_repeat_pack(tDB_PAGE& page, const tBASE* rec) {
  auto* t = dynamic_cast<const tTODO*>(rec);
  if (!t) return;
  uint32_t repeat = (static_cast<uint32_t>(t->repeat_flags) & 0xFFFF) |
                    (static_cast<uint32_t>(t->repeat_interval) & 0xFF) << 16 |
                    (static_cast<uint32_t>(t->repeat_by) & 0xFF) << 24;
  uint32_t until = (static_cast<uint32_t>(t->repeat_until) & 0xFFFF) | (static_cast<uint32_t>(t->repeat_extra) & 0xFF) << 16;
  bool fits = (t->repeat_flags & ~0xFFFF) == 0 && t->repeat_interval >= 0 && t->repeat_interval <= 0xFF &&
              t->repeat_by >= -128 && t->repeat_by <= 127 && t->repeat_until >= 0 && t->repeat_until <= 0xFFFF &&
              t->repeat_extra >= 0 && t->repeat_extra <= 0xFF;
  if (!fits) log_line(" !! invalid repeat data packing!");
  pg_set_word(page, W_REPEAT, static_cast<int32_t>(repeat));
  pg_set_word(page, W_UNTIL, static_cast<int32_t>(until));
  pg_set_word(page, W_REPEAT_PARENT, t->repeat_parent);
  pg_set_word(page, W_DURATION, t->duration);
  pg_set_word(page, W_PRIORITY, t->priority);
  pg_set_word(page, W_ALARMS,
              static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(t->alarm1_offset))) |
                                   static_cast<uint32_t>(static_cast<uint16_t>(t->alarm2_offset)) << 16));
}
