// Preferences: the one configuration object of the process, and the 12-hour clock flag.
#pragma once
#include "frame/config.h"

tCONFIG* prefs_get();                 // created by start-up; NULL before
void prefs_set(tCONFIG* cfg);         // start-up (and tests) install the object
const char* prefs_get_str(const std::string& group, const std::string& key);
int prefs_clock_12h();
void prefs_set_clock_12h_flag(int flag);  // start-up: the flag only
void prefs_set_clock_12h(int flag);       // the user's choice: flag, "clock_time_format", saved at once

// Start-up rules for the database and configuration paths and the stored defaults.
#include <optional>
// The database path: the argument, or the application-data folder's "main.qv3" when there is
// none or it is empty.
std::string prefs_database_path(const std::string* arg);
// The configuration path beside the database: its extension replaced by "cfg" (main.qv3 gives
// main.cfg, notes.db gives notes.cfg); a name without one has its last three characters replaced.
// Refused (nullopt, *error says why) when the database path is shorter than 4 characters, when both
// would be one file, or when that path holds something that is not a configuration file.
std::optional<std::string> prefs_config_path(const std::string& db_path, std::string* error);
// Loads the configuration file when it exists and may be written; 1 when loaded.
int prefs_load_file(tCONFIG* cfg);
// Window defaults of group "global": each missing or empty key gets its default.
void prefs_write_window_defaults(tCONFIG* cfg);
// Preference defaults of group "prefs": each missing or empty key gets its default; sets the
// 12-hour clock flag from "clock_time_format".
void prefs_fill_defaults(tCONFIG* cfg);
