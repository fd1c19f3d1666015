// Item records shared by every type, the type codes, flags and load levels, and the base layer:
// create, cached get, save, and the small lookups over the caches.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "frame/list.h"

// Type codes: a record has exactly one; a type mask is the OR of several.
constexpr uint32_t TYPE_NONE = 0;
constexpr uint32_t TYPE_NOTE = 1;
constexpr uint32_t TYPE_TODO = 8;
constexpr uint32_t TYPE_DAY = 16;
constexpr uint32_t TYPE_EVENT = 32;
constexpr uint32_t TYPE_ANNIVERSARY = 64;
constexpr uint32_t TYPE_FOLDER = 256;
constexpr uint32_t TYPE_BOOK = 512;
constexpr uint32_t TYPE_HABIT = 0x4000;
constexpr uint32_t TYPE_TEMPLATED = 0x8000;
constexpr uint32_t TYPE_CATEGORY = 0x10000;
constexpr uint32_t TYPE_BIN = 0x20000;
constexpr uint32_t TYPE_DBROOT = 0x40000;

// Load levels.
constexpr uint32_t LOAD_NEW = 0;
constexpr uint32_t LOAD_FULL = 1;
constexpr uint32_t LOAD_HEADER = 2;

// Item flags. Bits not named here are stored and carried along unchanged.
constexpr uint32_t FLAG_DONE = 0x1;
constexpr uint32_t FLAG_SYNC = 0x4;
constexpr uint32_t FLAG_MARKED = 0x8;
constexpr uint32_t FLAG_PRIVATE = 0x10;
constexpr uint32_t FLAG_ALARM1 = 0x20;
constexpr uint32_t FLAG_ALARM1_DAYS = 0x40;
constexpr uint32_t FLAG_ALARM1_HOURS = 0x80;
constexpr uint32_t FLAG_ALARM2 = 0x100;
constexpr uint32_t FLAG_ALARM2_DAYS = 0x200;
constexpr uint32_t FLAG_ALARM2_HOURS = 0x400;
constexpr uint32_t FLAG_REPEAT = 0x800;
constexpr uint32_t FLAG_AUTO_SCHEDULE = 0x1000;
constexpr uint32_t FLAG_TEMPLATED = 0x2000;
constexpr uint32_t FLAG_DURATION_DAYS = 0x4000;
constexpr uint32_t FLAG_DURATION_HOURS = 0x8000;
constexpr uint32_t FLAG_BOOK_PAGE = 0x10000;
constexpr uint32_t FLAG_OCCURRENCE = 0x20000;
constexpr uint32_t FLAG_DISMISSED = 0x40000;
constexpr uint32_t FLAG_ALARM1_ACK = 0x80000;
constexpr uint32_t FLAG_ALARM2_ACK = 0x100000;
constexpr uint32_t FLAG_PAPERCLIPPED = 0x200000;
constexpr uint32_t FLAG_HAS_PAPERCLIPS = 0x400000;
constexpr uint32_t FLAG_IN_FOLDER = 0x800000;
constexpr uint32_t FLAG_COLLAPSED = 0x1000000;
constexpr uint32_t FLAG_IN_USER_BIN = 0x2000000;
constexpr uint32_t FLAG_DELETED = 0x4000000;
constexpr uint32_t FLAG_OCCURRENCE_EDITED = 0x8000000;
constexpr uint32_t FLAG_RTF = 0x10000000;
constexpr uint32_t FLAG_RTF_PACKED = 0x20000000;

// Repeat bits (`repeat_flags`; the low 16 bits are stored). Monday 0x1 ... Sunday 0x40.
constexpr int32_t REPEAT_MONDAY = 0x1;
constexpr int32_t REPEAT_TUESDAY = 0x2;
constexpr int32_t REPEAT_WEDNESDAY = 0x4;
constexpr int32_t REPEAT_THURSDAY = 0x8;
constexpr int32_t REPEAT_FRIDAY = 0x10;
constexpr int32_t REPEAT_SATURDAY = 0x20;
constexpr int32_t REPEAT_SUNDAY = 0x40;
constexpr int32_t REPEAT_WEEKDAYS = 0x7F;
constexpr int32_t REPEAT_WEEKLY = 0x80;
constexpr int32_t REPEAT_YEARLY = 0x100;
constexpr int32_t REPEAT_MONTHLY = 0x200;
constexpr int32_t REPEAT_DAILY = 0x400;
constexpr int32_t REPEAT_HOURLY = 0x800;
constexpr int32_t REPEAT_MINUTELY = 0x1000;
constexpr int32_t REPEAT_EASTERLY = 0x2000;
constexpr int32_t REPEAT_COUNT = 0x4000;

// A link frame as read: the first 10 bytes are the frame, kept and written back unchanged.
struct tLINK {
  std::array<uint8_t, 12> bytes{};
};

// A sticker on a note or book.
struct tSTICKER {
  uint32_t reserved = 0;      // 0 when made; its first byte is the frame type 2 once written or read
  int32_t package_uniq = 0;   // uniq code of the package holding the image
  uint64_t sticker_name = 0;  // first 8 characters of the 8.3 file name, packed little-endian
  int32_t offset_x = 0;       // from the item's top-left corner
  int32_t offset_y = 0;       // only 16 bits are stored
};

// The record every item begins with. Records belong to their type's cache for the life of the
// process; callers borrow them.
struct tBASE {
  virtual ~tBASE() = default;

  uint32_t type = TYPE_NONE;
  uint32_t load_level = LOAD_NEW;
  int32_t id = 0;            // number of the first page
  uint64_t uniq_id = 0;      // unique across files and machines
  uint64_t machine_id = 0;   // machine that created the record
  int32_t parent_id = 0;     // folder, book or note holding the item (notes, folders, books)
  std::string title;
  std::string body;          // plain text; templated-note text for templated notes
  std::optional<std::string> rtf;          // RTF text of a rich-text item
  int32_t created = 0;
  uint32_t modified = 0;
  int32_t due_ts = 0;
  int32_t keep_modified = 0;  // the next save keeps `modified`
  uint32_t flags = 0;
  uint32_t extra = 0;
  uint8_t theme = 0;
  uint32_t color = 0;         // red, green, blue in one integer
  uint32_t sync_base = 0;
  int16_t category1 = 0;
  int16_t category2 = 0;
  std::vector<tLINK> links;
  std::vector<tSTICKER> stickers;
  int32_t dirty = 0;
  std::optional<std::string> tmpl_dlc;   // package key of a templated note's template
  std::optional<std::string> tmpl_name;  // template file name
  std::vector<std::string> data_keys;    // templated note's [data] keys
  std::vector<std::string> data_values;  // values parallel to data_keys
  int32_t is_new = 0;
  uint32_t rtf_pos = 0;

  // Store bookkeeping, not part of the file format.
  // Set when the record's page chain read with errors (missing or foreign pages, a cycle, bad
  // lengths): such a record is never written over its pages, so what is left of it is kept.
  int32_t read_damaged = 0;
  // The stored RTF part when it could not be unpacked; written back unchanged until `rtf` is set.
  std::optional<std::string> rtf_stored;
};

// A category: the title is its name, the id is the category id other items refer to.
struct tCATEGORY : tBASE {};

// A cache of records of one type, in the order they first appeared. `list` is the registry that
// script handles index into; positions never change. `owned` keeps the records alive.
struct tCACHE {
  tLIST* list = list_new();
  std::unordered_map<int32_t, int32_t> pos_by_id;  // record id -> position in `list`
  std::vector<std::unique_ptr<tBASE>> owned;
  tCACHE() = default;
  tCACHE(const tCACHE&) = delete;
  tCACHE& operator=(const tCACHE&) = delete;
  ~tCACHE() { list_free(list); }
};
tBASE* cache_find(const tCACHE* cache, int32_t id);
tBASE* cache_adopt(tCACHE* cache, std::unique_ptr<tBASE> rec);  // appends; returns the record
int32_t cache_count(const tCACHE* cache);
tBASE* cache_at(const tCACHE* cache, int32_t pos);
int32_t cache_pos(const tCACHE* cache, const tBASE* rec);  // -1 when the record is not cached
// Every type module registers its cache, so that all of them can be emptied at once.
void cache_register(tCACHE* cache);
// The cache that `slot` holds, made and registered the first time (each type module's own cache).
tCACHE* cache_once(tCACHE** slot);
// Forgets every cached record (before another database file is opened in the same process).
void base_caches_clear();

// A new zeroed record of the type's own struct (tNOTE for TYPE_NOTE ...); tBASE for other codes.
std::unique_ptr<tBASE> base_alloc(uint32_t type);
// Initialises a new record: appends its page (id, uniq_id), empty texts and lists, created and
// modified now, dirty, this machine's id. With NULL a new record of the type's struct is allocated
// (the caller owns it, normally by adopting it into a cache). `type` stays 0: the creator sets it.
// NULL when no page could be appended.
tBASE* base_new(uint32_t type, tBASE* rec);
int base_is_repeatable(const tBASE* rec);

// Categories: the cache, and the start-up step that makes "Personal" and "Work" in a new file.
void base_init_categories();
tCACHE* category_cache();
tCATEGORY* category_create(const std::string& name);  // saved; in the category cache

tBASE* base_get(tCACHE* cache, uint32_t type, int32_t id, uint32_t level);
// The record, or NULL when the save was refused or a page could not be written. After a failed
// write the record is marked dirty (it differs from the file) and `is_new` and `modified` stay.
tBASE* base_save(uint32_t type, tBASE* rec);
void base_free(tBASE* rec);  // releases texts and lists; the record stays in its cache
tBASE* base_get_parent(tCACHE* cache, uint32_t type, const tBASE* rec);
tBASE* base_get_repeat_parent(tCACHE* cache, uint32_t type, const tBASE* rec);
int base_is_collapsed(const tBASE* rec);
tBASE* base_find_uniq(uint64_t uniq_id);

// Saves under way: base_save and the callers that make several saves one piece of work raise it.
// A save may show a box, whose event loop runs other work (a web push): such work must not start
// a save of its own in the middle of this one.
int base_saving();
struct tBASE_SAVING {
  tBASE_SAVING();
  ~tBASE_SAVING();
};
// Items a dialog has open for editing: work from the dialog's event loop (a web push) must not
// change one under it. Held by id for the hold's lifetime.
struct tBASE_HOLD {
  explicit tBASE_HOLD(const tBASE* rec);
  ~tBASE_HOLD();
  tBASE_HOLD(const tBASE_HOLD&) = delete;
  tBASE_HOLD& operator=(const tBASE_HOLD&) = delete;
  int32_t id = 0;
};
int base_is_held(const tBASE* rec);

// Hooks that higher layers install at start-up.
struct tBASE_HOOKS {
  // The content subsystem: whether the template (package key, file name) loads with a parsed
  // layout. Unset: templates count as not loadable.
  std::function<int(const std::string& dlc, const std::string& name)> template_loads;
  // The content subsystem: parses a templated note's `body` into tmpl_dlc, tmpl_name, data_keys
  // and data_values; returns 0 or the parser's error code. Unset: nothing is parsed.
  std::function<int(tBASE* rec)> parse_templated;
  // Repeating items: the master step of a save (new occurrence dates, occurrence items brought
  // in line). Unset: masters are saved as they are.
  std::function<void(tBASE* master)> repeat_master_step;
  // Repeating items: the occurrence step of a query for a master that passed its filters; appends
  // the occurrences computed for the range to the result.
  std::function<void(tBASE* master, int32_t start, int32_t end, tLIST* result)> repeat_query_step;
  // Repeating items: saves a computed occurrence (negative id) as its stored occurrence, made once.
  std::function<tBASE*(tBASE* computed)> repeat_store;
  // Repeating items: an occurrence is being saved (it stands for its date from now on).
  std::function<void(const tBASE* occurrence)> repeat_occurrence_saved;
  // A warning for the status bar (set by the window): the store found something the user should know.
  std::function<void(const std::string& text)> notice;
};
tBASE_HOOKS& base_hooks();
