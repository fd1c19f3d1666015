// The note listings of the web API: an HTML page, JSON and the compact text of ids and times.
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "frame/list.h"
#include "frame/log.h"
#include "frame/text.h"
#include "net/http_notes.h"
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

tLIST* query_range(const tRANGE& range) {
  return base_query({.findtypes = TYPE_NOTE, .search = &range.search, .start = range.start, .end = range.end});
}


}  // namespace

std::string http_note_listing_html(const tHTTP_REQUEST& request) {
  tLIST* found = query_range(read_range(request));
  if (!found || list_count(found) == 0) {
    if (found) list_free(found);
    return {};
  }
  std::string page = html_head();
  for (int32_t i = 0; i < list_count(found); ++i) {
    const auto* listed = static_cast<tBASE*>(list_get(found, i));
    std::unique_ptr<tBASE> own;
    const tBASE* note = base_read_note_whole(listed->id, &own);
    if (!note) continue;
    page += "<div><h3>" + text_html_escape(note->title) + "</h3><input type=\"hidden\" class=\"id\" value=\"" +
            text_format("%llx", static_cast<unsigned long long>(note->uniq_id)) + "\"/></div><div><pre>" +
            text_html_escape(note->body) + "</pre></div>\n";
  }
  list_free(found);
  return page + "</body></html>";
}

std::string http_note_listing_json(const tHTTP_REQUEST& request) {
  const tRANGE range = read_range(request);
  const std::string id_text = http_get_var(request, "id");
  log_line("id: " + http_log_value(id_text));
  tLIST* found = nullptr;
  if (!id_text.empty()) {
    found = list_new();
    list_push(found, base_find_uniq(strtoull(id_text.c_str(), nullptr, 16)));
  } else {
    found = query_range(range);
  }
  if (!found || list_count(found) == 0) {
    if (found) list_free(found);
    return {};
  }
  nlohmann::ordered_json notes = nlohmann::ordered_json::array();
  for (int32_t i = 0; i < list_count(found); ++i) {
    const auto* listed = static_cast<tBASE*>(list_get(found, i));
    if (!listed || listed->type != TYPE_NOTE) continue;
    std::unique_ptr<tBASE> own;
    const tBASE* note = base_read_note_whole(listed->id, &own);
    if (!note) continue;
    notes.push_back({{"uniq_id", text_format("%llx", static_cast<unsigned long long>(note->uniq_id))},
                     {"title", note->title},
                     {"note", note->body}});
  }
  list_free(found);
  // Pretty-printed with four blanks; '/' escaped as the listing always has; bad UTF-8 replaced.
  std::string text = notes.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  text = text_replace_all("/", "\\/", text);
  log_linef("JSON result: %zu bytes", text.size());  // note texts stay out of the log
  return text;
}

std::string http_note_listing_txt(const tHTTP_REQUEST&) {
  std::vector<tNOTE_ROW> rows = base_note_rows();
  if (rows.empty()) return {};
  tLIST* order = list_new();
  for (tNOTE_ROW& row : rows) list_push(order, &row);
  list_radix_sort(order, note_row_sortkey_modified);
  std::string text = text_format(".C\n%i\n--\n", static_cast<int>(rows.size()));
  for (int32_t i = list_count(order) - 1; i >= 0; --i) {
    const auto* row = static_cast<const tNOTE_ROW*>(list_get(order, i));
    if (row->empty) continue;
    text += text_format(".N\n%llu\n%i\n", static_cast<unsigned long long>(row->uniq_id),
                        static_cast<int>(row->modified));
  }
  list_free(order);
  return text;
}
