// Every record's title and plain text kept in memory, folded to lower case, so that a search tests
// text without reading pages. Filled from the pages the record index reads and kept in step with
// every record written. Rich-text items are kept by their plain text, templated notes by their
// field values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct tBASE;
struct tDB_PAGE;

// At most this many bytes of a record's text (and of its title) are kept; a record with more is
// read from its pages when the kept part does not hold the searched text.
constexpr size_t SEARCH_TEXT_KEPT = 16384;

// A page the record index has read: a first page whose texts lie on it alone is indexed from it;
// a record with more pages is read whole when a search first needs it.
void search_index_page(int32_t n, const tDB_PAGE& page);
// Pages from..to, just read by the record index, are now the pages read ahead: the records among
// them that go on over more pages are read whole while their pages are at hand.
void search_index_pages_kept(int32_t from, int32_t to);
// The record whose pages (first page n) were just written: its title and plain text as saved.
void search_index_put(int32_t n, const tBASE* rec);
// The record on page n is read from the file again when next needed.
void search_index_forget(int32_t n);
void search_index_clear();

// The search text folded as the index keeps text ("A".."Z" to "a".."z").
std::string search_fold(const std::string& text);
// By first page (up to the file's last page): 1 where the record holds the folded text in its
// title or, unless `titles_only`, in its plain text. Every page is indexed first. A text with a
// zero byte is never found.
std::vector<uint8_t> search_index_find(const std::string& folded, bool titles_only);

struct tSEARCH_INDEX_SIZE {
  int64_t records = 0;  // records indexed
  int64_t bytes = 0;    // memory held: entries, kept texts as packed and text waiting to be reclaimed
};
tSEARCH_INDEX_SIZE search_index_size();
