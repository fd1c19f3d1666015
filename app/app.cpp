#include "app/app.h"

#include <clocale>
#include <cstdio>
#include <ctime>
#include <optional>

#include "frame/appdata.h"
#include "frame/config.h"
#include "frame/crash.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"

#include "content/content.h"
#include "content/script.h"
#include "content/script_platform.h"
#include "net/http.h"
#include "store/base.h"
#include "store/db.h"
#include "store/uniq.h"
#include "store/store.h"
#include "ui/dialogs/prefs.h"
#include "ui/window/lifecycle.h"
#include "ui/window/rich_push.h"
#include "ui/window/toolkit.h"
#include "ui/window/win.h"

static bool toolkit_open = false;
static bool store_open = false;
static bool web_open = false;

// The size lines tell, in a user's log, which compiler sizes the program and its scripts run with.
static void log_sizes() {
  log_line("Sanity check...");
  log_linef("int = %d", static_cast<int>(sizeof(int)));
  log_linef("long = %d", static_cast<int>(sizeof(long)));
  log_linef("long long = %d", static_cast<int>(sizeof(long long)));
  log_linef("double = %d", static_cast<int>(sizeof(double)));
  log_linef("ptr = %d", static_cast<int>(sizeof(void*)));
  script_log_type_sizes();
}

// Every item type registers with the store, and the content hooks (a templated note's template and
// data) are in place, before the first item is read; package scripts load once the store is open.
static bool open_store(const std::string& db_path) {
  store_init();
  content_init();
  script_init();
  return db_open(db_path) == 1;
}

static int refuse_start(const std::string& why) {
  fprintf(stderr, "%s\n", why.c_str());
  sys_message("QuillQX: Error", why);
  return 0;
}

int app_startup(const std::string* path, int& argc, char** argv) {
  appdata_init();
  log_open();

  tCRASH_INFO crash_info{"Quillhaven", "1", "Quillhaven Error Report", "crash-reports@quillhaven.invalid"};
  if (crash_install(crash_info) != 0) {
    log_linef("Error Installing Crash Reporting: %s\n", crash_last_error().c_str());
    return 0;
  }

  tzset();
  log_linef("Timezone: %s", tzname[daylight ? 1 : 0]);
  log_sizes();
  log_linef("machine_id = %lld", static_cast<long long>(machine_id_get()));

  ui_open(argc, argv);
  setlocale(LC_NUMERIC, "C");  // the toolkit takes the user's locale; numbers in files stay C
  toolkit_open = true;

  tCONFIG* cfg = config_new();
  prefs_set(cfg);

  std::string db_path = prefs_database_path(path);
  std::string why;
  std::optional<std::string> cfg_path = prefs_config_path(db_path, &why);
  if (!cfg_path) return refuse_start(why);
  log_linef(" -- data file %s", db_path.c_str());
  log_linef(" -- config file %s", cfg_path->c_str());

  cfg->app_filename = *cfg_path;
  cfg->app_name = "QuillQX";
  prefs_load_file(cfg);
  prefs_write_window_defaults(cfg);

  appdata_install_dlc(sys_app_path("dlc"));

  store_open = true;
  if (!open_store(db_path)) return 0;  // db_open has told the user why

  config_set_str(cfg, "global", "database", db_path);
  prefs_fill_defaults(cfg);
  config_save(cfg);

  win_prefs_init();
  rich_push_install();  // web pushes onto rich notes rebuild their RTF
  http_init();  // a bind failure is reported there; start-up goes on
  web_open = true;
  return 1;
}

int app_run() {
  base_init_categories();
  tWIN* win = nullptr;
  if (win_create(&win) != WIN_CREATED) return 1;  // the failure has been shown to the user
  win_lifecycle_start(win);
  ui_main_loop();
  return 0;
}

void app_save_config() {
  if (tCONFIG* cfg = prefs_get()) config_save(cfg);
}

void app_shutdown() {
  if (web_open) http_stop();
  web_open = false;
  if (store_open) db_close();
  store_open = false;
  log_close();
}

void app_close_toolkit() {
  if (!toolkit_open) return;
  sys_set_hooks(tSYS_HOOKS{});  // the boxes of the toolkit are gone: later messages only reach the log
  ui_close();
  toolkit_open = false;
}
