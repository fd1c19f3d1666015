// Content packages ("DLC"): the process-wide registry, its scan of the "dlc" folder and lookups.
#pragma once
#include <QImage>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct tTEMPLATE;
struct tSCRIPT;  // a package's script interpreter, owned by the script host

// One file's content: nothing, the raw bytes (descriptions, scripts, templates, zip entries) or a
// decoded image (.png, .jpg, .tif).
using tDLC_CONTENT = std::variant<std::monostate, std::string, QImage>;

struct tDLC {
  uint32_t uniq = 0;       // first four bytes of [dlc] uniq, packed little-endian
  std::string key;         // name by which templates and templated notes refer to the package
  std::string cat, name, auth, desc;
  int type = 0;
  uint8_t thme = 0;        // theme number; 99 is the core package
  int flgs = 0;
  std::optional<std::string> script_path;  // loose packages: <dlc>/<F>/<F>.scr, present or not
  tSCRIPT* script = nullptr;               // released through the script hooks on rescan
  std::vector<std::string> menu_keys, menu_values;
  std::vector<std::string> tmpl_keys, tmpl_values;  // template title, template file name
  std::string path;                        // loose: <dlc>/<F>; zip: <dlc>/<name>.dlc::
  std::vector<std::string> files;          // full paths; index 0 description, 1 script
  std::vector<tDLC_CONTENT> contents;      // parallel to files
  std::vector<std::string> tmpl_cache_names;
  std::vector<std::unique_ptr<tTEMPLATE>> tmpl_cache;  // parallel to tmpl_cache_names
  std::vector<std::string> covr_keys, covr_values;

  tDLC();
  ~tDLC();
  tDLC(const tDLC&) = delete;
  tDLC& operator=(const tDLC&) = delete;
};

using tDLC_LIST = std::vector<std::shared_ptr<tDLC>>;

// Script host seam: when installed, the scan hands every loose package with a script path to
// `load` and a rescan hands every interpreter of the old registry to `release`.
struct tDLC_SCRIPT_HOOKS {
  tSCRIPT* (*load)(tDLC& package) = nullptr;
  void (*release)(tSCRIPT* script) = nullptr;
};
void dlc_set_script_hooks(const tDLC_SCRIPT_HOOKS& hooks);

// Largest file or zip entry the scan keeps (decoded images by their size in memory), and the most
// one scan keeps of all packages together (contents, decoded images and file paths).
constexpr int64_t DLC_MAX_ENTRY_BYTES = 32LL << 20;
constexpr int64_t DLC_MAX_SCAN_BYTES = 128LL << 20;
// Key of the package-password preference (group "prefs") and its default.
extern const char* const DLC_PASSWORD_KEY;
extern const char* const DLC_PASSWORD_DEFAULT;
std::string dlc_password();

std::unique_ptr<tDLC_LIST> _dlc_scan_cache();  // nullptr when the dlc folder cannot be listed
void dlc_rescan();
void dlc_free_list(std::unique_ptr<tDLC_LIST> list);
const tDLC_LIST* dlc_get_list();  // nullptr before the first scan or after a failed one

// Lookups walk the registry in order; every one gives none when there is no registry. A kept
// shared pointer stays valid after a rescan (it then refers to the old package).
std::optional<tDLC_LIST> dlc_find_by_type(int type, int mask);
std::shared_ptr<tDLC> dlc_find_by_theme(int theme);
std::shared_ptr<tDLC> dlc_find_by_uniq(uint32_t uniq);
std::shared_ptr<tDLC> dlc_find_by_key(const std::string& key);
int dlc_find_sticker(const tDLC* package, int64_t sticker_name);  // file index or -1
void dlc_archive(const std::string& package_name);

// Content accessors: nullptr when the index is out of range or the content is of another kind.
const std::string* dlc_content_bytes(const tDLC* package, int index);
const QImage* dlc_content_image(const tDLC* package, int index);
