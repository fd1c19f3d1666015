#include <optional>
#include <string>

#include "app/app.h"
#include "frame/log.h"

int main(int argc, char** argv) {
  std::optional<std::string> path;
  if (argc >= 2) {
    log_linef("arg: %s", argv[1]);  // the log is not open yet: console only
    path = argv[1];
  }
  if (!app_startup(path ? &*path : nullptr, argc, argv)) {
    app_shutdown();
    app_close_toolkit();
    return 1;
  }
  int code = app_run();
  app_save_config();
  // The database and the log close while the toolkit can still show a failure; it closes last.
  app_shutdown();
  app_close_toolkit();
  return code;
}
