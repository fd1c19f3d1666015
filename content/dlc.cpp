// Package registry: scan of the "dlc" folder (loose folders and ".dlc" zip archives) and lookups.
#include "content/dlc.h"

#include <zip.h>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "content/dlc_file.h"
#include "content/ini.h"
#include "frame/appdata.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"

namespace fs = std::filesystem;

const char* const DLC_PASSWORD_KEY = "dlc_password";
const char* const DLC_PASSWORD_DEFAULT = "Qh-Pk9!tWm4rL2vX";

tDLC::tDLC() = default;
tDLC::~tDLC() = default;

namespace {

std::unique_ptr<tDLC_LIST> g_registry;
tDLC_SCRIPT_HOOKS g_script_hooks;

const char* const ZIP_ERROR_TITLE = "Quillhaven DLC Load Error";

const char* image_format(const std::string& path) {
  if (path.ends_with(".png")) return "PNG";
  if (path.ends_with(".jpg")) return "JPEG";
  if (path.ends_with(".tif")) return "TIFF";
  return nullptr;
}

// What the rest of one scan may still keep, over all packages.
struct tSCAN_BUDGET {
  int64_t left = DLC_MAX_SCAN_BYTES;
};

// Whether `bytes` more fit into one content and into what the scan may still keep.
bool fits(const tSCAN_BUDGET& budget, int64_t bytes) {
  return bytes >= 0 && bytes <= DLC_MAX_ENTRY_BYTES && bytes <= budget.left;
}

// Decodes the first image of the data; a null image when it cannot, or when the decoded image
// would not fit the budget (its size is read from the header before anything is decoded).
QImage decode_image(const std::string& data, const char* format, const tSCAN_BUDGET& budget) {
  QByteArray bytes = QByteArray::fromRawData(data.data(), static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format);
  QSize size = reader.size();
  int64_t decoded = static_cast<int64_t>(size.width()) * size.height() * 4;
  if (!size.isValid() || size.isEmpty() || !fits(budget, decoded)) return QImage();
  QImage image = reader.read();
  if (image.isNull() || image.size() != size) return QImage();
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The whole file (texts: up to their first zero byte) when it holds at most `limit` bytes; none
// when it cannot be opened or read (*err set) or is longer (*err 0).
std::optional<std::string> read_file(const std::string& path, bool text, int64_t limit, int* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = errno;
    return std::nullopt;
  }
  // Read in chunks up to one byte past the limit, which tells a file of exactly the limit from a
  // longer one (or from an endless special file).
  std::string data;
  std::vector<char> chunk(64 * 1024);
  while (static_cast<int64_t>(data.size()) <= limit) {
    size_t want = std::min(chunk.size(), static_cast<size_t>(limit + 1) - data.size());
    in.read(chunk.data(), static_cast<std::streamsize>(want));
    if (in.bad()) {
      *err = errno;
      return std::nullopt;
    }
    if (in.gcount() <= 0) break;
    data.append(chunk.data(), static_cast<size_t>(in.gcount()));
  }
  if (static_cast<int64_t>(data.size()) > limit) {
    *err = 0;
    return std::nullopt;
  }
  size_t nul = text ? data.find('\0') : std::string::npos;
  if (nul != std::string::npos) data.resize(nul);
  return data;
}

// How many bytes of the file the scan may read: none when its size is known to be too large.
int64_t read_limit(const std::string& path, const tSCAN_BUDGET& budget) {
  std::error_code ec;
  uintmax_t size = fs::file_size(path, ec);
  int64_t limit = std::min(DLC_MAX_ENTRY_BYTES, budget.left);
  if (!ec && size > static_cast<uintmax_t>(limit)) return -1;
  return limit;
}

int64_t content_bytes(const tDLC_CONTENT& content) {
  if (const auto* bytes = std::get_if<std::string>(&content)) return static_cast<int64_t>(bytes->size());
  if (const auto* image = std::get_if<QImage>(&content)) return static_cast<int64_t>(image->sizeInBytes());
  return 0;
}

// Fills the [dlc], [tmpl], [covr] and [menu] fields from one description node.
int description_handler(const tINI_NODE& node, tDLC* pkg, int32_t* section) {
  if (node.type == INI_SECTION) {
    *section = ini_code(node.name);
    return 0;
  }
  const std::string& v = node.value;
  switch (*section) {
    case ini_code_of("dlc"):
      switch (ini_code(node.name)) {
        case ini_code_of("uniq"):
          pkg->uniq = static_cast<uint32_t>(text_pack_le32(v.data(), static_cast<int>(std::min<size_t>(v.size(), 4))));
          break;
        case ini_code_of("key"): pkg->key = v; break;
        case ini_code_of("name"): pkg->name = v; break;
        case ini_code_of("cat"): pkg->cat = v; break;
        case ini_code_of("auth"): pkg->auth = v; break;
        case ini_code_of("desc"): pkg->desc = v; break;
        case ini_code_of("type"): pkg->type = std::atoi(v.c_str()); break;
        case ini_code_of("thme"): pkg->thme = static_cast<uint8_t>(std::atoi(v.c_str()) & 0xFF); break;
        case ini_code_of("flgs"): pkg->flgs = std::atoi(v.c_str()); break;
        default: break;
      }
      break;
    case ini_code_of("tmpl"):
      pkg->tmpl_keys.push_back(node.name);
      pkg->tmpl_values.push_back(v);
      break;
    case ini_code_of("covr"):
      pkg->covr_keys.push_back(node.name);
      pkg->covr_values.push_back(v);
      break;
    case ini_code_of("menu"):
      pkg->menu_keys.push_back(node.name);
      pkg->menu_values.push_back(v);
      break;
    default:
      break;
  }
  return 0;
}

// Whether a folder entry is a folder and whether it is a regular file (a link counts as what it
// points to). False when the entry cannot be examined.
bool entry_kind(const fs::directory_entry& entry, bool* is_dir, bool* is_file) {
  std::error_code ec;
  *is_dir = entry.is_directory(ec);
  *is_file = !ec && entry.is_regular_file(ec);
  return !ec;
}

// Byte-wise sorted names of the regular files in a package folder; dot files and folders skipped.
// An entry that cannot be examined is logged and left out.
std::optional<std::vector<std::string>> list_package_folder(const std::string& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    log_linef("Error getting listing from DLC subdir: %s", dir.c_str());
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    bool is_dir = false, is_file = false;
    if (!entry_kind(*it, &is_dir, &is_file)) {
      log_linef("Error getting file from DLC subdir: %s/%s", dir.c_str(), name.c_str());
      continue;
    }
    if (is_dir || !is_file) continue;
    names.push_back(name);
  }
  if (ec) log_linef("Error getting file from DLC subdir: %s", dir.c_str());
  std::sort(names.begin(), names.end());
  return names;
}

// Reads the content of one loose file (none for files that keep none); logs what happened.
tDLC_CONTENT load_loose_file(const std::string& path, size_t j, const tSCAN_BUDGET& budget) {
  bool text = path.ends_with(".ini") || path.ends_with(".scr");
  const char* format = text ? nullptr : image_format(path);
  if (!text && !format) return std::monostate();
  int err = 0;
  int64_t limit = read_limit(path, budget);
  auto data = limit < 0 ? std::nullopt : read_file(path, text, limit, &err);
  if (!data && err == 0) {
    log_linef(" !! DLC file %s is larger than the scan may keep; not loaded", path.c_str());
    return std::monostate();
  }
  if (text) {
    if (!data) {
      log_linef(" !! cannot open DLC file %s error no %d", path.c_str(), err);
      if (j == 0) sys_message("Error", text_format("Cannot open DLC file: %s", path.c_str()));
      return std::monostate();
    }
    if (data->empty()) return std::monostate();
    log_linef(" -- %d loaded loose INI or SCR file %s (%d bytes)", static_cast<int>(j), path.c_str(),
              static_cast<int>(data->size()));
    return std::move(*data);
  }
  QImage image = data ? decode_image(*data, format, budget) : QImage();
  if (image.isNull()) {
    log_linef(" -- could not load image (%s) error: %d", path.c_str(), data ? -1 : err);
    return std::monostate();
  }
  log_linef(" -- %d loaded image (%s)", static_cast<int>(j), path.c_str());
  return image;
}

void load_loose(const std::string& dlc_dir, const std::string& folder, tDLC& pkg, tSCAN_BUDGET& budget) {
  std::string dir = dlc_dir + "/" + folder;
  pkg.path = dir;
  auto names = list_package_folder(dir);
  if (!names) return;
  log_linef(" -- load loose files from DLC dir: %s", folder.c_str());
  pkg.files.push_back(dir + "/" + folder + ".ini");
  pkg.files.push_back(dir + "/" + folder + ".scr");
  pkg.script_path = pkg.files[1];
  for (const std::string& name : *names) {
    std::string path = dir + "/" + name;
    auto found = std::find(pkg.files.begin(), pkg.files.end(), path);
    if (found != pkg.files.end()) {
      log_linef(" -- %d already had filename to load %s", static_cast<int>(found - pkg.files.begin()), path.c_str());
      continue;
    }
    if (static_cast<int64_t>(path.size()) > budget.left) {
      log_linef(" !! DLC folder %s holds more files than the scan may keep; the rest are left out", dir.c_str());
      break;
    }
    budget.left -= static_cast<int64_t>(path.size());
    pkg.files.push_back(path);
    log_linef(" -- %d pushed filename to load %s", static_cast<int>(pkg.files.size() - 1), path.c_str());
  }
  pkg.contents.resize(pkg.files.size());
  for (size_t j = 0; j < pkg.files.size(); ++j) {
    pkg.contents[j] = load_loose_file(pkg.files[j], j, budget);
    budget.left -= content_bytes(pkg.contents[j]);
  }
}

void zip_error_fields(zip_error_t* error, int* sys, int* zer, std::string* text) {
  *sys = zip_error_code_system(error);
  *zer = zip_error_code_zip(error);
  *text = zip_error_strerror(error);
}

// An entry name that may become part of a package file path: relative, '/'-separated, no "..",
// no backslash or ':', not a folder.
bool safe_entry_name(const char* raw) {
  if (!raw || !*raw) return false;
  std::string name(raw);
  if (name[0] == '/' || name.back() == '/') return false;
  if (name.find('\\') != std::string::npos || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    std::string part = name.substr(start, slash - start);
    if (part.empty() || part == "..") return false;
    start = slash + 1;
  }
  return true;
}

void report_entry_error(const std::string& archive, zip_t* za, zip_uint64_t index, int64_t size, int64_t got) {
  int sys = 0, zer = 0;
  std::string text;
  zip_error_fields(zip_get_error(za), &sys, &zer, &text);
  log_linef(" !! error reading %d bytes for entry %d -- got %d bytes. Files: %s\n\nError: %d.%d, %s",
            static_cast<int>(size), static_cast<int>(index), static_cast<int>(got), archive.c_str(), sys, zer,
            text.c_str());
  sys_message(ZIP_ERROR_TITLE,
              text_format("Error reading %d bytes for entry %d in DLC archive -- got %d bytes. File: %s\n\nError: "
                          "%d.%d, %s",
                          static_cast<int>(size), static_cast<int>(index), static_cast<int>(got), archive.c_str(),
                          sys, zer, text.c_str()));
  zip_error_clear(za);
}

// Reads one whole entry with the package password. A wrong password fails either at the open or
// (for the old PKWARE cipher) at the read or its final checksum test.
std::optional<std::string> read_entry(zip_t* za, zip_uint64_t index, int64_t size, const std::string& password,
                                      int64_t* got) {
  *got = -1;
  zip_file_t* zf = zip_fopen_index_encrypted(za, index, 0, password.c_str());
  if (!zf) return std::nullopt;
  std::string data(static_cast<size_t>(size), '\0');
  int64_t total = 0;
  bool failed = false;
  while (total < size) {
    zip_int64_t n = zip_fread(zf, data.data() + total, static_cast<zip_uint64_t>(size - total));
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    total += n;
  }
  // Reading past the end makes libzip check the entry's checksum.
  char extra = 0;
  if (!failed && total == size && zip_fread(zf, &extra, 1) != 0) failed = true;
  if (failed) {
    zip_error_set(zip_get_error(za), zip_error_code_zip(zip_file_get_error(zf)),
                  zip_error_code_system(zip_file_get_error(zf)));
  }
  zip_fclose(zf);
  *got = failed ? -1 : total;
  if (failed || total != size) return std::nullopt;
  return data;
}

// Reads one archive entry into a content (images decoded); false when it is refused or cannot be
// read, which has been logged and, for read errors, shown.
bool load_archive_entry(const std::string& archive, zip_t* za, zip_uint64_t index, const std::string& password,
                        const tSCAN_BUDGET& budget, tDLC_CONTENT* content, std::string* path) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, index, 0, &st) != 0) {
    int sys = 0, zer = 0;
    std::string text;
    zip_error_fields(zip_get_error(za), &sys, &zer, &text);
    log_linef(" !! error parsing archive file %s index %d: %d.%d, %s", archive.c_str(), static_cast<int>(index), sys,
              zer, text.c_str());
    zip_error_clear(za);
    return false;
  }
  const char* name = (st.valid & ZIP_STAT_NAME) ? st.name : nullptr;
  if (!safe_entry_name(name)) {
    log_linef(" !! refused archive entry %d of %s: unsafe name", static_cast<int>(index), archive.c_str());
    return false;
  }
  *path = archive + "/" + name;
  int64_t size = (st.valid & ZIP_STAT_SIZE) ? static_cast<int64_t>(st.size) : -1;
  if (size < 0 || !fits(budget, size + static_cast<int64_t>(path->size()))) {
    log_linef(" !! refused archive entry %d of %s: size %lld over the limit", static_cast<int>(index), archive.c_str(),
              static_cast<long long>(size));
    return false;
  }
  int64_t got = -1;
  auto data = read_entry(za, index, size, password, &got);
  if (!data) {
    report_entry_error(archive, za, index, size, got);
    return false;
  }
  log_linef(" -- got archive entry %d (%d bytes, expecting %d bytes), parsing...", static_cast<int>(index),
            static_cast<int>(got), static_cast<int>(size));
  if (const char* format = image_format(*path)) {
    QImage image = decode_image(*data, format, budget);
    if (image.isNull()) log_linef(" -- could not load image (%s) error: %d", path->c_str(), 1);
    else *content = std::move(image);
  } else {
    *content = std::move(*data);
  }
  return true;
}

// Folder entries ("name/") hold no file and take no place in the package's file list.
bool is_folder_entry(zip_t* za, zip_uint64_t index) {
  const char* name = zip_get_name(za, index, 0);
  return name && *name && name[std::strlen(name) - 1] == '/';
}

void load_archive(const std::string& archive, tDLC& pkg, tSCAN_BUDGET& budget) {
  pkg.path = archive + "::";
  log_linef(" -- load archive %s", archive.c_str());
  int code = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  if (!za) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    int sys = 0, zer = 0;
    std::string text;
    zip_error_fields(&error, &sys, &zer, &text);
    zip_error_fini(&error);
    log_linef(" !! DLC archive error in file %s: %d.%d, %s", archive.c_str(), sys, zer, text.c_str());
    sys_message(ZIP_ERROR_TITLE, text_format("Cannot open DLC archive: %s\n\nError: %d.%d, %s", archive.c_str(), sys,
                                             zer, text.c_str()));
    return;
  }
  const std::string password = dlc_password();
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_uint64_t index = static_cast<zip_uint64_t>(i);
    if (is_folder_entry(za, index)) continue;
    tDLC_CONTENT content;
    std::string path;
    if (!load_archive_entry(archive, za, index, password, budget, &content, &path)) {
      // The first file entry is the package's description: without it there is no package.
      if (pkg.files.empty()) {
        log_linef(" !! DLC archive %s: its description (entry %d) cannot be read", archive.c_str(), static_cast<int>(i));
        break;
      }
      continue;
    }
    budget.left -= content_bytes(content) + static_cast<int64_t>(path.size());
    pkg.files.push_back(std::move(path));
    pkg.contents.push_back(std::move(content));
  }
  zip_discard(za);
}

// Parses the description and registers the package; false drops it.
bool build_package(tDLC& pkg) {
  bool any = std::any_of(pkg.contents.begin(), pkg.contents.end(),
                         [](const tDLC_CONTENT& c) { return !std::holds_alternative<std::monostate>(c); });
  if (!any) return false;
  const std::string* desc = dlc_content_bytes(&pkg, 0);
  if (!desc) {
    log_linef(" !! DLC %s has no description", pkg.path.c_str());
    return false;
  }
  int32_t section = 0;
  int rc = ini_parse(*desc, [&](const tINI_NODE& node) { return description_handler(node, &pkg, &section); });
  // The description is parsed once; its text is not kept.
  pkg.contents[0] = std::monostate();
  if (rc != INI_OK) {
    log_linef("There was an error parsing the DLC ini file: %d", rc);
    return false;
  }
  // Stickers and themes are found by uniq and theme number; templates and menu entries only by the
  // key, which templated notes store. Without a key those cannot be found again, so they are left out.
  if (pkg.key.empty() && (!pkg.tmpl_keys.empty() || !pkg.menu_keys.empty())) {
    log_linef(" !! DLC %s has no key in its description; its templates and menu entries are not loaded",
              pkg.path.c_str());
    pkg.tmpl_keys.clear();
    pkg.tmpl_values.clear();
    pkg.menu_keys.clear();
    pkg.menu_values.clear();
  }
  if (pkg.script_path) {
    log_linef(" -- load DLC script: %s", pkg.script_path->c_str());
    if (g_script_hooks.load) pkg.script = g_script_hooks.load(pkg);
  }
  return true;
}

}  // namespace

void dlc_set_script_hooks(const tDLC_SCRIPT_HOOKS& hooks) { g_script_hooks = hooks; }

std::string dlc_password() {
  const char* value = prefs_get() ? prefs_get_str("prefs", DLC_PASSWORD_KEY) : nullptr;
  return value ? std::string(value) : std::string(DLC_PASSWORD_DEFAULT);
}

std::unique_ptr<tDLC_LIST> _dlc_scan_cache() {
  log_line(" == _dlc_scan_cache");
  const std::string* appdata = appdata_getdir();
  if (!appdata) return nullptr;
  std::string dlc_dir = *appdata + "/dlc";
  log_linef(" -- dlc_path=%s", dlc_dir.c_str());
  std::error_code ec;
  fs::directory_iterator it(dlc_dir, ec);
  if (ec) {
    log_line("Could not open DLC directory");
    return nullptr;
  }
  auto result = std::make_unique<tDLC_LIST>();
  tSCAN_BUDGET budget;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    bool is_dir = false, is_file = false;
    if (!entry_kind(*it, &is_dir, &is_file)) {
      log_linef("Error getting file from DLC dir: %s", name.c_str());
      continue;
    }
    auto pkg = std::make_shared<tDLC>();
    if (is_dir) {
      load_loose(dlc_dir, name, *pkg, budget);
    } else if (is_file && name.ends_with(".dlc")) {
      load_archive(dlc_dir + "/" + name, *pkg, budget);
    } else {
      log_linef(" -- not a DLC package, skipped: %s", name.c_str());
      continue;
    }
    if (build_package(*pkg)) result->push_back(std::move(pkg));
  }
  if (ec) log_line("Error getting next DLC file");
  return result;
}

void dlc_free_list(std::unique_ptr<tDLC_LIST> list) {
  if (!list) return;
  for (auto& pkg : *list) {
    if (pkg->script && g_script_hooks.release) g_script_hooks.release(pkg->script);
    pkg->script = nullptr;
  }
  // Packages that a caller still holds a shared pointer to stay alive (without interpreter).
}

void dlc_rescan() {
  dlc_free_list(std::move(g_registry));
  g_registry = _dlc_scan_cache();
}

const tDLC_LIST* dlc_get_list() { return g_registry.get(); }

std::optional<tDLC_LIST> dlc_find_by_type(int type, int mask) {
  if (!g_registry) return std::nullopt;
  tDLC_LIST found;
  for (const auto& pkg : *g_registry) {
    if (pkg->type == type && (mask == 0 || (pkg->flgs & mask))) found.push_back(pkg);
  }
  return found;
}

std::shared_ptr<tDLC> dlc_find_by_theme(int theme) {
  if (!g_registry) return nullptr;
  for (const auto& pkg : *g_registry) {
    if (pkg->thme == (theme & 0xFF)) return pkg;
  }
  return nullptr;
}

std::shared_ptr<tDLC> dlc_find_by_uniq(uint32_t uniq) {
  if (!g_registry) return nullptr;
  for (const auto& pkg : *g_registry) {
    if (pkg->uniq == uniq) return pkg;
  }
  return nullptr;
}

std::shared_ptr<tDLC> dlc_find_by_key(const std::string& key) {
  if (!g_registry || key.empty()) return nullptr;  // a package without a key is never found by one
  for (const auto& pkg : *g_registry) {
    if (pkg->key == key) return pkg;
  }
  return nullptr;
}

int dlc_find_sticker(const tDLC* package, int64_t sticker_name) {
  if (!package) return -1;
  for (size_t i = 0; i < package->files.size(); ++i) {
    const std::string& path = package->files[i];
    if (path.size() < 12) continue;
    if (text_pack_le64(path.data() + path.size() - 12, 8) == sticker_name) return static_cast<int>(i);
  }
  return -1;
}

void dlc_archive(const std::string& package_name) { (void)package_name; }

const std::string* dlc_content_bytes(const tDLC* package, int index) {
  if (!package || index < 0 || static_cast<size_t>(index) >= package->contents.size()) return nullptr;
  return std::get_if<std::string>(&package->contents[static_cast<size_t>(index)]);
}

const QImage* dlc_content_image(const tDLC* package, int index) {
  if (!package || index < 0 || static_cast<size_t>(index) >= package->contents.size()) return nullptr;
  return std::get_if<QImage>(&package->contents[static_cast<size_t>(index)]);
}
