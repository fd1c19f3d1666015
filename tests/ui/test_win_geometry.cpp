// The main window's placement, state, splits and pan kept in group "global" of the configuration.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <memory>

#include "frame/config.h"
#include "frame/prefs.h"
#include "support/test_env.h"
#include "ui/led/led_widgets.h"
#include "ui/window/geometry.h"
#include "ui/window/win.h"

namespace {

// A split bar that the test can drag the way the user does.
struct Bar : LedSplitter {
  // The two labels give the splitter two panes and so one handle between them, which is the handle
  // index 1 that the tests pass to moveSplitter.
  Bar() : LedSplitter(Qt::Horizontal) {
    addWidget(new QLabel("a"));
    addWidget(new QLabel("b"));
  }
  using QSplitter::moveSplitter;
};

class GeometryTest : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  tCONFIG* cfg = config_new();
  std::unique_ptr<QWidget> dlg = std::make_unique<QWidget>();
  Bar* bars[6];
  tWIN win;

  void SetUp() override {
    prefs_set(cfg);
    // The bars hang under a plain widget that has no layout, so resizing the window leaves their
    // 1004 pixels alone. As children they are deleted together with the window.
    auto* layout_host = new QWidget(dlg.get());
    layout_host->resize(600, 400);
    for (Bar*& bar : bars) {
      bar = new Bar;
      bar->setParent(layout_host);
      bar->resize(1004, 100);
    }
    win.dlg_main = dlg.get();
    // The index order matters: the last test pairs bars[i] with keys[i], so bars[3] has to be the
    // bar stored as split_habits.
    win.vsplit = bars[0];
    win.daily_agendaSplit = bars[1];
    win.tab_dailyAgenda = bars[2];
    win.daily_agendaHabitsSplit = bars[3];
    win.tab_weeklyAgenda = bars[4];
    win.weekly_agendaHabitsSplit = bars[5];
  }
  void TearDown() override {
    // The window goes first, while the configuration that its bound handlers write to still
    // exists. The configuration is freed only after the preferences have let go of it.
    dlg.reset();
    prefs_set(nullptr);
    config_free(cfg);
  }
  std::string get(const char* key) {
    // A missing key comes back as "(none)", which keeps a null pointer out of std::string and lets
    // a test tell "never stored" from a stored value.
    const char* v = config_get_str(cfg, "global", key);
    return v ? v : "(none)";
  }
  void settle() {
    for (int i = 0; i < 3; i++) QApplication::processEvents();
  }
};

TEST_F(GeometryTest, StoredPlacementSplitAndPanComeBackAndChangesAreStored) {
  config_set_str(cfg, "global", "left", "120");
  config_set_str(cfg, "global", "top", "90");
  config_set_str(cfg, "global", "size", "700x500");
  config_set_int(cfg, "global", "split", 640);
  config_set_int(cfg, "global", "offsetX", 37);
  config_set_int(cfg, "global", "offsetY", -10);
  win_geometry_restore(&win);
  win_geometry_bind(&win);
  dlg->show();
  settle();
  EXPECT_EQ(dlg->pos(), QPoint(120, 90));
  EXPECT_EQ(dlg->size(), QSize(700, 500));
  EXPECT_FALSE(dlg->isMaximized());
  EXPECT_EQ(bars[0]->permille(), 640);
  EXPECT_EQ(win.pan_x, 37);
  EXPECT_EQ(win.saved_pan_x, 37);
  EXPECT_EQ(win.pan_y, -10);
  EXPECT_EQ(win.saved_pan_y, -10);
  // Restoring must leave this at zero, because a split bar moved while it is set is not stored, as
  // the last test shows.
  EXPECT_EQ(win.updating, 0);

  // Moving and resizing are stored at once.
  dlg->move(200, 150);
  dlg->resize(640, 480);
  settle();
  EXPECT_EQ(get("left"), "200");
  EXPECT_EQ(get("top"), "150");
  EXPECT_EQ(get("size"), "640x480");

  // Closing stores the notes view's own pan, not the pan of whatever view is shown.
  win.pan_x = 999;
  // The shown pan and the saved pan are given different values, so finding 55 under offsetX proves
  // which of the two was written on closing.
  win.saved_pan_x = 55;
  win.saved_pan_y = 66;
  dlg->close();
  EXPECT_EQ(win.closing, 1);
  EXPECT_EQ(get("offsetX"), "55");
  EXPECT_EQ(get("offsetY"), "66");
  EXPECT_EQ(get("maximized"), "0");
  EXPECT_EQ(get("minimized"), "0");
  EXPECT_EQ(get("size"), "640x480");

  // A second window built from the stored keys comes back where the first one was.
  tWIN again;
  QWidget dlg2;
  again.dlg_main = &dlg2;
  // This window is restored but never bound or shown, so it only reads. Its 200,150 and 640x480
  // come from the move and resize above, and its pan of 55 from the close.
  win_geometry_restore(&again);
  EXPECT_EQ(dlg2.pos(), QPoint(200, 150));
  EXPECT_EQ(dlg2.size(), QSize(640, 480));
  EXPECT_EQ(again.pan_x, 55);
}

TEST_F(GeometryTest, CloseInEachStateStoresTheStateAndKeepsThePlacementOfTheNormalWindow) {
  struct Case {
    const char* name;
    Qt::WindowState state;
    const char* maximized;
    const char* minimized;
    bool placement_stored;
  };
  const Case cases[] = {
      {"normal", Qt::WindowNoState, "0", "0", true},
      {"maximized", Qt::WindowMaximized, "1", "0", false},
      {"minimized", Qt::WindowMinimized, "0", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tWIN w;
    QWidget d;
    w.dlg_main = &d;
    d.move(30, 40);
    d.resize(300, 200);
    d.setWindowState(c.state);
    d.show();
    settle();
    // These marker values go in after the window has settled and just before binding, so a marker
    // that is gone afterwards was overwritten through the bound handlers. The normal window at
    // 30,40 replaces "1", while a maximized or minimized one must leave it.
    config_set_str(cfg, "global", "left", "1");
    config_set_str(cfg, "global", "top", "2");
    config_set_str(cfg, "global", "size", "3x4");
    win_geometry_bind(&w);
    d.close();
    EXPECT_EQ(get("maximized"), c.maximized);
    EXPECT_EQ(get("minimized"), c.minimized);
    EXPECT_EQ(get("left") != "1", c.placement_stored);
    EXPECT_EQ(get("size") != "3x4", c.placement_stored);
  }
}

TEST_F(GeometryTest, RestoringBothStatesGivesMinimized) {
  config_set_int(cfg, "global", "maximized", 1);
  config_set_int(cfg, "global", "minimized", 1);
  win_geometry_restore(&win);
  EXPECT_TRUE(dlg->windowState() & Qt::WindowMinimized);
  EXPECT_FALSE(dlg->windowState() & Qt::WindowMaximized);
}

TEST_F(GeometryTest, MovingOneSplitBarStoresAllSixUnlessTheProgramIsUpdating) {
  const char* keys[] = {"split", "split_agenda", "split_agenda_h", "split_habits", "split_weekly_agenda",
                        "split_weekly_habits"};
  dlg->show();
  for (Bar* bar : bars) bar->show();
  settle();
  win_geometry_bind(&win);

  win.updating = 1;
  bars[2]->moveSplitter(300, 1);
  for (const char* key : keys) EXPECT_EQ(get(key), "(none)") << key;

  win.updating = 0;
  bars[3]->moveSplitter(700, 1);
  // Only bars[3] was dragged, yet each key must now hold its own bar's share.
  for (int i = 0; i < 6; i++) EXPECT_EQ(get(keys[i]), std::to_string(bars[i]->permille())) << keys[i];
  EXPECT_EQ(get("split_habits"), std::to_string(bars[3]->permille()));
  // If the dragged bar still matched the first one, a mix-up of keys could go unnoticed above.
  EXPECT_NE(bars[3]->permille(), bars[0]->permille());
}

}  // namespace
