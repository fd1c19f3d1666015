#include "net/sync_state.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "frame/appdata.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"

std::string sync_bases_path() { return appdata_getdir() ? sys_data_path("sync_state.txt") : std::string(); }

tSYNC_BASES sync_bases_load(const std::string& path) {
  tSYNC_BASES bases;
  if (path.empty() || !sys_is_file(path)) return bases;
  const auto text = sys_read_file(path);
  if (!text) return bases;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    char* at = nullptr;
    const uint64_t uniq_id = strtoull(line.c_str(), &at, 16);
    const unsigned long sync_base = strtoul(at, &at, 10);
    const uint64_t hash = strtoull(at, &at, 16);
    if (uniq_id && sync_base) bases[uniq_id] = {static_cast<uint32_t>(sync_base), hash};
  }
  return bases;
}

bool sync_bases_save(const std::string& path, const tSYNC_BASES& bases) {
  if (path.empty()) return false;
  std::string text;
  for (const auto& [uniq_id, base] : bases)
    text += text_format("%llx %u %016llx\n", static_cast<unsigned long long>(uniq_id), base.sync_base,
                        static_cast<unsigned long long>(base.hash));
  const std::string fresh = path + ".new";
  if (sys_write_file(fresh, text) != text.size() && !text.empty()) return false;
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    log_linef(" !! cannot replace %s", path.c_str());
    return false;
  }
  return true;
}

std::optional<uint64_t> sync_base_hash(const tSYNC_BASES& bases, uint64_t uniq_id, uint32_t sync_base) {
  const auto found = bases.find(uniq_id);
  if (found == bases.end() || found->second.sync_base != sync_base) return std::nullopt;
  return found->second.hash;
}
