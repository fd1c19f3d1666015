// A configuration, a fresh database and layouts read from the source tree: what a test needs to build
// the main window; TearDown takes the window down again.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "frame/config.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/db.h"
#include "store/store.h"
#include "support/test_env.h"
#include "ui/led/led.h"
#include "ui/views/statusbar.h"
#include "ui/window/handles.h"
#include "ui/window/timer.h"
#include "ui/window/win.h"
#include "ui_helpers.h"

class WinFixture : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  tCONFIG* cfg = nullptr;
  tWIN* win = nullptr;
  ui_test::SourceLayouts layouts{app.path("layouts")};

  void SetUp() override {
    cfg = config_new();
    cfg->app_filename = app.path("main.cfg");
    prefs_write_window_defaults(cfg);
    prefs_fill_defaults(cfg);
    prefs_set(cfg);
    store_init();
    ASSERT_EQ(db_open(app.path("main.qv3")), 1);
  }

  void TearDown() override {
    if (win) {
      win_timers_stop(win);
      sb_destroy(win->statusbar);
      win->statusbar = nullptr;
      win_window_forget(win);
      delete win->dlg_main;
      win->dlg_main = nullptr;
      win = nullptr;
    }
    db_close();
    base_caches_clear();
    prefs_set(nullptr);
    config_free(cfg);
  }
};
