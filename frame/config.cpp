#include "frame/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "frame/log.h"

tCONFIG* config_new() { return new tCONFIG(); }

void config_free(tCONFIG* cfg) { delete cfg; }

static std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Splits the text into lines; a trailing carriage return of a line is dropped.
template <typename F>
static void for_each_line(const std::string& text, F&& fn) {
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!fn(line)) return;
    from = end + 1;
  }
}

static bool is_group_line(const std::string& t) { return t.size() >= 2 && t.front() == '[' && t.back() == ']'; }

bool config_is_config_text(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  bool ok = true;
  bool in_group = false;
  for_each_line(text, [&](const std::string& line) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') return true;
    if (is_group_line(t)) {
      in_group = true;
      return true;
    }
    ok = in_group && t.find('=') != std::string::npos && t[0] != '=';
    return ok;
  });
  return ok;
}

static void config_parse(tCONFIG* cfg, const std::string& text) {
  std::string group;
  for_each_line(text, [&](const std::string& line) {
    std::string t = trim(line);
    if (t.empty() || t[0] == '#') return true;
    if (is_group_line(t)) {
      group = t.substr(1, t.size() - 2);
      return true;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || group.empty()) return true;
    std::string key = trim(line.substr(0, eq));
    if (!key.empty()) cfg->groups[group][key] = line.substr(eq + 1);
    return true;
  });
}

static int read_whole(const std::string& path, std::string* out) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return errno ? errno : ENOENT;
  char buf[8192];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, file)) > 0) out->append(buf, n);
  int err = ferror(file) ? EIO : 0;
  fclose(file);
  return err;
}

int config_load(tCONFIG* cfg) {
  std::string text;
  int err = read_whole(cfg->app_filename, &text);
  if (err) return err;
  cfg->groups.clear();
  config_parse(cfg, text);
  return 0;
}

// A value is one line of the file: line breaks inside it become spaces so that a value can never
// start a group or a setting of its own.
static std::string one_line(const std::string& value) {
  std::string out = value;
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

static std::string config_text(const tCONFIG* cfg) {
  std::string text;
  for (const auto& [group, keys] : cfg->groups) {
    if (keys.empty()) continue;
    if (!text.empty()) text += '\n';
    text += "[" + group + "]\n";
    for (const auto& [key, value] : keys) text += one_line(key) + "=" + one_line(value) + "\n";
  }
  return text;
}

static int write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Written to a temporary file beside it and renamed over it, so a crash never leaves half a file.
// The file holds secrets (API key seed, sync key): it is created owner-only. A file that exists
// but may not be written is left alone.
int config_save(tCONFIG* cfg) {
  const std::string& path = cfg->app_filename;
  int err = 0;
  if (path.empty()) err = EINVAL;
  else if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) err = EACCES;
  std::string tmp = path + ".tmp";
  int fd = -1;
  if (!err) {
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) err = errno;
  }
  if (!err) {
    fchmod(fd, 0600);  // an older leftover temporary file keeps its mode otherwise
    err = write_all(fd, config_text(cfg));
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) unlink(tmp.c_str());
  }
  if (err) log_linef(" !! cannot save configuration file %s error no %d", path.c_str(), err);
  return err;
}

const char* config_get_str(const tCONFIG* cfg, const std::string& group, const std::string& key) {
  auto g = cfg->groups.find(group);
  if (g == cfg->groups.end()) return nullptr;
  auto k = g->second.find(key);
  return k == g->second.end() ? nullptr : k->second.c_str();
}

int config_get_int(const tCONFIG* cfg, const std::string& group, const std::string& key) {
  const char* value = config_get_str(cfg, group, key);
  return value ? atoi(value) : 0;
}

void config_set_str(tCONFIG* cfg, const std::string& group, const std::string& key, const std::string& value) {
  cfg->groups[group][key] = value;
}

void config_set_int(tCONFIG* cfg, const std::string& group, const std::string& key, int value) {
  config_set_str(cfg, group, key, std::to_string(value));
}
