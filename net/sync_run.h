// The record of one sync run and the steps its parts share, inside the sync client: sync.cpp takes a
// run through its phases, sync_classify.cpp sorts the notes of both sides into what to fetch, push,
// check or report as a conflict, and sync_transfer.cpp takes the replies to the notes' requests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/sync.h"
#include "net/sync_state.h"
#include "net/sync_wire.h"

struct tBASE;

// One entry of the server's version listing.
struct tSYNC_ITEM {
  int32_t local_id = 0;
  uint64_t uniq_id = 0;
  int32_t version = 0;
  std::optional<uint64_t> hash;    // of the note on the server, from a server that sends it
  std::optional<uint64_t> agreed;  // the hash the server last agreed with this side on, when it did
  std::optional<uint64_t> local_hash;  // of the local note when it was sorted into the fetches
};

struct tSYNC_PUSH {
  tBASE* note = nullptr;
  bool as_new = false;     // sent without its uniq_id: a peer that does not take a new note's id gives one
  bool matched = false;    // the server turned out to hold the same note: nothing to send
  uint64_t sent_hash = 0;  // what was sent, which the server then holds
};

// The server's text of a note: the whole note from a peer that sends it, else title and item text.
struct tSERVER_NOTE {
  tNOTE_WHOLE whole;
  bool exact = false;
};

enum class tPARSE { OK, EMPTY_TITLE, BAD_LENGTH, INCOMPLETE };

// The phases in the order they run; each one's requests go one entry of its list at a time.
enum class tPHASE { TRUST, CONNECT, VERSIONS, CONFLICTS, CHECK, FETCH, PUSH, AGREE, DONE };

struct tSYNC_RUN {
  tPHASE phase = tPHASE::CONNECT;
  size_t index = 0;  // the entry of the phase's list whose request is under way
  std::string peer;  // the server, as this side's state names it
  // The server named itself: it keeps agreements per peer as this side does, and tells its own. An
  // older server knows only the notes' versions, compared with the notes' sync_base as one peer's
  // agreement.
  bool peer_named = false;
  std::vector<tSYNC_ITEM> server;
  std::unordered_map<uint64_t, size_t> server_at;    // uniq_id -> entry of `server`
  std::vector<tSYNC_PUSH> pushes;
  std::unordered_map<const tBASE*, size_t> push_at;  // note -> entry of `pushes`
  // Local notes whose uniq_id the server holds and that this side never agreed with it about: the
  // same note, or another one that happens to have the id.
  std::vector<std::pair<tBASE*, size_t>> checks;     // local note, entry of `server`
  // Local notes never synchronised that the server does not hold by id, by title and text: a server
  // note with the same ones is taken as the same note.
  std::unordered_multimap<std::string, size_t> unsynced;  // content key -> entry of `pushes`
  bool batch = true;      // pushes go several at a time (a server without that route: one by one)
  size_t batch_end = 0;   // the entry of `pushes` after the batch under way
  std::vector<size_t> fetches;                       // entries of `server`
  std::vector<std::pair<tBASE*, size_t>> conflicts;  // local note, entry of `server`
  // Agreements the server took no part in (notes fetched, or found alike): it is told of them last,
  // so that its own record is as new as this side's.
  std::vector<std::pair<uint64_t, tSYNC_AGREEMENT>> told;
  tSYNC_RESULT result;
};

// ---- sync.cpp ----
std::vector<std::string> sync_lines_of(const std::string& text);
// Ends the run with a message box.
void sync_fail(tSYNC_RUN* run, const std::string& text, const std::string& reason = {});
// A note that one side would not take: it stays as it is on both sides, and the run goes on.
void sync_refuse(tSYNC_RUN* run, const std::string& why);
// Moves to the next request: the next entry of the phase, or the first of the next phase with any.
void sync_advance(tSYNC_RUN* run);
size_t sync_add_push(tSYNC_RUN* run, tBASE* note);
uint64_t sync_hash_of(const tBASE* note);
// This side now agrees with the server about the note at this version and hash. `tell`: the server
// took no part in it (a fetch, a note found alike) and is told at the end of the run.
void sync_agree_note(tSYNC_RUN* run, const tBASE* note, uint32_t version, uint64_t hash, bool tell);
// Saves the note at the server's version, agreed on with the server as it is now; false (after
// failing the run) when it cannot be saved.
bool sync_save_synced(tSYNC_RUN* run, tBASE* note, int32_t version);

// ---- sync_classify.cpp ----
// The version listing; `peer` takes the server's id when the listing names it.
std::vector<tSYNC_ITEM> sync_parse_versions(const std::string& text, std::string* peer);
void sync_answer_versions(tSYNC_RUN* run, const tSYNC_REPLY& reply);
// The key under which a note never synchronised waits for a server note of the same title and text.
std::string sync_content_key(const std::string& title, std::string body);

// ---- sync_transfer.cpp ----
void sync_answer_conflict(tSYNC_RUN* run, const tSYNC_REPLY& reply);
void sync_answer_check(tSYNC_RUN* run, const tSYNC_REPLY& reply);
void sync_answer_fetch(tSYNC_RUN* run, const tSYNC_REPLY& reply);
void sync_answer_push(tSYNC_RUN* run, const tSYNC_REPLY& reply);
void sync_answer_agree(tSYNC_RUN* run, const tSYNC_REPLY& reply);
// The pushes from the current one on, as many as one request takes; sets `batch_end`.
std::string sync_batch_body(tSYNC_RUN* run);
// The agreements the server is told of: "<uniq_id hex> <version> <hash hex>" per line.
std::string sync_agree_body(const tSYNC_RUN* run);
