/*
 * Works out the per-user data folder, remembers it and fills its dlc subfolder from a shipped one.
 * appdata_init has to come first: until it has set the shared path and flag, asking for the folder
 * logs a line and gives NULL, and the installation stops with -1.
 */
#include "frame/appdata.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "frame/log.h"
#include "frame/sys.h"

static std::string appdata_dir;
static bool appdata_set = false;

static std::string appdata_base() {
  const char* appdata = getenv("APPDATA");
  // A variable that is set but empty counts as unset; otherwise the folder would become
  // "/QuillQX".
  if (appdata && *appdata) return appdata;
  const char* xdg = getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return xdg;
  const char* home = getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

void appdata_init() {
  std::string dir = appdata_base() + "/QuillQX";
  for (char& c : dir)
    if (c == '\\') c = '/';
  appdata_dir = dir;
  // Set before the folder is created, so the path is available even when creation fails.
  appdata_set = true;
  if (sys_is_dir(dir)) return;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // the parent (~/.local/share) may be missing too
  if (ec) log_linef(" !! cannot create folder %s: %s", dir.c_str(), ec.message().c_str());
}

const std::string* appdata_getdir() {
  if (!appdata_set) {
    log_line("appdata_getdir called before appdata_init!");
    return nullptr;
  }
  return &appdata_dir;
}

int appdata_install_dlc(const std::string& source) {
  const std::string* dir = appdata_getdir();
  if (!dir) return -1;
  std::string target = *dir + "/dlc";
  // An existing folder is left alone, whatever it holds, so user changes survive.
  if (sys_is_dir(target)) return 0;
  if (!sys_is_dir(source)) {
    log_linef(" ?? no shipped DLC folder at %s", source.c_str());
    return -1;
  }
  std::error_code ec;
  std::filesystem::copy(source, target, std::filesystem::copy_options::recursive, ec);
  if (ec) {
    log_linef(" !! cannot copy the shipped DLC folder %s to %s: %s", source.c_str(), target.c_str(),
              ec.message().c_str());
    return -1;
  }
  log_linef(" -- installed the shipped DLC folder %s to %s", source.c_str(), target.c_str());
  return 1;
}
