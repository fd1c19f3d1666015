// Test main of the display-scale tests: like the other user interface tests, on the offscreen
// platform, at the display scale that QT_SCALE_FACTOR names (2 when it is unset), on a laptop's screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ui/window/toolkit.h"

int main(int argc, char** argv) {
  // A laptop's screen: 1400 x 900 device pixels, which at scale 2 is 700 x 450.
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (!platform || std::string(platform) == "offscreen")
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" QH_SOURCE_DIR "/tests/ui/screen_1400x900.json", 1);
  setenv("QT_SCALE_FACTOR", "2", 0);
  testing::InitGoogleTest(&argc, argv);
  ui_open(argc, argv);
  int result = RUN_ALL_TESTS();
  ui_close();
  return result;
}
