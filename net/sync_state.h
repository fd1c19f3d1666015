// What the sync keeps beside the database about each note's last synchronised state: the hash of
// the note as it was then (sync_whole_hash). A version is a whole second, so a change made within
// the second of a sync leaves it as it was; the hash shows such a change. An entry counts only
// while the note's sync_base is the one it was kept with, so an entry that a crash left behind
// (the file written and the database not, or the other way round) is never taken for the truth.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

struct tSYNC_BASE {
  uint32_t sync_base = 0;
  uint64_t hash = 0;
};

using tSYNC_BASES = std::unordered_map<uint64_t, tSYNC_BASE>;  // uniq_id -> last synchronised state

// The file in the application-data folder.
std::string sync_bases_path();
// Read from the file; empty when it is missing or unreadable (the versions alone then decide).
tSYNC_BASES sync_bases_load(const std::string& path);
// Written whole to a new file that then replaces the old one; false when it could not be.
bool sync_bases_save(const std::string& path, const tSYNC_BASES& bases);
// The hash kept for the note, when it was kept with this sync_base.
std::optional<uint64_t> sync_base_hash(const tSYNC_BASES& bases, uint64_t uniq_id, uint32_t sync_base);
