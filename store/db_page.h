// Database pages: the fixed 2376-byte page layout, tag frames, and page read/write with identity
// repair. The page layer knows no item type. All numbers little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr int DB_PAGE_SIZE = 2376;

// Byte offsets inside a page.
constexpr size_t PG_ID = 0;
constexpr size_t PG_NEXT = 4;
constexpr size_t PG_TYPE = 8;
constexpr size_t PG_FIELDS = 12;  // 14 header words
constexpr size_t PG_TITLE_LEN = 68;
constexpr size_t PG_THEME = 69;
constexpr size_t PG_BODY_LEN = 72;
constexpr size_t PG_TITLE = 76;
constexpr size_t PG_BODY = 331;
constexpr size_t PG_TAGS = 1355;
constexpr size_t PG_SYNC_BASE = 2244;
constexpr size_t PG_WIDTH = 2248;
constexpr size_t PG_HEIGHT = 2252;
constexpr size_t PG_SCROLL = 2256;
constexpr size_t PG_CATEGORY2 = 2260;
constexpr size_t PG_COVER_LO = 2264;
constexpr size_t PG_COVER_HI = 2268;
constexpr size_t PG_PLAIN_LEN = 2272;
constexpr size_t PG_RTF_LEN = 2276;
constexpr size_t PG_MACHINE_ID = 2352;
constexpr size_t PG_UNIQ_ID = 2360;

constexpr int PG_TITLE_MAX = 254;
constexpr int PG_BODY_MAX = 1024;
constexpr int PG_TAGS_SIZE = 889;

// Header words of a first page.
constexpr int W_PARENT = 0, W_CREATED = 1, W_DUE = 2, W_CATEGORY1 = 3, W_DURATION = 4, W_X = 5,
              W_REPEAT = 5, W_Y = 6, W_UNTIL = 6, W_MODIFIED = 7, W_PRIORITY = 8, W_FLAGS = 9,
              W_EXTRA = 10, W_Z = 11, W_REPEAT_PARENT = 11, W_ALARMS = 12, W_COLOR = 13;

// Tag frame types and sizes.
constexpr uint8_t FRAME_LINK = 1, FRAME_STICKER = 2, FRAME_TRACKING = 3, FRAME_REPEAT_DATE = 4;
constexpr int FRAME_LINK_SIZE = 10, FRAME_STICKER_SIZE = 22, FRAME_TRACKING_SIZE = 889,
              FRAME_REPEAT_DATE_SIZE = 7;
constexpr int32_t STICKER_SKIPPED_PACKAGE = 0x0FCC4123;

struct tDB_PAGE {
  uint8_t b[DB_PAGE_SIZE] = {};
  // Pages come and go once per record read: freed pages are kept for the next ones.
  static void* operator new(size_t size);
  static void operator delete(void* page) noexcept;
};
using tPAGE_PTR = std::unique_ptr<tDB_PAGE>;

// Little-endian field access.
int32_t pg_i32(const tDB_PAGE& p, size_t off);
uint32_t pg_u32(const tDB_PAGE& p, size_t off);
uint64_t pg_u64(const tDB_PAGE& p, size_t off);
void pg_set_i32(tDB_PAGE& p, size_t off, int32_t v);
void pg_set_u32(tDB_PAGE& p, size_t off, uint32_t v);
void pg_set_u64(tDB_PAGE& p, size_t off, uint64_t v);
inline int32_t pg_word(const tDB_PAGE& p, int k) { return pg_i32(p, PG_FIELDS + 4 * static_cast<size_t>(k)); }
inline void pg_set_word(tDB_PAGE& p, int k, int32_t v) { pg_set_i32(p, PG_FIELDS + 4 * static_cast<size_t>(k), v); }
int pg_title_len(const tDB_PAGE& p);  // 255 reads as 254
int pg_body_len(const tDB_PAGE& p);   // clamped to 0..1024

// The file's size as the page layer sees it: committed pages (the file and the log) and the pages
// held by the open group. Pages handed out and not written yet are not part of it.
int64_t db_file_size();
int64_t db_committed_size();  // the file and the log only
void db_file_size_invalidate();
tPAGE_PTR db_page_read(int32_t n);
// The page a writer of page n starts from: a page handed out to a new item that no group has
// written yet reads as its new image; any other page as db_page_read reads it.
tPAGE_PTR db_page_read_to_write(int32_t n);
// Pages `first` onwards that the caller has just read from the file in one run: they become the
// pages read ahead, so that reading them again costs no system call. The bytes are taken (the
// caller gets the previous run's buffer back to reuse).
void db_page_keep_run(int32_t first, std::vector<uint8_t>* bytes);
// Pages first..last are about to be read (the caller knows which): unless `last` is read ahead
// already, they are read in one call and become the run read ahead.
void db_page_read_ahead(int32_t first, int32_t last);
void db_read_ahead_drop();  // the log changed: pages read ahead may be stale
// Writes the page at its own number; inside a group the page is held until the group ends, outside
// one it is a group of its own.
int db_page_write(tDB_PAGE* page);  // 1 on success; 0 after the failure was logged and shown
// Tests: asked for each page a group is about to commit; false makes the group fail as an I/O
// error would. An empty function removes the probe.
void db_set_write_probe(std::function<bool(int32_t page)> probe);
int db_page_write_allowed(int32_t n);  // 1, or 0 after the probe's refusal was logged and shown

// Tag frames, whatever they carry. The reader hands each frame of the page, in order, to `visit`
// (bytes past the tag area read as 0); `owner` names the record in the log.
using tFRAME_VISIT = std::function<void(uint8_t type, const uint8_t* frame)>;
void db_frames_read(const tDB_PAGE& page, int32_t owner, int depth, const tFRAME_VISIT& visit);
// Writes frames[next..] (each with its type byte first) from the start of the page's tag area;
// returns the index of the first frame that did not fit, or -1 when all are written.
int db_frames_write(tDB_PAGE& page, const std::vector<std::vector<uint8_t>>& frames, int next, int32_t owner,
                    const std::string& title);
int db_frame_size(uint8_t type);  // 0 for an unknown type
