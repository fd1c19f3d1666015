#include "store/search_index.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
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
constexpr size_t BLOCK_SIZE = size_t{256} << 10;
constexpr int MAX_CHAIN_PAGES = 100000;

struct tOWNER {
  uint32_t at;  // where the text starts in its block
  int32_t n;    // the first page of the record it was kept for
};

struct tBLOCK_FREE {
  void operator()(char* block) const { free(block); }
};

struct tBLOCK {
  std::unique_ptr<char, tBLOCK_FREE> bytes;
  size_t used = 0;
  std::vector<tOWNER> owners;  // in the order of `at`; a text since replaced stays until reclaimed
};

using tARENA = std::vector<tBLOCK>;

struct tINDEX {
  std::vector<tENTRY> entries;  // by first page
  tARENA titles, texts;
  int64_t live = 0, garbage = 0;
  int64_t records = 0;
  int64_t cut = 0;  // records whose text is longer than what is kept
};
tINDEX idx;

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

// Room for `bytes` kept for page n at the end of the arena; `at` tells where it lies.
char* reserve(tARENA* arena, size_t bytes, int32_t n, uint64_t* at) {
  if (arena->empty() || arena->back().used + bytes > BLOCK_SIZE) {
    // Not cleared, so that the part not used yet costs no memory.
    char* block = static_cast<char*>(malloc(BLOCK_SIZE));
    if (!block) throw std::bad_alloc();
    arena->emplace_back().bytes.reset(block);
  }
  tBLOCK& b = arena->back();
  *at = static_cast<uint64_t>(arena->size() - 1) * BLOCK_SIZE + b.used;
  b.owners.push_back({static_cast<uint32_t>(b.used), n});
  char* out = b.bytes.get() + b.used;
  b.used += bytes;
  return out;
}

const char* bytes_at(const tARENA& arena, uint64_t at) { return arena[at / BLOCK_SIZE].bytes.get() + at % BLOCK_SIZE; }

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

uint64_t move_text(tARENA* to, const tARENA& from, uint64_t at, size_t len, int32_t n) {
  if (at == NO_TEXT) return NO_TEXT;
  uint64_t moved = 0;
  memcpy(reserve(to, len + 1, n, &moved), bytes_at(from, at), len + 1);
  return moved;
}

// Rewrites the kept bytes without the ones that entries no longer use.
void reclaim() {
  tINDEX old = std::move(idx);
  idx = tINDEX{};
  idx.entries = std::move(old.entries);
  idx.cut = old.cut;
  for (size_t n = 0; n < idx.entries.size(); n++) {
    tENTRY& e = idx.entries[n];
    if (!is_kept(e)) continue;
    e.title_at = move_text(&idx.titles, old.titles, e.title_at, e.title_len, static_cast<int32_t>(n));
    e.text_at = move_text(&idx.texts, old.texts, e.text_at, e.text_len, static_cast<int32_t>(n));
    idx.live += e.title_len + int64_t{e.text_len};
    idx.records++;
  }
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

void search_index_clear() { idx = tINDEX{}; }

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

bool owns(const tOWNER& owner, uint64_t at, bool titles) {
  const tENTRY& e = idx.entries[static_cast<size_t>(owner.n)];
  return is_kept(e) && (titles ? e.title_at : e.text_at) == at;
}

// Marks the records whose text kept in block b of `arena` holds the needle. After a find the
// search goes on at the next kept text.
void scan_block(const tARENA& arena, size_t b, bool titles, const tNEEDLE& needle, std::vector<uint8_t>* hits) {
  const tBLOCK& block = arena[b];
  size_t k = 0, at = 0;
  while ((at = find_in(block.bytes.get(), block.used, at, needle)) != NOT_FOUND) {
    while (k + 1 < block.owners.size() && block.owners[k + 1].at <= at) k++;
    const tOWNER& owner = block.owners[k];
    if (owns(owner, b * BLOCK_SIZE + owner.at, titles)) (*hits)[static_cast<size_t>(owner.n)] = 1;
    at = k + 1 < block.owners.size() ? block.owners[k + 1].at : block.used;
  }
}

// The blocks are shared out among a few threads when there are many. A record's kept text lies in
// one block, so no two threads mark the same record.
constexpr size_t BLOCKS_PER_THREAD = 2;
constexpr unsigned SCAN_THREADS_MAX = 4;

void scan(const tARENA& arena, bool titles, const tNEEDLE& needle, std::vector<uint8_t>* hits) {
  const size_t threads = std::min<size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, SCAN_THREADS_MAX),
                                          arena.size() / BLOCKS_PER_THREAD);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t b = next++; b < arena.size(); b = next++) scan_block(arena, b, titles, needle, hits);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < threads; t++) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: this one does the rest
    }
  }
  work();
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
  scan(idx.titles, true, needle, &hits);
  if (!titles_only) scan(idx.texts, false, needle, &hits);
  for (size_t n = 1; idx.cut > 0 && n < hits.size(); n++) {
    if (idx.entries[n].state != CUT || hits[n]) continue;
    hits[n] = whole_text_holds(static_cast<int32_t>(n), folded, titles_only);
  }
  return hits;
}

tSEARCH_INDEX_SIZE search_index_size() {
  int64_t bytes = static_cast<int64_t>(idx.entries.capacity() * sizeof(tENTRY));
  for (const tARENA* arena : {&idx.titles, &idx.texts})
    for (const tBLOCK& block : *arena)
      bytes += static_cast<int64_t>(BLOCK_SIZE + block.owners.capacity() * sizeof(tOWNER));
  return {idx.records, bytes};
}
