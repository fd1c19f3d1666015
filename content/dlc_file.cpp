// Package files and templates: lookups by tail, saving into loose packages, user.ini entries and
// the per-package template cache.
#include "content/dlc_file.h"

#include <algorithm>
#include <filesystem>

#include "content/dlc.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "frame/text.h"

namespace fs = std::filesystem;

namespace {

// sys_write_file reports the bytes written, so an empty text needs the file to exist afterwards.
bool write_file(const std::string& path, const std::string& data) {
  size_t n = sys_write_file(path, data);
  return n == data.size() && (n > 0 || sys_is_file(path));
}

// The leading slash makes ends_with compare a whole file name: "plan.ini" becomes "/plan.ini",
// which does not match a path ending in "/weekly_plan.ini". Lookups through dlc_get_file use this
// mapping; dlc_save_file builds its tail from the name as given.
std::string tail_of(const std::string& name) {
  return name == "menu_new_template_2" ? "/weekly_plan.ini" : "/" + name;
}

std::string folder_name(const std::string& package_path) { return fs::path(package_path).filename().string(); }

// Erases from both parallel vectors so that their indexes keep matching. This destroys the
// tTEMPLATE, so pointers that dlc_load_template gave out for this name end here. The index stays
// put after an erase because the next entry slides into it.
void drop_cached_template(tDLC& pkg, const std::string& name) {
  for (size_t i = 0; i < pkg.tmpl_cache_names.size();) {
    if (pkg.tmpl_cache_names[i] == name) {
      pkg.tmpl_cache_names.erase(pkg.tmpl_cache_names.begin() + static_cast<long>(i));
      pkg.tmpl_cache.erase(pkg.tmpl_cache.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
}

// A title becomes a key of user.ini: it must read back as the same key.
bool valid_title(const std::string& title) {
  if (title.empty() || title.size() > 200) return false;
  if (title.front() == ' ' || title.back() == ' ' || title.find("  ") != std::string::npos) return false;
  // Unsigned bytes keep UTF-8 titles usable: as a signed char, a byte such as 0xC3 would be
  // negative and fail the test against 0x20.
  for (unsigned char c : title) {
    if (c < 0x20 || c == 0x7F || c == '=' || c == ';' || c == '#' || c == '[' || c == ']') return false;
  }
  return true;
}

// Sets (value given) or removes (none) the key in the [tmpl] section of an INI text; every other
// line is kept as it is.
std::string ini_edit_tmpl(const std::string& text, const std::string& key, const std::optional<std::string>& value) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // A final newline adds no empty line: "a\nb" and "a\nb\n" both split into two lines, and both
  // come out ending in a newline.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  std::vector<std::string> out;
  bool in_tmpl = false, in_first = false, seen = false, done = false;
  size_t insert_at = 0;  // after the last key (or the header) of the first [tmpl] section
  for (const std::string& line : lines) {
    std::string section, name;
    int kind = ini_split_line(line, &section, &name);
    if (kind == INI_SECTION) {
      in_tmpl = ini_code(section) == ini_code_of("tmpl");
      in_first = in_tmpl && !seen;
      seen = seen || in_tmpl;
    }
    // Keys match in any [tmpl] section, not just the first. With a value, the first match is
    // replaced and later duplicates are dropped; without one, every match is dropped.
    bool match = kind == INI_KEY && in_tmpl && name == key;
    if (match && value && !done) {
      out.push_back(key + "=" + *value);
      done = true;
    } else if (!match) {
      out.push_back(line);
    }
    if (in_first && kind != 0) insert_at = out.size();
  }
  // The key was not there yet. If the text is "[tmpl]", "A=a.ini", "[menu]", insert_at ends at 2,
  // so the new line goes between A and [menu].
  if (value && !done) {
    if (!seen) {
      if (!out.empty() && !out.back().empty()) out.push_back("");
      out.push_back("[tmpl]");
      insert_at = out.size();
    }
    out.insert(out.begin() + static_cast<long>(insert_at), key + "=" + *value);
  }
  std::string result;
  for (const std::string& line : out) result += line + "\n";
  return result;
}

}  // namespace

bool dlc_valid_file_name(const std::string& package_path, const std::string& name) {
  // The folder scan skips names with a leading dot, so such a file would be gone from the package
  // after a rescan.
  if (name.empty() || name.size() > 128 || name[0] == '.' || name == "..") return false;
  for (unsigned char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
              c == '.' || c == '-';
    if (!ok) return false;
  }
  std::string folder = folder_name(package_path);
  // For a package folder "user", "user.ini" and "user.scr" are refused. This keeps saves and
  // removals away from files[0] and files[1], whose positions other code relies on.
  return name != folder + ".ini" && name != folder + ".scr";
}

// Returns a copy of the bytes. The first path with a matching tail decides: if it holds an image
// or nothing, the result is none and no later package is tried. The description gives none too,
// because the scan clears its content after parsing.
std::optional<std::string> dlc_get_file(const std::string& key, const std::string& name) {
  const tDLC_LIST* list = dlc_get_list();
  if (!list) return std::nullopt;
  std::string tail = tail_of(name);
  log_linef("dlc_get_file(%s, %s)", key.c_str(), tail.c_str());
  if (key.empty()) return std::nullopt;  // packages without a key hand out no files by key
  for (const auto& pkg : *list) {
    if (pkg->key != key) continue;
    for (size_t i = 0; i < pkg->files.size(); ++i) {
      if (!pkg->files[i].ends_with(tail)) continue;
      const std::string* bytes = dlc_content_bytes(pkg.get(), static_cast<int>(i));
      return bytes ? std::optional<std::string>(*bytes) : std::nullopt;
    }
  }
  log_line("!! file not found");
  return std::nullopt;
}

// Writes the file when data is given and removes it when not; returns 1 on success and 0
// otherwise. Several packages may share a key, so they are tried in registry order until one
// succeeds.
int dlc_save_file(const std::string& key, const std::string& name, const std::optional<std::string>& data) {
  const tDLC_LIST* list = dlc_get_list();
  if (!list || key.empty()) return 0;
  std::string tail = "/" + name;
  int result = 0;
  tDLC* first = nullptr;
  for (const auto& pkg : *list) {
    log_linef("1    scan for dlc %s(%i) <> %s(%i)", key.c_str(), static_cast<int>(key.size()), pkg->key.c_str(),
              static_cast<int>(pkg->key.size()));
    if (pkg->key != key) continue;
    log_linef("1        found %s", pkg->key.c_str());
    // The scan ends an archive's path with "::", while a loose package's path is its plain folder.
    if (text_istr(pkg->path.c_str(), "::")) {
      sys_message("DLC Save Error",
                  text_format("Cannot save directly to a ZIP package. Please unzip first then make your changes. "
                              "Trying to save DLC with path: %s",
                              pkg->path.c_str()));
      return 0;
    }
    if (!dlc_valid_file_name(pkg->path, name)) {
      log_linef(" !! refused to write DLC file '%s' into %s", name.c_str(), pkg->path.c_str());
      sys_message("DLC Save Error", text_format("The file name '%s' cannot be used in a DLC package.", name.c_str()));
      return 0;
    }
    if (!first) first = pkg.get();
    // The cached parse must go before the content changes, or dlc_load_template would keep
    // returning the old template.
    drop_cached_template(*pkg, name);
    for (size_t i = 0; i < pkg->files.size();) {
      if (!pkg->files[i].ends_with(tail)) {
        ++i;
        continue;
      }
      if (data) {
        pkg->contents[i] = *data;
        result = write_file(pkg->files[i], *data) ? 1 : 0;
        ++i;
      } else {
        // The path is copied because the erase below removes the string it comes from. Both erases
        // shift later files down by one, so an index from dlc_find_sticker must not be kept across
        // a removal.
        std::string path = pkg->files[i];
        pkg->files.erase(pkg->files.begin() + static_cast<long>(i));
        pkg->contents.erase(pkg->contents.begin() + static_cast<long>(i));
        result = sys_delete_file(path) ? 1 : 0;
      }
    }
    if (result) return result;
  }
  if (!first || !data) return result;
  std::string path = first->path + "/" + name;
  log_linef("creating new package file %s", path.c_str());
  // The file is registered only once it is on disk. Path and content are appended together, which
  // keeps files and contents parallel and leaves existing indexes unchanged.
  if (!write_file(path, *data)) return 0;
  first->files.push_back(path);
  first->contents.emplace_back(*data);
  return 1;
}

// Works in a fixed order: check the title, save the template file, update the description, then
// remove the previous file. The returned template belongs to the package's cache.
tTEMPLATE* dlc_save_template(const std::string& key, const std::optional<std::string>& file,
                             const std::optional<std::string>& title, const std::optional<std::string>& prev_file,
                             const std::optional<std::string>& prev_title, const std::optional<std::string>& text) {
  if (title && !valid_title(*title)) {
    log_linef(" !! refused template title '%s'", title->c_str());
    sys_message("DLC Save Error",
                text_format("The template title '%s' cannot be used: it must not be empty, nor hold '=', ';', '#', "
                            "'[', ']' or line breaks.",
                            title->c_str()));
    return nullptr;
  }
  if (key.empty()) return nullptr;
  // Without text this call removes the file, and a 0 from it, such as for a file already gone,
  // does not stop the description from being updated.
  if (file && !dlc_save_file(key, *file, text) && text) return nullptr;
  std::shared_ptr<tDLC> pkg;
  // The conditional yields a copy of the list that lives as long as the loop; pkg then shares
  // ownership of the package it found.
  for (const auto& p : dlc_get_list() ? *dlc_get_list() : tDLC_LIST()) {
    log_linef("2    scan for dlc %s(%i) <> %s(%i)", key.c_str(), static_cast<int>(key.size()), p->key.c_str(),
              static_cast<int>(p->key.size()));
    if (p->key == key) {
      log_linef("2        found %s", p->key.c_str());
      pkg = p;
      break;
    }
  }
  if (!pkg || pkg->files.empty() || text_istr(pkg->path.c_str(), "::")) return nullptr;
  // The package's own description (user/user.ini for the user package).
  const std::string& ini_path = pkg->files[0];
  std::optional<std::string> ini = sys_read_file(ini_path);
  if (ini) {
    if (title) ini = ini_edit_tmpl(*ini, *title, file);
    // On a rename from "Plan" to "Week", the line above sets Week and this one drops Plan. With
    // equal titles it would delete the entry just set.
    if (prev_title && (!title || *prev_title != *title)) ini = ini_edit_tmpl(*ini, *prev_title, std::nullopt);
  }
  // An unreadable description is never replaced by a new one without its [dlc] section.
  if (!ini || !write_file(ini_path, *ini)) {
    log_linef("error %i saving '%s' package to file %s", 1, key.c_str(), ini_path.c_str());
  } else if (prev_file && (!file || *prev_file != *file)) {
    // The old file goes only after the description has been written without depending on it. Equal
    // names are skipped, since the removal would hit the file just saved.
    dlc_save_file(key, *prev_file, std::nullopt);
  }
  return file ? dlc_load_template(key, *file) : nullptr;
}

// Receives the nodes of one template file in order; the caller keeps section between calls, so
// each key is judged by the last header seen.
int tmpl_ini_handler(const tINI_NODE& node, tTEMPLATE* tmpl, int32_t* section) {
  if (node.type == INI_SECTION) {
    *section = ini_code(node.name);
    // A later [tmpl] section replaces an earlier one instead of adding to it. An empty section
    // still leaves an empty layout, so layout_parse runs on it.
    if (*section == ini_code_of("tmpl")) {
      tmpl->layout = std::string();
      tmpl->field_keys.clear();
    }
    return 0;
  }
  if (*section == ini_code_of("info")) {
    if (node.name == "id") tmpl->id = text_unquote(node.value);
  } else if (*section == ini_code_of("tmpl")) {
    tmpl->field_keys.push_back(node.name);
    if (!tmpl->layout) tmpl->layout = std::string();
    *tmpl->layout += node.name + "=" + text_unquote(node.value) + "\n";
  }
  return 0;
}

// The package owns the result: the pointer holds until the file is saved or removed through
// dlc_save_file, or the package is destroyed. Growth of the cache does not move it, as the vector
// stores unique_ptrs.
tTEMPLATE* dlc_load_template(const std::optional<std::string>& key, const std::string& file) {
  if (!key) return nullptr;
  std::shared_ptr<tDLC> pkg = dlc_find_by_key(*key);
  if (!pkg) return nullptr;
  for (size_t i = 0; i < pkg->tmpl_cache_names.size(); ++i) {
    if (pkg->tmpl_cache_names[i] == file) return pkg->tmpl_cache[i].get();
  }
  std::optional<std::string> content = dlc_get_file(*key, file);
  log_linef("loaded template source: %s", content ? content->c_str() : "(none)");
  // A missing file is not cached, so the next call looks for it again.
  if (!content) return nullptr;
  auto tmpl = std::make_unique<tTEMPLATE>();
  tmpl->key = *key;
  tmpl->file = file;
  int32_t section = 0;
  tmpl->parse_error = ini_parse(*content, [&](const tINI_NODE& n) { return tmpl_ini_handler(n, tmpl.get(), &section); });
  if (tmpl->parse_error != INI_OK) {
    sys_message("DLC Template Error", text_format("There was an error parsing the template data: %d", tmpl->parse_error));
  } else if (tmpl->layout) {
    std::string error;
    tmpl->tree = layout_parse(*tmpl->layout, &error);
    if (!error.empty()) {
      sys_message("DLC Template Error",
                  text_format("There was an error parsing the template layout of %s: %s", file.c_str(), error.c_str()));
    }
  }
  // Templates that failed to parse are cached as well, so their error message is not repeated on
  // each load; callers must check parse_error or tree.
  pkg->tmpl_cache_names.push_back(file);
  pkg->tmpl_cache.push_back(std::move(tmpl));
  return pkg->tmpl_cache.back().get();
}
