#include "net/sync.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "frame/list.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "net/http_log.h"
#include "net/http_notes.h"
#include "net/sync_api.h"
#include "store/base.h"
#include "store/db_item.h"
#include "store/note.h"
#include "store/query.h"

namespace {

struct tSYNC_ITEM {
  int32_t local_id = 0;
  uint64_t uniq_id = 0;
  int32_t version = 0;
};

struct tSYNC_PUSH {
  tBASE* note = nullptr;
  bool as_new = false;  // the server has no note of this uniq_id
};

struct tBODY_TEXT {
  std::string title, body;
};

enum class tPARSE { OK, EMPTY_TITLE, BAD_LENGTH, INCOMPLETE };

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = text.find('\n', start)) != std::string::npos; start = pos + 1)
    lines.push_back(text.substr(start, pos - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string setting(const char* key) {
  const char* value = prefs_get_str("prefs", key);
  return value ? value : "";
}

// The version listing: ".C" and the count, then ".N", the uniq_id and the version per note.
std::vector<tSYNC_ITEM> parse_versions(const std::string& text) {
  std::vector<tSYNC_ITEM> items;
  const std::vector<std::string> lines = lines_of(text);
  log_linef("Parse vers.txt response, line_count=%d", static_cast<int>(lines.size()));
  int state = 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    log_linef("State %d in line %d %s: ", state, static_cast<int>(i), http_escape(line).c_str());
    switch (state) {
      case 1:
        if (line.rfind(".C", 0) == 0) state = 2;
        else if (line.rfind(".N", 0) == 0) {
          items.emplace_back();
          state = 3;
        }
        break;
      case 2: state = 1; break;
      case 3:
        items.back().uniq_id = strtoull(line.c_str(), nullptr, 10);
        state = 4;
        break;
      default:
        items.back().version = atoi(line.c_str());
        state = 1;
    }
  }
  return items;
}

// The item text: "tlen: N", "title:", the title, "blen: N", "body:", then the body.
tPARSE parse_body(const std::string& text, tBODY_TEXT& out) {
  log_line("Parse body.txt result");
  const std::vector<std::string> lines = lines_of(text);
  int announced = -1;
  size_t offset = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    offset += line.size() + 1;
    log_linef("State: %d (%zu bytes)", static_cast<int>(i), line.size());  // note texts stay out of the log
    if (line.rfind("tlen: ", 0) == 0) {
      announced = atoi(line.c_str() + 6);
      if (announced == 0) {
        log_line("!! checkLen is 0, skip this note");
        return tPARSE::EMPTY_TITLE;
      }
    } else if (line == "title:" && i + 1 < lines.size()) {
      out.title = lines[++i];
      offset += out.title.size() + 1;
      if (static_cast<int>(out.title.size()) != announced) return tPARSE::BAD_LENGTH;
    } else if (line == "body:" && announced > 0) {
      out.body = offset <= text.size() ? text.substr(offset) : std::string();
      while (!out.body.empty() && (out.body.back() == '\n' || out.body.back() == '\r')) out.body.pop_back();
      return tPARSE::OK;
    }
  }
  return tPARSE::INCOMPLETE;
}

std::string body_path(uint64_t uniq_id) {
  return text_format("/api/notes/%011llx/body.txt", static_cast<unsigned long long>(uniq_id));
}


void add_push(std::vector<tSYNC_PUSH>& pushes, tBASE* note, bool as_new) {
  for (const auto& p : pushes)
    if (p.note == note) return;
  pushes.push_back({note, as_new});
}

// Keeps the server's version of a note as a new local note that the server learns of as well.
tBASE* keep_server_copy(const tBODY_TEXT& server) {
  tNOTE* copy = note_create();
  if (!copy) return nullptr;
  copy->title = server.title + " (server version)";
  copy->body = server.body;
  return db_save_typed(copy);
}

class tSYNC {
 public:
  bool run();

 private:
  bool classify();
  bool resolve_conflicts();
  bool push();
  bool fetch();

  std::vector<tSYNC_ITEM> server_;
  std::vector<tSYNC_PUSH> pushes_;
  std::vector<tSYNC_ITEM*> fetches_;
  std::vector<std::pair<tBASE*, tSYNC_ITEM*>> conflicts_;
};

bool fail(const std::string& text) {
  sys_message("Error", text);
  return false;
}

bool tSYNC::run() {
  const auto versions = APICall("/api/vers.txt");
  if (!versions) {
    log_line("vers.txt: FAIL");
    return fail("Unable to get note versions from server, please check settings and try again.");
  }
  server_ = parse_versions(*versions);
  return classify() && resolve_conflicts() && push() && fetch();
}

bool tSYNC::classify() {
  const std::string empty;
  tLIST* local = base_query({.findtypes = TYPE_NOTE, .search = &empty});
  if (!local) return fail("Unable to read the local notes for the sync.");
  list_radix_sort(local, base_sortkey_modified);
  for (int32_t i = 0; i < list_count(local); ++i) {
    auto* note = static_cast<tBASE*>(list_get(local, i));
    auto match = std::find_if(server_.begin(), server_.end(),
                              [&](const tSYNC_ITEM& s) { return s.uniq_id == note->uniq_id; });
    tSYNC_ITEM* entry = match == server_.end() ? nullptr : &*match;
    if (note->sync_base == 0) add_push(pushes_, note, entry == nullptr);
    if (!entry) continue;
    entry->local_id = note->id;
    const auto version = static_cast<uint32_t>(entry->version);
    if (version > note->sync_base) {
      if (note->modified == note->sync_base) fetches_.push_back(entry);
      else conflicts_.emplace_back(note, entry);
    } else if (note->modified > version) {
      if (version == note->sync_base) add_push(pushes_, note, false);
      else conflicts_.emplace_back(note, entry);
    }
  }
  list_free(local);
  for (auto& entry : server_)
    if (entry.local_id == 0) fetches_.push_back(&entry);
  return true;
}

// A note changed on both sides: the local version goes to the server, the server's version stays
// as a note of its own on both sides, and the user is told which.
bool tSYNC::resolve_conflicts() {
  for (auto& [note, entry] : conflicts_) {
    const auto text = APICall(body_path(entry->uniq_id));
    if (!text) return fail("Unable to get note body from server, please check settings and try again [1].");
    tBODY_TEXT server;
    const tPARSE parsed = parse_body(*text, server);
    if (parsed == tPARSE::BAD_LENGTH) return fail("Incorrect length detected for title");
    if (parsed == tPARSE::INCOMPLETE) return fail("Body response for note was incomplete!");
    add_push(pushes_, note, false);
    if (parsed == tPARSE::EMPTY_TITLE || (server.title == note->title && server.body == note->body)) continue;
    tBASE* copy = keep_server_copy(server);
    if (!copy) return fail("Unable to keep the server's version of the note \"" + note->title + "\".");
    add_push(pushes_, copy, true);
    sys_message("Conflict", "The note \"" + note->title +
                                "\" was changed here and on the server. Your version is sent to the server; "
                                "the server's version is kept as the note \"" + copy->title + "\".");
  }
  return true;
}

bool tSYNC::push() {
  for (const auto& [note, as_new] : pushes_) {
    const auto reply = APIPost("/api/push", note, as_new);
    if (!reply) return fail("Unable to push note to server, please check settings and try again. [329]");
    log_line("Parse /push result");
    const std::vector<std::string> lines = lines_of(*reply);
    for (size_t i = 0; i < lines.size(); ++i)
      log_linef("State %d: %s", static_cast<int>(i), http_escape(lines[i]).c_str());
    if (lines.size() < 2) return fail("Push response was incomplete, note may not have been pushed!");
    const uint64_t uniq_id = strtoull(lines[0].c_str(), nullptr, 16);
    const long modified = atol(lines[1].c_str());
    if (uniq_id == 0) {
      const std::string why = lines.size() > 2 ? " " + lines[2] : std::string();
      return fail("The server did not save the note \"" + note->title + "\"." + why);
    }
    note->uniq_id = uniq_id;
    if (modified > 0) {
      note->keep_modified = 1;
      note->modified = static_cast<uint32_t>(modified);
      note->sync_base = static_cast<uint32_t>(modified);
    }
    if (!db_save_typed(note)) return fail("Unable to save the note \"" + note->title + "\" after the sync.");
  }
  return true;
}

bool tSYNC::fetch() {
  log_line("Fetch objects from server...");
  for (tSYNC_ITEM* entry : fetches_) {
    const auto text = APICall(body_path(entry->uniq_id));
    if (!text) return fail("Unable to get note body, please check settings and try again [2].");
    tBODY_TEXT server;
    const tPARSE parsed = parse_body(*text, server);
    if (parsed == tPARSE::EMPTY_TITLE) continue;
    if (parsed == tPARSE::BAD_LENGTH) return fail("Incorrect length detected for title");
    if (parsed == tPARSE::INCOMPLETE) return fail("Body response for note was incomplete!");
    tBASE* note = base_find_uniq(entry->uniq_id);
    if (note && http_body_is_derived(note) && server.body != note->body) {
      // Rich text or a form here: keep it, and keep the server's text beside it.
      tBASE* copy = keep_server_copy(server);
      if (!copy) return fail("Unable to keep the server's version of the note \"" + note->title + "\".");
      sys_message("Conflict", "The note \"" + note->title +
                                  "\" holds rich text or a form here; the server's text is kept as the note \"" +
                                  copy->title + "\".");
      server.body = note->body;
    }
    if (!note) {
      note = note_create();
      if (!note) return fail("Unable to create a note for the sync.");
      note->uniq_id = entry->uniq_id;
    }
    note->title = server.title;
    note->body = server.body;
    note->modified = static_cast<uint32_t>(entry->version);
    note->sync_base = static_cast<uint32_t>(entry->version);
    note->keep_modified = 1;
    if (!db_save_typed(note)) return fail("Unable to save the note \"" + note->title + "\" after the sync.");
  }
  return true;
}

}  // namespace

std::string sync_push_body(const tBASE* note, bool as_new) {
  std::string body = "\r\n";
  if (!as_new) body += text_format("uniq_id: %llx\n", static_cast<unsigned long long>(note->uniq_id));
  body += text_format("ver: %u\nbase: %u\n", note->modified, note->sync_base);
  return body + "title:\n" + note->title + "\nnote:\n" + note->body;
}

std::optional<std::string> APIPost(const std::string& path, const tBASE* note, bool as_new) {
  log_line("APIPost [[");
  log_line("Create body");
  const std::string body = sync_push_body(note, as_new);
  auto reply = APICallEx("POST", path, &body);
  log_line("]] APIPost");
  return reply;
}

std::optional<std::string> sync_run() {
  log_line("sync_run [[");
  tSYNC_SERVER server;
  server.host = setting("sync_server_name");
  server.port = setting("sync_server_port");
  server.key = setting("sync_api_key");
  server.cert_file = setting("sync_server_cert");
  if (server.host.empty() || server.port.empty() || server.key.empty()) {
    sys_message("Error", "Invalid or incomplete settings for sync server. Please try again.");
    return std::nullopt;
  }
  sync_set_server(server);
  if (!APICall("/api/test-connect")) {
    log_line("test-connect: FAIL");
    sys_message("Error", "Unable to connect to server, please check settings and try again.");
    return std::nullopt;
  }
  tSYNC sync;
  const bool ok = sync.run();
  log_line("Free remaining server objects");
  log_line("Free serverList");
  log_line("]] DoSync");
  if (!ok) return std::nullopt;
  return std::string("]] DoSync");
}
