/*
 * Remembers, per peer, the version and hash at which both sides last agreed about a note, and this
 * side's own id, in a small text file. All access goes through sync_state, which loads the file
 * into one cached object on first use and again when its path changes. sync_agree and
 * sync_adopt_unnamed change only that object, so sync_state_save must follow for the changes to
 * last. There is no lock around the cache.
 */
#include "net/sync_state.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "frame/appdata.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "net/http_key.h"

namespace {

constexpr size_t SELF_ID_LENGTH = 16;

struct tSTATE_CACHE {
  bool loaded = false;
  std::string path;
  tSYNC_STATE state;
};

tSTATE_CACHE& cache() {
  static tSTATE_CACHE c;
  return c;
}

// "<uniq_id hex> <version> <hash hex>"; false for a line that is not one.
bool read_agreement(const std::string& line, uint64_t& uniq_id, tSYNC_AGREEMENT& out) {
  // Each number is read from where the one before it stopped: "1a 5 00000000000000ff" gives the id
  // 26, version 5 and hash 255.
  char* at = nullptr;
  uniq_id = strtoull(line.c_str(), &at, 16);
  const unsigned long version = strtoul(at, &at, 10);
  out = {static_cast<uint32_t>(version), strtoull(at, &at, 16)};
  // strtoull gives 0 for a blank line or one that does not begin with a hex number, so such lines
  // are refused here. A hash of 0 is accepted.
  return uniq_id && version;
}

}  // namespace

std::string sync_state_path() { return appdata_getdir() ? sys_data_path("sync_state.txt") : std::string(); }

// Lines "self <id>", then per peer "peer <id>" and its agreements. Agreements before any "peer"
// line come from a file written before there were peers.
tSYNC_STATE sync_state_read(const std::string& path) {
  tSYNC_STATE state;
  // No path, no file and an unreadable file all give an empty state, as on a first run.
  if (path.empty() || !sys_is_file(path)) return state;
  const auto text = sys_read_file(path);
  if (!text) return state;
  std::istringstream in(*text);
  std::string peer = SYNC_UNNAMED_PEER;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("self ", 0) == 0) {
      state.self = line.substr(5);
      continue;
    }
    if (line.rfind("peer ", 0) == 0) {
      peer = line.substr(5);
      continue;
    }
    uint64_t uniq_id = 0;
    tSYNC_AGREEMENT agreement;
    // A later line for the same peer and note replaces an earlier one. A peer without a readable
    // line gets no entry.
    if (read_agreement(line, uniq_id, agreement)) state.peers[peer][uniq_id] = agreement;
  }
  return state;
}

bool sync_state_write(const std::string& path, const tSYNC_STATE& state) {
  if (path.empty()) return false;
  std::string text = state.self.empty() ? std::string() : "self " + state.self + "\n";
  for (const auto& [peer, agreements] : state.peers) {
    if (agreements.empty()) continue;
    // The unnamed peer sorts first: its lines come before any "peer" line, as they were read.
    if (peer != SYNC_UNNAMED_PEER) text += "peer " + peer + "\n";
    for (const auto& [uniq_id, agreement] : agreements)
      text += text_format("%llx %u %016llx\n", static_cast<unsigned long long>(uniq_id), agreement.version,
                          static_cast<unsigned long long>(agreement.hash));
  }
  // The text goes to a second file that then takes the old one's place, so a write that fails part
  // way leaves the old state intact.
  const std::string fresh = path + ".new";
  if (sys_write_file(fresh, text) != text.size() && !text.empty()) return false;
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    log_linef(" !! cannot replace %s", path.c_str());
    return false;
  }
  return true;
}

tSYNC_STATE& sync_state() {
  tSTATE_CACHE& c = cache();
  const std::string path = sync_state_path();
  // A changed path replaces the state inside the same object: references stay valid, but changes
  // not yet saved are lost. With an empty path the state starts empty and lives on in memory.
  if (!c.loaded || c.path != path) {
    c.state = sync_state_read(path);
    c.path = path;
    c.loaded = true;
  }
  return c.state;
}

bool sync_state_save() {
  // Called first because it brings cache().path up to date for the lines below.
  tSYNC_STATE& state = sync_state();
  if (cache().path.empty()) return false;  // no application-data folder: kept in memory only
  if (sync_state_write(cache().path, state)) return true;
  log_line(" !! the notes' synchronised states could not be kept; the next run compares the notes' texts");
  return false;
}

const std::string& sync_self_id() {
  tSYNC_STATE& state = sync_state();
  if (state.self.empty()) {
    // Made once and saved at once, so that peers meet the same id in later runs. If saving fails,
    // it holds for as long as the state stays in memory.
    state.self = http_key_random_text(SELF_ID_LENGTH);
    sync_state_save();
  }
  return state.self;
}

// Takes 1 to 64 characters. Spaces and line breaks are refused, as they would upset the "peer
// <id>" lines of the state file. The cast is needed because isalnum is undefined for negative
// values.
bool sync_peer_id_valid(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr(".:-_@[]", c)) return false;
  return true;
}

std::optional<tSYNC_AGREEMENT> sync_agreement(const std::string& peer, uint64_t uniq_id) {
  const tSYNC_STATE& state = sync_state();
  // Uses find, since operator[] would add an empty entry for an unknown peer.
  const auto agreements = state.peers.find(peer);
  if (agreements == state.peers.end()) return std::nullopt;
  const auto found = agreements->second.find(uniq_id);
  if (found == agreements->second.end()) return std::nullopt;
  return found->second;
}

void sync_agree(const std::string& peer, uint64_t uniq_id, uint32_t version, uint64_t hash) {
  sync_state().peers[peer][uniq_id] = {version, hash};
}

bool sync_agreed_with_any(uint64_t uniq_id) {
  for (const auto& [peer, agreements] : sync_state().peers)
    if (agreements.count(uniq_id)) return true;
  return false;
}

void sync_adopt_unnamed(const std::string& peer) {
  tSYNC_STATE& state = sync_state();
  const auto unnamed = state.peers.find(SYNC_UNNAMED_PEER);
  if (peer == SYNC_UNNAMED_PEER || unnamed == state.peers.end()) return;
  // The old entries are moved out and the unnamed peer erased before the named one is filled, so a
  // second call finds nothing to adopt.
  tSYNC_AGREEMENTS old = std::move(unnamed->second);
  state.peers.erase(unnamed);
  log_linef(" -- %zu notes' synchronised states taken as agreed with the sync server %s", old.size(), peer.c_str());
  tSYNC_AGREEMENTS& own = state.peers[peer];
  // emplace leaves an existing entry alone: if the peer already has note 26 at version 7, an
  // unnamed record at version 5 is dropped.
  for (const auto& [uniq_id, agreement] : old) own.emplace(uniq_id, agreement);
}
