// Sorting the notes of both sides: what each side changed since the two last agreed about a note
// decides whether it is fetched, pushed or a conflict. A version is a whole second, so a change
// within the second of an agreement shows only in the note's hash, which a server that sends it
// gives for its side.
#include <algorithm>
#include <cstdlib>

#include "frame/list.h"
#include "frame/log.h"
#include "net/http_log.h"
#include "net/sync_run.h"
#include "store/db_item.h"
#include "store/query.h"

namespace {

// The listing gives rows; what the run compares, sends or saves it reads in full.
tBASE* load_full(tSYNC_RUN* run, int32_t id) {
  tBASE* full = db_get_typed(TYPE_NOTE, id);
  if (!full) sync_fail(run, "Unable to read the note #" + std::to_string(id) + " for the sync.");
  return full;
}

// A note this side synchronised with any peer: the same uniq_id on another side names the same note.
bool synchronised(const tNOTE_ROW& row) { return row.sync_base != 0 || sync_agreed_with_any(row.uniq_id); }

// A local note that the server does not list. One the server held when they last agreed is not
// sent again, nor, to an older server, one synchronised before; any other one is new to the server.
bool classify_unlisted(tSYNC_RUN* run, const tNOTE_ROW& row) {
  if (sync_agreement(run->peer, row.uniq_id)) return true;
  if (!run->peer_named && row.sync_base != 0) return true;
  tBASE* note = load_full(run, row.id);
  if (!note) return false;
  const size_t at = sync_add_push(run, note);
  if (!synchronised(row)) run->unsynced.emplace(sync_content_key(note->title, note->body), at);
  return true;
}

void fetch(tSYNC_RUN* run, const tBASE* note, size_t at) {
  run->server[at].local_hash = sync_hash_of(note);
  run->fetches.push_back(at);
}

// An older server and a note synchronised before: the note's sync_base is the version both sides
// had then. Changed there: the server's version is newer; changed here: its own is newer.
void classify_by_versions(tSYNC_RUN* run, const tNOTE_ROW& row, tBASE* note, size_t at) {
  const auto version = static_cast<uint32_t>(run->server[at].version);
  if (version > row.sync_base) {
    if (row.modified == row.sync_base) fetch(run, note, at);
    else run->conflicts.emplace_back(note, at);
  } else if (row.modified > version) {
    if (version == row.sync_base) sync_add_push(run, note);
    else run->conflicts.emplace_back(note, at);
  } else if (version == row.sync_base) {
    sync_agree_note(run, note, version, sync_hash_of(note), false);
  }
}

// A note both sides hold that they never agreed about: alike on both sides, they agree now; else
// its texts decide (sync_answer_check).
bool classify_unagreed(tSYNC_RUN* run, const tNOTE_ROW& row, tBASE* note, size_t at) {
  const tSYNC_ITEM& entry = run->server[at];
  const uint64_t hash = sync_hash_of(note);
  if (!entry.hash && row.sync_base != 0) {
    classify_by_versions(run, row, note, at);
    return true;
  }
  if (!entry.hash || *entry.hash != hash) {
    run->checks.emplace_back(note, at);
    return true;
  }
  if (!synchronised(row)) return sync_save_synced(run, note, entry.version);
  sync_agree_note(run, note, static_cast<uint32_t>(entry.version), hash, true);
  return true;
}

// Sorts one local note into the run's lists; false when it could not be read or saved.
bool classify_note(tSYNC_RUN* run, const tNOTE_ROW& row) {
  const auto found = run->server_at.find(row.uniq_id);
  if (found == run->server_at.end()) return classify_unlisted(run, row);
  tSYNC_ITEM& entry = run->server[found->second];
  entry.local_id = row.id;
  tBASE* note = load_full(run, row.id);
  if (!note) return false;
  // What the server agreed on with this side stands when this side lost its own record of it (a
  // reply that did not come back, a state file gone): the server kept it when it took the push, or
  // when it fetched from here or was told of a fetch.
  if (entry.agreed && !sync_agreement(run->peer, row.uniq_id))
    sync_agree(run->peer, row.uniq_id, static_cast<uint32_t>(entry.version), *entry.agreed);
  const std::optional<tSYNC_AGREEMENT> agreed = sync_agreement(run->peer, row.uniq_id);
  if (!agreed) return classify_unagreed(run, row, note, found->second);
  const uint64_t hash = sync_hash_of(note);
  const bool here = hash != agreed->hash;
  // A server without hashes shows its changes by the version alone.
  const bool there = entry.hash ? *entry.hash != agreed->hash : static_cast<uint32_t>(entry.version) != agreed->version;
  if (here && there && entry.hash && *entry.hash == hash) {
    sync_agree_note(run, note, static_cast<uint32_t>(entry.version), hash, true);  // the same change on both sides
  } else if (here && there) {
    run->conflicts.emplace_back(note, found->second);
  } else if (here) {
    sync_add_push(run, note);
  } else if (there) {
    fetch(run, note, found->second);
  }
  return true;
}

// The local notes are listed as rows, oldest change first.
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
  sync_advance(run);
}

// The server's name among this side's peers: its own id, or for a server that does not give one,
// its address.
std::string peer_name(const std::string& id) {
  if (sync_peer_id_valid(id)) return id;
  const tSYNC_SERVER& server = sync_server();
  return "@" + server.host + ":" + server.port;
}

// "#<hash>", and " <hash>" of the server's agreement with this side when it has one.
void read_hashes(const std::string& line, tSYNC_ITEM& item) {
  char* end = nullptr;
  item.hash = strtoull(line.c_str() + 1, &end, 16);
  if (*end != ' ') return;
  char* agreed_end = nullptr;
  const uint64_t agreed = strtoull(end + 1, &agreed_end, 16);
  if (agreed_end != end + 1) item.agreed = agreed;
}

}  // namespace

std::string sync_content_key(const std::string& title, std::string body) {
  body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
  return title + '\0' + body;
}

// ".C" and the count, then ".N", the uniq_id and the version per note, each followed by "#" and
// its hash (and the hash of the server's agreement with this side) when the server sends them, and a
// line "peer: <id>" from a server that names itself.
std::vector<tSYNC_ITEM> sync_parse_versions(const std::string& text, std::string* peer) {
  std::vector<tSYNC_ITEM> items;
  const std::vector<std::string> lines = sync_lines_of(text);
  log_linef("Parse vers.txt response, line_count=%d", static_cast<int>(lines.size()));
  int state = 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    log_linef("State %d in line %d %s: ", state, static_cast<int>(i), http_escape(line).c_str());
    switch (state) {
      case 1:
        if (line.rfind("#", 0) == 0 && !items.empty()) read_hashes(line, items.back());
        else if (line.rfind("peer: ", 0) == 0) *peer = line.substr(6);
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

void sync_answer_versions(tSYNC_RUN* run, const tSYNC_REPLY& reply) {
  if (!reply.body) {
    log_line("vers.txt: FAIL");
    return sync_fail(run, "Unable to get note versions from server, please check settings and try again.", reply.reason);
  }
  std::string id;
  run->server = sync_parse_versions(*reply.body, &id);
  run->peer_named = sync_peer_id_valid(id);
  run->peer = peer_name(id);
  log_linef(" -- the sync server is the peer %s", run->peer.c_str());
  sync_adopt_unnamed(run->peer);
  classify(run);
}
