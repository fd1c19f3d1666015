// Reading and writing single files of registered packages, and template records.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/ini.h"
#include "content/layout.h"

struct tTEMPLATE {
  std::string key;                  // package key
  std::string file;                 // file name inside the package
  std::optional<std::string> id;    // [info] id, unquoted
  std::vector<std::string> field_keys;  // every [tmpl] key in file order
  std::optional<std::string> layout;    // "key=value\n" per [tmpl] key
  std::unique_ptr<tLAYOUT_NODE> tree;   // layout parsed; none when the file did not parse
  int parse_error = 0;                  // the INI reader's error code, 0 when it parsed
};

// Content of the first file of a package with that key whose path ends in "/" + name; none when
// there is no such file or it holds no bytes. "menu_new_template_2" stands for "weekly_plan.ini".
std::optional<std::string> dlc_get_file(const std::string& key, const std::string& name);

// Writes (data given) or deletes (none) a file of the first loose package with that key.
// Non-zero on success.
int dlc_save_file(const std::string& key, const std::string& name, const std::optional<std::string>& data);

// Saves a template file and its title entry in the package's user.ini; see dlc_file.cpp.
tTEMPLATE* dlc_save_template(const std::string& key, const std::optional<std::string>& file,
                             const std::optional<std::string>& title, const std::optional<std::string>& prev_file,
                             const std::optional<std::string>& prev_title, const std::optional<std::string>& text);

// The package's cached template record; none when there is no such package or file. A file that
// does not parse gives a record without a tree (cached too, so the error shows once).
tTEMPLATE* dlc_load_template(const std::optional<std::string>& key, const std::string& file);

// INI callback that fills a template record; `section` is the code of the section last seen.
int tmpl_ini_handler(const tINI_NODE& node, tTEMPLATE* tmpl, int32_t* section);

// A file name a package may hold and the editor may write: letters, digits, ' ', '_', '.', '-',
// ending in ".ini", no path parts, not the package's own description or script.
bool dlc_valid_file_name(const std::string& package_path, const std::string& name);
