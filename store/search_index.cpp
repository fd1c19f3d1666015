#include "store/search_index.h"

#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>

#ifdef __x86_64__
#include <emmintrin.h>
#endif

#include "store/base.h"
#include "store/db.h"
#include "store/db_page.h"

namespace {

enum tSTATE : uint8_t {
  UNREAD = 0,  // not known yet: read from the pages when a search needs it
  KEPT,        // title and text kept whole
  CUT,         // title or text longer than what is kept
  NO_RECORD,   // a continuation page, a page that could not be read, or a page outside the file
};

constexpr uint64_t NO_TEXT = UINT64_MAX;  // an empty title or text takes no bytes

struct tENTRY {
  uint64_t title_at = NO_TEXT;  // in the kept titles
  uint64_t text_at = NO_TEXT;   // in the kept texts
  uint32_t text_len = 0;
  uint16_t title_len = 0;
  uint8_t state = UNREAD;
};

// Kept bytes in blocks that never move, so that growing costs no copy. Each kept text lies in one
// block and is followed by a zero byte: a search runs through a whole block at once and finds no
// text running from one record into the next, as a searched text holds no zero byte. Titles are
// kept apart from texts, so that a search of titles reads titles only.
// A full block is kept packed as one zstd frame (about a fifth of its size on written text),
// packed on threads beside the one that fills the index and unpacked by a search into a buffer of
// its own. Only the block being filled is plain.
constexpr size_t BLOCK_SIZE = size_t{256} << 10;
constexpr int MAX_CHAIN_PAGES = 100000;
constexpr int PACK_LEVEL = 2;  // on written text as fast as level 1 both ways, and a tenth smaller

struct tOWNER {
  uint32_t at;  // where the text starts in its block
  int32_t n;    // the first page of the record it was kept for
};

struct tFREE {
  void operator()(void* bytes) const { free(bytes); }
};
using tBYTES = std::unique_ptr<char, tFREE>;

struct tBLOCK {
  tBYTES bytes;                // plain: the block being filled, or a full one not packed yet
  tBYTES packed;               // a full block, once packed
  size_t packed_size = 0;
  size_t used = 0;             // plain bytes in the block
  std::vector<tOWNER> owners;  // in the order of `at`; a text since replaced stays until reclaimed
};

// A block stays where it is while more are added and while it is packed.
using tARENA = std::deque<tBLOCK>;

struct tCCTX_FREE {
  void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};
struct tDCTX_FREE {
  void operator()(ZSTD_DCtx* dctx) const { ZSTD_freeDCtx(dctx); }
};

struct tINDEX {
  std::vector<tENTRY> entries;  // by first page
  tARENA titles, texts;
  int64_t live = 0, garbage = 0;
  int64_t records = 0;
  int64_t cut = 0;  // records whose text is longer than what is kept
};
tINDEX idx;

// Full blocks wait in a queue for a few threads that pack them, so that the thread filling the
// index never waits for them; when too many wait, it packs one itself. Full blocks are read, and
// the index dropped, only after `settle`: every block handed over is packed (or left plain) then.
constexpr size_t PACK_THREADS = 3;
constexpr size_t PACK_QUEUE_MAX = 64;  // 16 MB of plain text waiting

struct tPACKERS {
  std::mutex lock;
  std::condition_variable work, done;
  std::deque<tBLOCK*> queue;
  size_t busy = 0;  // blocks being packed
  bool started = false, stop = false;
  std::vector<std::thread> threads;
  std::unique_ptr<ZSTD_CCtx, tCCTX_FREE> own;  // for the blocks the filling thread packs itself

  ~tPACKERS() {
    {
      const std::lock_guard<std::mutex> hold(lock);
      stop = true;
    }
    work.notify_all();
    for (std::thread& thread : threads) thread.join();
  }
};
tPACKERS packers;  // after `idx`, so that its threads are done before `idx` is dropped at exit

struct tFOLD_TABLE {
  unsigned char to[256];
  tFOLD_TABLE() {
    for (int c = 0; c < 256; c++) to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
};
const tFOLD_TABLE fold_table;

// Folds `len` bytes: eight at once, where the high bit of each byte says "A".."Z".
void fold_into(char* out, const char* text, size_t len) {
  constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    uint64_t x;
    memcpy(&x, text + i, 8);
    const uint64_t low7 = x & ~HIGH;
    const uint64_t upper = (low7 + (0x80 - 'A') * ONES) & ~(low7 + (0x80 - 'Z' - 1) * ONES) & ~x & HIGH;
    x |= upper >> 2;
    memcpy(out + i, &x, 8);
  }
  for (; i < len; i++) out[i] = static_cast<char>(fold_table.to[static_cast<unsigned char>(text[i])]);
}

tBYTES allocate(size_t size) {
  tBYTES bytes(static_cast<char*>(malloc(size)));
  if (!bytes) throw std::bad_alloc();
  return bytes;
}

// Packs a full block and frees its plain bytes. A block that cannot be packed (no memory) stays
// plain, which a search reads as well.
void pack(tBLOCK* block, ZSTD_CCtx* cctx) {
  const size_t bound = ZSTD_compressBound(block->used);
  tBYTES packed(static_cast<char*>(malloc(bound)));
  if (!packed) return;
  const size_t size = ZSTD_compressCCtx(cctx, packed.get(), bound, block->bytes.get(), block->used, PACK_LEVEL);
  if (ZSTD_isError(size)) return;
  if (char* fitted = static_cast<char*>(realloc(packed.get(), size))) {  // gives back the unused tail
    static_cast<void>(packed.release());
    packed.reset(fitted);
  }
  block->packed = std::move(packed);
  block->packed_size = size;
  block->bytes.reset();
}

// A packing thread: packs queued blocks until the index is dropped at exit.
void pack_queued() {
  const std::unique_ptr<ZSTD_CCtx, tCCTX_FREE> cctx(ZSTD_createCCtx());
  std::unique_lock<std::mutex> hold(packers.lock);
  for (;;) {
    packers.work.wait(hold, [] { return packers.stop || !packers.queue.empty(); });
    if (packers.queue.empty()) return;
    tBLOCK* block = packers.queue.front();
    packers.queue.pop_front();
    packers.busy++;
    hold.unlock();
    if (cctx) pack(block, cctx.get());
    hold.lock();
    if (--packers.busy == 0 && packers.queue.empty()) packers.done.notify_all();
  }
}

void pack_here(tBLOCK* block) {
  if (!packers.own) packers.own.reset(ZSTD_createCCtx());
  if (packers.own) pack(block, packers.own.get());
}

// The packing threads, made when the first block is full; fewer (or none) when no more can be had.
void start_packers() {
  packers.started = true;
  while (packers.threads.size() < PACK_THREADS) {
    try {
      packers.threads.emplace_back(pack_queued);
    } catch (const std::system_error&) {
      return;
    }
  }
}

// Hands a full block to the packing threads, or packs it here when none can be had or too many
// blocks wait.
void pack_later(tBLOCK* block) {
  std::unique_lock<std::mutex> hold(packers.lock);
  if (!packers.started) start_packers();
  if (packers.threads.empty() || packers.queue.size() >= PACK_QUEUE_MAX) {
    hold.unlock();
    return pack_here(block);
  }
  packers.queue.push_back(block);
  hold.unlock();
  packers.work.notify_one();
}

// Waits until every block handed over is packed.
void settle() {
  std::unique_lock<std::mutex> hold(packers.lock);
  packers.done.wait(hold, [] { return packers.queue.empty() && packers.busy == 0; });
  packers.own.reset();
}

// Room for `bytes` kept for page n at the end of the arena; `at` tells where it lies.
char* reserve(tARENA* arena, size_t bytes, int32_t n, uint64_t* at) {
  if (arena->empty() || arena->back().used + bytes > BLOCK_SIZE) {
    if (!arena->empty()) {
      arena->back().owners.shrink_to_fit();
      pack_later(&arena->back());
    }
    // Not cleared, so that the part not used yet costs no memory.
    arena->emplace_back().bytes = allocate(BLOCK_SIZE);
  }
  tBLOCK& b = arena->back();
  *at = static_cast<uint64_t>(arena->size() - 1) * BLOCK_SIZE + b.used;
  b.owners.push_back({static_cast<uint32_t>(b.used), n});
  char* out = b.bytes.get() + b.used;
  b.used += bytes;
  return out;
}

// What a thread needs to unpack blocks: its own context and a block's room.
struct tUNPACKER {
  std::unique_ptr<ZSTD_DCtx, tDCTX_FREE> dctx{ZSTD_createDCtx()};
  tBYTES room = allocate(BLOCK_SIZE);
  tUNPACKER() {
    if (!dctx) throw std::bad_alloc();
  }
};

// A block's plain bytes: as kept, or unpacked into the unpacker's room.
const char* plain_bytes(const tBLOCK& block, tUNPACKER* unpacker) {
  if (!block.packed) return block.bytes.get();
  const size_t size = ZSTD_decompressDCtx(unpacker->dctx.get(), unpacker->room.get(), BLOCK_SIZE, block.packed.get(),
                                          block.packed_size);
  // A frame this index packed, unpacked whole into room enough, fails only on corrupted memory.
  if (ZSTD_isError(size) || size != block.used) abort();
  return unpacker->room.get();
}

// Folds the text up to its first zero byte (where a search has always stopped), at most
// SEARCH_TEXT_KEPT bytes, into the arena: where it lies, and its length as kept. `cut` is set
// when bytes were left out for the limit.
size_t keep_folded(tARENA* arena, std::string_view text, int32_t n, uint64_t* at, bool* cut) {
  size_t len = strnlen(text.data(), text.size());
  if (len > SEARCH_TEXT_KEPT) *cut = true;
  len = std::min(len, SEARCH_TEXT_KEPT);
  *at = NO_TEXT;
  if (len == 0) return 0;
  char* out = reserve(arena, len + 1, n, at);
  fold_into(out, text.data(), len);
  out[len] = '\0';
  return len;
}

tENTRY& entry(int32_t n) {
  if (static_cast<size_t>(n) >= idx.entries.size()) idx.entries.resize(static_cast<size_t>(n) + 1);
  return idx.entries[static_cast<size_t>(n)];
}

bool is_kept(const tENTRY& e) { return e.state == KEPT || e.state == CUT; }

void drop(tENTRY& e) {
  if (is_kept(e)) {
    idx.garbage += e.title_len + e.text_len;
    idx.live -= e.title_len + e.text_len;
    idx.records--;
    if (e.state == CUT) idx.cut--;
  }
  e = tENTRY{};
}

// Whether the text kept at `at` (in titles or texts) is the one entry `e` uses.
bool uses(const tENTRY& e, uint64_t at, bool titles) { return is_kept(e) && (titles ? e.title_at : e.text_at) == at; }

// Copies the texts of `from` that the entries `was` still use to the end of `to`, block by block,
// so that each packed block is unpacked once.
void move_kept(tARENA* to, const tARENA& from, bool titles, const std::vector<tENTRY>& was) {
  tUNPACKER unpacker;
  for (size_t b = 0; b < from.size(); b++) {
    const char* plain = plain_bytes(from[b], &unpacker);
    for (const tOWNER& owner : from[b].owners) {
      const tENTRY& old = was[static_cast<size_t>(owner.n)];
      if (!uses(old, b * BLOCK_SIZE + owner.at, titles)) continue;
      tENTRY& e = idx.entries[static_cast<size_t>(owner.n)];
      const size_t len = titles ? old.title_len : old.text_len;
      memcpy(reserve(to, len + 1, owner.n, titles ? &e.title_at : &e.text_at), plain + owner.at, len + 1);
    }
  }
}

// Rewrites the kept bytes without the ones that entries no longer use.
void reclaim() {
  settle();
  tINDEX old = std::move(idx);
  idx = tINDEX{};
  idx.entries = old.entries;  // the old places are read while the new ones are written
  idx.live = old.live;
  idx.records = old.records;
  idx.cut = old.cut;
  move_kept(&idx.titles, old.titles, true, old.entries);
  move_kept(&idx.texts, old.texts, false, old.entries);
}

void keep(int32_t n, std::string_view title, std::string_view text) {
  tENTRY& e = entry(n);
  drop(e);
  bool cut = false;
  e.title_len = static_cast<uint16_t>(keep_folded(&idx.titles, title, n, &e.title_at, &cut));
  e.text_len = static_cast<uint32_t>(keep_folded(&idx.texts, text, n, &e.text_at, &cut));
  e.state = cut ? CUT : KEPT;
  idx.cut += cut;
  idx.live += e.title_len + int64_t{e.text_len};
  idx.records++;
  if (idx.garbage > (int64_t{16} << 20) && idx.garbage > idx.live) reclaim();
}

bool is_templated(uint32_t type, uint32_t flags) { return (flags & FLAG_TEMPLATED) || type == TYPE_TEMPLATED; }

// What a search looks at in a body: a templated note's field values (one a line), else the text.
std::string searchable_body(uint32_t type, uint32_t flags, const std::string& body) {
  auto& parse = base_hooks().parse_templated;
  if (!is_templated(type, flags) || !parse) return body;
  tBASE form;
  form.type = type;
  form.flags = flags;
  form.body = body;
  if (parse(&form) != 0) return body;
  std::string values;
  for (const std::string& v : form.data_values) values += v + "\n";
  return values;
}

// The title and body chunks of the record whose first page is `first`, following its chain
// quietly: a page that does not belong to the chain ends it (reading the record reports that).
void chain_texts(const tDB_PAGE& first, std::string* title, std::string* body) {
  auto append = [&](const tDB_PAGE& page) {
    title->append(reinterpret_cast<const char*>(page.b + PG_TITLE), static_cast<size_t>(pg_title_len(page)));
    body->append(reinterpret_cast<const char*>(page.b + PG_BODY), static_cast<size_t>(pg_body_len(page)));
  };
  append(first);
  std::unordered_set<int32_t> seen{pg_i32(first, PG_ID)};
  const int32_t last = db_last_id();
  int32_t n = pg_i32(first, PG_NEXT);
  for (int pages = 0; n > 0 && n <= last && pages < MAX_CHAIN_PAGES && seen.insert(n).second; pages++) {
    tPAGE_PTR page = db_page_read(n);
    if (!page || pg_i32(*page, PG_ID) != n || pg_i32(*page, PG_TYPE) != 0) return;
    append(*page);
    n = pg_i32(*page, PG_NEXT);
  }
}

// The length of the plain part of a stored body (a rich-text item's packed RTF follows it).
size_t plain_size(const tDB_PAGE& first, uint32_t flags, size_t body_size) {
  if (!(flags & FLAG_RTF) || pg_u32(first, PG_RTF_LEN) == 0) return body_size;
  return std::min<size_t>(pg_u32(first, PG_PLAIN_LEN), body_size);
}

bool is_first_page(int32_t n, const tDB_PAGE& page) {
  const int32_t type = pg_i32(page, PG_TYPE);
  return pg_i32(page, PG_ID) == n && type != 0 && type != static_cast<int32_t>(TYPE_BIN) &&
         type != static_cast<int32_t>(TYPE_DBROOT) && n > 0;
}

// The record's title and searchable text from its pages; false when page n holds no record.
bool texts_from_pages(int32_t n, std::string* title, std::string* text) {
  tPAGE_PTR first = db_page_read(n);
  if (!first || !is_first_page(n, *first)) return false;
  const uint32_t flags = pg_u32(*first, PG_FIELDS + 4 * W_FLAGS);
  std::string body;
  chain_texts(*first, title, &body);
  body.resize(plain_size(*first, flags, body.size()));
  *text = searchable_body(static_cast<uint32_t>(pg_i32(*first, PG_TYPE)), flags, body);
  return true;
}

void read_entry(int32_t n) {
  std::string title, text;
  if (!texts_from_pages(n, &title, &text)) {
    entry(n).state = NO_RECORD;
    return;
  }
  keep(n, title, text);
}

}  // namespace

std::string search_fold(const std::string& text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold_table.to[static_cast<unsigned char>(c)]);
  return out;
}

void search_index_page(int32_t n, const tDB_PAGE& page) {
  if (n < 0) return;
  tENTRY& e = entry(n);
  if (e.state != UNREAD) return;  // a save or an earlier read knows better than the file's page
  if (!is_first_page(n, page)) {
    e.state = NO_RECORD;
    return;
  }
  const uint32_t type = static_cast<uint32_t>(pg_i32(page, PG_TYPE));
  const uint32_t flags = pg_u32(page, PG_FIELDS + 4 * W_FLAGS);
  if (pg_i32(page, PG_NEXT) != 0) return;  // read whole when needed
  const std::string_view title(reinterpret_cast<const char*>(page.b + PG_TITLE), static_cast<size_t>(pg_title_len(page)));
  std::string_view body(reinterpret_cast<const char*>(page.b + PG_BODY), static_cast<size_t>(pg_body_len(page)));
  body = body.substr(0, plain_size(page, flags, body.size()));
  if (!is_templated(type, flags)) return keep(n, title, body);
  keep(n, title, searchable_body(type, flags, std::string(body)));
}

void search_index_pages_kept(int32_t from, int32_t to) {
  for (int32_t n = std::max(from, 1); n <= to; n++)
    if (entry(n).state == UNREAD) read_entry(n);
}

void search_index_put(int32_t n, const tBASE* rec) {
  if (n <= 0) return;
  keep(n, rec->title, searchable_body(rec->type, rec->flags, rec->body));
}

void search_index_forget(int32_t n) {
  if (n < 0 || static_cast<size_t>(n) >= idx.entries.size()) return;
  drop(idx.entries[static_cast<size_t>(n)]);
}

void search_index_clear() {
  settle();
  idx = tINDEX{};
}

namespace {

// A folded text to look for, and three places in it tested first at every place of the kept text:
// the two whose bytes are least common in written text, and an end. Only where all three match is
// the whole text compared.
struct tNEEDLE {
  const char* text;
  size_t len;
  size_t a = 0, b = 0, c = 0;
};

int commonness(char c) {
  static const char ORDER[] = "zqjxkvbywgpfmucdlhrsnioate ";  // least common first
  const void* at = memchr(ORDER, c, sizeof ORDER - 1);
  return at ? static_cast<int>(static_cast<const char*>(at) - ORDER) + 1 : 0;
}

tNEEDLE needle_of(const std::string& folded) {
  tNEEDLE needle{folded.data(), folded.size()};
  if (folded.size() < 2) return needle;
  std::vector<size_t> places(folded.size());
  std::iota(places.begin(), places.end(), size_t{0});
  std::stable_sort(places.begin(), places.end(),
                   [&](size_t x, size_t y) { return commonness(folded[x]) < commonness(folded[y]); });
  needle.a = places[0];
  needle.b = places[1];
  const size_t end = folded.size() - 1;
  needle.c = end != needle.a && end != needle.b ? end : 0;
  return needle;
}

constexpr size_t NOT_FOUND = SIZE_MAX;

bool holds_at(const char* hay, size_t at, const tNEEDLE& needle) {
  return hay[at + needle.a] == needle.text[needle.a] && hay[at + needle.b] == needle.text[needle.b] &&
         hay[at + needle.c] == needle.text[needle.c] && memcmp(hay + at, needle.text, needle.len) == 0;
}

// The first place at or after `from` where the needle lies wholly inside hay[0, len).
size_t find_plain(const char* hay, size_t len, size_t from, const tNEEDLE& needle) {
  if (len < needle.len) return NOT_FOUND;
  for (size_t i = from; i <= len - needle.len; i++)
    if (holds_at(hay, i, needle)) return i;
  return NOT_FOUND;
}

// The same, sixteen places at once where SSE2 is at hand (every x86-64 processor).
size_t find_in(const char* hay, size_t len, size_t from, const tNEEDLE& needle) {
  if (len < needle.len) return NOT_FOUND;
  size_t i = from;
#ifdef __x86_64__
  const size_t last = len - needle.len;  // the last place a match can start
  const __m128i a = _mm_set1_epi8(needle.text[needle.a]), b = _mm_set1_epi8(needle.text[needle.b]);
  const __m128i c = _mm_set1_epi8(needle.text[needle.c]);
  for (; i + 16 <= last + 1; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + needle.a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + needle.b));
    const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + needle.c));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(y, b));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(both, _mm_cmpeq_epi8(z, c))));
    for (; mask; mask &= mask - 1) {
      const size_t at = i + static_cast<size_t>(__builtin_ctz(mask));
      if (memcmp(hay + at, needle.text, needle.len) == 0) return at;
    }
  }
#endif
  return find_plain(hay, len, i, needle);
}

// Marks the records whose text kept in block b of `arena` holds the needle. After a find the
// search goes on at the next kept text.
void scan_block(const tARENA& arena, size_t b, bool titles, const tNEEDLE& needle, tUNPACKER* unpacker,
                std::vector<uint8_t>* hits) {
  const tBLOCK& block = arena[b];
  const char* plain = plain_bytes(block, unpacker);
  size_t k = 0, at = 0;
  while ((at = find_in(plain, block.used, at, needle)) != NOT_FOUND) {
    while (k + 1 < block.owners.size() && block.owners[k + 1].at <= at) k++;
    const tOWNER& owner = block.owners[k];
    if (uses(idx.entries[static_cast<size_t>(owner.n)], b * BLOCK_SIZE + owner.at, titles))
      (*hits)[static_cast<size_t>(owner.n)] = 1;
    at = k + 1 < block.owners.size() ? block.owners[k + 1].at : block.used;
  }
}

// The blocks are shared out among a few threads when there are many. A record's kept text lies in
// one block, so no two threads mark the same record.
constexpr size_t BLOCKS_PER_THREAD = 2;
constexpr unsigned SCAN_THREADS_MAX = 4;

void scan(const tARENA& arena, bool titles, const tNEEDLE& needle, std::vector<uint8_t>* hits) {
  const size_t count = arena.size();
  const size_t threads = std::max<size_t>(
      std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, SCAN_THREADS_MAX), count / BLOCKS_PER_THREAD),
      1);
  std::vector<tUNPACKER> unpackers(threads);  // made here, where a failure can be thrown
  std::atomic<size_t> next{0};
  auto work = [&](size_t t) {
    for (size_t b = next++; b < count; b = next++) scan_block(arena, b, titles, needle, &unpackers[t], hits);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; t++) {
    try {
      helpers.emplace_back(work, t);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one does the rest
    }
  }
  work(0);
  for (std::thread& helper : helpers) helper.join();
}

// A record whose text is longer than what is kept, tested on its whole text from its pages.
bool whole_text_holds(int32_t n, const std::string& folded, bool titles_only) {
  std::string title, text;
  if (!texts_from_pages(n, &title, &text)) return false;
  auto holds = [&](const std::string& whole) {  // up to its first zero byte, as kept
    return search_fold(whole.substr(0, strnlen(whole.data(), whole.size()))).find(folded) != std::string::npos;
  };
  return holds(title) || (!titles_only && holds(text));
}

// Every page up to the file's last is known to the index.
void index_every_page() {
  db_index_fill();
  const int32_t last = db_last_id();
  if (last < 1) return;
  entry(last);
  for (int32_t n = 1; n <= last; n++)
    if (idx.entries[static_cast<size_t>(n)].state == UNREAD) read_entry(n);
}

}  // namespace

std::vector<uint8_t> search_index_find(const std::string& folded, bool titles_only) {
  index_every_page();
  std::vector<uint8_t> hits(idx.entries.size(), 0);
  if (folded.find('\0') != std::string::npos) return hits;
  if (folded.empty()) {
    for (size_t n = 1; n < hits.size(); n++) hits[n] = is_kept(idx.entries[n]);
    return hits;
  }
  const tNEEDLE needle = needle_of(folded);
  settle();
  scan(idx.titles, true, needle, &hits);
  if (!titles_only) scan(idx.texts, false, needle, &hits);
  for (size_t n = 1; idx.cut > 0 && n < hits.size(); n++) {
    if (idx.entries[n].state != CUT || hits[n]) continue;
    hits[n] = whole_text_holds(static_cast<int32_t>(n), folded, titles_only);
  }
  return hits;
}

tSEARCH_INDEX_SIZE search_index_size() {
  settle();
  int64_t bytes = static_cast<int64_t>(idx.entries.capacity() * sizeof(tENTRY));
  for (const tARENA* arena : {&idx.titles, &idx.texts})
    for (const tBLOCK& block : *arena)
      bytes += static_cast<int64_t>((block.packed ? block.packed_size : BLOCK_SIZE) +
                                    block.owners.capacity() * sizeof(tOWNER));
  return {idx.records, bytes};
}
