// A template file read from a package, loaded into the template editor's grid, and written back
// from the grid: what the writer gives must parse again.
#include <cstdint>
#include <filesystem>
#include <string>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "content/ini.h"
#include "content/tmpl_grid.h"
#include "fuzz_support.h"

namespace {

const char* const FILE_NAME = "fuzz_tmpl.ini";

// The package "fuzz" whose template file the input becomes (a loose text file keeps its bytes
// up to the first zero byte).
std::shared_ptr<tDLC> package_with(const std::string& text) {
  static const bool scanned = [] {
    std::string dir = qh_fuzz::setup() + "/dlc/fuzz";
    std::filesystem::create_directories(dir);
    const char ini[] = "[dlc]\nkey=fuzz\nname=Fuzz\n";
    qh_fuzz::write_file(dir + "/fuzz.ini", reinterpret_cast<const uint8_t*>(ini), sizeof ini - 1);
    dlc_rescan();
    return true;
  }();
  (void)scanned;
  std::shared_ptr<tDLC> pkg = dlc_find_by_key("fuzz");
  if (!pkg) qh_fuzz::fail("the fuzz package did not load");
  pkg->tmpl_cache_names.clear();
  pkg->tmpl_cache.clear();
  pkg->files.resize(2);
  pkg->contents.resize(2);
  pkg->files.push_back(pkg->path + "/" + FILE_NAME);
  pkg->contents.emplace_back(text.substr(0, text.find('\0')));
  return pkg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<tDLC> pkg = package_with(std::string(reinterpret_cast<const char*>(data), size));
  tTEMPLATE* tmpl = dlc_load_template(std::string("fuzz"), FILE_NAME);
  if (!tmpl || !tmpl->layout) return 0;
  tTEMPLATE_GRID grid;
  grid.package_key = "fuzz";
  grid.file = FILE_NAME;
  grid.tree = layout_parse_ex(*tmpl->layout, LAYOUT_PARSE_RAW);
  win_template_load_rows(&grid, grid.tree.get(), 0);
  std::optional<std::string> written = tmpl_grid_text(grid);
  if (!written) return 0;
  std::string layout;
  int32_t section = 0;
  ini_parse(*written, [&](const tINI_NODE& node) {
    if (node.type == INI_SECTION) section = ini_code(node.name);
    else if (section == ini_code_of("tmpl")) layout += node.name + "=" + node.value + "\n";
    return 0;
  });
  auto root = layout_parse(layout);
  if (!root || root->type != "scrollbox") qh_fuzz::fail("the written template does not parse");
  return 0;
}
