// The packages that ship with the program, installed into a fresh application-data folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "content/tmpl_grid.h"
#include "frame/appdata.h"
#include "frame/text.h"
#include "support/test_env.h"

namespace {

// The shipped packages installed into a fresh application-data folder and scanned.
class ShippedPackages : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  // The packages are copied from the source tree, so the tests see them as they stand there. The
  // rescan has to follow, since it reads what the data folder holds by then.
  void SetUp() override {
    ASSERT_EQ(appdata_install_dlc(std::string(QH_SOURCE_DIR) + "/resources/dlc"), 1);
    dlc_rescan();
  }
};

TEST_F(ShippedPackages, CoreImagesSitAtTheirIndices) {
  std::shared_ptr<tDLC> core = dlc_find_by_theme(99);
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->key, "core");
  EXPECT_EQ(core->type, 0);
  // Pins each index to the pixel size of its picture, so reordering or replacing the core files
  // shows up here.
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

TEST_F(ShippedPackages, UserTemplatesAreWhatTheEditorWrites) {
  std::shared_ptr<tDLC> user = dlc_find_by_key("user");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->name, "User");
  EXPECT_EQ(user->path, app.path("dlc/user"));
  ASSERT_EQ(user->tmpl_keys, (std::vector<std::string>{"Meeting Notes", "Weekly Plan"}));
  // In the order of tmpl_keys and tmpl_values: the first id belongs to Meeting Notes, the second
  // to Weekly Plan.
  const char* const ids[] = {"5d0c2a9ef41bf7e3", "a3f1c7e2b9d04f6e"};
  for (size_t i = 0; i < user->tmpl_values.size(); i++) {
    const std::string& file = user->tmpl_values[i];
    tTEMPLATE* t = dlc_load_template("user", file);
    ASSERT_NE(t, nullptr) << file;
    ASSERT_NE(t->tree, nullptr) << file;
    EXPECT_EQ(t->id, ids[i]);
    // every shipped template has a matrix field, filled and read through its text form
    EXPECT_TRUE(std::any_of(t->field_keys.begin(), t->field_keys.end(), [](const std::string& k) { return k[0] == '$'; }))
        << file;

    // Read into the editor's grid and written again, the template comes out the same.
    tTEMPLATE_GRID grid;
    grid.package_key = "user";
    grid.file = file;
    grid.tree = layout_parse_ex(*t->layout, LAYOUT_PARSE_RAW);
    win_template_load_rows(&grid, grid.tree.get(), 0);
    // The written text carries the clock's time as its version, so the whole file can match only
    // with the clock held at the value the shipped files carry. The id has to come out unchanged
    // for the same reason.
    qh_test::FixedClock clock(1767225600);
    std::optional<std::string> text = tmpl_grid_text(grid);
    ASSERT_TRUE(text.has_value()) << file;
    EXPECT_EQ(*text, *dlc_get_file("user", file));
  }
}

TEST_F(ShippedPackages, StickerPackHoldsImagesWithEightThreeNames) {
  std::shared_ptr<tDLC> pack = dlc_find_by_key("stickers");
  ASSERT_NE(pack, nullptr);
  // A bit test, because the type may have other bits set as well.
  EXPECT_TRUE(pack->type & 4);
  ASSERT_GE(pack->files.size(), 10u);
  for (size_t i = 2; i < pack->files.size(); i++) {
    const std::string& path = pack->files[i];
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // Eight characters of name, a dot and three of extension.
    EXPECT_EQ(name.size(), 12u) << name;
    const QImage* image = dlc_content_image(pack.get(), static_cast<int>(i));
    ASSERT_NE(image, nullptr) << name;
    EXPECT_TRUE(image->hasAlphaChannel()) << name;
    // The first eight characters, packed into a 64-bit number, are the key of a sticker. Looking
    // it up must give back the position in files, so two stickers sharing those eight characters
    // would fail here.
    EXPECT_EQ(dlc_find_sticker(pack.get(), text_pack_le64(name.c_str(), 8)), static_cast<int>(i));
  }
  // Compares pointers: the lookup by uniq must give the same package object, not an equal one.
  EXPECT_EQ(dlc_find_by_uniq(pack->uniq), pack);
}

}  // namespace
