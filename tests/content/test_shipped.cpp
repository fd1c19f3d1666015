// The packages that ship with the program, installed into a fresh application-data folder.
#include <gtest/gtest.h>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "content/tmpl_grid.h"
#include "frame/appdata.h"
#include "support/test_env.h"

namespace {

TEST(ShippedPackages, CoreImagesSitAtTheirIndices) {
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  ASSERT_EQ(appdata_install_dlc(std::string(QH_SOURCE_DIR) + "/resources/dlc"), 1);
  dlc_rescan();
  std::shared_ptr<tDLC> core = dlc_find_by_theme(99);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->key, "core");
  EXPECT_EQ(core->type, 0);
  struct Want {
    int index, w, h;
  } wants[] = {{2, 21, 82}, {10, 20, 20}, {11, 14, 17}, {12, 14, 17}, {13, 16, 16}, {14, 16, 16}};
  for (const auto& want : wants) {
    const QImage* image = dlc_content_image(core.get(), want.index);
    ASSERT_NE(image, nullptr) << want.index;
    EXPECT_EQ(image->size(), QSize(want.w, want.h)) << want.index;
    EXPECT_TRUE(image->hasAlphaChannel()) << want.index;
  }
  EXPECT_TRUE(answers.messages.empty());
}

TEST(ShippedPackages, UserTemplateIsWhatTheEditorWrites) {
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  ASSERT_EQ(appdata_install_dlc(std::string(QH_SOURCE_DIR) + "/resources/dlc"), 1);
  dlc_rescan();
  std::shared_ptr<tDLC> user = dlc_find_by_key("user");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->name, "User");
  EXPECT_EQ(user->path, app.path("dlc/user"));
  ASSERT_EQ(user->tmpl_keys.size(), 1u);
  tTEMPLATE* t = dlc_load_template("user", user->tmpl_values[0]);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->tree, nullptr);
  EXPECT_EQ(t->id, "5d0c2a9ef41bf7e3");

  // Read into the editor's grid and written again, the template comes out the same.
  tTEMPLATE_GRID grid;
  grid.package_key = "user";
  grid.file = user->tmpl_values[0];
  grid.tree = layout_parse_ex(*t->layout, LAYOUT_PARSE_RAW);
  win_template_load_rows(&grid, grid.tree.get(), 0);
  qh_test::FixedClock clock(1767225600);
  std::optional<std::string> text = tmpl_grid_text(grid);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, *dlc_get_file("user", user->tmpl_values[0]));
}

}  // namespace
