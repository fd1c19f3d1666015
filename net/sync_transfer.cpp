// The replies to a sync run's note requests: the server's notes read and saved here, the pushes'
// answers kept, and the agreements the server is told of.
#include <algorithm>
#include <cstdlib>

#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "net/http_log.h"
#include "net/sync_run.h"
#include "store/base.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/uniq.h"

namespace {

// The item text: "tlen: N", "title:", the title, "blen: N", "body:", then the body.
tPARSE parse_body(const std::string& text, tNOTE_WHOLE& out) {
  log_line("Parse body.txt result");
  const std::vector<std::string> lines = sync_lines_of(text);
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

// Reads a reply to a note request; false (after failing the run) when it cannot be read.
bool read_server_note(tSYNC_RUN* run, const tSYNC_REPLY& reply, const char* no_reply, tSERVER_NOTE& server,
                      tPARSE* parsed) {
  if (!reply.body) {
    sync_fail(run, no_reply, reply.reason);
    return false;
  }
  *parsed = parse_server_note(*reply.body, server);
  if (*parsed == tPARSE::BAD_LENGTH) sync_fail(run, "Incorrect length detected for title");
  if (*parsed == tPARSE::INCOMPLETE) sync_fail(run, "Body response for note was incomplete!");
  return *parsed == tPARSE::OK || *parsed == tPARSE::EMPTY_TITLE;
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

void apply_server_note(tBASE* note, const tSERVER_NOTE& server) {
  if (server.exact) return sync_whole_apply(note, server.whole);
  note->title = server.whole.title;
  note->body = server.whole.body;
}

// Why the server's note cannot be kept here (a form of a template not installed); empty when it can.
std::string refusal_here(const tSERVER_NOTE& server) {
  if (!server.exact || server.whole.kind != tNOTE_KIND::FORM) return {};
  return sync_form_refusal(server.whole.title, server.whole.body);
}

// Keeps the server's version of a note as a new local note that the server learns of as well.
tBASE* keep_server_copy(const tSERVER_NOTE& server) {
  tNOTE* copy = note_create();
  if (!copy) return nullptr;
  apply_server_note(copy, server);
  copy->title += " (server version)";
  return db_save_typed(copy);
}

// A note changed on both sides: the local version goes to the server, the server's version stays
// as a note of its own on both sides, and the user is told which. Alike on both sides, it is agreed.
void resolve_conflict(tSYNC_RUN* run, tBASE* note, const tSYNC_ITEM& entry, const tSERVER_NOTE& server, tPARSE parsed) {
  // The server's version cannot be kept here: sending this one over it would lose it.
  if (const std::string why = refusal_here(server); !why.empty()) {
    sync_refuse(run, why);
    return sync_advance(run);
  }
  if (parsed == tPARSE::OK && server.exact && same_note(server, note)) {
    sync_agree_note(run, note, static_cast<uint32_t>(entry.version), sync_hash_of(note), true);
    return sync_advance(run);
  }
  sync_add_push(run, note);
  if (parsed == tPARSE::EMPTY_TITLE || same_title_and_text(server.whole, note)) return sync_advance(run);
  tBASE* copy = keep_server_copy(server);
  if (!copy) return sync_fail(run, "Unable to keep the server's version of the note \"" + note->title + "\".");
  sync_add_push(run, copy);
  ++run->result.conflicts;
  sys_message("Conflict", "The note \"" + note->title +
                              "\" was changed here and on the server. Your version is sent to the server; "
                              "the server's version is kept as the note \"" + copy->title + "\".");
  sync_advance(run);
}

// A server note saved here under its own uniq_id, as a new local note.
bool save_new_from_server(tSYNC_RUN* run, const tSYNC_ITEM& entry, const tSERVER_NOTE& server) {
  tNOTE* note = note_create();
  if (!note) {
    sync_fail(run, "Unable to create a note for the sync.");
    return false;
  }
  note->uniq_id = entry.uniq_id;
  apply_server_note(note, server);
  if (!sync_save_synced(run, note, entry.version)) return false;
  ++run->result.fetched;
  return true;
}

// A local note never synchronised with the same title and text as this server note: it is that
// note, and takes the server's id and form.
tBASE* take_unsynced(tSYNC_RUN* run, const tSYNC_ITEM& entry, const tSERVER_NOTE& server) {
  const auto found = run->unsynced.find(sync_content_key(server.whole.title, server.whole.body));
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
    sync_refuse(run, why);
    return true;
  }
  if (tBASE* same = take_unsynced(run, entry, server)) {
    apply_server_note(same, server);
    return sync_save_synced(run, same, entry.version);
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
  sync_fail(run, "Unable to save the note \"" + note->title + "\" for the sync.");
  return false;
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
    sync_fail(run, "Unable to save the note \"" + note->title + "\" after the sync.");
    return false;
  }
  // What was sent is what the server holds, whatever was typed here since; the server recorded the
  // same agreement when it saved the push.
  if (modified > 0) sync_agree_note(run, note, note->sync_base, sent_hash, false);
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
    return sync_fail(run, "Unable to push note to server, please check settings and try again. [329]", reply.reason);
  log_line("Parse /push result");
  const std::vector<std::string> lines = sync_lines_of(*reply.body);
  size_t line = 0;
  db_tx_begin();
  bool ok = true;
  for (size_t i = run->index; ok && i < run->batch_end; ++i) {
    tBASE* note = run->pushes[i].note;
    if (run->pushes[i].matched) continue;
    if (line >= lines.size()) {
      sync_fail(run, "Push response was incomplete, note may not have been pushed!");
      ok = false;
      break;
    }
    log_linef("State %d: %s", static_cast<int>(line), http_escape(lines[line]).c_str());
    char* rest = nullptr;
    const uint64_t uniq_id = strtoull(lines[line].c_str(), &rest, 16);
    const long modified = strtol(rest, &rest, 10);
    ++line;
    if (uniq_id == 0) {
      sync_refuse(run, "The server did not save the note \"" + note->title + "\"." + std::string(rest));
      continue;
    }
    ok = keep_pushed(run, note, uniq_id, modified, run->pushes[i].sent_hash);
  }
  if (!db_tx_end(ok ? 1 : 0) && ok) return sync_fail(run, "Unable to save the notes after the sync.");
  if (!ok) return;
  run->index = run->batch_end - 1;
  sync_advance(run);
}


// The server's text is kept beside the local note instead of replacing it: the note was changed
// here while the sync ran, or an older server sent only the plain text of a rich or form note.
bool keep_beside(tSYNC_RUN* run, tBASE* note, const tSERVER_NOTE& server, const char* why) {
  tBASE* copy = keep_server_copy(server);
  if (!copy) {
    sync_fail(run, "Unable to keep the server's version of the note \"" + note->title + "\".");
    return false;
  }
  ++run->result.conflicts;
  sys_message("Conflict", "The note \"" + note->title + "\" " + why + "; the server's text is kept as the note \"" +
                              copy->title + "\".");
  return true;
}

}  // namespace

void sync_answer_conflict(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  const auto [note, at] = run->conflicts[run->index];
  tSERVER_NOTE server;
  tPARSE parsed;
  if (!read_server_note(run, reply, "Unable to get note body from server, please check settings and try again [1].",
                        server, &parsed))
    return;
  resolve_conflict(run, note, run->server[at], server, parsed);
}

// A local note whose uniq_id the server holds, which this side never agreed with the server about.
// The same title and text: the same note (sent before, or fetched by the server from here), agreed
// now. Different ones: for a note synchronised elsewhere, a conflict; for one never synchronised, a
// different note that happens to have the id, which gets a new one before it is sent, while the
// server's note comes here as a note of its own.
void sync_answer_check(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  const auto [note, at] = run->checks[run->index];
  const tSYNC_ITEM& entry = run->server[at];
  tSERVER_NOTE server;
  tPARSE parsed;
  if (!read_server_note(run, reply, "Unable to get note body, please check settings and try again [2].", server, &parsed))
    return;
  if (parsed == tPARSE::OK && same_title_and_text(server.whole, note)) {
    apply_server_note(note, server);
    if (sync_save_synced(run, note, entry.version)) sync_advance(run);
    return;
  }
  if (note->sync_base != 0 || sync_agreed_with_any(note->uniq_id)) return resolve_conflict(run, note, entry, server, parsed);
  if (!take_new_id(run, note)) return;
  // Under its new id the server does not hold it, but a server note of the same title and text,
  // under another id, is still the same note (a note both new files start with).
  run->unsynced.emplace(sync_content_key(note->title, note->body), sync_add_push(run, note));
  if (parsed != tPARSE::OK) return sync_advance(run);
  // The server's note may be a local note never synchronised that the server saved under an id of
  // its own, when the reply that told it was lost.
  if (save_server_note_here(run, entry, server)) sync_advance(run);
}

void sync_answer_fetch(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  const tSYNC_ITEM& entry = run->server[run->fetches[run->index]];
  tSERVER_NOTE server;
  tPARSE parsed;
  if (!read_server_note(run, reply, "Unable to get note body, please check settings and try again [2].", server, &parsed))
    return;
  if (parsed == tPARSE::EMPTY_TITLE) return sync_advance(run);
  if (const std::string why = refusal_here(server); !why.empty()) {
    sync_refuse(run, why);
    return sync_advance(run);
  }
  tBASE* note = sync_find_note(entry.uniq_id);
  if (!note) {
    if (save_server_note_here(run, entry, server)) sync_advance(run);
    return;
  }
  const bool changed_meanwhile = entry.local_hash && sync_hash_of(note) != *entry.local_hash;
  if (changed_meanwhile && !same_note(server, note)) {
    if (!keep_beside(run, note, server, "was changed here while the sync ran")) return;
    note->sync_base = static_cast<uint32_t>(entry.version);
    if (!db_save_typed(note))
      return sync_fail(run, "Unable to save the note \"" + note->title + "\" after the sync.");
    // Agreed at the server's version, which this one differs from: sent by the next run.
    sync_agree_note(run, note, note->sync_base, sync_whole_hash(server.whole), true);
    return sync_advance(run);
  }
  if (!server.exact && sync_note_kind(note) != tNOTE_KIND::PLAIN && !same_note(server, note)) {
    if (!keep_beside(run, note, server, "holds rich text or a form here")) return;
    server.whole = sync_whole_of(note);
    server.exact = true;
  }
  apply_server_note(note, server);
  if (!sync_save_synced(run, note, entry.version)) return;
  ++run->result.fetched;
  sync_advance(run);
}

void sync_answer_push(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  log_line("]] APIPost");
  if (run->batch) return answer_batch(run, reply);
  tSYNC_PUSH& push = run->pushes[run->index];
  tBASE* note = push.note;
  if (!reply.body)
    return sync_fail(run, "Unable to push note to server, please check settings and try again. [329]", reply.reason);
  log_line("Parse /push result");
  const std::vector<std::string> lines = sync_lines_of(*reply.body);
  for (size_t i = 0; i < lines.size(); ++i) log_linef("State %d: %s", static_cast<int>(i), http_escape(lines[i]).c_str());
  if (lines.size() < 2) return sync_fail(run, "Push response was incomplete, note may not have been pushed!");
  const uint64_t uniq_id = strtoull(lines[0].c_str(), nullptr, 16);
  const long modified = atol(lines[1].c_str());
  if (uniq_id == 0 && note->sync_base == 0 && !push.as_new) {
    log_line(" -- the server does not take the id of a new note; sent again without it");
    push.as_new = true;
    return;
  }
  if (uniq_id == 0) {
    const std::string why = lines.size() > 2 ? " " + lines[2] : std::string();
    sync_refuse(run, "The server did not save the note \"" + note->title + "\"." + why);
    return sync_advance(run);
  }
  if (keep_pushed(run, note, uniq_id, modified, push.sent_hash)) sync_advance(run);
}

// The server keeps what it is told; one that does not know the route (an older one) only misses it
// until the notes change again.
void sync_answer_agree(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  log_line("]] APIPost");
  if (!reply.body) log_linef(" -- the server did not take the agreements: %s", reply.reason.c_str());
  sync_advance(run);
}

std::string sync_batch_body(tSYNC_RUN* run) {
  constexpr size_t BATCH_NOTES = 200, BATCH_BYTES = 1 << 20;
  std::string body;
  size_t notes = 0, i = run->index;
  for (; i < run->pushes.size() && notes < BATCH_NOTES && body.size() < BATCH_BYTES; ++i) {
    if (run->pushes[i].matched) continue;
    const std::string one = sync_push_body(run->pushes[i].note, false);
    run->pushes[i].sent_hash = sync_hash_of(run->pushes[i].note);
    body += text_format("push: %zu\n", one.size()) + one;
    ++notes;
  }
  run->batch_end = i;
  return body;
}

std::string sync_agree_body(const tSYNC_RUN* run) {
  std::string body;
  for (const auto& [uniq_id, agreement] : run->told)
    body += text_format("%llx %u %016llx\n", static_cast<unsigned long long>(uniq_id), agreement.version,
                        static_cast<unsigned long long>(agreement.hash));
  return body;
}
