// Configuration file in the toolkit's format: "[group]" lines open a group, then "key=value" lines.
// Held in memory; values are texts, integers are stored as their decimal text.
#pragma once
#include <map>
#include <string>

struct tCONFIG {
  std::string app_filename;  // the file it loads from and saves to
  std::string app_name;
  std::map<std::string, std::map<std::string, std::string>> groups;
};

tCONFIG* config_new();
void config_free(tCONFIG* cfg);
int config_load(tCONFIG* cfg);   // 0 on success, else an errno-style code; replaces the contents
int config_save(tCONFIG* cfg);   // 0 on success; the file is created owner-only (0600)
const char* config_get_str(const tCONFIG* cfg, const std::string& group, const std::string& key);  // NULL when absent
int config_get_int(const tCONFIG* cfg, const std::string& group, const std::string& key);  // 0 when absent
void config_set_str(tCONFIG* cfg, const std::string& group, const std::string& key, const std::string& value);
void config_set_int(tCONFIG* cfg, const std::string& group, const std::string& key, int value);
// True when the text reads as a configuration file: "[group]" lines and "key=value" lines under a
// group, blank lines and '#' comments; an empty text counts. Used before a file is taken over.
bool config_is_config_text(const std::string& text);
