/*
 * Moves a record's side data between memory and its database pages: tag frames in one direction or
 * the other, and a to-do's repeat fields in and out of shared header words. A read clears the
 * record, appends the frames of each page in turn, then calls db_tags_done to fill in a date that
 * was left out on writing. A write builds the full frame list again for each page and resumes at a
 * running index, so the record must not change between the pages of one write.
 */
#include "store/db_tags.h"

#include <cstring>

#include "frame/log.h"
#include "store/habit.h"
#include "store/todo.h"

static int32_t le_i32(const uint8_t* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

static uint64_t le_u64(const uint8_t* b) {
  // The low half passes through uint32_t so that its sign is not extended over the high half: FF
  // FF FF FF 00 00 00 00 reads as 4294967295, not as all ones.
  return static_cast<uint32_t>(le_i32(b)) | static_cast<uint64_t>(static_cast<uint32_t>(le_i32(b + 4))) << 32;
}

static void set_le_i32(uint8_t* b, int32_t v) {
  for (int i = 0; i < 4; i++) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

static void set_le_u64(uint8_t* b, uint64_t v) {
  set_le_i32(b, static_cast<int32_t>(v));
  set_le_i32(b + 4, static_cast<int32_t>(v >> 32));
}

static bool dated_repeatable(const tBASE* rec) {
  return rec->type == TYPE_TODO || rec->type == TYPE_DAY || rec->type == TYPE_EVENT;
}

// Repeat-date frames belong to masters of to-dos, day entries and events.
static bool takes_repeat_dates(const tBASE* rec) { return dated_repeatable(rec) && !(rec->flags & FLAG_OCCURRENCE); }

// An occurrence moved off the date it was made for keeps that date in one repeat-date frame of its
// own; one still on it has none.
static bool is_occurrence(const tBASE* rec) { return dated_repeatable(rec) && (rec->flags & FLAG_OCCURRENCE); }

static void tracking_from_frame(tDB_FRAME_TRACKING* t, const uint8_t* f) {
  t->type = f[0];
  // The frame holds its type at 0, seven reserved bytes, the start at 8 and the days from 16.
  // HABIT_STORED_DAYS may therefore be at most 889 - 16 = 873, or both copies run past the frame.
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

// A record's frames in file order: links, stickers, then the repeat dates of a master; a habit has
// its tracking frame alone. Type bytes are set in the record's buffers too.
static std::vector<std::vector<uint8_t>> frames_of(tBASE* rec) {
  std::vector<std::vector<uint8_t>> frames;
  if (rec->type == TYPE_HABIT) {
    auto* habit = dynamic_cast<tHABIT*>(rec);
    if (habit && habit->tracking) {
      habit->tracking->type = FRAME_TRACKING;
      frames.emplace_back(FRAME_TRACKING_SIZE);
      tracking_to_frame(*habit->tracking, frames.back().data());
    }
    // A tracking frame is as large as a page's whole tag area, 889 bytes, so no link or sticker is
    // written for a habit.
    return frames;
  }
  for (tLINK& link : rec->links) {
    link.bytes[0] = FRAME_LINK;
    frames.emplace_back(link.bytes.begin(), link.bytes.begin() + FRAME_LINK_SIZE);
  }
  for (tSTICKER& s : rec->stickers) {
    // Reading loads the first four frame bytes as one number, so the low byte of `reserved` is the
    // type byte; the mask keeps the other 24 bits in the record.
    s.reserved = (s.reserved & ~0xFFu) | FRAME_STICKER;
    std::vector<uint8_t> f(FRAME_STICKER_SIZE, 0);
    f[0] = FRAME_STICKER;
    set_le_i32(&f[4], s.package_uniq);
    set_le_u64(&f[8], s.sticker_name);
    set_le_i32(&f[16], s.offset_x);
    f[20] = static_cast<uint8_t>(s.offset_y);
    f[21] = static_cast<uint8_t>(static_cast<uint32_t>(s.offset_y) >> 8);
    frames.push_back(std::move(f));
  }
  auto* todo = dynamic_cast<tTODO*>(rec);
  if (!todo) return frames;
  auto add_date = [&frames](int32_t t, uint8_t flag) {
    std::vector<uint8_t> f(FRAME_REPEAT_DATE_SIZE, 0);
    f[0] = FRAME_REPEAT_DATE;
    set_le_i32(&f[1], t);
    f[5] = flag;
    frames.push_back(std::move(f));
  };
  if (is_occurrence(rec)) {
    // A date equal to the due date is left out, and db_tags_done puts it back after reading. Made
    // for 1000 and moved to 2000, the occurrence writes 1000; moved back, it writes nothing.
    if (!todo->occ_times.empty() && todo->occ_times[0] != todo->due_ts) add_date(todo->occ_times[0], 1);
    return frames;
  }
  if (!takes_repeat_dates(rec)) return frames;
  // The two lists run in parallel, but the flags may be shorter: a date without one is written
  // with flag 0.
  for (size_t d = 0; d < todo->occ_times.size(); d++)
    add_date(todo->occ_times[d], d < todo->occ_flags.size() ? todo->occ_flags[d] : 0);
  return frames;
}

// db_tags_read only appends, so a record read again without this would hold its links, stickers
// and dates twice.
void db_tags_clear(tBASE* rec) {
  rec->stickers.clear();
  rec->links.clear();
  if (auto* todo = dynamic_cast<tTODO*>(rec)) {
    todo->occ_times.clear();
    todo->occ_flags.clear();
  }
  if (auto* habit = dynamic_cast<tHABIT*>(rec)) habit->tracking.reset();
}

void db_tags_read(const tDB_PAGE& page, tBASE* rec, int depth) {
  int32_t page_id = pg_i32(page, PG_ID);
  auto* todo = dynamic_cast<tTODO*>(rec);
  auto* habit = dynamic_cast<tHABIT*>(rec);
  db_frames_read(page, rec->id, depth, [&](uint8_t type, const uint8_t* frame) {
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
    } else if (type == FRAME_TRACKING && habit) {
      // On the first page (depth 0) a tracking frame replaces what the habit held; on later pages
      // the one already held wins.
      if (habit->tracking && depth > 0) {
        log_linef(" !! duplicate tracking frame found on page %d for object %d; itr=%d", page_id, rec->id, depth);
      } else {
        habit->tracking = std::make_unique<tDB_FRAME_TRACKING>();
        tracking_from_frame(habit->tracking.get(), frame);
      }
    } else if (type == FRAME_REPEAT_DATE && todo && takes_repeat_dates(rec)) {
      todo->occ_times.push_back(le_i32(frame + 1));
      todo->occ_flags.push_back(frame[5]);
    } else if (type == FRAME_REPEAT_DATE && todo && is_occurrence(rec) && todo->occ_times.empty()) {
      todo->occ_times.push_back(le_i32(frame + 1));
      todo->occ_flags.push_back(1);
    }
  });
}

void db_tags_done(tBASE* rec) {
  auto* todo = dynamic_cast<tTODO*>(rec);
  // Needs `due_ts` loaded already; a due date of 0 leaves the list empty.
  if (!todo || !is_occurrence(rec) || !todo->occ_times.empty() || !rec->due_ts) return;
  todo->occ_times.push_back(rec->due_ts);
  todo->occ_flags.push_back(1);
}

int db_tags_write(tDB_PAGE& page, tBASE* rec, int next, int /*depth*/) {
  return db_frames_write(page, frames_of(rec), next, rec->id, rec->title);
}

void db_repeat_unpack(const tDB_PAGE& page, tBASE* rec) {
  auto* t = dynamic_cast<tTODO*>(rec);
  if (!t) return;
  int32_t duration = pg_word(page, W_DURATION);
  if (duration < 0) duration = 0;
  // This test must come before the cap, which would turn 1500 into 1440 instead of 15. A duration
  // of -5 becomes 0, and 2000 becomes 1440.
  if (duration == 1500) duration = 15;
  if (duration > 1440) duration = 1440;
  t->duration = duration;
  t->priority = pg_word(page, W_PRIORITY);
  t->repeat_parent = pg_word(page, W_REPEAT_PARENT);
  int32_t repeat = pg_word(page, W_REPEAT);
  t->repeat_flags = repeat & 0xFFFF;
  t->repeat_interval = (repeat >> 16) & 0xFF;
  // The top byte keeps its sign: 0xFF020001 gives flags 1, interval 2 and `repeat_by` -1.
  t->repeat_by = repeat >> 24;
  int32_t until = pg_word(page, W_UNTIL);
  t->repeat_until = until & 0xFFFF;
  t->repeat_extra = (until >> 16) & 0xFF;
  uint32_t alarms = static_cast<uint32_t>(pg_word(page, W_ALARMS));
  // Two signed halves: 0xFFF1001E gives 30 for the first alarm and -15 for the second.
  t->alarm1_offset = static_cast<int16_t>(alarms & 0xFFFF);
  t->alarm2_offset = static_cast<int16_t>(alarms >> 16);
}

// Each field is cut to its own bits, so a value too wide for its field never spills into the next.
void db_repeat_pack(tDB_PAGE& page, const tBASE* rec) {
  auto* t = dynamic_cast<const tTODO*>(rec);
  // Words 5, 6 and 11 also serve as W_X, W_Y and W_Z, so a record that is not a tTODO must leave
  // them untouched.
  if (!t) return;
  uint32_t repeat = (static_cast<uint32_t>(t->repeat_flags) & 0xFFFF) |
                    (static_cast<uint32_t>(t->repeat_interval) & 0xFF) << 16 |
                    (static_cast<uint32_t>(t->repeat_by) & 0xFF) << 24;
  uint32_t until = (static_cast<uint32_t>(t->repeat_until) & 0xFFFF) | (static_cast<uint32_t>(t->repeat_extra) & 0xFF) << 16;
  // A value out of range is only logged; the page still gets the cut bits, so an interval of 300
  // is stored as 44.
  bool fits = (t->repeat_flags & ~0xFFFF) == 0 && t->repeat_interval >= 0 && t->repeat_interval <= 0xFF &&
              t->repeat_by >= -128 && t->repeat_by <= 127 && t->repeat_until >= 0 && t->repeat_until <= 0xFFFF &&
              t->repeat_extra >= 0 && t->repeat_extra <= 0xFF;
  if (!fits) log_line(" !! invalid repeat data packing!");
  pg_set_word(page, W_REPEAT, static_cast<int32_t>(repeat));
  pg_set_word(page, W_UNTIL, static_cast<int32_t>(until));
  pg_set_word(page, W_REPEAT_PARENT, t->repeat_parent);
  pg_set_word(page, W_DURATION, t->duration);
  pg_set_word(page, W_PRIORITY, t->priority);
  // Narrowing to uint16_t first keeps a negative first alarm in its half: -15 becomes 0x0000FFF1,
  // where a direct widening would set all the bits of the second.
  pg_set_word(page, W_ALARMS,
              static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(t->alarm1_offset))) |
                                   static_cast<uint32_t>(static_cast<uint16_t>(t->alarm2_offset)) << 16));
}
