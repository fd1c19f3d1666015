// Test main of the user interface tests: opens the toolkit on the offscreen platform (unless the
// environment names another) so widgets can be made and drawn without a display. The message and
// question boxes that ui_open installs are kept aside in ui_installed_hooks and replaced by the
// log-only fallback, so no test can hang on a modal box it did not expect.
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/sys.h"
#include "ui/window/toolkit.h"

tSYS_HOOKS ui_installed_hooks;

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  ui_open(argc, argv);
  ui_installed_hooks = sys_hooks();
  sys_hooks().message = nullptr;
  sys_hooks().confirm = nullptr;
  int result = RUN_ALL_TESTS();
  ui_close();
  return result;
}
