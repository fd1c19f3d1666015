// The main window on a laptop's screen (1400 x 900 device pixels) at the display scale of the run:
// a placement stored on a larger screen comes back whole inside the screen's available area, and
// what the close stores is in device-independent pixels, so the next start shows the same window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include "frame/appdata.h"
#include "frame/config.h"
#include "win_fixture.h"

namespace {

class ScaledWindow : public WinFixture {
 protected:
  static void settle() {
    for (int i = 0; i < 5; i++) QApplication::processEvents();
  }
  std::string stored(const char* key) const {
    const char* v = config_get_str(cfg, "global", key);
    return v ? v : "";
  }
};

TEST_F(ScaledWindow, StoredPlacementIsFittedToTheScreenAndComesBackTheSame) {
  ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
  ASSERT_EQ(stored("size"), "1318x728");  // the defaults of a first start
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  settle();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
  EXPECT_EQ(area.width(), qRound(1400 / scale));
  EXPECT_TRUE(area.contains(win->dlg_main->frameGeometry()))
      << win->dlg_main->frameGeometry().width() << "x" << win->dlg_main->frameGeometry().height();
  const QRect shown = win->dlg_main->geometry();

  win->dlg_main->close();
  const std::string left = stored("left"), top = stored("top"), size = stored("size");
  EXPECT_EQ(size, std::to_string(shown.width()) + "x" + std::to_string(shown.height()));

  TearDown();
  SetUp();
  config_set_str(cfg, "global", "left", left);
  config_set_str(cfg, "global", "top", top);
  config_set_str(cfg, "global", "size", size);
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  settle();
  EXPECT_EQ(win->dlg_main->geometry(), shown);
}

}  // namespace
