#include "net/sync.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "frame/list.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "frame/appdata.h"
#include "frame/config.h"
#include "net/http_log.h"
#include "net/http_notes.h"
#include "net/sync_api.h"
#include "net/sync_state.h"
#include "net/sync_wire.h"
#include "store/base.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/query.h"
#include "store/uniq.h"

namespace {

struct tSYNC_ITEM {
  int32_t local_id = 0;
  uint64_t uniq_id = 0;
  int32_t version = 0;
  std::optional<uint64_t> hash;  // of the note on the server, from a server that sends it
};

struct tSYNC_PUSH {
  tBASE* note = nullptr;
  bool as_new = false;   // sent without its uniq_id: a peer that does not take a new note's id gives one
  bool matched = false;  // the server turned out to hold the same note: nothing to send
  uint64_t sent_hash = 0;  // what was sent, which the server then holds
};

// The server's text of a note: the whole note from a peer that sends it, else title and item text.
struct tSERVER_NOTE {
  tNOTE_WHOLE whole;
  bool exact = false;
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
        if (line.rfind("#", 0) == 0 && !items.empty()) items.back().hash = strtoull(line.c_str() + 1, nullptr, 16);
        else if (line.rfind(".C", 0) == 0) state = 2;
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
tPARSE parse_body(const std::string& text, tNOTE_WHOLE& out) {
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

// The whole note when the peer sent it, else its item text (an older peer).
tPARSE parse_server_note(const std::string& text, tSERVER_NOTE& out) {
  if (text.rfind("kind: ", 0) == 0) {
    log_line("Parse whole note result");
    out.exact = true;
    if (!sync_whole_parse(text, out.whole)) return tPARSE::INCOMPLETE;
    if (out.whole.title.empty()) {
      log_line("!! checkLen is 0, skip this note");
      return tPARSE::EMPTY_TITLE;
    }
    return tPARSE::OK;
  }
  return parse_body(text, out.whole);
}

// The note route, asking for the whole note (a peer that does not know the variable ignores it).
std::string whole_path(uint64_t uniq_id) {
  return text_format("/api/notes/%011llx/body.txt?whole=1", static_cast<unsigned long long>(uniq_id));
}

// Texts that differ only in carriage returns are the same note text: an older peer sends a note's
// text with CR LF.
bool same_text(const std::string& a, const std::string& b) {
  auto strip = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  return strip(a) == strip(b);
}

bool same_note(const tSERVER_NOTE& server, const tBASE* note) {
  if (server.exact) return sync_same_whole(server.whole, sync_whole_of(note));
  return server.whole.title == note->title && same_text(server.whole.body, note->body);
}

// Notes never synchronised are the same note when their titles and texts are (the notes a new file
// starts with, which one side may hold as rich text since it was opened in the editor).
bool same_title_and_text(const tNOTE_WHOLE& server, const tBASE* note) {
  return server.title == note->title && same_text(server.body, note->body);
}

// The key under which a note never synchronised waits for a server note of the same title and text.
std::string content_key(const std::string& title, std::string body) {
  body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
  return title + '\0' + body;
}

void apply_server_note(tBASE* note, const tSERVER_NOTE& server) {
  if (server.exact) return sync_whole_apply(note, server.whole);
  note->title = server.whole.title;
  note->body = server.whole.body;
}

// Keeps the server's version of a note as a new local note that the server learns of as well.
tBASE* keep_server_copy(const tSERVER_NOTE& server) {
  tNOTE* copy = note_create();
  if (!copy) return nullptr;
  apply_server_note(copy, server);
  copy->title += " (server version)";
  return db_save_typed(copy);
}

enum class tPHASE { TRUST, CONNECT, VERSIONS, CONFLICTS, CHECK, FETCH, PUSH, DONE };

const char CERT_FILE[] = "sync_server.crt";

}  // namespace

struct tSYNC_RUN {
  tPHASE phase = tPHASE::CONNECT;
  size_t index = 0;  // the entry of the phase's list whose request is under way
  std::vector<tSYNC_ITEM> server;
  std::unordered_map<uint64_t, size_t> server_at;    // uniq_id -> entry of `server`
  std::vector<tSYNC_PUSH> pushes;
  std::unordered_map<const tBASE*, size_t> push_at;  // note -> entry of `pushes`
  // Local notes never synchronised whose uniq_id the server holds: the same note, or another one
  // that happens to have the id.
  std::vector<std::pair<tBASE*, size_t>> checks;     // local note, entry of `server`
  // Local notes never synchronised that the server does not hold by id, by title and text: a server
  // note with the same ones is taken as the same note.
  std::unordered_multimap<std::string, size_t> unsynced;  // content key -> entry of `pushes`
  bool batch = true;      // pushes go several at a time (a server without that route: one by one)
  size_t batch_end = 0;   // the entry of `pushes` after the batch under way
  std::vector<size_t> fetches;                       // entries of `server`
  std::vector<std::pair<tBASE*, size_t>> conflicts;  // local note, entry of `server`
  tSYNC_BASES bases;  // each note's last synchronised state, kept beside the database
  tSYNC_RESULT result;
};

namespace {

// A note that one side would not take: it stays as it is on both sides, and the run goes on.
void refuse(tSYNC_RUN* run, const std::string& why) {
  log_linef(" !! sync: note not taken: %s", why.c_str());
  if (run->result.refused++ == 0) run->result.refusal = why;
}

uint64_t hash_of(const tBASE* note) { return sync_whole_hash(sync_whole_of(note)); }

// The note's synchronised state is now `hash`, at its current sync_base.
void remember_base(tSYNC_RUN* run, const tBASE* note, uint64_t hash) {
  run->bases[note->uniq_id] = {note->sync_base, hash};
}

// Why the server's note cannot be kept here (a form of a template not installed); empty when it can.
std::string refusal_here(const tSERVER_NOTE& server) {
  if (!server.exact || server.whole.kind != tNOTE_KIND::FORM) return {};
  return sync_form_refusal(server.whole.title, server.whole.body);
}

void fail(tSYNC_RUN* run, const std::string& text, const std::string& reason = {}) {
  sys_message("Error", text);
  run->result.failure = reason.empty() ? text : text + " (" + reason + ")";
  run->phase = tPHASE::DONE;
}

size_t add_push(tSYNC_RUN* run, tBASE* note) {
  const auto [it, added] = run->push_at.emplace(note, run->pushes.size());
  if (added) run->pushes.push_back({note, false, false});
  return it->second;
}

size_t phase_size(const tSYNC_RUN* run) {
  switch (run->phase) {
    case tPHASE::CONFLICTS: return run->conflicts.size();
    case tPHASE::CHECK: return run->checks.size();
    case tPHASE::PUSH: return run->pushes.size();
    case tPHASE::FETCH: return run->fetches.size();
    case tPHASE::DONE: return 0;
    default: return 1;
  }
}

bool skipped(const tSYNC_RUN* run) {
  return run->phase == tPHASE::PUSH && run->index < run->pushes.size() && run->pushes[run->index].matched;
}

// Moves to the next request: the next entry of the phase, or the first entry of the next phase
// that has any.
void advance(tSYNC_RUN* run) {
  ++run->index;
  while (run->phase != tPHASE::DONE && (run->index >= phase_size(run) || skipped(run))) {
    if (run->index < phase_size(run)) {
      ++run->index;
      continue;
    }
    run->phase = static_cast<tPHASE>(static_cast<int>(run->phase) + 1);
    run->index = 0;
    if (run->phase == tPHASE::FETCH) log_line("Fetch objects from server...");
  }
  if (run->phase == tPHASE::DONE) run->result.ok = true;
}

std::string port_of_local_server() {
  const std::string url = setting("api_port");
  const size_t colon = url.rfind(':');
  const size_t scheme = url.find("://");
  if (colon == std::string::npos || colon == scheme) return "9901";
  const std::string port = url.substr(colon + 1);
  return port.empty() || port.find_first_not_of("0123456789") != std::string::npos ? "9901" : port;
}

tSYNC_SERVER server_settings() {
  tSYNC_SERVER server;
  server.host = setting("sync_server_name");
  server.port = setting("sync_server_port");
  if (server.port.empty()) server.port = port_of_local_server();
  server.key = setting("sync_api_key");
  server.cert_file = setting("sync_server_cert");
  return server;
}

// The server's certificate, seen for the first time: the user compares its fingerprint with the
// one the server's machine shows and decides; a trusted one is kept and pinned from then on.
void answer_trust(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  if (!reply.body) return fail(run, "Unable to connect to server, please check settings and try again.", reply.reason);
  tSYNC_SERVER server = sync_server();
  const std::string fingerprint = sync_cert_fingerprint(reply.cert_pem);
  const std::string question = "The sync server " + server.host + ":" + server.port +
                               " presents a certificate this computer has not seen before.\n\nSHA-256 fingerprint:\n" +
                               fingerprint + "\n\nTrust this certificate for synchronising?";
  if (fingerprint.empty() || !sys_confirm("Sync server certificate", question)) {
    log_line(" !! sync server certificate not trusted");
    run->result.failure = "the sync server's certificate was not trusted";
    run->phase = tPHASE::DONE;
    return;
  }
  const std::string* dir = appdata_getdir();
  const std::string path = (dir ? *dir + "/" : std::string()) + CERT_FILE;
  if (sys_write_file(path, reply.cert_pem) != reply.cert_pem.size())
    return fail(run, "Unable to keep the sync server's certificate in " + path + ".");
  log_linef("sync server certificate trusted: SHA-256 %s", fingerprint.c_str());
  if (tCONFIG* cfg = prefs_get()) {
    config_set_str(cfg, "prefs", "sync_server_cert", path);
    config_save(cfg);
  }
  server.cert_file = path;
  sync_set_server(server);
  advance(run);
}

void answer_connect(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  if (reply.body) return advance(run);
  log_line("test-connect: FAIL");
  fail(run, "Unable to connect to server, please check settings and try again.", reply.reason);
}

// The listing gives rows; what the run sends or saves it reads in full.
tBASE* load_full(tSYNC_RUN* run, int32_t id) {
  tBASE* full = db_get_typed(TYPE_NOTE, id);
  if (!full) fail(run, "Unable to read the note #" + std::to_string(id) + " for the sync.");
  return full;
}

// Sorts one local note into the run's lists; false when it could not be read.
bool classify_note(tSYNC_RUN* run, const tNOTE_ROW& row) {
  const auto found = run->server_at.find(row.uniq_id);
  tSYNC_ITEM* entry = found == run->server_at.end() ? nullptr : &run->server[found->second];
  if (entry) entry->local_id = row.id;
  if (row.sync_base == 0) {
    tBASE* note = load_full(run, row.id);
    if (!note) return false;
    if (entry) run->checks.emplace_back(note, found->second);
    else run->unsynced.emplace(content_key(note->title, note->body), add_push(run, note));
    return true;
  }
  if (!entry) return true;
  const auto version = static_cast<uint32_t>(entry->version);
  // A version is a whole second: a change within the second of the last sync shows only in the
  // note's hash, compared with the one of the synchronised state.
  const std::optional<uint64_t> base = sync_base_hash(run->bases, row.uniq_id, row.sync_base);
  const bool hidden_there = base && entry->hash && *entry->hash != *base;
  tBASE* note = nullptr;
  bool hidden_here = false;
  if (base) {
    if (!(note = load_full(run, row.id))) return false;
    hidden_here = hash_of(note) != *base;
  }
  const bool changed_there = version > row.sync_base || hidden_there;
  const bool changed_here = (row.modified > version && version <= row.sync_base) || hidden_here ||
                            (version > row.sync_base && row.modified != row.sync_base);
  if (!changed_there && !changed_here) return true;
  if (changed_there && !changed_here) {
    run->fetches.push_back(found->second);
    return true;
  }
  if (!note && !(note = load_full(run, row.id))) return false;
  if (!changed_there && version == row.sync_base) add_push(run, note);
  else run->conflicts.emplace_back(note, found->second);
  return true;
}

// The local notes are listed as rows; a record is read only for a note that is pushed or checked.
void classify(tSYNC_RUN* run) {
  std::vector<tNOTE_ROW> local = base_note_rows();
  tLIST* order = list_new();
  for (tNOTE_ROW& row : local) list_push(order, &row);
  list_radix_sort(order, note_row_sortkey_modified);
  for (size_t i = 0; i < run->server.size(); ++i) run->server_at.emplace(run->server[i].uniq_id, i);
  bool read = true;
  for (int32_t i = 0; read && i < list_count(order); ++i)
    read = classify_note(run, *static_cast<const tNOTE_ROW*>(list_get(order, i)));
  list_free(order);
  if (!read) return;
  for (size_t i = 0; i < run->server.size(); ++i)
    if (run->server[i].local_id == 0) run->fetches.push_back(i);
  advance(run);
}

void answer_versions(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  if (!reply.body) {
    log_line("vers.txt: FAIL");
    return fail(run, "Unable to get note versions from server, please check settings and try again.", reply.reason);
  }
  run->server = parse_versions(*reply.body);
  classify(run);
}

// Reads a reply to a note request; false (after failing the run) when it cannot be read.
bool read_server_note(tSYNC_RUN* run, const tSYNC_REPLY& reply, const char* no_reply, tSERVER_NOTE& server,
                      tPARSE* parsed) {
  if (!reply.body) {
    fail(run, no_reply, reply.reason);
    return false;
  }
  *parsed = parse_server_note(*reply.body, server);
  if (*parsed == tPARSE::BAD_LENGTH) fail(run, "Incorrect length detected for title");
  if (*parsed == tPARSE::INCOMPLETE) fail(run, "Body response for note was incomplete!");
  return *parsed == tPARSE::OK || *parsed == tPARSE::EMPTY_TITLE;
}

bool save_synced(tSYNC_RUN* run, tBASE* note, int32_t version) {
  note->modified = static_cast<uint32_t>(version);
  note->sync_base = static_cast<uint32_t>(version);
  note->keep_modified = 1;
  if (db_save_typed(note)) {
    remember_base(run, note, hash_of(note));
    return true;
  }
  fail(run, "Unable to save the note \"" + note->title + "\" after the sync.");
  return false;
}

// A note changed on both sides: the local version goes to the server, the server's version stays
// as a note of its own on both sides, and the user is told which.
void answer_conflict(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  tBASE* note = run->conflicts[run->index].first;
  tSERVER_NOTE server;
  tPARSE parsed;
  if (!read_server_note(run, reply, "Unable to get note body from server, please check settings and try again [1].",
                        server, &parsed))
    return;
  // The server's version cannot be kept here: sending this one over it would lose it.
  if (const std::string why = refusal_here(server); !why.empty()) {
    refuse(run, why);
    return advance(run);
  }
  add_push(run, note);
  if (parsed == tPARSE::EMPTY_TITLE || same_title_and_text(server.whole, note)) return advance(run);
  tBASE* copy = keep_server_copy(server);
  if (!copy) return fail(run, "Unable to keep the server's version of the note \"" + note->title + "\".");
  add_push(run, copy);
  ++run->result.conflicts;
  sys_message("Conflict", "The note \"" + note->title +
                              "\" was changed here and on the server. Your version is sent to the server; "
                              "the server's version is kept as the note \"" + copy->title + "\".");
  advance(run);
}

// A server note saved here under its own uniq_id, as a new local note.
bool save_new_from_server(tSYNC_RUN* run, const tSYNC_ITEM& entry, const tSERVER_NOTE& server) {
  tNOTE* note = note_create();
  if (!note) {
    fail(run, "Unable to create a note for the sync.");
    return false;
  }
  note->uniq_id = entry.uniq_id;
  apply_server_note(note, server);
  if (!save_synced(run, note, entry.version)) return false;
  ++run->result.fetched;
  return true;
}

// A local note never synchronised with the same title and text as this server note: it is that
// note, and takes the server's id and form.
tBASE* take_unsynced(tSYNC_RUN* run, const tSYNC_ITEM& entry, const tSERVER_NOTE& server) {
  const auto found = run->unsynced.find(content_key(server.whole.title, server.whole.body));
  if (found == run->unsynced.end()) return nullptr;
  tSYNC_PUSH& push = run->pushes[found->second];
  run->unsynced.erase(found);
  push.matched = true;
  push.note->uniq_id = entry.uniq_id;
  return push.note;
}

// A server note that no local note has the id of: the local note never synchronised with its title
// and text, else a new local note.
bool save_server_note_here(tSYNC_RUN* run, const tSYNC_ITEM& entry, const tSERVER_NOTE& server) {
  if (const std::string why = refusal_here(server); !why.empty()) {
    refuse(run, why);
    return true;
  }
  if (tBASE* same = take_unsynced(run, entry, server)) {
    apply_server_note(same, server);
    return save_synced(run, same, entry.version);
  }
  return save_new_from_server(run, entry, server);
}

// A uniq_id that neither side holds.
uint64_t fresh_uniq_id(const tSYNC_RUN* run) {
  uint64_t id = db_new_uniq_id();
  while (run->server_at.count(id) || !db_index_find_uniq(id).empty()) id = db_new_uniq_id();
  return id;
}

// Gives a note never synchronised a uniq_id neither side holds: the one it has names another note.
bool take_new_id(tSYNC_RUN* run, tBASE* note) {
  note->uniq_id = fresh_uniq_id(run);
  note->keep_modified = 1;
  log_linef(" -- note %d takes the new uniq_id %llx: its id names another note", note->id,
            static_cast<unsigned long long>(note->uniq_id));
  if (db_save_typed(note)) return true;
  fail(run, "Unable to save the note \"" + note->title + "\" for the sync.");
  return false;
}

// A local note never synchronised whose uniq_id the server holds: the same note (sent before, or
// fetched by the server from here) is taken as synchronised; a different one that happens to have
// the id gets a new one before it is sent, and the server's note comes here as a note of its own.
void answer_check(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  const auto [note, at] = run->checks[run->index];
  const tSYNC_ITEM& entry = run->server[at];
  tSERVER_NOTE server;
  tPARSE parsed;
  if (!read_server_note(run, reply, "Unable to get note body, please check settings and try again [2].", server, &parsed))
    return;
  if (parsed == tPARSE::OK && same_title_and_text(server.whole, note)) {
    apply_server_note(note, server);
    if (save_synced(run, note, entry.version)) advance(run);
    return;
  }
  if (!take_new_id(run, note)) return;
  // Under its new id the server does not hold it, but a server note of the same title and text,
  // under another id, is still the same note (a note both new files start with).
  run->unsynced.emplace(content_key(note->title, note->body), add_push(run, note));
  if (parsed != tPARSE::OK) return advance(run);
  // The server's note may be a local note never synchronised that the server saved under an id of
  // its own, when the reply that told it was lost.
  if (save_server_note_here(run, entry, server)) advance(run);
}

// Keeps what the server answered for a pushed note; false (after failing the run) when it cannot.
// The server may give the note an id of its own (its id named another kind of item there); a local
// note not yet synchronised that has that id is another note and takes a new one before it is sent.
bool keep_pushed(tSYNC_RUN* run, tBASE* note, uint64_t uniq_id, long modified, uint64_t sent_hash) {
  tBASE* other = uniq_id == note->uniq_id ? nullptr : sync_find_note(uniq_id);
  if (other && other != note && other->sync_base == 0 && !take_new_id(run, other)) return false;
  note->uniq_id = uniq_id;
  if (modified > 0) {
    note->keep_modified = 1;
    note->modified = static_cast<uint32_t>(modified);
    note->sync_base = static_cast<uint32_t>(modified);
  }
  if (!db_save_typed(note)) {
    fail(run, "Unable to save the note \"" + note->title + "\" after the sync.");
    return false;
  }
  // What was sent is what the server holds, whatever was typed here since.
  if (modified > 0) remember_base(run, note, sent_hash);
  ++run->result.pushed;
  return true;
}

// One reply line per note of the batch, "<uniq_id> <modified>" or "0 0 <why>"; the notes are saved
// here together, with one sync of the file.
void answer_batch(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  if (!reply.body && reply.status == 404) {
    log_line(" -- the server takes pushes one at a time");
    run->batch = false;
    return;
  }
  if (!reply.body)
    return fail(run, "Unable to push note to server, please check settings and try again. [329]", reply.reason);
  log_line("Parse /push result");
  const std::vector<std::string> lines = lines_of(*reply.body);
  size_t line = 0;
  db_tx_begin();
  bool ok = true;
  for (size_t i = run->index; ok && i < run->batch_end; ++i) {
    tBASE* note = run->pushes[i].note;
    if (run->pushes[i].matched) continue;
    if (line >= lines.size()) {
      fail(run, "Push response was incomplete, note may not have been pushed!");
      ok = false;
      break;
    }
    log_linef("State %d: %s", static_cast<int>(line), http_escape(lines[line]).c_str());
    char* rest = nullptr;
    const uint64_t uniq_id = strtoull(lines[line].c_str(), &rest, 16);
    const long modified = strtol(rest, &rest, 10);
    ++line;
    if (uniq_id == 0) {
      refuse(run, "The server did not save the note \"" + note->title + "\"." + std::string(rest));
      continue;
    }
    ok = keep_pushed(run, note, uniq_id, modified, run->pushes[i].sent_hash);
  }
  if (!db_tx_end(ok ? 1 : 0) && ok) return fail(run, "Unable to save the notes after the sync.");
  if (!ok) return;
  run->index = run->batch_end - 1;
  advance(run);
}

void answer_push(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  log_line("]] APIPost");
  if (run->batch) return answer_batch(run, reply);
  tSYNC_PUSH& push = run->pushes[run->index];
  tBASE* note = push.note;
  if (!reply.body)
    return fail(run, "Unable to push note to server, please check settings and try again. [329]", reply.reason);
  log_line("Parse /push result");
  const std::vector<std::string> lines = lines_of(*reply.body);
  for (size_t i = 0; i < lines.size(); ++i) log_linef("State %d: %s", static_cast<int>(i), http_escape(lines[i]).c_str());
  if (lines.size() < 2) return fail(run, "Push response was incomplete, note may not have been pushed!");
  const uint64_t uniq_id = strtoull(lines[0].c_str(), nullptr, 16);
  const long modified = atol(lines[1].c_str());
  if (uniq_id == 0 && note->sync_base == 0 && !push.as_new) {
    log_line(" -- the server does not take the id of a new note; sent again without it");
    push.as_new = true;
    return;
  }
  if (uniq_id == 0) {
    const std::string why = lines.size() > 2 ? " " + lines[2] : std::string();
    refuse(run, "The server did not save the note \"" + note->title + "\"." + why);
    return advance(run);
  }
  if (keep_pushed(run, note, uniq_id, modified, push.sent_hash)) advance(run);
}

// Whether the note was changed here since its last sync: by its version, or within the second of
// that sync, by its hash.
bool changed_since_sync(const tSYNC_RUN* run, const tBASE* note) {
  if (note->sync_base == 0) return false;
  if (note->modified != note->sync_base) return true;
  const std::optional<uint64_t> base = sync_base_hash(run->bases, note->uniq_id, note->sync_base);
  return base && hash_of(note) != *base;
}

// The server's text is kept beside the local note instead of replacing it: the note was changed
// here while the sync ran, or an older server sent only the plain text of a rich or form note.
bool keep_beside(tSYNC_RUN* run, tBASE* note, const tSERVER_NOTE& server, const char* why) {
  tBASE* copy = keep_server_copy(server);
  if (!copy) {
    fail(run, "Unable to keep the server's version of the note \"" + note->title + "\".");
    return false;
  }
  ++run->result.conflicts;
  sys_message("Conflict", "The note \"" + note->title + "\" " + why + "; the server's text is kept as the note \"" +
                              copy->title + "\".");
  return true;
}

void answer_fetch(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  const tSYNC_ITEM& entry = run->server[run->fetches[run->index]];
  tSERVER_NOTE server;
  tPARSE parsed;
  if (!read_server_note(run, reply, "Unable to get note body, please check settings and try again [2].", server, &parsed))
    return;
  if (parsed == tPARSE::EMPTY_TITLE) return advance(run);
  if (const std::string why = refusal_here(server); !why.empty()) {
    refuse(run, why);
    return advance(run);
  }
  tBASE* note = sync_find_note(entry.uniq_id);
  if (!note) {
    if (save_server_note_here(run, entry, server)) advance(run);
    return;
  }
  if (changed_since_sync(run, note) && !same_note(server, note)) {
    if (!keep_beside(run, note, server, "was changed here while the sync ran")) return;
    note->sync_base = static_cast<uint32_t>(entry.version);
    if (!db_save_typed(note)) return fail(run, "Unable to save the note \"" + note->title + "\" after the sync.");
    // Synchronised with the server's version, which this one differs from: sent by the next run.
    if (server.exact) remember_base(run, note, sync_whole_hash(server.whole));
    else run->bases.erase(note->uniq_id);
    return advance(run);
  }
  if (!server.exact && sync_note_kind(note) != tNOTE_KIND::PLAIN && !same_note(server, note)) {
    if (!keep_beside(run, note, server, "holds rich text or a form here")) return;
    server.whole = sync_whole_of(note);
    server.exact = true;
  }
  apply_server_note(note, server);
  if (!save_synced(run, note, entry.version)) return;
  ++run->result.fetched;
  advance(run);
}

// The pushes from the current one on, as many as one request takes; sets `batch_end`.
std::string batch_body(tSYNC_RUN* run) {
  constexpr size_t BATCH_NOTES = 200, BATCH_BYTES = 1 << 20;
  std::string body;
  size_t notes = 0, i = run->index;
  for (; i < run->pushes.size() && notes < BATCH_NOTES && body.size() < BATCH_BYTES; ++i) {
    if (run->pushes[i].matched) continue;
    const std::string one = sync_push_body(run->pushes[i].note, false);
    run->pushes[i].sent_hash = hash_of(run->pushes[i].note);
    body += text_format("push: %zu\n", one.size()) + one;
    ++notes;
  }
  run->batch_end = i;
  return body;
}

}  // namespace

int sync_settings_complete() {
  return !setting("sync_server_name").empty() && !setting("sync_api_key").empty() ? 1 : 0;
}

tSYNC_RUN* sync_begin() {
  log_line("sync_run [[");
  const tSYNC_SERVER server = server_settings();
  if (server.host.empty() || server.key.empty()) {
    sys_message("Error", "Invalid or incomplete settings for sync server. Please try again.");
    return nullptr;
  }
  sync_set_server(server);
  auto* run = new tSYNC_RUN;
  run->phase = server.cert_file.empty() ? tPHASE::TRUST : tPHASE::CONNECT;
  run->bases = sync_bases_load(sync_bases_path());
  return run;
}

tSYNC_STEP sync_step(const tSYNC_RUN* run) {
  if (run->phase == tPHASE::DONE) return tSYNC_STEP::NONE;
  return run->phase == tPHASE::TRUST ? tSYNC_STEP::PROBE : tSYNC_STEP::CALL;
}

int sync_step_changes_server(const tSYNC_RUN* run) { return run->phase == tPHASE::PUSH ? 1 : 0; }

tSYNC_TRANSFER* sync_transfer(tSYNC_RUN* run) {
  switch (run->phase) {
    case tPHASE::TRUST: return sync_transfer_probe();
    case tPHASE::CONNECT: log_line("APICall"); return sync_transfer_open("GET", "/api/test-connect", nullptr);
    case tPHASE::VERSIONS: log_line("APICall"); return sync_transfer_open("GET", "/api/vers.txt?hash=1", nullptr);
    case tPHASE::CONFLICTS:
      log_line("APICall");
      return sync_transfer_open("GET", whole_path(run->server[run->conflicts[run->index].second].uniq_id), nullptr);
    case tPHASE::CHECK:
      log_line("APICall");
      return sync_transfer_open("GET", whole_path(run->server[run->checks[run->index].second].uniq_id), nullptr);
    case tPHASE::PUSH: {
      log_line("APIPost [[");
      log_line("Create body");
      if (run->batch) {
        const std::string body = batch_body(run);
        return sync_transfer_open("POST", "/api/sync/push", &body);
      }
      tSYNC_PUSH& push = run->pushes[run->index];
      const std::string body = sync_push_body(push.note, push.as_new);
      push.sent_hash = hash_of(push.note);
      return sync_transfer_open("POST", "/api/push", &body);
    }
    case tPHASE::FETCH:
      log_line("APICall");
      return sync_transfer_open("GET", whole_path(run->server[run->fetches[run->index]].uniq_id), nullptr);
    case tPHASE::DONE: return nullptr;
  }
  return nullptr;
}

void sync_answer(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  if (reply.cancelled) return sync_stop(run);
  switch (run->phase) {
    case tPHASE::TRUST: return answer_trust(run, reply);
    case tPHASE::CONNECT: return answer_connect(run, reply);
    case tPHASE::VERSIONS: return answer_versions(run, reply);
    case tPHASE::CONFLICTS: return answer_conflict(run, reply);
    case tPHASE::CHECK: return answer_check(run, reply);
    case tPHASE::PUSH: return answer_push(run, reply);
    case tPHASE::FETCH: return answer_fetch(run, reply);
    case tPHASE::DONE: return;
  }
}

void sync_stop(tSYNC_RUN* run) {
  if (run->phase == tPHASE::DONE) return;
  log_line(" -- sync cancelled");
  run->result.cancelled = true;
  run->phase = tPHASE::DONE;
}

tSYNC_RESULT sync_end(tSYNC_RUN* run) {
  std::unique_ptr<tSYNC_RUN> owner(run);
  log_line("Free remaining server objects");
  for (size_t i = 0; i < run->server.size(); ++i) log_linef("Free object #%d \r\n", static_cast<int>(i));
  log_line("Free serverList");
  // The notes the other side would not take were left out and the run went on: it still failed.
  if (run->result.refused > 0 && run->result.ok && !run->result.cancelled) {
    run->result.ok = false;
    run->result.failure = run->result.refusal;
    if (run->result.refused > 1) run->result.failure += text_format(" (%d notes were not taken)", run->result.refused);
    sys_message("Error", run->result.failure);
  }
  if (!sync_bases_save(sync_bases_path(), run->bases))
    log_line(" !! the notes' synchronised states could not be kept; the next run goes by versions alone");
  log_line("]] DoSync");
  if (run->result.cancelled) run->result.ok = false;
  return run->result;
}

std::string sync_result_text(const tSYNC_RESULT& result) {
  if (result.cancelled) return "Synchronisation cancelled";
  if (!result.ok) return "Synchronisation failed: " + result.failure;
  return text_format("Synchronised: %d fetched, %d pushed, %d conflicts", result.fetched, result.pushed,
                     result.conflicts);
}

std::string sync_push_body(const tBASE* note, bool as_new) {
  std::string body = "\r\n";
  if (!as_new) body += text_format("uniq_id: %llx\n", static_cast<unsigned long long>(note->uniq_id));
  body += text_format("ver: %u\nbase: %u\n", note->modified, note->sync_base) + sync_push_parts(note);
  return body + "title:\n" + note->title + "\nnote:\n" + note->body;
}

tSYNC_RESULT sync_run_result() {
  tSYNC_RUN* run = sync_begin();
  if (!run) return {};
  while (sync_step(run) != tSYNC_STEP::NONE) {
    tSYNC_TRANSFER* transfer = sync_transfer(run);
    tSYNC_REPLY reply;
    if (transfer) {
      sync_transfer_perform(transfer, nullptr);
      reply = sync_transfer_close(transfer);
    } else {
      reply.reason = "the request could not be set up";
    }
    sync_answer(run, reply);
  }
  return sync_end(run);
}

std::optional<std::string> sync_run() {
  if (!sync_run_result().ok) return std::nullopt;
  return std::string("]] DoSync");
}
