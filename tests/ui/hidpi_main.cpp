// Test main of the display-scale tests: like the other user interface tests, on the offscreen
// platform, at the display scale that QT_SCALE_FACTOR names (2 when it is unset).
#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/window/toolkit.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_SCALE_FACTOR", "2", 0);
  testing::InitGoogleTest(&argc, argv);
  ui_open(argc, argv);
  int result = RUN_ALL_TESTS();
  ui_close();
  return result;
}
