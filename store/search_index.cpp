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
  uint64_t at = 0;          // title, then text, in the kept bytes
  uint32_t text_len = 0;
  uint16_t title_len = 0;
  uint8_t state = UNREAD;
};

// Kept bytes in blocks that never move, so that growing costs no copy; a record's bytes lie in one
// block.
constexpr size_t BLOCK_SIZE = size_t{4} << 20;
constexpr int MAX_CHAIN_PAGES = 100000;

struct tBLOCK_FREE {
  void operator()(char* block) const { free(block); }
};

struct tINDEX {
  std::vector<tENTRY> entries;  // by first page
  std::vector<std::unique_ptr<char, tBLOCK_FREE>> blocks;
  size_t used = 0;              // bytes used in the last block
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

char* reserve(size_t bytes, uint64_t* at) {
  if (idx.blocks.empty() || idx.used + bytes > BLOCK_SIZE) {
    idx.blocks.emplace_back(new_block());
    idx.used = 0;
  }
  *at = static_cast<uint64_t>(idx.blocks.size() - 1) * BLOCK_SIZE + idx.used;
  idx.used += bytes;
  return idx.blocks.back().get() + (*at % BLOCK_SIZE);
}

const char* bytes_at(uint64_t at) { return idx.blocks[at / BLOCK_SIZE].get() + at % BLOCK_SIZE; }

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
  tINDEX fresh;
  fresh.entries = std::move(idx.entries);
  std::vector<std::unique_ptr<char, tBLOCK_FREE>> old = std::move(idx.blocks);
  idx = std::move(fresh);
  for (tENTRY& e : idx.entries) {
    if (e.state != KEPT && e.state != CUT) continue;
    const size_t len = e.title_len + size_t{e.text_len};
    uint64_t at = 0;
    char* out = reserve(len, &at);
    memcpy(out, old[e.at / BLOCK_SIZE].get() + e.at % BLOCK_SIZE, len);
    e.at = at;
    idx.live += static_cast<int64_t>(len);
    idx.records++;
  }
}

void keep(int32_t n, std::string_view title, std::string_view text) {
  tENTRY& e = entry(n);
  drop(e);
  bool cut = false;
  const size_t t = std::min(title.size(), SEARCH_TEXT_KEPT), b = std::min(text.size(), SEARCH_TEXT_KEPT);
  uint64_t at = 0;
  char* out = reserve(t + b, &at);
  const size_t title_len = fold_into(out, title.data(), title.size(), SEARCH_TEXT_KEPT, &cut);
  const size_t text_len = fold_into(out + title_len, text.data(), text.size(), SEARCH_TEXT_KEPT, &cut);
  idx.used -= (t + b) - (title_len + text_len);  // the bytes after a zero byte are not kept
  e = {at, static_cast<uint32_t>(text_len), static_cast<uint16_t>(title_len), cut ? CUT : KEPT};
  idx.live += static_cast<int64_t>(title_len + text_len);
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

// The plain part of a rich-text item's stored body (the packed RTF follows it).
void keep_plain_part(const tDB_PAGE& first, uint32_t flags, std::string* body) {
  if (!(flags & FLAG_RTF) || pg_u32(first, PG_RTF_LEN) == 0) return;
  body->resize(std::min<size_t>(pg_u32(first, PG_PLAIN_LEN), body->size()));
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
  keep_plain_part(*first, flags, &body);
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

bool contains(const char* hay, size_t len, const std::string& folded) {
  return len >= folded.size() && memmem(hay, len, folded.data(), folded.size()) != nullptr;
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
  if ((flags & FLAG_RTF) && pg_u32(page, PG_RTF_LEN) != 0) body = body.substr(0, pg_u32(page, PG_PLAIN_LEN));
  if (!is_templated(type, flags)) return keep(n, title, body);
  keep(n, title, searchable_body(type, flags, std::string(body)));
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

bool search_index_match(int32_t n, const std::string& folded, bool titles_only) {
  if (folded.find('\0') != std::string::npos || n <= 0) return false;
  if (entry(n).state == UNREAD) read_entry(n);
  const tENTRY& e = entry(n);
  if (e.state == NO_RECORD) return false;
  const char* kept = bytes_at(e.at);
  if (contains(kept, e.title_len, folded)) return true;
  if (!titles_only && contains(kept + e.title_len, e.text_len, folded)) return true;
  if (e.state != CUT) return false;
  std::string title, text;
  if (!texts_from_pages(n, &title, &text)) return false;
  if (search_fold(title.substr(0, strnlen(title.data(), title.size()))).find(folded) != std::string::npos) return true;
  return !titles_only && search_fold(text.substr(0, strnlen(text.data(), text.size()))).find(folded) != std::string::npos;
}

tSEARCH_INDEX_SIZE search_index_size() {
  const int64_t entries = static_cast<int64_t>(idx.entries.capacity() * sizeof(tENTRY));
  return {idx.records, entries + static_cast<int64_t>(idx.blocks.size() * BLOCK_SIZE)};
}
