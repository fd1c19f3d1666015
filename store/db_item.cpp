/*
 * Turns records into chains of pages and back. A first page holds the fixed fields and the start
 * of the title, body and tags; PG_NEXT links continuation pages that carry the rest. Reading goes
 * from _db_getbase through _db_readbase and loadmoredata, then split_rtf cuts the stored RTF part
 * off the joined body. Writing goes from db_updateobj inside a transaction through write_item to
 * _db_updatebase, unless the type's row brings its own writer. The two directions share the
 * record's load_level and read_damaged: a record read in part or with errors is refused by
 * _db_updatebase, so it cannot replace the pages it came from.
 */
#include "store/db_item.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "store/db.h"
#include "store/db_page.h"
#include "store/db_tags.h"
#include "store/journal.h"
#include "store/rtf.h"
#include "store/search_index.h"
#include "store/types.h"

namespace {

constexpr int MAX_CHAIN_DEPTH = 100000;

// The flag set here outlasts the message: _db_updatebase refuses a record that carries it, so a
// chain read only in part is not written over.
void chain_error(tBASE* rec, const std::string& text) {
  rec->read_damaged = 1;
  sys_message("Error", text);
}

// The writer fills every page's title and body part before it starts the next page: a page with
// text after `pages` pages whose text so far is not full was written by another save.
bool chunks_follow(size_t title_so_far, size_t body_so_far, int pages, const tDB_PAGE& next) {
  // Title and body are judged apart, since a short title ends on the first page while the body
  // runs on. With pages = 2, the next page may hold body bytes only if exactly 2 * PG_BODY_MAX
  // have been gathered; with one byte fewer its body part must be empty.
  bool title_full = title_so_far == static_cast<size_t>(pages) * PG_TITLE_MAX;
  bool body_full = body_so_far == static_cast<size_t>(pages) * PG_BODY_MAX;
  return (title_full || pg_title_len(next) == 0) && (body_full || pg_body_len(next) == 0);
}

// Must be called in chain order, because the parts carry no position of their own.
void append_chunks(tBASE* rec, const tDB_PAGE& page) {
  rec->title.append(reinterpret_cast<const char*>(page.b + PG_TITLE), static_cast<size_t>(pg_title_len(page)));
  rec->body.append(reinterpret_cast<const char*>(page.b + PG_BODY), static_cast<size_t>(pg_body_len(page)));
}

// Splits the stored RTF part off the body. A part that cannot be unpacked is kept as stored, so that
// the next save writes it back unchanged.
void split_rtf(tBASE* rec, const tDB_PAGE& first) {
  // The joined body is the plain text followed directly by the RTF part, and PG_PLAIN_LEN marks
  // the cut. With plain_len 10, rtf_len 50 and a body of 60 bytes, the body keeps the first 10 and
  // the other 50 become the part.
  uint32_t plain_len = pg_u32(first, PG_PLAIN_LEN);
  uint32_t rtf_len = pg_u32(first, PG_RTF_LEN);
  if (!(rec->flags & FLAG_RTF) || rtf_len == 0) return;
  // A chain that was cut short can leave the body smaller than plain_len; substr would throw for a
  // start beyond the end, so the cut is clamped and the part is then empty.
  size_t plain = std::min<size_t>(plain_len, rec->body.size());
  std::string part = rec->body.substr(plain);
  rec->body.resize(plain);
  // Without the packed flag the part is the RTF text itself. It becomes packed at the next save,
  // when append_rtf_part sets the flag.
  if (!(rec->flags & FLAG_RTF_PACKED)) {
    rec->rtf = std::move(part);
    return;
  }
  // Leaves rtf unset and rtf_stored filled, which append_rtf_part takes as "write these bytes
  // back".
  if (part.size() != rtf_len) {
    sys_message("Error", text_format("Invalid data length trying to decompress RTF for object #%d with title '%s'. Got "
                                     "len %d expected %d.",
                                     rec->id, rec->title.c_str(), static_cast<int>(part.size()), static_cast<int>(rtf_len)));
    rec->rtf_stored = std::move(part);
    return;
  }
  log_linef("attempting to decompress %d bytes", static_cast<int>(part.size()));
  std::vector<uint8_t> out;
  int unpacked = rtf_unpack(reinterpret_cast<const uint8_t*>(part.data()), part.size(), &out);
  if (unpacked == RTF_TOO_LARGE) {
    // Kept as stored and never written over: the record is read as damaged.
    rec->read_damaged = 1;
    sys_message("Error", text_format("The RTF of object #%d with title '%s' unpacks to more than %d MB. It is kept as "
                                     "stored and the item cannot be saved.",
                                     rec->id, rec->title.c_str(), static_cast<int>(RTF_UNPACK_MAX >> 20)));
  } else if (unpacked == RTF_CHECKSUM_MISMATCH) {
    // Shown as it decodes; the stored bytes are written back unless the text is changed.
    log_linef(" !! the RTF of object %d does not match its checksum; shown as it decodes", rec->id);
    if (base_hooks().notice)
      base_hooks().notice(text_format("The formatted text of item #%d '%s' is damaged; it is shown as far as it "
                                      "could be read.", rec->id, rec->title.c_str()));
    // Copied, not moved: this case goes on to the end of the function, where the size of the part
    // is still logged.
    rec->rtf_stored = part;
  } else if (unpacked != 1) {
    sys_message("Error", text_format("Could not decompress RTF for object #%d with title '%s'.", rec->id,
                                     rec->title.c_str()));
  }
  // A checksum mismatch passes this test and ends with both rtf and rtf_stored set; the other
  // failures end with rtf_stored alone. append_rtf_part tells the cases apart by exactly this.
  if (unpacked != 1 && unpacked != RTF_CHECKSUM_MISMATCH) {
    rec->rtf_stored = std::move(part);
    return;
  }
  rec->rtf.emplace(out.begin(), out.end());
  log_linef("decompressed RTF from %d to %d bytes", static_cast<int>(part.size()), static_cast<int>(out.size()));
}

// The continuation pages of a record's chain as stored, in order. The walk stops before a page that
// lies outside the file, was seen already, or is not a continuation page of this record: such a
// page is never written over.
std::vector<tPAGE_PTR> existing_chain(const tDB_PAGE& first) {
  std::vector<tPAGE_PTR> chain;
  int32_t id = pg_i32(first, PG_ID);
  // Starts with the first page's own id, so a link back to it ends the walk as well.
  std::unordered_set<int32_t> seen{id};
  int32_t last = db_last_id();
  for (int32_t n = pg_i32(first, PG_NEXT); n != 0;) {
    // Range and repetition are tested before the read, so a bad link never reaches db_page_read.
    tPAGE_PTR page = n > 0 && n <= last && !seen.count(n) ? db_page_read(n) : nullptr;
    if (!page || pg_i32(*page, PG_ID) != n || pg_i32(*page, PG_TYPE) != 0) {
      log_linef(" !! could not load next page %d for page %d", n, chain.empty() ? id : pg_i32(*chain.back(), PG_ID));
      sys_message("Error", "Could not load next page. This note file may be corrupt. See log file for more information.");
      break;
    }
    seen.insert(n);
    // The link has to be taken before the move, which leaves page empty.
    n = pg_i32(*page, PG_NEXT);
    chain.push_back(std::move(page));
  }
  // A shortened chain is still usable: once _db_updatebase has used up these pages it appends new
  // ones, and the bad link is replaced when the page holding it is written.
  return chain;
}

void write_first_page_fields(tDB_PAGE& page, const tBASE* rec) {
  page.b[PG_THEME] = rec->theme;
  pg_set_word(page, W_COLOR, static_cast<int32_t>(rec->color));
  pg_set_word(page, W_CREATED, rec->created);
  pg_set_word(page, W_MODIFIED, static_cast<int32_t>(rec->modified));
  pg_set_word(page, W_DUE, rec->due_ts);
  pg_set_word(page, W_FLAGS, static_cast<int32_t>(rec->flags));
  pg_set_word(page, W_EXTRA, static_cast<int32_t>(rec->extra));
  // A negative category is widened to 32 bits here; _db_readbase masks it back to its low 16.
  pg_set_word(page, W_CATEGORY1, rec->category1);
  pg_set_i32(page, PG_CATEGORY2, rec->category2);
  pg_set_u32(page, PG_SYNC_BASE, rec->sync_base);
}

// Whether a stored RTF part that failed its checksum still decodes to this text (it was not changed).
bool stored_rtf_is(const std::string& stored, const std::string& text) {
  std::vector<uint8_t> out;
  // A part that unpacks cleanly or not at all does not count as the same text, so only the
  // mismatch case can lead to the old bytes being kept.
  if (rtf_unpack(reinterpret_cast<const uint8_t*>(stored.data()), stored.size(), &out) != RTF_CHECKSUM_MISMATCH)
    return false;
  // Both sides are compared as unsigned bytes. Where char is signed, the byte 0xE9 would otherwise
  // be -23 on one side and 233 on the other, and equal texts would look changed.
  return out.size() == text.size() && std::equal(out.begin(), out.end(), text.begin(),
                                                 [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

// Packs the RTF text (or takes the stored part that could not be unpacked) and appends it to data.
// False for a text too large to be read back.
bool append_rtf_part(tBASE* rec, std::string* data, uint32_t* plain_len, uint32_t* rtf_len) {
  *plain_len = *rtf_len = 0;
  // Both lengths stay 0 and data stays the bare body, which split_rtf leaves whole when reading.
  if (!(rec->flags & FLAG_RTF)) return true;
  // The same limit as when unpacking: a larger text would be read back as damaged and could not be
  // saved again.
  if (rec->rtf && rec->rtf->size() > RTF_UNPACK_MAX) {
    log_linef(" !! the RTF of object %d has %zu bytes, more than can be read back; not written", rec->id,
              rec->rtf->size());
    sys_message("Error", text_format("The RTF of object #%d with title '%s' is larger than %d MB and cannot be saved.",
                                     rec->id, rec->title.c_str(), static_cast<int>(RTF_UNPACK_MAX >> 20)));
    return false;
  }
  // Unchanged means either that no RTF text was ever decoded, or that the decoded text still
  // equals what the damaged stored part yields. In both cases packing again would gain nothing and
  // would lose the original bytes.
  const bool unchanged = !rec->rtf || (rec->rtf_stored && stored_rtf_is(*rec->rtf_stored, *rec->rtf));
  if (unchanged) {
    // Neither text nor stored bytes: the lengths stay 0, so the reader looks for no RTF part.
    if (!rec->rtf_stored) return true;
    *plain_len = static_cast<uint32_t>(data->size());
    // The record's flags are left alone here, because the stored bytes keep the form they were
    // read in.
    data->append(*rec->rtf_stored);
    *rtf_len = static_cast<uint32_t>(rec->rtf_stored->size());
    log_linef(" -- writing back the stored RTF part of object %d unchanged (%u bytes)", rec->id, *rtf_len);
    return true;
  }
  // plain_len is taken before the block is appended, as it must give the place where the plain
  // text ends.
  const std::string& rtf = *rec->rtf;
  *plain_len = static_cast<uint32_t>(data->size());
  std::vector<uint8_t> block;
  rtf_pack(reinterpret_cast<const uint8_t*>(rtf.data()), rtf.size(), &block, 1);
  // Has to be set before write_first_page_fields stores the flags; otherwise split_rtf would take
  // the packed bytes for RTF text.
  rec->flags |= FLAG_RTF_PACKED;
  data->append(block.begin(), block.end());
  *rtf_len = static_cast<uint32_t>(block.size());
  // The old bytes no longer match the text, so a later save must not find them and write them
  // back.
  rec->rtf_stored.reset();
  log_linef("compressed RTF from %d to %d bytes, total note len: %d, lastChar: %c", static_cast<int>(rtf.size()),
            static_cast<int>(block.size()), static_cast<int>(data->size()),
            data->size() >= 2 ? (*data)[data->size() - 2] : ' ');
  std::vector<uint8_t> out;
  if (rtf_unpack(block.data(), block.size(), &out) != 1) {
    sys_message("Error", text_format("Test decompress failed!\n\nCould not decompress RTF for object #%d with title '%s'.",
                                     rec->id, rec->title.c_str()));
    return true;
  }
  log_linef("test decompress: decompressed RTF from %d to %d bytes", static_cast<int>(block.size()),
            static_cast<int>(out.size()));
  if (out.size() != rtf.size())
    sys_message("Error", text_format("Test decompress failed!\n\n Got %d bytes but expected %d bytes after "
                                     "decompression for object #%d with title '%s'.",
                                     static_cast<int>(out.size()), static_cast<int>(rtf.size()), rec->id,
                                     rec->title.c_str()));
  return true;
}

// The text in what goes into the log line right after "page", hence its leading space, and a
// non-empty one selects the wording for tags. On null the caller's loop ends early and the save
// counts as failed.
tPAGE_PTR new_continuation(const char* what, int32_t from) {
  tPAGE_PTR page = db_page_append(TYPE_NONE);
  if (page) return page;
  log_linef(" !! could not create new next page%s from page %d", what, from);
  sys_message("Error", text_format("Could not create new page for %s. This note file may be corrupt. See log file for "
                                   "more information.",
                                   *what ? "tags" : "title or memo"));
  return nullptr;
}

// An item's writer: the chain, then the type's own words on the first page, written again.
int write_item(const tTYPE_ROW& row, int32_t id, tBASE* rec) {
  row.log_write(id, rec);
  tPAGE_PTR page = _db_updatebase(id, rec);
  if (!page) return 0;
  // _db_updatebase has already stored this page, so the extra words exist only in memory until the
  // write below. Both writes fall within the transaction opened by db_updateobj.
  if (row.write_extra) row.write_extra(*page, rec);
  return db_page_write(page.get());
}

}  // namespace

// Fills the caller's record, or allocates one when rec is null and hands its ownership to the
// caller. Returns null if the page, its id or its type does not fit, or if the row's own reader
// gives up.
tBASE* _db_getbase(uint32_t type, int32_t id, uint32_t level, tBASE* rec) {
  tPAGE_PTR page = db_page_read(id);
  if (!page) return nullptr;
  // Page 0 may begin with this text. Its id is then set to 0 in the copy held in memory, so that
  // the id test below passes; nothing is written here.
  if (id == 0 && memcmp(page->b, "[12/", 4) == 0) pg_set_i32(*page, PG_ID, 0);
  int32_t page_id = pg_i32(*page, PG_ID);
  if (page_id != id) {
    log_linef(" !! _db_getbase logic error, asked for object %d but got page %d (first page should match object id)", id,
              page_id);
    return nullptr;
  }
  int32_t page_type = pg_i32(*page, PG_TYPE);
  const tTYPE_ROW* row = type_row(type);
  if (!row) return nullptr;
  // Only rows with an error title insist on the stored type. For the others the page is read
  // whatever type it states.
  if (row->error_title && page_type != static_cast<int32_t>(type)) {
    log_linef("!! ERROR root page id=%d is type %d, expecting %d", page_id, page_type, type);
    sys_message(row->error_title, text_format("Root record %d is not a %s.", page_id, row->error_name));
    return nullptr;
  }
  std::unique_ptr<tBASE> fresh;
  if (!rec) {
    fresh = row->alloc();
    rec = fresh.get();
  }
  tBASE* result = rec;
  if (row->read) {
    result = row->read(*page, rec);
  } else {
    _db_readbase(level, rec, *page);
    if (row->read_extra) row->read_extra(*page, rec);
  }
  if (!result) return nullptr;  // `fresh` frees a record made here
  // Gives up ownership only after success. When the caller supplied the record, fresh is empty and
  // this does nothing.
  fresh.release();
  return result;
}

void _db_readbase(uint32_t level, tBASE* rec, const tDB_PAGE& first) {
  rec->id = pg_i32(first, PG_ID);
  rec->type = static_cast<uint32_t>(pg_i32(first, PG_TYPE));
  // append_chunks adds to what is there, so a record read a second time would otherwise hold its
  // text twice.
  rec->title.clear();
  rec->body.clear();
  append_chunks(rec, first);
  rec->theme = first.b[PG_THEME];
  rec->color = static_cast<uint32_t>(pg_word(first, W_COLOR));
  // Only the low 16 bits count: -1 is stored as 0xFFFFFFFF, masked to 0xFFFF and cast back to -1.
  rec->category1 = static_cast<int16_t>(pg_word(first, W_CATEGORY1) & 0xFFFF);
  rec->category2 = static_cast<int16_t>(pg_i32(first, PG_CATEGORY2) & 0xFFFF);
  rec->created = pg_word(first, W_CREATED);
  rec->modified = static_cast<uint32_t>(pg_word(first, W_MODIFIED));
  rec->due_ts = pg_word(first, W_DUE);
  rec->flags = static_cast<uint32_t>(pg_word(first, W_FLAGS));
  rec->extra = static_cast<uint32_t>(pg_word(first, W_EXTRA));
  rec->load_level = level;
  rec->uniq_id = pg_u64(first, PG_UNIQ_ID);
  rec->machine_id = pg_u64(first, PG_MACHINE_ID);
  rec->sync_base = pg_u32(first, PG_SYNC_BASE);
  rec->rtf.reset();
  rec->rtf_stored.reset();
  // Reset before the chain is followed, since loadmoredata and split_rtf may set it again.
  rec->read_damaged = 0;
  db_tags_clear(rec);
  db_tags_read(first, rec, 0);
  int32_t next = pg_i32(first, PG_NEXT);
  // The RTF part lies behind the plain text and may start on a later page, so a record with RTF is
  // followed to its end at any level. load_level still keeps the level asked for, and it decides
  // whether the record may be saved.
  if (next && ((rec->flags & FLAG_RTF) || level == LOAD_FULL)) loadmoredata(next, rec, 0);
  db_tags_done(rec);
  // Has to wait until the chain is joined, as the stored lengths count over the whole body and not
  // over one page.
  split_rtf(rec, first);
}

// Follows the chain from page n. Every page must lie inside the file, be seen once and be a
// continuation page; anything else ends the read and marks the record as damaged.
void loadmoredata(int32_t n, tBASE* rec, int depth) {
  // Includes the first page, which _db_readbase has already taken in. At each step depth + 1 pages
  // are held: with depth 0 the first continuation page is checked against a count of 1.
  std::unordered_set<int32_t> seen{rec->id};
  int32_t last = db_last_id();
  for (;; depth++) {
    if (depth > MAX_CHAIN_DEPTH) {
      log_linef(" !! loadmoredata exceeded 100,000 pages for object %d on page %d", rec->id, n);
      chain_error(rec, "Data for object exceeds 100,000 pages. This object file may be corrupt. See log file for more "
                       "information.");
      return;
    }
    if (seen.count(n)) {
      log_linef(" !! page chain of object %d comes back to page %d", rec->id, n);
      chain_error(rec, "Page chain loops back on itself. This object file may be corrupt. See log file for more "
                       "information.");
      return;
    }
    // A link outside the file is treated like a page that could not be read.
    tPAGE_PTR page = n > 0 && n <= last ? db_page_read(n) : nullptr;
    if (!page) {
      log_linef(" !! invalid next page requested for object %d page %d", rec->id, n);
      chain_error(rec, "Missing page. This object file may be corrupt. See log file for more information.");
      return;
    }
    int32_t type = pg_i32(*page, PG_TYPE);
    if (type != 0 || pg_i32(*page, PG_ID) != n) {
      log_linef(" !! invalid next page type for object %d, page %d is type %d, expected type %d", rec->id, n, type, 0);
      chain_error(rec, "Invalid page type. This object file may be corrupt. See log file for more information.");
      return;
    }
    // Unlike the tests above, this one does not end the read. The text is still gathered so that
    // it can be shown, but the record is marked and cannot be saved.
    if (!chunks_follow(rec->title.size(), rec->body.size(), depth + 1, *page)) {
      log_linef(" !! page %d of object %d holds text after a part that was not full", n, rec->id);
      chain_error(rec, text_format("The pages of item #%d '%s' do not hold together: it may hold parts of two saves. "
                                   "It is kept as stored and cannot be saved. See log file for more information.",
                                   rec->id, rec->title.c_str()));
    }
    seen.insert(n);
    append_chunks(rec, *page);
    db_tags_read(*page, rec, depth + 1);
    n = pg_i32(*page, PG_NEXT);
    if (!n) {
      log_linef("loaded %d pages", depth);
      return;
    }
  }
}

// One record's pages are written all or nothing.
int db_updateobj(uint32_t type, int32_t id, tBASE* rec) {
  const tTYPE_ROW* row = type_row(type);  // the type code given, not the record's `type`
  if (!row) {
    sys_message("Quillhaven Error", text_format("db_updateobj -- invalid type %d", type));
    return 0;
  }
  // The writer runs as the argument of db_tx_end, so every page it writes falls between the two
  // calls and its result, 0 for a failure, is what closes the transaction.
  db_tx_begin();
  if (!db_tx_end(row->write ? row->write(id, rec) : write_item(*row, id, rec))) return 0;
  // Reached only after the transaction has succeeded, so the search index does not take in text
  // that the file does not hold.
  search_index_put(id, rec);
  return 1;
}

// Lays the record out over its old pages, then over new ones as needed. Returns the first page as
// written, for write_item to add the type's own words, or null when anything was refused or
// failed.
tPAGE_PTR _db_updatebase(int32_t id, tBASE* rec) {
  log_linef(" == _db_updatebase writing object %d", id);
  // A record loaded at a lower level may hold just the first page's text; writing it would cut off
  // the rest of the chain.
  if (rec->load_level != LOAD_NEW && rec->load_level != LOAD_FULL) {
    log_linef(" !! db_getnote error, cannot save object that has not been fully loaded! object %d", id);
    return nullptr;
  }
  if (rec->read_damaged) {
    log_linef(" !! object %d read with errors, its pages are not written", id);
    return nullptr;
  }
  tPAGE_PTR first = db_page_read_to_write(id);
  if (!first || pg_i32(*first, PG_ID) != id) {
    if (!first)
      log_linef(" !! _db_updatebase logic error, asked for object %d but got NULL page (first page should match object "
                "id but object id does not exist in file)",
                id);
    else
      log_linef(" !! _db_updatebase logic error, asked for object %d but got page %d (first page should match object id)",
                id, pg_i32(*first, PG_ID));
    sys_message("Error", "Got incorrect page. This note file may be corrupt. See log file for more information.");
    return nullptr;
  }
  const std::string& title = rec->title;
  // A copy, because the RTF part is appended for storage only and rec->body must stay plain text.
  std::string data = rec->body;
  uint32_t plain_len = 0, rtf_len = 0;
  if (!append_rtf_part(rec, &data, &plain_len, &rtf_len)) return nullptr;
  pg_set_u32(*first, PG_PLAIN_LEN, plain_len);
  pg_set_u32(*first, PG_RTF_LEN, rtf_len);

  // Read before the first page's link is overwritten below, since that link is the only way to the
  // old pages.
  std::vector<tPAGE_PTR> chain = existing_chain(*first);
  size_t chain_pos = 0, t_pos = 0, d_pos = 0;
  int next_tag = 0, pages = 0;
  bool written = true;
  tPAGE_PTR current;  // owns the page being written after the first one
  tDB_PAGE* page = first.get();
  // Each pass fills one page. A body of 2 * PG_BODY_MAX + 5 bytes with a short title and few tags
  // takes three: the first two passes have more than PG_BODY_MAX left and need a next page, the
  // third writes the last 5 bytes and links to 0.
  for (int pass = 0;; pass++) {
    int32_t page_id = pg_i32(*page, PG_ID);
    size_t t_left = title.size() - t_pos, d_left = data.size() - d_pos;
    tPAGE_PTR next;
    // The next page is fetched or created before this one is written, because its number goes into
    // this page's PG_NEXT. Old pages are used up first, in their stored order.
    if (chain_pos < chain.size()) next = std::move(chain[chain_pos++]);
    else if (t_left > PG_TITLE_MAX || d_left > PG_BODY_MAX) next = new_continuation("", page_id);

    // Once one of the texts has run out its size here is 0, and the zero length written below
    // hides whatever an earlier save left in that area.
    size_t tl = std::min<size_t>(PG_TITLE_MAX, t_left), dl = std::min<size_t>(PG_BODY_MAX, d_left);
    memcpy(page->b + PG_TITLE, title.data() + t_pos, tl);
    page->b[PG_TITLE_LEN] = static_cast<uint8_t>(tl);
    memcpy(page->b + PG_BODY, data.data() + d_pos, dl);
    page->b[PG_BODY_LEN] = static_cast<uint8_t>(dl);
    // The body length takes two bytes, low byte first: 300 is stored as 44, then 1.
    page->b[PG_BODY_LEN + 1] = static_cast<uint8_t>(dl >> 8);

    // next_tag is the frame to go on with on the following page; a negative value means that all
    // frames are placed.
    if (pass == 0) {
      next_tag = db_tags_write(*page, rec, 0, 0);
    } else if (next_tag >= 0) {
      log_linef(" .. writing additional tags for object %d to page %d, next_tag: %d", id, page_id, next_tag);
      next_tag = db_tags_write(*page, rec, next_tag, pass);
    } else {
      page->b[PG_TAGS] = 0;  // no frames here: frames of an earlier save must not come back
    }
    // The frames can outlast the text, so a page may be needed for them alone.
    if (next_tag >= 0 && !next) next = new_continuation(" for tags,", page_id);
    t_pos += tl;
    d_pos += dl;
    // Judged after the positions have moved on. When everything is placed, a leftover old page is
    // dropped from the chain: the link becomes 0 and the loop ends, even if the old chain was
    // longer.
    if (t_pos == title.size() && d_pos == data.size() && next_tag < 0 && next) {
      log_linef(" .. deallocating next rec %d, don't need it", pg_i32(*next, PG_ID));
      next.reset();
    }
    // Only the first page carries these fields; the two ids below go on every page.
    if (pass == 0) write_first_page_fields(*page, rec);
    pg_set_u64(*page, PG_UNIQ_ID, rec->uniq_id);
    pg_set_u64(*page, PG_MACHINE_ID, rec->machine_id);
    pg_set_i32(*page, PG_NEXT, next ? pg_i32(*next, PG_ID) : 0);
    // A failed write does not stop the loop, but it makes the whole save return null.
    if (!db_page_write(page)) written = false;
    pages++;
    if (!next) break;
    // Frees the page just written, so page must be pointed at the new one straight away. The first
    // page is held by first and stays alive to be returned.
    current = std::move(next);
    page = current.get();
  }
  // Reached with something left over when a new page could not be created and the loop ended for
  // want of a next one.
  if (t_pos < title.size() || d_pos < data.size() || next_tag >= 0) {
    log_linef(" !! object %d: not all of its text and frames could be written", id);
    written = false;
  }
  log_linef(" -- wrote %d page(s)", pages);
  if (!written) return nullptr;
  return first;
}

namespace {

// Whether the chain from this first page holds together: every page inside the file, seen once,
// a continuation page with its own number, text filled page by page, and the RTF part's length
// within the text.
bool chain_holds(const tDB_PAGE& first) {
  // Applies the same chain tests as loadmoredata, but only adds up lengths: no record is built and
  // no message is shown.
  int32_t id = pg_i32(first, PG_ID), last = db_last_id();
  std::unordered_set<int32_t> seen{id};
  size_t title = static_cast<size_t>(pg_title_len(first)), body = static_cast<size_t>(pg_body_len(first));
  int pages = 1;
  for (int32_t n = pg_i32(first, PG_NEXT); n != 0; pages++) {
    tPAGE_PTR page = n > 0 && n <= last && !seen.count(n) ? db_page_read(n) : nullptr;
    if (!page || pg_i32(*page, PG_TYPE) != 0 || pg_i32(*page, PG_ID) != n || !chunks_follow(title, body, pages, *page))
      return false;
    seen.insert(n);
    title += static_cast<size_t>(pg_title_len(*page));
    body += static_cast<size_t>(pg_body_len(*page));
    n = pg_i32(*page, PG_NEXT);
  }
  uint32_t flags = static_cast<uint32_t>(pg_word(first, W_FLAGS));
  // Added in 64 bits, since two damaged 32-bit lengths could wrap round: 4294967295 + 1 would give
  // 0 and might match an empty body.
  uint64_t stored = static_cast<uint64_t>(pg_u32(first, PG_PLAIN_LEN)) + pg_u32(first, PG_RTF_LEN);
  return !(flags & FLAG_RTF) || pg_u32(first, PG_RTF_LEN) == 0 || stored == body;
}

}  // namespace

// Gives the page number of each item whose chain does not hold together, with the part of the
// title found on its first page. It changes nothing in the file.
std::vector<std::pair<int32_t, std::string>> db_check_chains() {
  std::vector<std::pair<int32_t, std::string>> bad;
  for (int32_t n = 1; n <= db_last_id(); n++) {
    int32_t type = db_index_get(n).type;
    // Type 0 marks continuation pages, which are checked through their first page. Bins, the root
    // record and types without a row are passed over.
    if (type == 0 || type == static_cast<int32_t>(TYPE_BIN) || type == static_cast<int32_t>(TYPE_DBROOT) ||
        !type_row(static_cast<uint32_t>(type)))
      continue;
    tPAGE_PTR first = db_page_read(n);
    if (!first || chain_holds(*first)) continue;
    bad.emplace_back(n, std::string(reinterpret_cast<const char*>(first->b + PG_TITLE),
                                    static_cast<size_t>(pg_title_len(*first))));
  }
  return bad;
}

// Null for an unknown type as well as for a row that has no reader of its own.
tBASE* db_get_typed_at(uint32_t type, int32_t id, uint32_t level) {
  const tTYPE_ROW* row = type_row(type);
  return row && row->get ? row->get(id, level) : nullptr;
}

tBASE* db_get_typed(uint32_t type, int32_t id) { return db_get_typed_at(type, id, LOAD_FULL); }

// Goes by the record's own type, unlike db_updateobj, which uses the type code passed to it.
tBASE* db_save_typed(tBASE* rec) {
  const tTYPE_ROW* row = type_row(rec->type);
  return row && row->save ? row->save(rec) : nullptr;
}
