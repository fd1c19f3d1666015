#include "net/http_notes.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "frame/log.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/db_item.h"
#include "store/note.h"

namespace {

const char PUSH_FAILED[] = "0\n0\nCould not save or create note.";
const char PUSH_REFUSED[] = "0\n0\nCould not save note: its text is rich text or a template form.";

struct tPUSH {
  uint64_t id = 0;
  std::optional<std::string> title;  // absent: the field stays as it was
  std::optional<std::string> body;
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t pos; (pos = text.find(separator, start)) != std::string::npos; start = pos + 1)
    parts.push_back(text.substr(start, pos - start));
  parts.push_back(text.substr(start));
  return parts;
}

std::string trim(const std::string& text, const char* chars) {
  const size_t first = text.find_first_not_of(chars);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

tPUSH parse_push(const std::string& body) {
  enum { HEADER, TITLE, NOTE } state = HEADER;
  tPUSH push;
  for (const std::string& line : split(body, '\n')) {
    if (state == NOTE) {
      *push.body += line + "\n";
      continue;
    }
    if (state == TITLE) {
      push.title = trim(line + "\n", "\n\r\t");
      state = HEADER;
      continue;
    }
    const std::vector<std::string> parts = split(line, ':');
    if (parts.size() != 2) continue;
    if (parts[0] == "uniq_id") {
      push.id = strtoull(parts[1].c_str(), nullptr, 16);
    } else if (parts[0] == "title") {
      state = TITLE;
    } else if (parts[0] == "note") {
      state = NOTE;
      push.body = std::string();
    }
  }
  return push;
}

// Text compared without carriage returns and without line feeds at its end.
std::string comparable(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

bool http_body_is_derived(const tBASE* rec) {
  return (rec->flags & (FLAG_RTF | FLAG_TEMPLATED)) || rec->type == TYPE_TEMPLATED || rec->rtf ||
         rec->tmpl_dlc || rec->tmpl_name;
}

std::string http_base_body_txt(const tHTTP_REQUEST& request) {
  log_line(" == http_base_body_txt " + http_log_value(request.path));
  const std::vector<std::string> parts = split(request.path, '/');
  const uint64_t id = parts.size() > 3 ? strtoull(parts[3].c_str(), nullptr, 16) : 0;
  log_linef(" == http_base_body_txt %llx (%llu)", static_cast<unsigned long long>(id),
            static_cast<unsigned long long>(id));
  const tBASE* rec = id ? base_find_uniq(id) : nullptr;
  if (!rec) return {};
  std::string body = text_replace_all("\n", "\r\n", rec->body);
  body = text_replace_all("\r\r", "\r", body);
  body = trim(body, "\r\n");
  return text_format("tlen: %i\n", static_cast<int>(rec->title.size())) + "title:\n" + rec->title + "\n" +
         text_format("blen: %i\n", static_cast<int>(body.size())) + "body:\n" + body + "\n";
}

std::string http_note_push(const tHTTP_REQUEST& request) {
  const tPUSH push = parse_push(request.body);
  tBASE* rec = push.id ? base_find_uniq(push.id) : note_create();
  // The console shows what was saved by its size: note texts stay out of logs and consoles.
  printf("Save note %llx (%llu): title of %zu bytes => body of %zu bytes <=\n", static_cast<unsigned long long>(push.id),
         static_cast<unsigned long long>(push.id), push.title.value_or("").size(), push.body.value_or("").size());
  if (!rec) {
    printf("Could not save note\n");
    return PUSH_FAILED;
  }
  if (push.body && http_body_is_derived(rec) && comparable(*push.body) != comparable(rec->body)) {
    log_linef(" !! push refused: item %d holds rich text or a template form", rec->id);
    return PUSH_REFUSED;
  }
  if (push.title) rec->title = *push.title;
  if (push.body && !http_body_is_derived(rec)) rec->body = *push.body;
  rec->dirty = 1;  // an edit: occurrences keep their edited mark
  if (!db_save_typed(rec)) {
    log_linef(" !! push: item %d was not saved", rec->id);
    return PUSH_FAILED;
  }
  http_count_push();
  return text_format("%llx\n%u", static_cast<unsigned long long>(rec->uniq_id), rec->modified);
}
