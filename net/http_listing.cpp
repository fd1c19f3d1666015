// The note listings of the web API: an HTML page, JSON and the compact text of ids and times.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "frame/list.h"
#include "frame/log.h"
#include "frame/text.h"
#include "net/http_notes.h"
#include "net/sync_state.h"
#include "net/sync_wire.h"
#include "store/base.h"
#include "store/query.h"

namespace {

const int DAY_SECONDS = 86400;

// The head of the HTML page, padded with blanks to its fixed length of 600 characters.
std::string html_head() {
  std::string head =
      "<html><head><meta charset=\"UTF-8\"></head><body><h2>Notes</h2>\n<style>\n"
      "pre {\n"
      "    white-space: pre-wrap;       /* Since CSS 2.1 */\n"
      "    white-space: -moz-pre-wrap;  /* Mozilla, since 1999 */\n"
      "    white-space: -pre-wrap;      /* Opera 4-6 */\n"
      "    white-space: -o-pre-wrap;    /* Opera 7 */\n"
      "    word-wrap: break-word;       /* Internet Explorer 5.5+ */\n"
      "}\n";
  const std::string end = "</style>";
  if (head.size() + end.size() < 600) head.append(600 - head.size() - end.size(), ' ');
  return head + end;
}

// The time range and search text of the HTML and JSON listings.
struct tRANGE {
  int32_t start = 0, end = 0;
  std::string search;
};

tRANGE read_range(const tHTTP_REQUEST& request) {
  const std::string start_text = http_get_var(request, "start");
  const std::string end_text = http_get_var(request, "end");
  tRANGE range;
  range.search = http_get_var(request, "search");
  log_line("start: " + http_log_value(start_text));
  log_line("end: " + http_log_value(end_text));
  log_line("search: " + http_log_value(range.search));
  range.start = atoi(start_text.c_str());
  range.end = atoi(end_text.c_str());
  if (range.end == 0) range.end = range.start + DAY_SECONDS;
  return range;
}

// The notes of the range and search, newest first, by id: the query leaves the notes that are not
// cached unread, and each is read in turn for the listing alone.
std::vector<int32_t> query_range(const tRANGE& range) {
  std::vector<tQUERY_PLACED> placed;
  tLIST* found = base_query(
      {.findtypes = TYPE_NOTE, .search = &range.search, .start = range.start, .end = range.end, .placed = &placed});
  std::vector<int32_t> ids;
  ids.reserve(placed.size() + static_cast<size_t>(found ? list_count(found) : 0));
  for (int32_t i = 0; found && i < list_count(found); ++i) {
    const auto* listed = static_cast<tBASE*>(list_get(found, i));
    if (listed && listed->type == TYPE_NOTE) ids.push_back(listed->id);
  }
  if (found) list_free(found);
  for (const tQUERY_PLACED& p : placed) ids.push_back(p.id);
  std::sort(ids.begin(), ids.end(), std::greater<>());
  return ids;
}

// A listing of many notes reads each in turn and frees it: the heap it leaves is handed back.
void release_heap() { malloc_trim(0); }

// A note of the JSON listing as the array's element: pretty-printed with four blanks one level
// in, '/' escaped as the listing always has, bad UTF-8 replaced.
std::string json_element(const tBASE& note) {
  const nlohmann::ordered_json element = {{"uniq_id", text_format("%llx", static_cast<unsigned long long>(note.uniq_id))},
                                          {"title", note.title},
                                          {"note", note.body}};
  const std::string text = element.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out = "    ";
  for (char c : text) {
    if (c == '/') out += "\\/";
    else out += c;
    if (c == '\n') out += "    ";
  }
  return out;
}

}  // namespace

std::string http_note_listing_html(const tHTTP_REQUEST& request) {
  const std::vector<int32_t> ids = query_range(read_range(request));
  if (ids.empty()) return {};
  std::string page = html_head();
  for (int32_t id : ids) {
    std::unique_ptr<tBASE> own;
    const tBASE* note = base_read_note_whole(id, &own);
    if (!note) continue;
    page += "<div><h3>" + text_html_escape(note->title) + "</h3><input type=\"hidden\" class=\"id\" value=\"" +
            text_format("%llx", static_cast<unsigned long long>(note->uniq_id)) + "\"/></div><div><pre>" +
            text_html_escape(note->body) + "</pre></div>\n";
  }
  page += "</body></html>";
  release_heap();
  return page;
}

std::string http_note_listing_json(const tHTTP_REQUEST& request) {
  const tRANGE range = read_range(request);
  const std::string id_text = http_get_var(request, "id");
  log_line("id: " + http_log_value(id_text));
  std::vector<int32_t> ids;
  if (!id_text.empty()) {
    const tBASE* found = sync_find_note_or_item(strtoull(id_text.c_str(), nullptr, 16));
    if (found && found->type == TYPE_NOTE) ids.push_back(found->id);
  } else {
    ids = query_range(range);
  }
  // Nothing found in the range gives no text; an id that names no note, an empty array.
  if (ids.empty()) return id_text.empty() ? std::string() : std::string("[]");
  // Written element by element: no note is kept once it is written.
  std::string text;
  for (int32_t id : ids) {
    std::unique_ptr<tBASE> own;
    const tBASE* note = base_read_note_whole(id, &own);
    if (!note) continue;
    text += text.empty() ? "[\n" : ",\n";
    text += json_element(*note);
  }
  text = text.empty() ? "[]" : text + "\n]";
  log_linef("JSON result: %zu bytes", text.size());  // note texts stay out of the log
  release_heap();
  return text;
}

// With "hash=1" (asked by the sync) each note's entry is followed by a line "#" and the hash of
// what the note is: a change within the second of its version shows there; and a line "peer: " with
// this instance's id comes first. When the sync names itself ("peer"), a note this side agreed with
// it about has the hash of that agreement after its own, with a blank between. A client that does
// not ask gets the listing as it was; one that reads it skips the lines it does not know, and reads
// a hash up to the blank.
std::string http_note_listing_txt(const tHTTP_REQUEST& request) {
  const bool hashes = http_get_var(request, "hash") == "1";
  const std::string peer = http_request_peer(request);
  const std::string self = hashes ? "peer: " + sync_self_id() + "\n" : std::string();
  std::vector<tNOTE_ROW> rows = base_note_rows();
  if (rows.empty()) return self;
  tLIST* order = list_new();
  for (tNOTE_ROW& row : rows) list_push(order, &row);
  list_radix_sort(order, note_row_sortkey_modified);
  std::string text = self + text_format(".C\n%i\n--\n", static_cast<int>(rows.size()));
  for (int32_t i = list_count(order) - 1; i >= 0; --i) {
    const auto* row = static_cast<const tNOTE_ROW*>(list_get(order, i));
    if (row->empty) continue;
    text += text_format(".N\n%llu\n%i\n", static_cast<unsigned long long>(row->uniq_id),
                        static_cast<int>(row->modified));
    if (!hashes) continue;
    std::unique_ptr<tBASE> own;
    const tBASE* note = base_read_note_whole(row->id, &own);
    if (!note) continue;
    text += text_format("#%016llx", static_cast<unsigned long long>(sync_whole_hash(sync_whole_of(note))));
    const std::optional<tSYNC_AGREEMENT> agreed = peer.empty() ? std::nullopt : sync_agreement(peer, row->uniq_id);
    text += agreed ? text_format(" %016llx\n", static_cast<unsigned long long>(agreed->hash)) : std::string("\n");
  }
  list_free(order);
  if (hashes) release_heap();
  return text;
}
