// What the sync keeps beside the database, in "sync_state.txt" of the application-data folder: this
// instance's own id, which it gives its peers, and per peer the state at which the two last agreed
// about each note: the version both sides then had and the hash of what the note was
// (sync_whole_hash). A note changed since then on one side only travels to the other; one changed
// on both sides is a conflict. Both sides of an exchange record it: the side that runs the sync, and
// the side that takes its pushes or is told what it fetched.
//
// One state per process, shared by this side's own runs and the routes that serve a peer's runs, so
// that neither writes over what the other recorded.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

struct tSYNC_AGREEMENT {
  uint32_t version = 0;
  uint64_t hash = 0;
};

using tSYNC_AGREEMENTS = std::unordered_map<uint64_t, tSYNC_AGREEMENT>;  // uniq_id -> agreement

struct tSYNC_STATE {
  std::string self;                               // this instance's id
  std::map<std::string, tSYNC_AGREEMENTS> peers;  // peer id -> its agreements
};

// A file written before agreements were kept per peer holds those of the one sync server of its runs,
// under no peer's name: they are read as the agreements of this name, which the next run gives to
// its server.
constexpr const char* SYNC_UNNAMED_PEER = "";

// The file in the application-data folder (empty when there is none).
std::string sync_state_path();
// Read from the file; empty when it is missing or unreadable (the notes' texts then decide).
tSYNC_STATE sync_state_read(const std::string& path);
// Written whole to a new file that then replaces the old one; false when it could not be.
bool sync_state_write(const std::string& path, const tSYNC_STATE& state);

// The state of the application-data folder in use, read once and kept in memory.
tSYNC_STATE& sync_state();
// Writes the state; false (logged) when it could not be.
bool sync_state_save();
// This instance's id, made the first time it is asked for and kept.
const std::string& sync_self_id();
// Whether a text from a request can name a peer: 1 to 64 letters, digits and ".:-_@[]".
bool sync_peer_id_valid(const std::string& id);

std::optional<tSYNC_AGREEMENT> sync_agreement(const std::string& peer, uint64_t uniq_id);
void sync_agree(const std::string& peer, uint64_t uniq_id, uint32_t version, uint64_t hash);
// Whether this side agreed with any peer about the note: it has been synchronised.
bool sync_agreed_with_any(uint64_t uniq_id);
// The agreements kept under no peer's name become the peer's, where it has none of its own.
void sync_adopt_unnamed(const std::string& peer);
