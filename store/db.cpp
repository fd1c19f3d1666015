#include "store/db.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/file.h>
#include <unistd.h>

#include "frame/log.h"
#include "frame/sys.h"
#include "store/book.h"
#include "store/db_item.h"
#include "store/db_page.h"
#include "store/db_wal.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/search_index.h"
#include "store/uniq.h"

namespace {

struct tINDEX_SLOT {
  int32_t type = 0;
  uint32_t flags = 0;
  uint64_t uniq = 0;
  bool known = false;
  tDB_NOTE_BOX box;  // first pages of notes only
};

FILE* db_stream = nullptr;
std::string db_file_path;
tCACHE* root_cache = nullptr;
tDBROOT* root_rec = nullptr;
tBIN* system_bin_rec = nullptr;
tBIN* user_bin_rec = nullptr;
std::vector<tINDEX_SLOT> record_index;
// First pages by uniq_id, made when first asked for (the fill that opening makes needs none) and
// kept in step with the record index from then on.
std::unordered_multimap<uint64_t, int32_t> uniq_pages;
bool uniq_pages_made = false;
bool index_complete = false;  // every entry has been read

constexpr int32_t ROOT_TYPE_OLD1 = 0x36312038;
constexpr int32_t ROOT_TYPE_OLD2 = 0x45544F4E;
constexpr int INDEX_CHUNK = 256;  // pages read at once when the index is filled

const char* const INTRO_TEXT =
    "This is the first page of your Daily Notes notebook. You can use this notebook to store chronological "
    "notes.\n\n"
    "To create a new page for today's notes, click on the Entry menu in the main menu bar above, then select New "
    "Entry, and finally select New Daily Note. The new note's title will automatically include today's date.\n\n"
    "After creating a new note you may want to change the page displayed -- do this by pointing your mouse at the "
    "notebook in the graph on the left, then scroll your mouse wheel (or gesture) up or down to turn one page "
    "forward or back.\n\n"
    "You can set a custom cover for this book by selecting one of the sample book covers, available under the main "
    "menu at: Entry > Apply Book Theme > Core or you can select a plain color notebook cover with the entry > Item "
    "Color menu. Try it now!\n\n"
    "You can also create whole new notebooks on the Notes tab using the Entry > New Entry > New Book command. "
    "However, only the Daily Notes notebook is visible on the Day agenda tab.\n\n"
    "Please see the help file for more information!";

const char* const EXAMPLE_TEXT =
    "This is an example note. Replace this text with your own content. You can use the main menu under Entry > New "
    "Entry to create more notes, folders to store notes in, and other types of items.\n\n"
    "Please refer to the help file for more information.";

void uniq_unmap(int32_t n, uint64_t uniq) {
  if (!uniq_pages_made) return;
  auto [first, last] = uniq_pages.equal_range(uniq);
  for (auto it = first; it != last; ++it) {
    if (it->second != n) continue;
    uniq_pages.erase(it);
    return;
  }
}

tDB_NOTE_BOX note_box(const tDB_PAGE& page) {
  tDB_NOTE_BOX box;
  box.parent_id = pg_word(page, W_PARENT);
  box.x = pg_word(page, W_X);
  box.y = pg_word(page, W_Y);
  box.width = pg_i32(page, PG_WIDTH);
  box.height = pg_i32(page, PG_HEIGHT);
  box.category1 = static_cast<int16_t>(pg_word(page, W_CATEGORY1) & 0xFFFF);
  box.category2 = static_cast<int16_t>(pg_i32(page, PG_CATEGORY2) & 0xFFFF);
  return box;
}

void index_set(int32_t n, const tDB_PAGE& page) {
  tINDEX_SLOT& slot = record_index[static_cast<size_t>(n)];
  if (slot.known && slot.type != 0) uniq_unmap(n, slot.uniq);
  int32_t type = pg_i32(page, PG_TYPE);
  uint64_t uniq = pg_u64(page, PG_UNIQ_ID);
  slot = {type, pg_u32(page, PG_FIELDS + 4 * W_FLAGS), uniq, true, {}};
  if (type == static_cast<int32_t>(TYPE_NOTE)) slot.box = note_box(page);
  if (type != 0 && uniq_pages_made) uniq_pages.emplace(uniq, n);
}

int32_t page_count() { return static_cast<int32_t>(db_file_size() / DB_PAGE_SIZE); }

void index_resize() {
  size_t pages = static_cast<size_t>(page_count());
  if (record_index.size() == pages) return;
  if (pages > record_index.size()) {
    index_complete = false;
    if (uniq_pages_made) uniq_pages.reserve(pages);
  }
  try {
    for (size_t n = pages; n < record_index.size(); n++)
      if (record_index[n].known && record_index[n].type != 0) uniq_unmap(static_cast<int32_t>(n), record_index[n].uniq);
    record_index.resize(pages);
  } catch (const std::bad_alloc&) {
    log_line("Out of memory.");
    exit(1);
  }
}

// Reads the identity words of pages [from, to] in one sequential pass (the log's newer images over
// the file's), into a buffer kept for the next pass.
void index_fill(int32_t from, int32_t to) {
  static std::vector<uint8_t> buf;
  const int32_t count = to - from + 1;
  buf.resize(static_cast<size_t>(count) * DB_PAGE_SIZE);  // what is not read is cleared below
  int fd = db_stream ? fileno(db_stream) : -1;
  const int64_t start = static_cast<int64_t>(from) * DB_PAGE_SIZE;
  size_t got = 0;
  while (fd >= 0 && got < buf.size()) {
    ssize_t r = pread(fd, buf.data() + got, buf.size() - got, start + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) log_linef("Error %d reading from stream", errno);
    else if (r == 0 && db_wal_size() <= start + static_cast<int64_t>(got)) log_line("EOF reading from stream");
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  std::fill(buf.begin() + static_cast<std::ptrdiff_t>(got), buf.end(), 0);
  const int32_t committed = static_cast<int32_t>(
      std::clamp<int64_t>((db_wal_size() - start) / DB_PAGE_SIZE, static_cast<int64_t>(got / DB_PAGE_SIZE), count));
  // A page the log holds but cannot give is left unknown (the user was told), never taken from the
  // file's older image.
  if (!db_wal_overlay(from, buf.data(), committed)) return;
  for (int32_t n = from; n <= to; n++) {
    const tDB_PAGE* page = db_tx_page(n);
    if (!page && n - from < committed) page = reinterpret_cast<const tDB_PAGE*>(buf.data() + static_cast<size_t>(n - from) * DB_PAGE_SIZE);
    if (!page) {
      record_index[static_cast<size_t>(n)] = tINDEX_SLOT{};
      continue;
    }
    index_set(n, *page);
    search_index_page(n, *page);
  }
  // A query reads these pages next: they are kept as the page layer's read-ahead run.
  buf.resize(static_cast<size_t>(committed) * DB_PAGE_SIZE);
  if (buf.empty()) return;
  db_page_keep_run(from, &buf);
  search_index_pages_kept(from, from + committed - 1);
}

void index_fill_all() {
  index_resize();
  if (index_complete) return;
  int32_t pages = static_cast<int32_t>(record_index.size());
  for (int32_t n = 0; n < pages; n++) {
    if (record_index[static_cast<size_t>(n)].known) continue;
    int32_t to = std::min(pages - 1, n + INDEX_CHUNK - 1);
    index_fill(n, to);
    n = to;
  }
  index_complete = true;
}

enum class tFILE_KIND { EMPTY, DATABASE, DAMAGED_ROOT, INTERRUPTED, UNREADABLE, OTHER };

constexpr int HEAD_BYTES = 24;  // page id, next page, type and the first three header words
constexpr int32_t PAGES_CHECKED = 16;

// The first bytes of page n as the file holds them (nothing is read through the page layer, which
// would mend what it reads).
bool read_head(int32_t n, uint8_t (&head)[HEAD_BYTES]) {
  return db_io_read(fileno(db_stream), head, HEAD_BYTES, static_cast<int64_t>(n) * DB_PAGE_SIZE);
}

uint32_t head_word(const uint8_t (&head)[HEAD_BYTES], int at) {
  return head[at] | head[at + 1] << 8 | head[at + 2] << 16 | static_cast<uint32_t>(head[at + 3]) << 24;
}

// Whether the pages after the first are database pages: each of the first ones carries its own
// number, which the pages of no other kind of file do.
bool pages_after_root_hold(int64_t size) {
  const int32_t pages = static_cast<int32_t>(std::min<int64_t>(size / DB_PAGE_SIZE - 1, PAGES_CHECKED));
  if (pages < 1) return false;
  for (int32_t n = 1; n <= pages; n++) {
    uint8_t head[HEAD_BYTES] = {};
    if (!read_head(n, head) || head_word(head, 0) != static_cast<uint32_t>(n)) return false;
  }
  return true;
}

bool root_type_readable(int32_t type) {
  return type == static_cast<int32_t>(TYPE_DBROOT) || type == static_cast<int32_t>(TYPE_NOTE) ||
         type == ROOT_TYPE_OLD1 || type == ROOT_TYPE_OLD2;
}

// Whether the pages after the first are only what a creation makes before it saves the root: at
// most the two bins, listing nothing (or pages never written). Anything else was saved by someone.
bool only_creation_pages(int64_t size) {
  const int32_t pages = static_cast<int32_t>(size / DB_PAGE_SIZE);
  if (size % DB_PAGE_SIZE || pages > 3) return false;
  std::vector<uint8_t> page(DB_PAGE_SIZE);
  for (int32_t n = 1; n < pages; n++) {
    if (!db_io_read(fileno(db_stream), page.data(), page.size(), static_cast<int64_t>(n) * DB_PAGE_SIZE)) return false;
    const auto* p = reinterpret_cast<const tDB_PAGE*>(page.data());
    const bool blank = std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; });
    const bool empty_bin = pg_i32(*p, PG_ID) == n && pg_i32(*p, PG_TYPE) == static_cast<int32_t>(TYPE_BIN) &&
                           std::all_of(page.begin() + PG_FIELDS, page.begin() + PG_FIELDS + 4 * DB_BIN_SLOTS,
                                       [](uint8_t b) { return b == 0; });
    if (!blank && !empty_bin) return false;
  }
  return true;
}

// What the file holds. An interrupted creation: page 0 a note page without the root mark (the
// state between making the root page and saving it), and nothing but that creation's empty bins
// after it. A damaged root: page 0 without the root mark in front of database pages, or with the
// mark but of a type no root has.
// `head` is given the first bytes of page 0 as committed.
tFILE_KIND file_kind(const std::string& path, int64_t size, uint8_t (&head)[HEAD_BYTES]) {
  if (size == 0) return tFILE_KIND::EMPTY;
  tDB_PAGE logged;  // a log the database could not take yet may hold the only image of page 0
  const tLOG_READ from_log = db_wal_read(0, &logged);
  if (from_log == tLOG_READ::FAILED) return tFILE_KIND::UNREADABLE;
  const bool in_log = from_log == tLOG_READ::READ;
  if (in_log) memcpy(head, logged.b, sizeof head);
  if (size < DB_PAGE_SIZE || !(in_log || read_head(0, head))) {
    log_linef(" !! '%s' is not a database file: %lld bytes, no root page", path.c_str(), static_cast<long long>(size));
    return tFILE_KIND::OTHER;
  }
  const int32_t type = static_cast<int32_t>(head_word(head, 8));
  if (head_word(head, 12) == DB_ROOT_MAGIC) {
    if (root_type_readable(type)) return tFILE_KIND::DATABASE;
    log_linef(" !! '%s': the first page carries the root mark but is of type %d", path.c_str(), type);
    return tFILE_KIND::DAMAGED_ROOT;
  }
  if (head_word(head, 0) == 0 && type == static_cast<int32_t>(TYPE_NOTE) && !in_log && only_creation_pages(size)) {
    log_linef(" !! '%s': the first page carries no root mark; an interrupted creation", path.c_str());
    return tFILE_KIND::INTERRUPTED;
  }
  if (pages_after_root_hold(size)) {
    log_linef(" !! '%s': the first page is not a root record (type %d); the pages after it are database pages",
              path.c_str(), type);
    return tFILE_KIND::DAMAGED_ROOT;
  }
  log_linef(" !! '%s' is not a database file: the first page carries no root mark", path.c_str());
  return tFILE_KIND::OTHER;
}

bool question_root() {
  return sys_confirm("Quillhaven", "First DB record is not a root record. Overwrite it with a blank root?");
}

// Asks whether an interrupted creation is to be made again; on Overwrite the file is emptied, so
// that it is created afresh. False when it is to be left as it is.
bool overwrite_interrupted(const std::string& path) {
  if (!question_root()) return false;
  if (!db_io_truncate(fileno(db_stream), 0) || !db_io_sync(fileno(db_stream))) {
    log_linef(" !! could not empty '%s', error %d", path.c_str(), errno);
    return false;
  }
  log_linef(" -- '%s' held an interrupted creation; made afresh", path.c_str());
  db_file_size_invalidate();
  return true;
}

// One writer per file: a second program on the same database is refused before it reads or
// writes anything. The lock goes with the stream when the file is closed.
bool lock_file(const std::string& path) {
  if (flock(fileno(db_stream), LOCK_EX | LOCK_NB) == 0) return true;
  if (errno != EWOULDBLOCK) {
    log_linef(" !! cannot lock database file '%s', error %d; going on without the lock", path.c_str(), errno);
    return true;
  }
  log_linef(" !! database file '%s' is locked by another program", path.c_str());
  sys_message("Quillhaven", text_format("'%s' is already open in another Quillhaven window.", path.c_str()));
  return false;
}

void report_torn_tail(int64_t size) {
  int64_t tail = size % DB_PAGE_SIZE;
  if (!tail) return;
  log_linef(" !! the database file ends with an incomplete page: %lld bytes after page %lld",
            static_cast<long long>(tail), static_cast<long long>(size / DB_PAGE_SIZE - 1));
  sys_message("Quillhaven", text_format("The database file ends with an incomplete page (%lld bytes). The items "
                                        "stored there may be incomplete. See log file for more information.",
                                        static_cast<long long>(tail)));
}

// A bin page named by the root must be a bin page of its own inside the file.
bool bin_page_valid(int32_t page, int32_t other) {
  if (page <= 0 || page == other || page > db_last_id()) return false;
  return db_index_get(page).type == static_cast<int32_t>(TYPE_BIN);
}

void ensure_bin(int32_t* page, int32_t other, const char* name, bool* changed) {
  if (*page != 0 && !bin_page_valid(*page, other)) {
    log_linef(" !! %s %i is not a bin page, allocating a new one", name, *page);
    *page = 0;
  }
  if (*page != 0) return;
  auto bin = db_page_append(TYPE_BIN);
  if (!bin || !db_page_write(bin.get())) return;
  *page = pg_i32(*bin, PG_ID);
  log_linef(" -- allocated %s %i", name, *page);
  *changed = true;
}

tBIN* read_bin(int32_t page) {
  if (page <= 0) return nullptr;
  return static_cast<tBIN*>(cache_adopt(root_cache, std::unique_ptr<tBASE>(_db_getbase(TYPE_BIN, page, LOAD_FULL, nullptr))));
}

void seed_items(int32_t user_bin, bool new_file) {
  if (!db_page_exists(user_bin + 1)) {
    log_line("creating example note");
    tNOTE* note = note_create();
    if (note) {
      note->title = "Example Note";
      note->x = 10;
      note->y = 10;
      note->body = EXAMPLE_TEXT;
      note_save(note);
    }
  }
  if (!db_page_exists(user_bin + 2)) {
    log_line("creating daily notes book");
    tBOOK* book = book_create();
    if (book) {
      book->title = "Daily Notes";
      book->x = 250;
      book->y = 10;
      book_save(book);
    }
  }
  // Only a file made just now: later on that note belongs to the user, whatever it holds.
  if (!new_file || !db_page_exists(user_bin + 3) || db_index_get(user_bin + 3).type != static_cast<int32_t>(TYPE_NOTE))
    return;
  tNOTE* intro = note_get(user_bin + 3, LOAD_FULL);
  if (!intro || !intro->body.empty()) return;
  log_line("creating first page of daily notes");
  intro->title = "Daily Notes Introduction";
  intro->body = INTRO_TEXT;
  note_save(intro);
}

}  // namespace

void db_init() { log_line("db_init!"); }

FILE* db_file() { return db_stream; }
const std::string& db_path() { return db_file_path; }
int db_is_open() { return db_stream != nullptr; }
tDBROOT* db_root() { return root_rec; }
tBIN* db_system_bin() { return system_bin_rec; }
tBIN* db_user_bin() { return user_bin_rec; }

namespace {

// The root as page 0 holds it (its first bytes), whatever its type: a damaged root is never read
// as a record.
tDBROOT* root_as_stored(const uint8_t (&head)[HEAD_BYTES]) {
  auto root = std::make_unique<tDBROOT>();
  root->id = 0;
  root->type = head_word(head, 8);
  root->magic = head_word(head, 12);
  root->system_bin = static_cast<int32_t>(head_word(head, 16));
  root->user_bin = static_cast<int32_t>(head_word(head, 20));
  root->load_level = LOAD_FULL;
  return static_cast<tDBROOT*>(cache_adopt(root_cache, std::move(root)));
}

// The bins of a root being repaired: the ones it names when they are bin pages, else the first
// two bin pages of the file. False when they were found (or are to be made) rather than named.
bool bins_for_repair(tDBROOT* root) {
  if (bin_page_valid(root->system_bin, root->user_bin) && bin_page_valid(root->user_bin, root->system_bin)) return true;
  index_fill_all();
  root->system_bin = root->user_bin = 0;
  for (int32_t n = 1; n < static_cast<int32_t>(record_index.size()) && !root->user_bin; n++) {
    if (db_index_get(n).type != static_cast<int32_t>(TYPE_BIN)) continue;
    (root->system_bin ? root->user_bin : root->system_bin) = n;
  }
  log_linef(" -- the repaired root takes the bins %i and %i", root->system_bin, root->user_bin);
  return false;
}

// Lists in the bins what the items' own flags say: deleted items in the system bin, trashed ones
// in the user bin. The flags are what hide an item; the bins only keep count of them.
bool relist_bins() {
  index_fill_all();
  system_bin_rec->ids.clear();
  user_bin_rec->ids.clear();
  for (int32_t n = 1; n < static_cast<int32_t>(record_index.size()); n++) {
    const tINDEX_SLOT& slot = record_index[static_cast<size_t>(n)];
    if (slot.type == 0 || slot.type == static_cast<int32_t>(TYPE_BIN)) continue;
    if (slot.flags & FLAG_DELETED) system_bin_rec->ids.push_back(n);
    else if (slot.flags & FLAG_IN_USER_BIN) user_bin_rec->ids.push_back(n);
  }
  return _db_updatebin(system_bin_rec->id, system_bin_rec) && _db_updatebin(user_bin_rec->id, user_bin_rec);
}

// Root, bins and seed items; on a new file they are made. A root that is not a root record is
// asked about. OK repairs it: it becomes a root naming the file's own bins (found, or made when the
// file has none, then listing the items the flags put there); no other page changes and nothing is
// seeded. Cancel uses it as it stands when it names both bins, and refuses the file when a damaged
// one does not.
bool open_records(tFILE_KIND kind, const uint8_t (&head)[HEAD_BYTES]) {
  const bool new_file = kind == tFILE_KIND::EMPTY;
  const bool damaged_root = kind == tFILE_KIND::DAMAGED_ROOT;
  const bool asked = damaged_root || (!new_file && db_index_get(0).type != static_cast<int32_t>(TYPE_DBROOT));
  const bool repair = asked && question_root();
  if (new_file && !_root_create()) return false;
  root_rec = asked ? root_as_stored(head) : _root_get(0, LOAD_FULL);
  if (!root_rec) return false;
  if (damaged_root && !repair &&
      (!bin_page_valid(root_rec->system_bin, root_rec->user_bin) ||
       !bin_page_valid(root_rec->user_bin, root_rec->system_bin))) {
    log_linef(" !! '%s': the first page names no bins; not opened", db_file_path.c_str());
    sys_message("Error", text_format("The first record of '%s' is not a root record and does not name the file's "
                                     "bins, so the file cannot be opened as it is. It was left unchanged. To open "
                                     "it, answer OK when asked to overwrite that record: it is given a new root "
                                     "record and every other record is kept.",
                                     db_file_path.c_str()));
    return false;
  }
  bool changed = repair || new_file;
  bool relist = false;
  if (new_file || repair) root_rec->magic = DB_ROOT_MAGIC;
  if (repair) relist = !bins_for_repair(root_rec);
  ensure_bin(&root_rec->system_bin, root_rec->user_bin, "system_bin", &changed);
  ensure_bin(&root_rec->user_bin, root_rec->system_bin, "user_bin", &changed);
  if (changed && !_root_save(root_rec)) return false;
  system_bin_rec = read_bin(root_rec->system_bin);
  user_bin_rec = read_bin(root_rec->user_bin);
  if (!system_bin_rec || !user_bin_rec) {
    log_line(" !! the bins could not be read");
    return false;
  }
  if (relist && !relist_bins()) return false;
  if (!repair) seed_items(root_rec->user_bin, new_file);
  return true;
}

// After a recovery that could not be trusted: records whose chain or lengths do not hold together
// are named, so that the user knows which ones may mix two saves.
void report_inconsistent_records() {
  std::vector<std::pair<int32_t, std::string>> bad = db_check_chains();
  if (bad.empty()) {
    log_line(" -- every record's chain holds together");
    return;
  }
  std::string list;
  for (const auto& [id, title] : bad) {
    log_linef(" !! record %d '%s' has an inconsistent chain", id, title.c_str());
    if (list.size() < 2000) list += text_format("\n#%d '%s'", id, title.c_str());
  }
  sys_message("Quillhaven", text_format("%d item(s) may hold parts of two saves; they are kept as stored and cannot be "
                                        "saved until repaired:%s",
                                        static_cast<int>(bad.size()), list.c_str()));
}

int32_t open_serial = 0;

}  // namespace

int32_t db_open_serial() { return open_serial; }

int db_open(const std::string& path) {
  log_linef("== db_open(%s)", path.c_str());
  // A write past the size limit set for the process's files must fail (EFBIG) and be reported like
  // a full disk, not end the program in the middle of a save.
  signal(SIGXFSZ, SIG_IGN);
  open_serial++;
  if (db_stream) db_close();
  db_file_path = path;
  FILE* f = fopen(path.c_str(), "ab");
  if (!f) {
    log_linef(" !! cannot open or create database file '%s' error no #%d", path.c_str(), errno);
    sys_message("Error", "Cannot open or create database file! Is Quillhaven already running?");
    return 0;
  }
  fclose(f);
  // Close-on-exec: a program started from here (a browser) must not inherit the file and its lock.
  db_stream = fopen(path.c_str(), "r+be");
  if (!db_stream) {
    log_linef(" !! cannot open database file %s error no %d", path.c_str(), errno);
    sys_message("Error", "Cannot open database file!");
    return 0;
  }
  bool damaged_journal = false, damaged_log = false;
  if (!lock_file(path) || !db_journal_recover(fileno(db_stream), path, &damaged_journal) ||
      !db_wal_open(fileno(db_stream), path, &damaged_log)) {
    db_close();
    return 0;
  }
  db_file_size_invalidate();
  int64_t size = db_file_size();
  uint8_t head[HEAD_BYTES] = {};
  tFILE_KIND kind = file_kind(path, size, head);
  if (kind == tFILE_KIND::INTERRUPTED) kind = overwrite_interrupted(path) ? tFILE_KIND::EMPTY : tFILE_KIND::OTHER;
  if (kind == tFILE_KIND::UNREADABLE) {
    db_close();
    return 0;
  }
  if (kind == tFILE_KIND::OTHER) {
    db_close();
    sys_message("Error", text_format("The file '%s' is not a Quillhaven database. It was left unchanged.", path.c_str()));
    return 0;
  }
  if (kind == tFILE_KIND::EMPTY) size = 0;
  report_torn_tail(size);
  if (!root_cache) root_cache = new tCACHE();
  db_tx_begin();  // a new file's root, bins and seed items reach the file together
  bool opened = open_records(kind, head);
  if (!db_tx_end(opened) || !opened) {
    db_close();
    return 0;
  }
  if (damaged_journal || damaged_log) report_inconsistent_records();
  return 1;
}

void db_close() {
  if (db_stream) {
    if (db_wal_active()) db_tx_flush();
    db_wal_close();
    fflush(db_stream);
    fclose(db_stream);
  }
  db_stream = nullptr;
  db_tx_reset();
  db_file_size_invalidate();
  record_index.clear();
  uniq_pages.clear();
  uniq_pages_made = false;
  search_index_clear();
  index_complete = false;
  root_rec = nullptr;
  system_bin_rec = user_bin_rec = nullptr;
  if (root_cache) {
    delete root_cache;
    root_cache = nullptr;
  }
}

void db_flush() {
  log_linef(" == db_flush file %s", db_file_path.c_str());
  std::string path = db_file_path;
  db_close();
  db_open(path);
}

std::unique_ptr<tDB_PAGE> db_page_append(uint32_t type) {
  if (!db_stream) return nullptr;
  int64_t size = db_file_size();
  // An incomplete last page (a torn append) is kept: the new page starts after it, and after every
  // page handed out before.
  int64_t n = std::max<int64_t>((size + DB_PAGE_SIZE - 1) / DB_PAGE_SIZE, db_tx_allotted_end());
  auto page = std::make_unique<tDB_PAGE>();
  pg_set_i32(*page, PG_ID, static_cast<int32_t>(n));
  pg_set_i32(*page, PG_TYPE, static_cast<int32_t>(type));
  pg_set_u64(*page, PG_UNIQ_ID, db_new_uniq_id());
  pg_set_u64(*page, PG_MACHINE_ID, machine_id_get());
  // Not written: the page reaches the file, and the record index, with the group that writes it.
  db_tx_allot(*page);
  return page;
}

int32_t db_alloc_id(uint32_t type, uint64_t* uniq_id) {
  auto page = db_page_append(type);
  if (!page) return -1;
  if (uniq_id) *uniq_id = pg_u64(*page, PG_UNIQ_ID);
  return pg_i32(*page, PG_ID);
}

int db_page_exists(int32_t n) { return db_page_read(n) != nullptr; }

int32_t db_last_id() { return page_count() - 1; }

namespace {

const tINDEX_SLOT* index_slot(int32_t n) {
  index_resize();
  if (record_index.empty()) return nullptr;
  if (n < 0 || static_cast<size_t>(n) >= record_index.size()) n = 0;
  if (!record_index[static_cast<size_t>(n)].known) {
    // Searches walk downwards: read the pages below this one in the same pass.
    index_fill(std::max(0, n - INDEX_CHUNK + 1), n);
  }
  return &record_index[static_cast<size_t>(n)];
}

}  // namespace

tDB_INDEX_ENTRY db_index_get(int32_t n) {
  const tINDEX_SLOT* slot = index_slot(n);
  return slot ? tDB_INDEX_ENTRY{slot->type, slot->flags} : tDB_INDEX_ENTRY{};
}

tDB_NOTE_BOX db_index_box(int32_t n) {
  const tINDEX_SLOT* slot = index_slot(n);
  return slot ? slot->box : tDB_NOTE_BOX{};
}

void db_index_note_write(const tDB_PAGE& page) {
  int32_t n = pg_i32(page, PG_ID);
  if (n < 0) return;
  if (static_cast<size_t>(n) >= record_index.size()) index_resize();
  if (static_cast<size_t>(n) >= record_index.size()) return;  // filled on demand
  index_set(n, page);
}

void db_index_forget(int32_t n) {
  if (n < 0 || static_cast<size_t>(n) >= record_index.size()) return;
  tINDEX_SLOT& slot = record_index[static_cast<size_t>(n)];
  if (slot.known && slot.type != 0) uniq_unmap(n, slot.uniq);
  slot = tINDEX_SLOT{};
  index_complete = false;
  search_index_forget(n);
}

void db_index_fill() { index_fill_all(); }

std::vector<int32_t> db_index_find_uniq(uint64_t uniq_id) {
  index_fill_all();
  if (!uniq_pages_made) {
    uniq_pages.reserve(record_index.size());
    for (size_t n = 0; n < record_index.size(); n++) {
      const tINDEX_SLOT& slot = record_index[n];
      if (slot.known && slot.type != 0) uniq_pages.emplace(slot.uniq, static_cast<int32_t>(n));
    }
    uniq_pages_made = true;
  }
  std::vector<int32_t> pages;
  auto [first, last] = uniq_pages.equal_range(uniq_id);
  for (auto it = first; it != last; ++it) pages.push_back(it->second);
  std::sort(pages.rbegin(), pages.rend());
  return pages;
}

static void bin_store(tBIN* bin, int32_t id) {
  auto free_slot = std::find(bin->ids.begin(), bin->ids.end(), 0);
  if (std::find(bin->ids.begin(), bin->ids.end(), id) != bin->ids.end()) return;
  if (free_slot != bin->ids.end()) *free_slot = id;
  else bin->ids.push_back(id);
}

// A record found by a search is often loaded at header level only: it is completed first, so that
// its new flags can be written. When the write fails the flags go back to what the file holds, so
// that memory and file never disagree.
static bool load_fully(tBASE* rec) {
  if (rec->load_level == LOAD_NEW || rec->load_level == LOAD_FULL) return true;
  return db_get_typed(rec->type, rec->id) == rec && rec->load_level == LOAD_FULL;
}

// Ends the group that db_move_to_trash or db_purge began.
static int write_or_revert(int32_t id, tBASE* rec, uint32_t old_flags, bool bins_written) {
  int written = db_updateobj(rec->type, id, rec);
  if (db_tx_end(written && bins_written)) return 1;
  log_linef(" !! item %d could not be written; its flags stay as stored", id);
  rec->flags = old_flags;
  return 0;
}

int db_move_to_trash(int32_t id, tBASE* rec) {
  if (!user_bin_rec || !load_fully(rec)) return 0;
  uint32_t old_flags = rec->flags;
  rec->flags |= FLAG_IN_USER_BIN;
  bin_store(user_bin_rec, id);
  db_tx_begin();  // the bin and the record together
  bool bins_written = _db_updatebin(user_bin_rec->id, user_bin_rec);
  return write_or_revert(id, rec, old_flags, bins_written);
}

int db_purge(int32_t id, tBASE* rec) {
  if (!user_bin_rec || !system_bin_rec || !load_fully(rec)) return 0;
  uint32_t old_flags = rec->flags;
  rec->flags |= FLAG_DELETED;
  bool user_changed = false;
  for (auto& slot : user_bin_rec->ids) {
    if (slot != id) continue;
    slot = 0;
    user_changed = true;
  }
  bin_store(system_bin_rec, id);
  db_tx_begin();  // the bins and the record together
  bool bins_written = !user_changed || _db_updatebin(user_bin_rec->id, user_bin_rec);
  bins_written = _db_updatebin(system_bin_rec->id, system_bin_rec) && bins_written;
  return write_or_revert(id, rec, old_flags, bins_written);
}

tDBROOT* _root_create() {
  if (!root_cache) root_cache = new tCACHE();
  auto root = std::make_unique<tDBROOT>();
  if (!base_new(TYPE_NOTE, root.get())) return nullptr;
  log_linef(" == _root_create %d", root->id);
  return static_cast<tDBROOT*>(cache_adopt(root_cache, std::move(root)));
}

tDBROOT* _root_get(int32_t id, uint32_t level) {
  if (!root_cache) root_cache = new tCACHE();
  return static_cast<tDBROOT*>(base_get(root_cache, TYPE_DBROOT, id, level));
}

int _root_save(tDBROOT* root) { return base_save(TYPE_DBROOT, root) != nullptr; }

tBASE* _db_getroot(const tDB_PAGE& page, tBASE* rec) {
  int32_t type = pg_i32(page, PG_TYPE);
  if (type != static_cast<int32_t>(TYPE_DBROOT) && type != static_cast<int32_t>(TYPE_NOTE) && type != ROOT_TYPE_OLD1 &&
      type != ROOT_TYPE_OLD2) {
    log_linef("!! ERROR root page id=%d is type %d, expecting %d", pg_i32(page, PG_ID), type, TYPE_DBROOT);
    sys_message("Error getting DBROOT entry",
                text_format("Root record %d is not a DBROOT and can't be upgraded to one.", pg_i32(page, PG_ID)));
    return nullptr;
  }
  auto* root = dynamic_cast<tDBROOT*>(rec);
  if (!root) return nullptr;
  root->id = pg_i32(page, PG_ID);
  root->type = static_cast<uint32_t>(type);
  root->magic = static_cast<uint32_t>(pg_word(page, 0));
  root->system_bin = pg_word(page, 1);
  root->user_bin = pg_word(page, 2);
  root->uniq_id = pg_u64(page, PG_UNIQ_ID);
  root->machine_id = pg_u64(page, PG_MACHINE_ID);
  return root;
}

int _db_updateroot(int32_t id, tDBROOT* root) {
  auto page = db_page_read_to_write(id);
  if (!page) {
    log_linef(" !! _db_updateroot cannot read root page %d", id);
    return 0;
  }
  pg_set_i32(*page, PG_ID, root->id);
  pg_set_i32(*page, PG_NEXT, 0);
  pg_set_i32(*page, PG_TYPE, static_cast<int32_t>(TYPE_DBROOT));
  pg_set_word(*page, 0, static_cast<int32_t>(root->magic));
  pg_set_word(*page, 1, root->system_bin);
  pg_set_word(*page, 2, root->user_bin);
  return db_page_write(page.get());
}

tBASE* _db_getbin(const tDB_PAGE& page, tBASE* rec) {
  auto* bin = dynamic_cast<tBIN*>(rec);
  if (!bin) return nullptr;
  bin->id = pg_i32(page, PG_ID);
  bin->type = TYPE_BIN;
  bin->ids.clear();
  for (int i = 0; i < DB_BIN_SLOTS; i++) {
    int32_t id = pg_i32(page, PG_FIELDS + 4 * static_cast<size_t>(i));
    if (id) bin->ids.push_back(id);
  }
  return bin;
}

int _db_updatebin(int32_t id, tBIN* bin) {
  auto page = db_page_read(id);
  if (!page || pg_i32(*page, PG_ID) != id || pg_i32(*page, PG_TYPE) != static_cast<int32_t>(TYPE_BIN)) {
    log_linef(" !! _db_updatebin: page %d is not a bin page, not written", id);
    sys_message("Error", text_format("Could not write the bin on page %d: that page is not a bin. See log file for "
                                     "more information.", id));
    return 0;
  }
  for (size_t i = 0; i < bin->ids.size(); i++) {
    if (i >= static_cast<size_t>(DB_BIN_SLOTS)) {
      log_linef(" !! bin overflow, bin %i: %i", id, bin->ids[i]);
      break;
    }
    pg_set_i32(*page, PG_FIELDS + 4 * i, bin->ids[i]);
  }
  // Slots after the list are cleared, so ids taken out of the bin do not come back.
  for (size_t i = bin->ids.size(); i < static_cast<size_t>(DB_BIN_SLOTS); i++) pg_set_i32(*page, PG_FIELDS + 4 * i, 0);
  return db_page_write(page.get());
}
