// The whole main window built by the test (win_create) over the shared fixture, with the
// configuration the program writes at start-up; TearDown takes the window down again.
#pragma once
#include "frame/prefs.h"
#include "ui/views/statusbar.h"
#include "ui/window/handles.h"
#include "ui/window/timer.h"
#include "ui/window/win.h"
#include "view_fixture.h"

class WinFixture : public view_test::UiFixture {
 protected:
  tWIN* win = nullptr;

  void configure(tCONFIG* config) override {
    config->app_filename = app.path("main.cfg");
    prefs_write_window_defaults(config);
    prefs_fill_defaults(config);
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
    UiFixture::TearDown();
  }
};
