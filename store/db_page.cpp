#include "store/db_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "frame/log.h"
#include "frame/sys.h"
#include "store/db_file.h"
#include "store/db_wal.h"
#include "store/journal.h"
#include "store/uniq.h"

static int64_t file_size_cache = -1;  // the database file's length; -1 until measured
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

namespace {

// Freed pages, reused by the next pages made.
constexpr size_t SPARE_PAGES_MAX = 64;
// The pool frees its pages when the process ends; pages freed after that go straight back.
struct tSPARES {
  std::vector<void*> pages;
  bool gone = false;
  ~tSPARES() {
    for (void* page : pages) ::operator delete(page);
    pages.clear();
    gone = true;
  }
};
tSPARES& spare_pool() {
  static tSPARES pool;
  return pool;
}
std::vector<void*>& spare_pages() {
  return spare_pool().pages;
}

// Pages read ahead in one call. A sweep through the file in either direction (a query reads every
// record's first page from the newest down) then costs one read per run of pages instead of a
// seek and a read per page; a read elsewhere reads one page. Any write to the file drops the run.
constexpr int32_t READ_AHEAD_PAGES = 256;
struct tREAD_AHEAD {
  int32_t first = 0, count = 0;
  int32_t last_read = -1;
  std::vector<uint8_t> bytes;
};
tREAD_AHEAD read_ahead;


// Pages first..first+want-1 as committed (the file, under the log's newer images) become the run
// read ahead; the run ends early at the end of what is committed.
void read_run(FILE* f, int32_t first, int32_t want) {
  tREAD_AHEAD& ra = read_ahead;
  const int64_t pos = static_cast<int64_t>(first) * DB_PAGE_SIZE;
  ra.bytes.assign(static_cast<size_t>(want) * DB_PAGE_SIZE, 0);
  ra.first = first;
  ra.count = 0;
  size_t got = 0;
  while (got < ra.bytes.size()) {
    ssize_t r = pread(fileno(f), ra.bytes.data() + got, ra.bytes.size() - got, pos + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  // Pages past the file's end that the log holds are committed as well.
  int64_t logged = (db_wal_size() - pos) / DB_PAGE_SIZE;
  ra.count = static_cast<int32_t>(std::clamp<int64_t>(logged, static_cast<int64_t>(got / DB_PAGE_SIZE), want));
  // A page the log holds but cannot give is not read at all (the user was told).
  if (!db_wal_overlay(first, ra.bytes.data(), ra.count)) ra.count = 0;
}

int32_t pages_committed_from(int32_t first) {
  return static_cast<int32_t>(std::max<int64_t>(0, (db_committed_size() - int64_t{first} * DB_PAGE_SIZE) / DB_PAGE_SIZE));
}

bool run_holds(int32_t n) { return n >= read_ahead.first && n < read_ahead.first + read_ahead.count; }

// Page n as committed, which is known to hold it; false when it could not be read.
bool read_page(FILE* f, int32_t n, tDB_PAGE* page) {
  tREAD_AHEAD& ra = read_ahead;
  if (!run_holds(n)) {
    const bool near = ra.last_read >= 0 && std::abs(n - ra.last_read) <= READ_AHEAD_PAGES / 4;
    const bool rising = near && n > ra.last_read, falling = near && n < ra.last_read;
    // Falling: the run ends at n; rising or elsewhere: it starts there.
    const int32_t first = falling ? std::max(0, n - READ_AHEAD_PAGES + 1) : n;
    int32_t run = rising ? READ_AHEAD_PAGES : falling ? n - first + 1 : 1;
    read_run(f, first, std::clamp(pages_committed_from(first), 1, run));
    if (!run_holds(n)) return false;
  }
  ra.last_read = n;
  memcpy(page->b, ra.bytes.data() + static_cast<size_t>(n - ra.first) * DB_PAGE_SIZE, DB_PAGE_SIZE);
  return true;
}

}  // namespace

void db_read_ahead_drop() {
  read_ahead.count = 0;
  read_ahead.last_read = -1;
}

void db_page_read_ahead(int32_t first, int32_t last) {
  FILE* f = db_file();
  if (!f || first < 0 || last < first || run_holds(last)) return;
  const int32_t want = std::min(last - first + 1, pages_committed_from(first));
  if (want < 1) return;
  read_run(f, first, want);
  read_ahead.last_read = last + 1;  // read downwards from `last`
}

void db_page_keep_run(int32_t first, std::vector<uint8_t>* bytes) {
  tREAD_AHEAD& ra = read_ahead;
  ra.bytes.swap(*bytes);
  ra.first = first;
  ra.count = static_cast<int32_t>(ra.bytes.size() / DB_PAGE_SIZE);
  ra.last_read = first + ra.count - 1;
}

void* tDB_PAGE::operator new(size_t size) {
  std::vector<void*>& spares = spare_pages();
  if (size != sizeof(tDB_PAGE) || spares.empty()) return ::operator new(size);
  void* page = spares.back();
  spares.pop_back();
  return page;
}

void tDB_PAGE::operator delete(void* page) noexcept {
  std::vector<void*>& spares = spare_pages();
  if (!page) return;
  if (spare_pool().gone || spares.size() >= SPARE_PAGES_MAX) return ::operator delete(page);
  spares.push_back(page);
}

void db_file_size_invalidate() {
  file_size_cache = -1;
  db_read_ahead_drop();
}

// Measured once after each invalidation, also when the file is still empty and every page is
// only in the log.
int64_t db_committed_size() {
  if (file_size_cache < 0) {
    FILE* f = db_file();
    if (!f || fseeko(f, 0, SEEK_END) != 0) return db_wal_size();
    file_size_cache = std::max<int64_t>(ftello(f), 0);
    log_linef(" :: size was invalidated, now %lld", static_cast<long long>(std::max(file_size_cache, db_wal_size())));
  }
  return std::max(file_size_cache, db_wal_size());
}

int64_t db_file_size() { return std::max(db_committed_size(), db_tx_end_offset()); }

tPAGE_PTR db_page_read_to_write(int32_t n) {
  if (const tDB_PAGE* image = db_tx_page_to_write(n)) return std::make_unique<tDB_PAGE>(*image);
  return db_page_read(n);
}

tPAGE_PTR db_page_read(int32_t n) {
  FILE* f = db_file();
  if (!f || n < 0) return nullptr;
  if (const tDB_PAGE* held = db_tx_page(n)) return std::make_unique<tDB_PAGE>(*held);
  int64_t pos = static_cast<int64_t>(n) * DB_PAGE_SIZE;
  if (db_file_size() < pos + DB_PAGE_SIZE) return nullptr;
  auto page = std::make_unique<tDB_PAGE>();
  if (!read_page(f, n, page.get())) return nullptr;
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
  if (repaired) {
    db_tx_mend(*page);
    db_index_note_write(*page);
  }
  return page;
}

int db_page_write(tDB_PAGE* page) {
  int32_t n = pg_i32(*page, PG_ID);
  if (!db_file() || n < 0) {
    log_linef("Could not seek to position of record %d which should be at %lld bytes into file, error %d", n,
              static_cast<long long>(n) * DB_PAGE_SIZE, errno);
    sys_message("Error writing to database", "Could not find position of record");
    return 0;
  }
  if (!db_tx_open()) {
    // A page written on its own is a group of one.
    db_tx_begin();
    db_tx_hold(*page);
    db_index_note_write(*page);
    return db_tx_end(1);
  }
  db_tx_hold(*page);
  db_index_note_write(*page);
  return 1;
}

int db_page_write_allowed(int32_t n) {
  if (!write_probe || write_probe(n)) return 1;
  log_linef("Could not write record %d to database, error %d", n, EIO);
  sys_message("Error writing to database", "Could not write record to database");
  return 0;
}

void db_set_write_probe(std::function<bool(int32_t page)> probe) { write_probe = std::move(probe); }

static void read_frame(const uint8_t* area, int pos, int size, uint8_t* out) {
  int avail = PG_TAGS_SIZE - pos;
  memcpy(out, area + pos, static_cast<size_t>(size < avail ? size : avail));
}

int db_frame_size(uint8_t type) {
  switch (type) {
    case FRAME_LINK: return FRAME_LINK_SIZE;
    case FRAME_STICKER: return FRAME_STICKER_SIZE;
    case FRAME_TRACKING: return FRAME_TRACKING_SIZE;
    case FRAME_REPEAT_DATE: return FRAME_REPEAT_DATE_SIZE;
    default: return 0;
  }
}

void db_frames_read(const tDB_PAGE& page, int32_t owner, int depth, const tFRAME_VISIT& visit) {
  const uint8_t* area = page.b + PG_TAGS;
  int32_t page_id = pg_i32(page, PG_ID);
  int pos = 0, count = 0;
  while (pos < PG_TAGS_SIZE) {
    uint8_t type = area[pos];
    if (type == 0) {
      if (count) log_linef(" -- end of tags on page %d (%d total); itr=%d", page_id, count, depth);
      return;
    }
    int size = db_frame_size(type);
    if (!size) {
      log_linef(" !! invalid tag ID %d on page %d for object %d; itr=%d; stop processing tags on this page", type,
                page_id, owner, depth);
      return;
    }
    if (pos + size > PG_TAGS_SIZE)
      log_linef(" !! frame attempts to cross page boundary: page %d item %d frame type %d; itr=%d", page_id, owner,
                type, depth);
    uint8_t frame[FRAME_TRACKING_SIZE] = {};
    read_frame(area, pos, size, frame);
    visit(type, frame);
    pos += size;
    count++;
  }
}

static const char* kind_name(uint8_t type) {
  return type == FRAME_LINK ? "links" : type == FRAME_STICKER ? "stickers" : "repeat_dates";
}

int db_frames_write(tDB_PAGE& page, const std::vector<std::vector<uint8_t>>& frames, int next, int32_t owner,
                    const std::string& title) {
  if (next < 0) return -1;
  uint8_t* area = page.b + PG_TAGS;
  int32_t page_id = pg_i32(page, PG_ID);
  int total = static_cast<int>(frames.size());
  int pos = 0;
  for (int i = next; i < total; i++) {
    const std::vector<uint8_t>& f = frames[static_cast<size_t>(i)];
    int size = static_cast<int>(f.size());
    if (f[0] == FRAME_REPEAT_DATE && (i == next || frames[static_cast<size_t>(i - 1)][0] != FRAME_REPEAT_DATE))
      log_linef(" == writing repeat dates for item %i with title '%s'", owner, title.c_str());
    if (pos + size > PG_TAGS_SIZE) {
      log_linef(" !! writing frame attempts to cross page boundary: item %d frame type %d", page_id, f[0]);
      memset(area + pos, 0, static_cast<size_t>(PG_TAGS_SIZE - pos));
      return i;
    }
    memcpy(area + pos, f.data(), f.size());
    pos += size;
    if (i + 1 < total && pos >= PG_TAGS_SIZE - 2) {
      if (pos < PG_TAGS_SIZE) area[pos] = 0;
      log_linef(" .. more %s than will fit on this page for object %d", kind_name(f[0]), owner);
      return i + 1;
    }
  }
  if (pos < PG_TAGS_SIZE) area[pos] = 0;
  log_linef(" .. completed writing tags for object %d", owner);
  return -1;
}
