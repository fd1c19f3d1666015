/*
 * Holds the process-wide configuration pointer and a separate 12-hour flag, and works out which
 * database and configuration files to use. A configuration path is derived from the database path
 * and refused if using it could hit the database itself or an unrelated file. The default writers
 * fill only missing or empty keys, so values already in the object survive them. Of the functions
 * here, only prefs_set_clock_12h saves to disk.
 */
#include "frame/prefs.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "frame/appdata.h"
#include "frame/log.h"
#include "frame/sys.h"

static tCONFIG* prefs = nullptr;
static int clock_12h = 0;

tCONFIG* prefs_get() { return prefs; }
// Replaces the pointer only; the previous object is not freed here.
void prefs_set(tCONFIG* cfg) { prefs = cfg; }

const char* prefs_get_str(const std::string& group, const std::string& key) {
  return prefs ? config_get_str(prefs, group, key) : nullptr;
}

int prefs_clock_12h() { return clock_12h; }
void prefs_set_clock_12h_flag(int flag) { clock_12h = flag ? 1 : 0; }

// The flag changes even when no configuration object is installed; only storing and saving need
// one. The stored form is "2" for 12-hour and "1" otherwise, which prefs_fill_defaults reads back.
void prefs_set_clock_12h(int flag) {
  prefs_set_clock_12h_flag(flag);
  if (!prefs) return;
  config_set_str(prefs, "prefs", "clock_time_format", flag ? "2" : "1");
  config_save(prefs);
}

std::string prefs_database_path(const std::string* arg) {
  if (arg && !arg->empty()) return *arg;
  const std::string* dir = appdata_getdir();
  return (dir ? *dir : std::string()) + "/main.qv3";
}

static bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec1, ec2;
  // weakly_canonical resolves links and ".." in the part that exists and accepts a missing tail,
  // which matters because the configuration file may not exist yet. If either path fails to
  // resolve, the plain texts are compared.
  fs::path pa = fs::weakly_canonical(a, ec1), pb = fs::weakly_canonical(b, ec2);
  if (ec1 || ec2) return a == b;
  return pa == pb;
}

// "main.qv3" gives "main.cfg", "notes.db" gives "notes.cfg": the file name's extension is replaced.
// A name without an extension has its last three characters replaced ("mydata" gives "mydcfg").
static std::string config_path_beside(const std::string& db_path) {
  size_t slash = db_path.find_last_of('/');
  size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = db_path.rfind('.');
  // The dot must come after the first character of the file name, so a dot in a folder name or the
  // leading dot of a hidden file does not count as an extension: "/a/.notes" gives "/a/.nocfg".
  if (dot != std::string::npos && dot > name_at) return db_path.substr(0, dot + 1) + "cfg";
  return db_path.substr(0, db_path.size() - 3) + "cfg";
}

std::optional<std::string> prefs_config_path(const std::string& db_path, std::string* error) {
  auto refuse = [&](std::string why) -> std::optional<std::string> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  // This check must precede config_path_beside, whose size() - 3 would wrap around on a shorter
  // path.
  if (db_path.size() < 4)
    return refuse(text_format("The database path \"%s\" is too short: it needs at least 4 characters "
                              "and an extension of three letters, such as \"notes.qv3\".",
                              db_path.c_str()));
  std::string cfg_path = config_path_beside(db_path);
  // Catches a database named "main.cfg", for example, whose derived path is itself.
  if (same_file(cfg_path, db_path))
    return refuse(text_format("The database path \"%s\" would also be its own configuration file. "
                              "Use a database file whose name ends in another extension, such as \".qv3\".",
                              db_path.c_str()));
  bool exists = access(cfg_path.c_str(), F_OK) == 0;
  // A missing file is acceptable. An existing path that sys_is_file rejects stays implausible and
  // is refused.
  bool plausible = !exists;
  if (exists && sys_is_file(cfg_path)) {
    if (access(cfg_path.c_str(), R_OK) != 0) {
      plausible = true;  // cannot be read, so it is neither loaded nor replaced
    } else {
      std::optional<std::string> text = sys_read_file(cfg_path);
      // A failed read counts as plausible, like missing read permission above; only text that was
      // read and not recognised causes a refusal.
      plausible = !text || config_is_config_text(*text);
    }
  }
  if (!plausible)
    return refuse(text_format("Cannot use the database \"%s\": its configuration file would be \"%s\", "
                              "which exists and is not a configuration file.",
                              db_path.c_str(), cfg_path.c_str()));
  return cfg_path;
}

int prefs_load_file(tCONFIG* cfg) {
  const char* path = cfg->app_filename.c_str();
  // A file that exists but cannot be written is skipped as well, and 0 is returned just as for a
  // missing one.
  if (access(path, F_OK) != 0 || access(path, W_OK) != 0) return 0;
  return config_load(cfg) == 0 ? 1 : 0;
}

static void set_if_empty(tCONFIG* cfg, const char* group, const char* key, const char* value) {
  const char* current = config_get_str(cfg, group, key);
  if (!current || !*current) config_set_str(cfg, group, key, value);
}

void prefs_write_window_defaults(tCONFIG* cfg) {
  static const char* const defaults[][2] = {
      {"left", "150"},         {"top", "150"},           {"offsetX", "37"},
      {"offsetY", "10"},       {"selected_obj", "1"},    {"selected_type", "1"},
      {"size", "1318x728"},    {"split", "498"},         {"split_agenda", "470"},
      {"split_agenda_h", "779"}, {"split_habits", "834"}, {"split_weekly_agenda", "708"},
      {"split_weekly_habits", "0"},
  };
  for (const auto& d : defaults) set_if_empty(cfg, "global", d[0], d[1]);
}

void prefs_fill_defaults(tCONFIG* cfg) {
  static const char* const defaults[][2] = {
      {"auto_schedule", "ON"}, {"wake_time", "06:00"}, {"sleep_time", "21:00"},
      {"alert_freq", "2"},     {"lang", "English"},    {"sync_server_name", ""},
      {"sync_api_key", ""},
  };
  for (const auto& d : defaults) set_if_empty(cfg, "prefs", d[0], d[1]);
  const char* clock = config_get_str(cfg, "prefs", "clock_time_format");
  // An existing choice only sets the flag, by its first character; a missing or empty one is
  // stored as "1" with the flag cleared, so key and flag agree.
  if (clock && *clock) {
    prefs_set_clock_12h_flag(clock[0] == '2');
  } else {
    config_set_str(cfg, "prefs", "clock_time_format", "1");
    prefs_set_clock_12h_flag(0);
  }
}
