/*
 * Drives one synchronisation as a state machine held in tSYNC_RUN, where phase says what kind of
 * request is due and index which entry of that phase's list it concerns. After sync_begin, the
 * caller repeats sync_step, sync_transfer and sync_answer until sync_step gives NONE, then calls
 * sync_end, which releases the run. Replies are dispatched by phase, and sync_advance moves to the
 * next entry or phase that has work. Failure, refused trust and cancelling all set phase to DONE,
 * so the loop ends the same way however the run went. sync_run_result is that loop with blocking
 * requests.
 */
#include "net/sync.h"

#include <memory>

#include "frame/appdata.h"
#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "net/sync_api.h"
#include "net/sync_run.h"
#include "net/sync_state.h"
#include "net/sync_wire.h"
#include "store/base.h"
#include "store/db_item.h"

namespace {

const char CERT_FILE[] = "sync_server.crt";

// A missing setting reads as empty text, so callers need only test for empty.
std::string setting(const char* key) {
  const char* value = prefs_get_str("prefs", key);
  return value ? value : "";
}

// The note route, asking for the whole note (a peer that does not know the variable ignores it).
std::string whole_path(uint64_t uniq_id) {
  // The id is padded to eleven hex digits: 0x1a2b gives 00000001a2b.
  return text_format("/api/notes/%011llx/body.txt?whole=1", static_cast<unsigned long long>(uniq_id));
}

// A route that changes the server's state, naming this side as the peer whose run it serves (a
// server that does not know the variable ignores it).
std::string as_peer(const char* route) { return std::string(route) + "?peer=" + sync_self_id(); }

// The number of requests a phase needs, which bounds index. AGREE sends everything in told as one
// request, or none when told is empty. The default covers the single-request phases TRUST, CONNECT
// and VERSIONS.
size_t phase_size(const tSYNC_RUN* run) {
  switch (run->phase) {
    case tPHASE::CONFLICTS: return run->conflicts.size();
    case tPHASE::CHECK: return run->checks.size();
    case tPHASE::PUSH: return run->pushes.size();
    case tPHASE::FETCH: return run->fetches.size();
    case tPHASE::AGREE: return run->told.empty() ? 0 : 1;
    case tPHASE::DONE: return 0;
    default: return 1;
  }
}

// A push marked as matched needs no request of its own. The bounds test comes before the element
// is read, because sync_advance also asks when index may be past the end.
bool skipped(const tSYNC_RUN* run) {
  return run->phase == tPHASE::PUSH && run->index < run->pushes.size() && run->pushes[run->index].matched;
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
  if (!reply.body) return sync_fail(run, "Unable to connect to server, please check settings and try again.", reply.reason);
  tSYNC_SERVER server = sync_server();
  const std::string fingerprint = sync_cert_fingerprint(reply.cert_pem);
  const std::string question = "The sync server " + server.host + ":" + server.port +
                               " presents a certificate this computer has not seen before.\n\nSHA-256 fingerprint:\n" +
                               fingerprint + "\n\nTrust this certificate for synchronising?";
  // Without a fingerprint there is nothing to compare, so the question is not even asked. The run
  // ends here without an error box, since the user has just decided.
  if (fingerprint.empty() || !sys_confirm("Sync server certificate", question)) {
    log_line(" !! sync server certificate not trusted");
    run->result.failure = "the sync server's certificate was not trusted";
    run->phase = tPHASE::DONE;
    return;
  }
  const std::string* dir = appdata_getdir();
  const std::string path = (dir ? *dir + "/" : std::string()) + CERT_FILE;
  // The file is written before the setting that names it, so a failed write does not leave the
  // preferences pointing at a certificate that was not kept.
  if (sys_write_file(path, reply.cert_pem) != reply.cert_pem.size())
    return sync_fail(run, "Unable to keep the sync server's certificate in " + path + ".");
  log_linef("sync server certificate trusted: SHA-256 %s", fingerprint.c_str());
  if (tCONFIG* cfg = prefs_get()) {
    config_set_str(cfg, "prefs", "sync_server_cert", path);
    config_save(cfg);
  }
  // The running synchronisation must use the certificate too: the server settings are replaced
  // before sync_advance leads to the next request.
  server.cert_file = path;
  sync_set_server(server);
  sync_advance(run);
}

void answer_connect(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  if (reply.body) return sync_advance(run);
  log_line("test-connect: FAIL");
  sync_fail(run, "Unable to connect to server, please check settings and try again.", reply.reason);
}

tSYNC_TRANSFER* push_transfer(tSYNC_RUN* run) {
  log_line("APIPost [[");
  log_line("Create body");
  // In batch mode one body is built from the whole run; otherwise index picks a single push.
  if (run->batch) {
    const std::string body = sync_batch_body(run);
    return sync_transfer_open("POST", as_peer("/api/sync/push"), &body);
  }
  tSYNC_PUSH& push = run->pushes[run->index];
  const std::string body = sync_push_body(push.note, push.as_new);
  // Hashes the same note the body was just built from, so the push remembers which content was
  // sent.
  push.sent_hash = sync_hash_of(push.note);
  return sync_transfer_open("POST", as_peer("/api/push"), &body);
}

tSYNC_TRANSFER* get_transfer(const std::string& path) {
  log_line("APICall");
  return sync_transfer_open("GET", path, nullptr);
}

}  // namespace

// A final line without a newline counts, but a trailing newline adds no empty line: "a\n\nb" gives
// three lines with an empty middle one, "a\n" gives one, and empty text gives none.
std::vector<std::string> sync_lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = text.find('\n', start)) != std::string::npos; start = pos + 1)
    lines.push_back(text.substr(start, pos - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The message box shows only the text; the technical reason goes into the result's failure in
// brackets. Setting DONE directly bypasses sync_advance, so ok is not set.
void sync_fail(tSYNC_RUN* run, const std::string& text, const std::string& reason) {
  sys_message("Error", text);
  run->result.failure = reason.empty() ? text : text + " (" + reason + ")";
  run->phase = tPHASE::DONE;
}

void sync_refuse(tSYNC_RUN* run, const std::string& why) {
  log_linef(" !! sync: note not taken: %s", why.c_str());
  // Only the first refusal's reason is kept, while the count goes on. The phase is untouched, so
  // the run continues.
  if (run->result.refused++ == 0) run->result.refusal = why;
}

void sync_advance(tSYNC_RUN* run) {
  ++run->index;
  // Passes over matched pushes and phases without work. With three pushes, index 0 and the second
  // matched, index goes to 1, is skipped, and stops at 2. Past the last entry, the next phase
  // starts at index 0.
  while (run->phase != tPHASE::DONE && (run->index >= phase_size(run) || skipped(run))) {
    if (run->index < phase_size(run)) {
      ++run->index;
      continue;
    }
    // The run order is the declaration order of tPHASE, so reordering or inserting a value there
    // changes the protocol's sequence.
    run->phase = static_cast<tPHASE>(static_cast<int>(run->phase) + 1);
    run->index = 0;
    if (run->phase == tPHASE::FETCH) log_line("Fetch objects from server...");
  }
  if (run->phase == tPHASE::DONE) run->result.ok = true;
}

size_t sync_add_push(tSYNC_RUN* run, tBASE* note) {
  // emplace keeps an existing entry, so adding a note twice gives back its first position. The
  // size is taken before push_back and is therefore the new entry's index.
  const auto [it, added] = run->push_at.emplace(note, run->pushes.size());
  if (added) run->pushes.push_back({note, false, false});
  return it->second;
}

uint64_t sync_hash_of(const tBASE* note) { return sync_whole_hash(sync_whole_of(note)); }

// Records the agreed version and content hash for this peer on this side. With tell set and a
// named peer, the pair also joins told, which the AGREE phase sends.
void sync_agree_note(tSYNC_RUN* run, const tBASE* note, uint32_t version, uint64_t hash, bool tell) {
  sync_agree(run->peer, note->uniq_id, version, hash);
  if (tell && run->peer_named) run->told.push_back({note->uniq_id, {version, hash}});
}

bool sync_save_synced(tSYNC_RUN* run, tBASE* note, int32_t version) {
  note->modified = static_cast<uint32_t>(version);
  note->sync_base = static_cast<uint32_t>(version);
  note->keep_modified = 1;
  // The agreement is recorded only after the save worked, so the peer is not told of a version the
  // store failed to take. On failure the run has already ended when false is returned.
  if (db_save_typed(note)) {
    sync_agree_note(run, note, note->sync_base, sync_hash_of(note), true);
    return true;
  }
  sync_fail(run, "Unable to save the note \"" + note->title + "\" after the sync.");
  return false;
}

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
  // Must precede the first request, because the transfers are opened without being handed the
  // server.
  sync_set_server(server);
  auto* run = new tSYNC_RUN;
  // Without a kept certificate the run begins by probing for one; otherwise TRUST is left out.
  run->phase = server.cert_file.empty() ? tPHASE::TRUST : tPHASE::CONNECT;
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
    case tPHASE::CONNECT: return get_transfer("/api/test-connect");
    case tPHASE::VERSIONS: return get_transfer("/api/vers.txt?hash=1&peer=" + sync_self_id());
    // Entries of conflicts and checks hold a position in run->server as their second part, while
    // fetches holds such positions directly. The index is valid here because sync_advance stops
    // only on an existing entry.
    case tPHASE::CONFLICTS: return get_transfer(whole_path(run->server[run->conflicts[run->index].second].uniq_id));
    case tPHASE::CHECK: return get_transfer(whole_path(run->server[run->checks[run->index].second].uniq_id));
    case tPHASE::FETCH: return get_transfer(whole_path(run->server[run->fetches[run->index]].uniq_id));
    case tPHASE::PUSH: return push_transfer(run);
    case tPHASE::AGREE: {
      log_line("APIPost [[");
      const std::string body = sync_agree_body(run);
      return sync_transfer_open("POST", as_peer("/api/sync/agree"), &body);
    }
    case tPHASE::DONE: return nullptr;
  }
  return nullptr;
}

void sync_answer(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  // Tested before the phase, so a cancelled reply is not mistaken for a failed connection or a
  // server's answer.
  if (reply.cancelled) return sync_stop(run);
  switch (run->phase) {
    case tPHASE::TRUST: return answer_trust(run, reply);
    case tPHASE::CONNECT: return answer_connect(run, reply);
    case tPHASE::VERSIONS: return sync_answer_versions(run, reply);
    case tPHASE::CONFLICTS: return sync_answer_conflict(run, reply);
    case tPHASE::CHECK: return sync_answer_check(run, reply);
    case tPHASE::FETCH: return sync_answer_fetch(run, reply);
    case tPHASE::PUSH: return sync_answer_push(run, reply);
    case tPHASE::AGREE: return sync_answer_agree(run, reply);
    case tPHASE::DONE: return;
  }
}

void sync_stop(tSYNC_RUN* run) {
  // A run that is already over keeps its result: a late cancel does not turn a success into a
  // cancellation.
  if (run->phase == tPHASE::DONE) return;
  log_line(" -- sync cancelled");
  run->result.cancelled = true;
  run->phase = tPHASE::DONE;
}

tSYNC_RESULT sync_end(tSYNC_RUN* run) {
  // Takes ownership, so the run is deleted on return and the caller's pointer must not be used
  // again. The result is copied out before that happens.
  std::unique_ptr<tSYNC_RUN> owner(run);
  log_line("Free remaining server objects");
  // These lines only log; the server objects go with the run.
  for (size_t i = 0; i < run->server.size(); ++i) log_linef("Free object #%d \r\n", static_cast<int>(i));
  log_line("Free serverList");
  // The notes the other side would not take were left out and the run went on: it still failed.
  if (run->result.refused > 0 && run->result.ok && !run->result.cancelled) {
    // One refusal gives its reason alone, while three give the first reason followed by "(3 notes
    // were not taken)".
    run->result.ok = false;
    run->result.failure = run->result.refusal;
    if (run->result.refused > 1) run->result.failure += text_format(" (%d notes were not taken)", run->result.refused);
    sys_message("Error", run->result.failure);
  }
  // Saved after failed and cancelled runs too, once the peer is known, so agreements reached
  // before the stop are kept.
  if (!run->peer.empty()) sync_state_save();
  log_line("]] DoSync");
  if (run->result.cancelled) run->result.ok = false;
  return run->result;
}

std::string sync_result_text(const tSYNC_RESULT& result) {
  // Comes before the ok test because a cancelled run also has ok false.
  if (result.cancelled) return "Synchronisation cancelled";
  if (!result.ok) return "Synchronisation failed: " + result.failure;
  return text_format("Synchronised: %d fetched, %d pushed, %d conflicts", result.fetched, result.pushed,
                     result.conflicts);
}

std::string sync_push_body(const tBASE* note, bool as_new) {
  std::string body = "\r\n";
  // Here the id is hex without padding: a note with id 0x1a2b, version 7 and base 5 starts with
  // uniq_id: 1a2b, then ver: 7 and base: 5.
  if (!as_new) body += text_format("uniq_id: %llx\n", static_cast<unsigned long long>(note->uniq_id));
  body += text_format("ver: %u\nbase: %u\n", note->modified, note->sync_base) + sync_push_parts(note);
  // The note text goes last and unescaped, so its own line breaks need no marking.
  return body + "title:\n" + note->title + "\nnote:\n" + note->body;
}

tSYNC_RESULT sync_run_result() {
  tSYNC_RUN* run = sync_begin();
  // When the settings are incomplete there is no run to end, and the default result has ok false.
  if (!run) return {};
  while (sync_step(run) != tSYNC_STEP::NONE) {
    tSYNC_TRANSFER* transfer = sync_transfer(run);
    tSYNC_REPLY reply;
    if (transfer) {
      sync_transfer_perform(transfer, nullptr);
      reply = sync_transfer_close(transfer);
    } else {
      // A request that could not be opened still goes through sync_answer, so the phase's own
      // handler deals with it and the loop does not wait for a reply.
      reply.reason = "the request could not be set up";
    }
    sync_answer(run, reply);
  }
  return sync_end(run);
}

std::optional<std::string> sync_run() {
  // Also nullopt when the run reached its end but some notes were refused, since sync_end then
  // clears ok.
  if (!sync_run_result().ok) return std::nullopt;
  return std::string("]] DoSync");
}
