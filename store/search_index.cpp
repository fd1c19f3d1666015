#include "store/search_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <sys/mman.h>
#ifdef __SSE2__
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

struct tENTRY {
  uint64_t title_at = 0;    // in the kept titles
  uint64_t text_at = 0;     // in the kept texts
  uint32_t text_len = 0;
  uint16_t title_len = 0;
  uint8_t state = UNREAD;
};

// Kept bytes in blocks that never move, so that growing costs no copy; a record's title (and its
// text) lies in one block. Titles are kept apart from texts, so that a search of titles reads
// titles only.
constexpr size_t BLOCK_SIZE = size_t{4} << 20;
constexpr int MAX_CHAIN_PAGES = 100000;

struct tBLOCK_FREE {
  void operator()(char* block) const { free(block); }
};

struct tARENA {
  std::vector<std::unique_ptr<char, tBLOCK_FREE>> blocks;
  size_t used = 0;  // bytes used in the last block
};

struct tINDEX {
  std::vector<tENTRY> entries;  // by first page
  tARENA titles, texts;
  int64_t live = 0, garbage = 0;
  int64_t records = 0;
};
tINDEX idx;

struct tFOLD_TABLE {
  unsigned char to[256];
  tFOLD_TABLE() {
    for (int c = 0; c < 256; c++) to[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
};
const tFOLD_TABLE fold_table;

// The text up to its first zero byte (where a search has always stopped), at most `max` bytes,
// folded; `cut` is set when bytes were left out for the limit.
size_t fold_into(char* out, const char* text, size_t size, size_t max, bool* cut) {
  size_t len = strnlen(text, size);
  if (len > max) *cut = true;
  len = std::min(len, max);
  constexpr uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {  // eight bytes at once: the high bit of each byte says "A".."Z"
    uint64_t x;
    memcpy(&x, text + i, 8);
    const uint64_t low7 = x & ~HIGH;
    const uint64_t upper = (low7 + (0x80 - 'A') * ONES) & ~(low7 + (0x80 - 'Z' - 1) * ONES) & ~x & HIGH;
    x |= upper >> 2;
    memcpy(out + i, &x, 8);
  }
  for (; i < len; i++) out[i] = static_cast<char>(fold_table.to[static_cast<unsigned char>(text[i])]);
  return len;
}

// A block on huge pages where the system gives them: filling the index then costs a few page
// faults instead of one per 4 KB. Not cleared, so that its untouched part costs nothing.
char* new_block() {
  constexpr size_t HUGE_PAGE = size_t{2} << 20;
  void* block = aligned_alloc(HUGE_PAGE, BLOCK_SIZE);
  if (!block) throw std::bad_alloc();
  madvise(block, BLOCK_SIZE, MADV_HUGEPAGE);
  return static_cast<char*>(block);
}

char* reserve(tARENA* arena, size_t bytes, uint64_t* at) {
  if (arena->blocks.empty() || arena->used + bytes > BLOCK_SIZE) {
    arena->blocks.emplace_back(new_block());
    arena->used = 0;
  }
  *at = static_cast<uint64_t>(arena->blocks.size() - 1) * BLOCK_SIZE + arena->used;
  arena->used += bytes;
  return arena->blocks.back().get() + (*at % BLOCK_SIZE);
}

const char* bytes_at(const tARENA& arena, uint64_t at) { return arena.blocks[at / BLOCK_SIZE].get() + at % BLOCK_SIZE; }

// Folds the text into the arena: where it lies, and its length as kept.
size_t keep_folded(tARENA* arena, std::string_view text, uint64_t* at, bool* cut) {
  const size_t most = std::min(text.size(), SEARCH_TEXT_KEPT);
  char* out = reserve(arena, most, at);
  const size_t len = fold_into(out, text.data(), text.size(), SEARCH_TEXT_KEPT, cut);
  arena->used -= most - len;  // the bytes after a zero byte are not kept
  return len;
}

tENTRY& entry(int32_t n) {
  if (static_cast<size_t>(n) >= idx.entries.size()) idx.entries.resize(static_cast<size_t>(n) + 1);
  return idx.entries[static_cast<size_t>(n)];
}

void drop(tENTRY& e) {
  if (e.state == KEPT || e.state == CUT) {
    idx.garbage += e.title_len + e.text_len;
    idx.live -= e.title_len + e.text_len;
    idx.records--;
  }
  e = tENTRY{};
}

// Rewrites the kept bytes without the ones that entries no longer use.
void reclaim() {
  tINDEX old = std::move(idx);
  idx = tINDEX{};
  idx.entries = std::move(old.entries);
  for (tENTRY& e : idx.entries) {
    if (e.state != KEPT && e.state != CUT) continue;
    memcpy(reserve(&idx.titles, e.title_len, &e.title_at), bytes_at(old.titles, e.title_at), e.title_len);
    memcpy(reserve(&idx.texts, e.text_len, &e.text_at), bytes_at(old.texts, e.text_at), e.text_len);
    idx.live += e.title_len + int64_t{e.text_len};
    idx.records++;
  }
}

void keep(int32_t n, std::string_view title, std::string_view text) {
  tENTRY& e = entry(n);
  drop(e);
  bool cut = false;
  e.title_len = static_cast<uint16_t>(keep_folded(&idx.titles, title, &e.title_at, &cut));
  e.text_len = static_cast<uint32_t>(keep_folded(&idx.texts, text, &e.text_at, &cut));
  e.state = cut ? CUT : KEPT;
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

// Substring search: sixteen places at once are tested for the needle's first and last byte, and
// only where both match are the bytes between compared.
bool contains(const char* hay, size_t len, const std::string& folded) {
  const size_t k = folded.size();
  if (len < k) return false;
  if (k < 2) return k == 0 || memchr(hay, folded[0], len) != nullptr;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi8(folded[0]), last = _mm_set1_epi8(folded[k - 1]);
  for (; i + k - 1 + 16 <= len; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + k - 1));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
    for (; mask; mask &= mask - 1)
      if (memcmp(hay + i + static_cast<size_t>(__builtin_ctz(mask)) + 1, folded.data() + 1, k - 2) == 0) return true;
  }
#endif
  return memmem(hay + i, len - i, folded.data(), k) != nullptr;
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

// Whether the entry of page n holds the text; it is read first when the index has not seen it.
bool entry_matches(int32_t n, const std::string& folded, bool titles_only) {
  if (entry(n).state == UNREAD) db_index_get(n);  // the record index's pass over these pages fills it
  if (entry(n).state == UNREAD) read_entry(n);
  const tENTRY& e = entry(n);
  if (e.state == NO_RECORD) return false;
  if (contains(bytes_at(idx.titles, e.title_at), e.title_len, folded)) return true;
  if (!titles_only && contains(bytes_at(idx.texts, e.text_at), e.text_len, folded)) return true;
  if (e.state != CUT) return false;
  std::string title, text;
  if (!texts_from_pages(n, &title, &text)) return false;
  auto holds = [&](const std::string& whole) {  // up to its first zero byte, as kept
    return search_fold(whole.substr(0, strnlen(whole.data(), whole.size()))).find(folded) != std::string::npos;
  };
  return holds(title) || (!titles_only && holds(text));
}

}  // namespace

bool search_index_match(int32_t n, const std::string& folded, bool titles_only) {
  if (folded.find('\0') != std::string::npos || n <= 0) return false;
  return entry_matches(n, folded, titles_only);
}

tSEARCH_INDEX_SIZE search_index_size() {
  const int64_t entries = static_cast<int64_t>(idx.entries.capacity() * sizeof(tENTRY));
  const size_t blocks = idx.titles.blocks.size() + idx.texts.blocks.size();
  return {idx.records, entries + static_cast<int64_t>(blocks * BLOCK_SIZE)};
}
