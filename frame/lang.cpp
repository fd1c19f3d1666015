/*
 * Looks up interface texts in one shared table that lang_load replaces from an .ini file; the
 * English text is both the lookup key and the fallback.
 */
#include "frame/lang.h"

#include <unistd.h>

#include "frame/appdata.h"
#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"

static tCONFIG* lang_table = nullptr;

std::string lang_text(const std::string& section, const std::string& english) {
  if (!lang_table) return english;
  const char* text = config_get_str(lang_table, section, english);
  return text ? std::string(text) : english;
}

// The name becomes part of a path: a plain file name only.
static bool lang_name_ok(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos &&
         name.find('\0') == std::string::npos;
}

int lang_load(const std::string& name) {
  if (tCONFIG* prefs = prefs_get()) {
    config_set_str(prefs, "prefs", "lang", name);
    config_save(prefs);
  }
  // The old table goes before the name and the file are checked, so a refused name or an
  // unreadable file leaves a fresh table, not the previous language. Texts then fall back to
  // English wherever config_get_str returns null.
  config_free(lang_table);
  lang_table = config_new();
  if (!lang_name_ok(name)) {
    log_line(" !! refused a language name that is not a plain file name");
    return -1;
  }
  const std::string* dir = appdata_getdir();
  std::string path = (dir ? *dir : std::string()) + "/lang/" + name + ".ini";
  log_linef(" -- language file %s", path.c_str());
  lang_table->app_filename = path;
  lang_table->app_name = name;
  if (access(path.c_str(), R_OK) != 0) return -1;
  return config_load(lang_table);
}
