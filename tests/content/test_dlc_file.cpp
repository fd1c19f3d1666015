/*
 * Saves, reads and deletes the files of content packages and loads layout templates from them,
 * using real folders under a temporary application-data directory. The fixture writes one package
 * to disk and scans it; tests that add packages by hand scan again before looking them up.
 * Messages meant for the user are captured in a list, so refusals and parse errors can be counted
 * and their wording compared. A result is therefore judged three ways: by the return value, by
 * what is left on disk, and by the captured messages.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "content_fixtures.h"
#include "support/test_env.h"

using namespace content_test;
namespace fs = std::filesystem;

namespace {

// The comment and the blank line are there to be preserved: saving a template rewrites only the
// [tmpl] part of this text.
const std::string kUserIni = "[dlc]\nuniq=user\nkey=user\nname=User\n; keep me\ntype=0\n\n[tmpl]\nOld=old.ini\n";

// Member order matters: dlc is built from app, and user from dlc, as the members are initialised
// in the order they are declared.
struct DlcFile : ::testing::Test {
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  std::string dlc = app.path("dlc");
  std::string user = dlc + "/user";
  void SetUp() override {
    write_all(user + "/user.ini", kUserIni);
    write_all(user + "/old.ini", "[info]\nid = o1\n[tmpl]\n1 = vbox[](\nx = text[SIZE=40x12](null))\n");
    // Scanning comes last, so the registry already holds the package and old.ini when a test body
    // starts.
    dlc_rescan();
  }
};

TEST_F(DlcFile, GetFileMatchesWholeNameInRegistryOrder) {
  write_all(dlc + "/a/a.ini", "[dlc]\nkey=shared\n");
  write_all(dlc + "/a/weekly_plan.ini", "A weekly");
  write_all(dlc + "/b/b.ini", "[dlc]\nkey=shared\n");
  write_all(dlc + "/b/plan.ini", "B plan");
  write_all(dlc + "/b/pic.png", image_bytes("PNG"));
  dlc_rescan();
  // Both packages have the key shared. Package a has no plan.ini, only a name ending in it, so a
  // suffix match would wrongly give "A weekly".
  EXPECT_EQ(dlc_get_file("shared", "plan.ini"), "B plan");
  EXPECT_EQ(dlc_get_file("shared", "weekly_plan.ini"), "A weekly");
  // Neither folder has a file of this name; the lookup maps it to weekly_plan.ini.
  EXPECT_EQ(dlc_get_file("shared", "menu_new_template_2"), "A weekly");
  EXPECT_EQ(dlc_get_file("shared", "pic.png"), std::nullopt);  // an image holds no bytes
  EXPECT_EQ(dlc_get_file("shared", "lan.ini"), std::nullopt);
  EXPECT_EQ(dlc_get_file("Shared", "plan.ini"), std::nullopt);
}

// The steps build on each other, so their order is fixed. After the package key come the new file,
// new title, previous file, previous title and text. No previous pair means a new entry; no title
// and no text means deletion.
TEST_F(DlcFile, SaveTemplateStateTable) {
  const std::string dlc_part = "[dlc]\nuniq=user\nkey=user\nname=User\n; keep me\ntype=0\n\n";
  // New title and file.
  tTEMPLATE* t = dlc_save_template("user", "new.ini", "Fresh", std::nullopt, std::nullopt,
                                   "[info]\nid = n1\n[tmpl]\n1 = vbox[](\ny = text[SIZE=40x12](null))\n");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, "n1");
  EXPECT_NE(t->tree, nullptr);
  EXPECT_EQ(read_all(user + "/user.ini"), dlc_part + "[tmpl]\nOld=old.ini\nFresh=new.ini\n");

  // Retitle: the old title goes, the file stays.
  ASSERT_NE(dlc_save_template("user", "old.ini", "Renamed", "old.ini", "Old", read_all(user + "/old.ini")), nullptr);
  // Renamed comes after Fresh because the old line is removed and the new one appended, not edited
  // in place.
  EXPECT_EQ(read_all(user + "/user.ini"), dlc_part + "[tmpl]\nFresh=new.ini\nRenamed=old.ini\n");
  EXPECT_TRUE(fs::exists(user + "/old.ini"));

  // Move: same title, new file; the previous file is deleted after user.ini was saved.
  ASSERT_NE(dlc_save_template("user", "moved.ini", "Renamed", "old.ini", "Renamed", "[tmpl]\n1 = vbox[]()\n"),
            nullptr);
  EXPECT_EQ(read_all(user + "/user.ini"), dlc_part + "[tmpl]\nFresh=new.ini\nRenamed=moved.ini\n");
  EXPECT_FALSE(fs::exists(user + "/old.ini"));
  // The registry forgets the deleted file at once, without a rescan.
  EXPECT_EQ(dlc_get_file("user", "old.ini"), std::nullopt);

  // Delete.
  EXPECT_EQ(dlc_save_template("user", "moved.ini", std::nullopt, "moved.ini", "Renamed", std::nullopt), nullptr);
  // Null is also what a refused save returns, so success shows only in the missing file, the
  // dropped title line and the empty message list at the end.
  EXPECT_FALSE(fs::exists(user + "/moved.ini"));
  EXPECT_EQ(read_all(user + "/user.ini"), dlc_part + "[tmpl]\nFresh=new.ini\n");

  // Reading the package back from disk proves that the rewritten user.ini still parses.
  dlc_rescan();
  auto pkg = dlc_find_by_key("user");
  ASSERT_NE(pkg, nullptr);
  EXPECT_EQ(pkg->tmpl_keys, std::vector<std::string>{"Fresh"});
  EXPECT_EQ(pkg->name, "User");
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(DlcFile, UnsafeNamesAndZipPackagesAreRefused) {
  for (const char* name : {"../escape.ini", "sub/x.ini", "user.ini", "user.scr", ".hidden.ini", "a\\b.ini", ""}) {
    // Without clearing, a message left from the previous name would satisfy the check below.
    answers.messages.clear();
    EXPECT_EQ(dlc_save_file("user", name, std::string("[tmpl]\n")), 0) << name;
    EXPECT_EQ(dlc_save_template("user", std::string(name), "T", std::nullopt, std::nullopt, std::string("x")),
              nullptr);
    ASSERT_FALSE(answers.messages.empty()) << name;
    EXPECT_EQ(answers.messages[0].first, "DLC Save Error");
  }
  EXPECT_EQ(read_all(user + "/user.ini"), kUserIni);
  EXPECT_FALSE(fs::exists(dlc + "/escape.ini"));
  // Deleting through a hostile previous name deletes nothing outside the package either.
  write_all(dlc + "/victim.ini", "keep");
  // Passing no content asks for a deletion; the file exists beforehand so that a wrong deletion
  // would show.
  EXPECT_EQ(dlc_save_file("user", "../victim.ini", std::nullopt), 0);
  EXPECT_TRUE(fs::exists(dlc + "/victim.ini"));

  // Written to user.ini, such titles would not read back unchanged: "a=b" would become the key a,
  // "#x" a comment, "[t]" a section, and doubled spaces would shrink to one.
  for (const char* title : {"a=b", "x;y", "#x", "[t]", " lead", "two  spaces", "line\nbreak", ""}) {
    EXPECT_EQ(dlc_save_template("user", "ok.ini", std::string(title), std::nullopt, std::nullopt, "[tmpl]\n"),
              nullptr)
        << title;
  }
  EXPECT_FALSE(fs::exists(user + "/ok.ini"));

  make_zip(dlc + "/z.dlc", {{"z.ini", "[dlc]\nkey=zipped\n"}, {"t.ini", "[tmpl]\n"}}, dlc_password());
  dlc_rescan();
  answers.messages.clear();
  EXPECT_EQ(dlc_save_file("zipped", "t.ini", std::string("new")), 0);
  ASSERT_EQ(answers.messages.size(), 1u);
  // rfind from position 0 compares only the start, leaving the rest of the message free to vary.
  EXPECT_EQ(answers.messages[0].second.rfind("Cannot save directly to a ZIP package.", 0), 0u);
}

TEST_F(DlcFile, TemplateRecordsAndCache) {
  write_all(user + "/two.ini",
        "[info]\nidx = nope\n[tmpl]\n1 = first\n[tmpl]\n1 = scrollbox[](\n$m = matrixex[NUMCOL=1]())\n");
  write_all(user + "/bad.ini", "[info\nid = x\n");
  dlc_rescan();
  tTEMPLATE* two = dlc_load_template("user", "two.ini");
  ASSERT_NE(two, nullptr);
  EXPECT_FALSE(two->id.has_value());
  // The key 1 occurs in both [tmpl] sections but is listed once, and the later value replaces
  // "first" in the layout.
  EXPECT_EQ(two->field_keys, (std::vector<std::string>{"1", "$m"}));
  EXPECT_EQ(two->layout, "1=scrollbox[](\n$m=matrixex[NUMCOL=1]())\n");
  ASSERT_NE(two->tree, nullptr);
  // The layout parser drops the "$" that field_keys keeps, so the search uses the bare name.
  EXPECT_NE(layout_find(two->tree.get(), "m", 1), nullptr);

  tTEMPLATE* old = dlc_load_template("user", "old.ini");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->id, "o1");
  write_all(user + "/old.ini", "[info]\nid = changed\n");
  EXPECT_EQ(dlc_load_template("user", "old.ini"), old);  // served from the cache
  dlc_rescan();
  EXPECT_EQ(dlc_load_template("user", "old.ini")->id, "changed");

  tTEMPLATE* bad = dlc_load_template("user", "bad.ini");
  ASSERT_NE(bad, nullptr);
  // A malformed file still yields a record, with no tree and a nonzero code. That record is cached
  // too, so the second load returns the same pointer.
  EXPECT_EQ(bad->tree, nullptr);
  EXPECT_NE(bad->parse_error, 0);
  EXPECT_EQ(dlc_load_template("user", "bad.ini"), bad);
  ASSERT_EQ(answers.messages.size(), 1u);  // shown once, not on every load
  EXPECT_EQ(answers.messages[0].second, "There was an error parsing the template data: 3");

  EXPECT_EQ(dlc_load_template(std::nullopt, "old.ini"), nullptr);
  EXPECT_EQ(dlc_load_template("nobody", "old.ini"), nullptr);
  EXPECT_EQ(dlc_load_template("user", "missing.ini"), nullptr);
}

TEST_F(DlcFile, TemplateNestedPastTheLimitLoadsWithoutLayout) {
  std::string deep = "[tmpl]\n1 = vbox[](\n";
  // The outer vbox is level 1 and the loop adds 64 more, so the innermost one is at level 65, one
  // past the limit.
  for (int i = 0; i < LAYOUT_MAX_DEPTH; ++i) deep += std::to_string(10 + i) + " = vbox[](\n";
  write_all(user + "/deep.ini", deep + "x = text[](null)\n");
  dlc_rescan();
  tTEMPLATE* t = dlc_load_template("user", "deep.ini");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->tree, nullptr);
  // The ini text itself is well formed; only its layout fails, and parse_error does not report
  // that.
  EXPECT_EQ(t->parse_error, 0);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "DLC Template Error");
  EXPECT_EQ(answers.messages[0].second.rfind("There was an error parsing the template layout of deep.ini: the layout "
                                             "nests elements deeper than 64 levels", 0),
            0u)
      << answers.messages[0].second;
}

}  // namespace
