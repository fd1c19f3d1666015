/*
 * Runs package scans over folders and archives built in a temporary data directory, then checks
 * the package list and the lookups by key, theme, id and type. A scan test writes its packages,
 * calls dlc_rescan and reads the list, which is shared state that the next rescan replaces.
 * Messages shown during a scan are collected in the fixture's answers, so a test can also check
 * what was reported. The sticker test needs no scan and fills a tDLC by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "content_fixtures.h"
#include "frame/config.h"
#include "frame/prefs.h"
#include "frame/text.h"
#include "support/test_env.h"

using namespace content_test;
namespace fs = std::filesystem;

namespace {

const char* kCoreIni =
    "[dlc]\nuniq=core\nkey=core\nname=Core\ncat=System\nauth=Us\ndesc=Core images\ntype=0\nthme=355\nflgs=0\n"
    "[tmpl]\nWeekly Plan=weekly_plan.ini\n";

struct Fixture : ::testing::Test {
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  // Takes its path from app, so it must stay declared after it: members are initialised in order
  // of declaration.
  std::string dlc = app.path("dlc");
  void SetUp() override { fs::create_directories(dlc); }
  void TearDown() override { dlc_free_list(nullptr); }
};

using DlcScan = Fixture;

// The names fix the indices: description 0, script 1, a00 to a12 at 2 to 14, b_photo 15, c_scan
// 16, readme 17 and weekly_plan 18. The hidden file and the subfolder take no index, which makes
// 19.
TEST_F(DlcScan, LooseFolderIndicesContentsAndImages) {
  std::string core = dlc + "/core";
  write_all(core + "/core.ini", kCoreIni);
  // The width grows with the number, from 5 for a00 to 17 for a12, so a picture decoded into the
  // wrong slot shows in its width.
  for (int i = 0; i <= 12; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/a%02d.png", i);
    write_all(core + name, image_bytes("PNG", 5 + i, 3));
  }
  write_all(core + "/b_photo.jpg", image_bytes("JPEG", 8, 8));
  write_all(core + "/c_scan.tif", image_bytes("TIFF", 6, 2));
  write_all(core + "/readme.txt", "not loaded");
  write_all(core + "/weekly_plan.ini", "[info]\nid=w1\n[tmpl]\n1=vbox[](n=text[](null))\n");
  write_all(core + "/.hidden.png", image_bytes("PNG"));
  fs::create_directories(core + "/sub");

  dlc_rescan();
  const tDLC_LIST* list = dlc_get_list();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  const tDLC& pkg = *(*list)[0];
  EXPECT_EQ(pkg.path, core);
  EXPECT_EQ(pkg.key, "core");
  // The description says 355, and 355 - 256 = 99, so the stored value equals its low byte.
  EXPECT_EQ(pkg.thme, 99);
  EXPECT_EQ(pkg.uniq, static_cast<uint32_t>(text_pack_le32("core", 4)));
  // No core.scr was written, yet a loose folder keeps slot 1 for its path, so the images start at
  // 2 whether or not there is a script.
  ASSERT_TRUE(pkg.script_path.has_value());
  EXPECT_EQ(*pkg.script_path, core + "/core.scr");
  EXPECT_EQ(pkg.tmpl_keys, std::vector<std::string>{"Weekly Plan"});
  ASSERT_EQ(pkg.files.size(), 19u);
  EXPECT_EQ(pkg.files[0], core + "/core.ini");
  EXPECT_EQ(pkg.files[1], core + "/core.scr");
  EXPECT_EQ(pkg.files[2], core + "/a00.png");
  EXPECT_EQ(pkg.files[14], core + "/a12.png");
  for (int i = 2; i <= 14; ++i) {
    const QImage* image = dlc_content_image(&pkg, i);
    ASSERT_NE(image, nullptr) << i;
    EXPECT_EQ(image->width(), 5 + (i - 2));
  }
  const QImage* jpg = dlc_content_image(&pkg, 15);
  ASSERT_NE(jpg, nullptr);
  EXPECT_EQ(jpg->size(), QSize(8, 8));
  const QImage* tif = dlc_content_image(&pkg, 16);
  ASSERT_NE(tif, nullptr);
  EXPECT_EQ(tif->size(), QSize(6, 2));
  // Only the TIFF is compared by colour as well as size; JPEG is lossy, so an exact pixel could
  // not be expected of it.
  EXPECT_EQ(tif->pixel(0, 0), qRgba(200, 10, 10, 255));
  EXPECT_EQ(pkg.files[17], core + "/readme.txt");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pkg.contents[17]));
  ASSERT_NE(dlc_content_bytes(&pkg, 18), nullptr);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(pkg.contents[1]));  // no script file

  // The lookup is given the full 355 although 99 is stored, so it has to bring its argument to the
  // same value before comparing.
  EXPECT_EQ(dlc_find_by_theme(355).get(), &pkg);
  EXPECT_EQ(dlc_find_by_theme(98), nullptr);
  EXPECT_EQ(dlc_find_by_key("core").get(), &pkg);
  EXPECT_EQ(dlc_find_by_key("cor"), nullptr);
  EXPECT_EQ(dlc_find_by_uniq(static_cast<uint32_t>(text_pack_le32("core", 4))).get(), &pkg);
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(DlcScan, EmptyFolderMissingFolderAndStrayEntries) {
  // An existing but empty folder gives an empty list. A missing folder gives a null one, as the
  // end of this test shows.
  dlc_rescan();
  ASSERT_NE(dlc_get_list(), nullptr);
  EXPECT_TRUE(dlc_get_list()->empty());

  // Stray files, a dangling link and a folder without a description do not cost the others.
  write_all(dlc + "/README", "text");
  fs::create_symlink(dlc + "/nowhere", dlc + "/dangling");
  fs::create_directories(dlc + "/empty");
  write_all(dlc + "/pack/pack.ini", "[dlc]\nkey=pack\n");
  write_all(dlc + "/nodesc/a.png", image_bytes("PNG"));
  // This description opens, but its last section header is not closed. The package is dropped
  // without a message, so it is absent from the expected errors below.
  write_all(dlc + "/bad/bad.ini", "[dlc]\nkey=bad\n[broken\n");
  dlc_rescan();
  ASSERT_NE(dlc_get_list(), nullptr);
  ASSERT_EQ(dlc_get_list()->size(), 1u);
  EXPECT_EQ((*dlc_get_list())[0]->key, "pack");
  // Folders whose description cannot be opened are reported, once each.
  std::vector<std::pair<std::string, std::string>> expected = {
      {"Error", "Cannot open DLC file: " + dlc + "/empty/empty.ini"},
      {"Error", "Cannot open DLC file: " + dlc + "/nodesc/nodesc.ini"}};
  // The order in which a directory lists its entries is not fixed, so the messages are sorted
  // before they are compared.
  std::sort(answers.messages.begin(), answers.messages.end());
  EXPECT_EQ(answers.messages, expected);

  fs::remove_all(dlc);
  dlc_rescan();
  EXPECT_EQ(dlc_get_list(), nullptr);
  EXPECT_EQ(dlc_find_by_key("pack"), nullptr);
  // Without a list the type lookup has no value at all. With a list but no match it holds an empty
  // vector, so callers must tell the two apart.
  EXPECT_FALSE(dlc_find_by_type(0, 0).has_value());
}

// Four bytes decide a name: "uniqueness" counts as uniq and [menus] as [menu]. "key2" differs from
// "key" in its fourth byte, so it does not replace the key read before it.
TEST_F(DlcScan, DescriptionFieldsByFirstFourBytes) {
  write_all(dlc + "/t/t.ini",
        "[dlc]\nuniqueness=STKR\nkey=\"quoted\"\nname=Stickers\ntype=4\nthme=7\nflgs=6\nkey2=ignored\n"
        "[menus]\nDo it=menu_new_template_2\n[menu]\nSecond=fn\n[covr]\nCOVER001=Blue\n[other]\nx=y\n");
  dlc_rescan();
  ASSERT_EQ(dlc_get_list()->size(), 1u);
  const tDLC& p = *(*dlc_get_list())[0];
  EXPECT_EQ(p.uniq, static_cast<uint32_t>(text_pack_le32("STKR", 4)));
  EXPECT_EQ(p.key, "\"quoted\"");  // values keep their quotes
  // The entries of [menus] and [menu] end up in one list, in file order.
  EXPECT_EQ(p.menu_keys, (std::vector<std::string>{"Do it", "Second"}));
  EXPECT_EQ(p.menu_values, (std::vector<std::string>{"menu_new_template_2", "fn"}));
  EXPECT_EQ(p.covr_keys, std::vector<std::string>{"COVER001"});
  EXPECT_EQ(p.type, 4);
  EXPECT_EQ(p.thme, 7);
  // flgs=6 has the bits 2 and 4 set, so a mask of 2 matches and a mask of 8 does not. A mask of 0
  // puts no condition on the flags.
  auto themed = dlc_find_by_type(4, 2);
  ASSERT_TRUE(themed.has_value());
  EXPECT_EQ(themed->size(), 1u);
  EXPECT_TRUE(dlc_find_by_type(4, 8)->empty());
  EXPECT_EQ(dlc_find_by_type(4, 0)->size(), 1u);
  EXPECT_TRUE(dlc_find_by_type(1, 0)->empty());
}

// The id is the eight bytes before a four-character extension. LONGNAMEXYZ1.png therefore answers
// to NAMEXYZ1, while MEXYZ1.p starts two characters too late. Eight and four make 12, the shortest
// path that can match.
TEST(DlcSticker, MatchesEightCharactersBeforeTheExtension) {
  tDLC pkg;
  pkg.files = {"/d/s/s.ini", "/d/s/s.scr", "a/b.png", "/dlc/s/ABCDEFGH.png", "/dlc/s/LONGNAMEXYZ1.png"};
  EXPECT_EQ(dlc_find_sticker(&pkg, text_pack_le64("ABCDEFGH", 8)), 3);
  EXPECT_EQ(dlc_find_sticker(&pkg, text_pack_le64("MEXYZ1.p", 8)), -1);
  EXPECT_EQ(dlc_find_sticker(&pkg, text_pack_le64("NAMEXYZ1", 8)), 4);
  EXPECT_EQ(dlc_find_sticker(&pkg, text_pack_le64("a/b.png", 7)), -1);  // shorter than 12
  EXPECT_EQ(dlc_find_sticker(nullptr, 0), -1);
}

TEST_F(DlcScan, RescanKeepsHeldPackagesAlive) {
  write_all(dlc + "/p/p.ini", "[dlc]\nkey=p\nname=Pack\nthme=99\n");
  write_all(dlc + "/p/a.png", image_bytes("PNG"));
  dlc_rescan();
  std::shared_ptr<tDLC> held = dlc_find_by_theme(99);
  ASSERT_NE(held, nullptr);
  dlc_rescan();
  // held still owns the old record, so the new one cannot have the same address, and unequal
  // pointers prove that the package was built again.
  EXPECT_NE(dlc_find_by_theme(99), held);
  EXPECT_EQ(held->name, "Pack");  // the old record and its image stay valid
  // Index 2 is the first file after the description and the script slot.
  ASSERT_NE(dlc_content_image(held.get(), 2), nullptr);
}

// ---- zip packages ----

const char* kZipIni = "[dlc]\nkey=zipped\nname=Zipped\ntype=4\n";

// The folder entry takes no index, which leaves six files in archive order. Unlike a loose folder,
// an archive leaves script_path unset and keeps the script's text in contents. Both encryption
// methods must give the same result, and the second pass overwrites the archive of the first.
TEST_F(DlcScan, ZipWithPasswordDecodesImagesAndKeepsOrder) {
  for (zip_uint16_t method : {ZIP_EM_AES_256, ZIP_EM_TRAD_PKWARE}) {
    SCOPED_TRACE(method);
    make_zip(dlc + "/pack.dlc",
             {{"folder/", "", true},
              {"pack.ini", kZipIni},
              {"pack.scr", "int main() { return 0; }"},
              {"STAR0001.png", image_bytes("PNG", 60, 60)},
              {"photo.jpg", image_bytes("JPEG", 9, 9)},
              {"scan.tif", image_bytes("TIFF", 3, 3)},
              {"tmpl.ini", "[tmpl]\n1=vbox[](x=text[](null))\n"}},
             dlc_password(), method);
    dlc_rescan();
    ASSERT_EQ(dlc_get_list()->size(), 1u);
    const tDLC& p = *(*dlc_get_list())[0];
    std::string archive = dlc + "/pack.dlc";
    // The package path of an archive ends in "::", while the paths of its files join archive and
    // entry name with a plain slash.
    EXPECT_EQ(p.path, archive + "::");
    EXPECT_EQ(p.key, "zipped");
    EXPECT_FALSE(p.script_path.has_value());
    ASSERT_EQ(p.files.size(), 6u);
    EXPECT_EQ(p.files[0], archive + "/pack.ini");
    EXPECT_EQ(p.files[1], archive + "/pack.scr");
    EXPECT_NE(dlc_content_bytes(&p, 1), nullptr);
    ASSERT_NE(dlc_content_image(&p, 2), nullptr);
    EXPECT_EQ(dlc_content_image(&p, 2)->size(), QSize(60, 60));
    ASSERT_NE(dlc_content_image(&p, 3), nullptr);
    ASSERT_NE(dlc_content_image(&p, 4), nullptr);
    EXPECT_EQ(*dlc_content_bytes(&p, 5), "[tmpl]\n1=vbox[](x=text[](null))\n");
    EXPECT_EQ(dlc_find_sticker(&p, text_pack_le64("STAR0001", 8)), 2);
    EXPECT_TRUE(answers.messages.empty());
  }
}

TEST_F(DlcScan, ZipPasswordComesFromThePreference) {
  tCONFIG* cfg = config_new();
  config_set_str(cfg, "prefs", DLC_PASSWORD_KEY, "another secret");
  prefs_set(cfg);
  make_zip(dlc + "/p.dlc", {{"p.ini", kZipIni}}, "another secret");
  dlc_rescan();
  // The preference is cleared before its config is freed. It also comes before the first ASSERT,
  // which would leave the test on failure and keep the preference set for later tests.
  prefs_set(nullptr);
  config_free(cfg);
  ASSERT_EQ(dlc_get_list()->size(), 1u);
  EXPECT_EQ((*dlc_get_list())[0]->key, "zipped");
}

// An empty password makes make_zip leave the entries plain. There is no script here and an archive
// reserves no slot for one, so the picture is at 1, where a loose folder would have it at 2.
TEST_F(DlcScan, UnencryptedArchiveLoads) {
  make_zip(dlc + "/plain.dlc", {{"plain.ini", kZipIni}, {"pic.tif", image_bytes("TIFF", 5, 4)}}, "");
  dlc_rescan();
  ASSERT_EQ(dlc_get_list()->size(), 1u);
  const tDLC& p = *(*dlc_get_list())[0];
  EXPECT_EQ(p.key, "zipped");
  ASSERT_NE(dlc_content_image(&p, 1), nullptr);
  EXPECT_EQ(dlc_content_image(&p, 1)->size(), QSize(5, 4));
}

TEST_F(DlcScan, WrongPasswordSkipsEntriesWithoutCrashing) {
  for (zip_uint16_t method : {ZIP_EM_AES_256, ZIP_EM_TRAD_PKWARE}) {
    SCOPED_TRACE(method);
    // Both passes share one answers object, and each expects exactly one message.
    answers.messages.clear();
    // Stored entries: a wrong PKWARE key that passes the check byte shows only in the checksum.
    make_zip(dlc + "/p.dlc", {{"p.ini", kZipIni}, {"p.scr", "x"}, {"a.png", image_bytes("PNG")}}, "not ours", method,
             true);
    // A readable folder beside the archive shows that the scan goes on after a failed one.
    write_all(dlc + "/loose/loose.ini", "[dlc]\nkey=loose\n");
    dlc_rescan();
    ASSERT_NE(dlc_get_list(), nullptr);
    ASSERT_EQ(dlc_get_list()->size(), 1u);
    EXPECT_EQ((*dlc_get_list())[0]->key, "loose");
    // The description cannot be read, so the rest of the archive is not read either.
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].first, "Quillhaven DLC Load Error");
    // Entry 0 is p.ini, the description.
    EXPECT_NE(answers.messages[0].second.find("for entry 0 in DLC archive"), std::string::npos);
  }
}

// Each refused name carries a [dlc] section with a key of its own, so if one were taken as the
// description, the key would show which. The names cover parent steps, an absolute path, a
// backslash and a drive letter. A plain subfolder, as in sub/ok.ini, is allowed.
TEST_F(DlcScan, HostileAndFolderEntriesAreRefused) {
  make_zip(dlc + "/p.dlc",
           {{"docs/", "", true},
            {"p.ini", kZipIni},
            {"../../evil.ini", "[dlc]\nkey=evil\n"},
            {"/abs.ini", "[dlc]\nkey=abs\n"},
            {"dir\\back.ini", "[dlc]\nkey=back\n"},
            {"a/../b.ini", "[dlc]\nkey=dots\n"},
            {"C:x.ini", "[dlc]\nkey=drive\n"},
            {"sub/ok.ini", "[tmpl]\n"}},
           dlc_password());
  dlc_rescan();
  ASSERT_EQ(dlc_get_list()->size(), 1u);
  const tDLC& p = *(*dlc_get_list())[0];
  EXPECT_EQ(p.key, "zipped");
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.files[0], dlc + "/p.dlc/p.ini");
  EXPECT_EQ(p.files[1], dlc + "/p.dlc/sub/ok.ini");
  // Two steps up from dlc/p.dlc lead out of the dlc folder, so this looks for a file that
  // unpacking by name would have left there.
  EXPECT_FALSE(fs::exists(app.root() + "/evil.ini"));
}

TEST_F(DlcScan, OversizeEntryIsSkipped) {
  std::string big(static_cast<size_t>(DLC_MAX_ENTRY_BYTES) + 1, 'a');
  make_zip(dlc + "/p.dlc", {{"p.ini", kZipIni}, {"big.ini", big}, {"after.ini", "[x]\n"}}, dlc_password());
  // Gives the large buffer back before the scan. This must not happen earlier, because make_zip
  // hands libzip pointers to the entries' data, which are read until zip_close.
  big.clear();
  dlc_rescan();
  ASSERT_EQ(dlc_get_list()->size(), 1u);
  const tDLC& p = *(*dlc_get_list())[0];
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.files[1], dlc + "/p.dlc/after.ini");
}

TEST_F(DlcScan, BrokenArchiveIsReportedAndOthersLoad) {
  write_all(dlc + "/junk.dlc", "this is not a zip archive");
  write_all(dlc + "/ok/ok.ini", "[dlc]\nkey=ok\n");
  dlc_rescan();
  ASSERT_EQ(dlc_get_list()->size(), 1u);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "Quillhaven DLC Load Error");
  // rfind from position 0 finds the text only at the start, so this is a prefix test; the wording
  // after "Error: " is left open.
  EXPECT_EQ(answers.messages[0].second.rfind("Cannot open DLC archive: " + dlc + "/junk.dlc\n\nError: ", 0), 0u);
}

// What the scan keeps of all packages together.
int64_t kept_bytes() {
  // The list is dereferenced without a test, here and in keys(), so callers must first make sure
  // that it is not null.
  int64_t total = 0;
  for (const auto& pkg : *dlc_get_list()) {
    for (const auto& content : pkg->contents) {
      // Images count at their decoded size, not the size of their file. Files without content add
      // nothing.
      if (const auto* bytes = std::get_if<std::string>(&content)) total += static_cast<int64_t>(bytes->size());
      if (const auto* image = std::get_if<QImage>(&content)) total += image->sizeInBytes();
    }
  }
  return total;
}

// Sorted, because the scan order is not part of the expectation. Duplicates stay: two packages
// without a key give two empty strings.
std::vector<std::string> keys() {
  std::vector<std::string> found;
  for (const auto& pkg : *dlc_get_list()) found.push_back(pkg->key);
  std::sort(found.begin(), found.end());
  return found;
}

// Each case fills an empty dlc folder, scans it and compares the sorted keys of what was loaded.
// An empty key list means that the package must be refused as a whole; check holds further tests
// and is null where the keys say enough.
TEST_F(DlcScan, HostilePackagesAreBounded) {
  const std::string pw = dlc_password();
  // A valid description stored as the script. If the scan fell back to it when the real
  // description fails, the key "script" would appear in the result.
  const std::string script_as_ini = "[dlc]\nkey=script\n";
  // Each blob stays 4096 bytes below the limit for one entry, so it passes alone, and the
  // six-archive case tests the sum. Zeros compress well, which keeps the archives small.
  const std::string zeros(static_cast<size_t>(DLC_MAX_ENTRY_BYTES) - 4096, '\0');
  struct Case {
    const char* what;
    std::function<void(const std::string& dlc)> build;
    std::vector<std::string> keys;
    std::function<void()> check;
  } cases[] = {
      {"an unsafe first entry is not replaced by the script as description",
       [&](const std::string& d) { make_zip(d + "/p.dlc", {{"../p.ini", kZipIni}, {"p.scr", script_as_ini}}, pw); },
       {}, nullptr},
      {"a description under another password is not replaced by the script",
       [&](const std::string& d) {
         // Only the description has the other password. The script stays readable with the right
         // one, so it is a real candidate for a wrong fallback.
         make_zip(d + "/p.dlc", {{"p.ini", kZipIni, false, "other"}, {"p.scr", script_as_ini}}, pw);
       },
       {}, nullptr},
      {"an oversize description is not replaced by the script",
       [&](const std::string& d) {
         make_zip(d + "/p.dlc", {{"p.ini", std::string(static_cast<size_t>(DLC_MAX_ENTRY_BYTES) + 1, ';')},
                                 {"p.scr", script_as_ini}},
                  pw);
       },
       {}, nullptr},
      {"packages without a key are loaded without what only a key finds: templates and menu entries",
       [&](const std::string& d) {
         // This archive has no key line and the loose folder below has an empty one; both load
         // with an empty key. The archive can still be found by its uniq, so its stickers remain
         // usable.
         make_zip(d + "/z.dlc", {{"z.ini", "[dlc]\nname=No key\nuniq=zipn\ntype=4\n"}, {"zzstick1.png", image_bytes("PNG", 60, 60)}}, pw);
         write_all(d + "/loose/loose.ini", "[dlc]\nname=No key\nkey=\n[tmpl]\nPlan=plan.ini\n[menu]\nGo=go\n");
         write_all(d + "/loose/plan.ini", "[info]\nid=1\n[tmpl]\n1=label[](\"x\")\n");
         write_all(d + "/ok/ok.ini", "[dlc]\nkey=ok\n");
       },
       {"", "", "ok"},
       [] {
         for (const auto& p : *dlc_get_list()) {
           EXPECT_TRUE(p->tmpl_keys.empty() && p->tmpl_values.empty() && p->menu_keys.empty()) << p->path;
         }
         std::shared_ptr<tDLC> stickers = dlc_find_by_uniq(static_cast<uint32_t>(text_pack_le32("zipn", 4)));
         ASSERT_NE(stickers, nullptr);
         EXPECT_GE(dlc_find_sticker(stickers.get(), text_pack_le64("zzstick1", 8)), 0);
         // An empty key finds nothing: a note without a package key never reaches a keyless package.
         EXPECT_EQ(dlc_find_by_key(""), nullptr);
         EXPECT_FALSE(dlc_get_file("", "plan.ini").has_value());
         EXPECT_EQ(dlc_save_file("", "plan.ini", std::string("x")), 0);
       }},
      {"a loose description larger than a content may be",
       [&](const std::string& d) {
         // resize_file needs an existing file. The start is a valid description, so its size is
         // what must turn it away.
         write_all(d + "/big/big.ini", "[dlc]\nkey=big\n");
         fs::resize_file(d + "/big/big.ini", static_cast<uintmax_t>(DLC_MAX_ENTRY_BYTES) + 1);  // sparse
       },
       {}, nullptr},
      {"a description that never ends",
       [&](const std::string& d) {
         // The device never reaches an end of file, so a reader that waits for one would hang
         // here. Description and script both lead to it, so trying the other name does not help
         // either.
         fs::create_directories(d + "/dev");
         fs::create_symlink("/dev/zero", d + "/dev/dev.ini");
         fs::create_symlink("/dev/zero", d + "/dev/dev.scr");
       },
       {}, nullptr},
      {"an image that decodes past the content limit",
       [&](const std::string& d) {
         // One colour makes a small PNG, but 4000 x 2200 pixels of four bytes decode to 35,200,000
         // bytes, so the size of the entry does not reveal the cost.
         make_zip(d + "/p.dlc", {{"p.ini", kZipIni}, {"huge.png", image_bytes("PNG", 4000, 2200)}}, pw);
       },
       {"zipped"},
       [] {
         const tDLC& p = *(*dlc_get_list())[0];
         // The file keeps its slot and only its image is missing, unlike an oversize entry, which
         // is left out of files.
         ASSERT_EQ(p.files.size(), 2u);
         EXPECT_EQ(dlc_content_image(&p, 1), nullptr);
       }},
      {"six archives of nearly the content limit each keep at most the scan limit together",
       [&](const std::string& d) {
         // All six keys are expected back, so reaching the total may cost contents but not
         // packages.
         for (int i = 0; i < 6; ++i) {
           std::string name = "z" + std::to_string(i);
           make_zip(d + "/" + name + ".dlc", {{name + ".ini", "[dlc]\nkey=" + name + "\n"}, {"blob.bin", zeros}}, pw);
         }
       },
       {"z0", "z1", "z2", "z3", "z4", "z5"},
       [] { EXPECT_LE(kept_bytes(), DLC_MAX_SCAN_BYTES); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Packages left from the case before would add their keys to this result.
    fs::remove_all(dlc);
    fs::create_directories(dlc);
    c.build(dlc);
    dlc_rescan();
    // Stops the test before keys() and the checks, which dereference the list.
    ASSERT_NE(dlc_get_list(), nullptr);
    EXPECT_EQ(keys(), c.keys);
    if (c.check) c.check();
  }
}

}  // namespace
