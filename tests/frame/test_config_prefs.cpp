/*
 * Checks the configuration file, the preferences built on it and the language texts chosen through
 * it. A configuration is loaded from its file name, gaps are filled with defaults, and it is saved
 * again; the helper start runs these steps in that order. Preferences and language functions work
 * on the configuration handed to prefs_set, which a test has to take back before freeing it. The
 * tests read the files directly where it matters what reached the disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "frame/config.h"
#include "frame/lang.h"
#include "frame/prefs.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(Config, RoundTripKeepsValuesAsWritten) {
  qh_test::TempAppData app;
  tCONFIG* cfg = config_new();
  cfg->app_filename = app.path("main.cfg");
  config_set_str(cfg, "prefs", "api_port", "https://0.0.0.0:9901");
  config_set_str(cfg, "prefs", "odd", "a=b, c; d # e");
  config_set_str(cfg, "prefs", "padded", "  two spaces");
  config_set_str(cfg, "prefs", "empty", "");
  config_set_str(cfg, "global", "key with spaces", "x");
  config_set_int(cfg, "global", "split", -498);
  // Written as it stands, this value would be three lines, the second opening [global] and the
  // third setting a database there.
  config_set_str(cfg, "prefs", "injected", "v\n[global]\ndatabase=/tmp/evil");
  ASSERT_EQ(config_save(cfg), 0);

  struct stat st {};
  ASSERT_EQ(stat(cfg->app_filename.c_str(), &st), 0);
  // The mask leaves the permission bits: the owner may read and write, all others nothing. The
  // preferences in this file include sync_api_key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(config_is_config_text(qh_test::read_all(cfg->app_filename)));

  tCONFIG* back = config_new();
  back->app_filename = cfg->app_filename;
  // Set before loading, to show that config_load does not merge the file into what is already
  // there.
  config_set_str(back, "stale", "k", "v");
  ASSERT_EQ(config_load(back), 0);
  EXPECT_EQ(config_get_str(back, "stale", "k"), nullptr);  // loading replaces the contents
  EXPECT_STREQ(config_get_str(back, "prefs", "api_port"), "https://0.0.0.0:9901");
  EXPECT_STREQ(config_get_str(back, "prefs", "odd"), "a=b, c; d # e");
  EXPECT_STREQ(config_get_str(back, "prefs", "padded"), "  two spaces");
  EXPECT_STREQ(config_get_str(back, "prefs", "empty"), "");
  EXPECT_STREQ(config_get_str(back, "global", "key with spaces"), "x");
  EXPECT_EQ(config_get_int(back, "global", "split"), -498);
  EXPECT_EQ(config_get_str(back, "global", "database"), nullptr);  // a value cannot open a group
  EXPECT_EQ(config_get_str(back, "prefs", "missing"), nullptr);
  EXPECT_EQ(config_get_int(back, "prefs", "missing"), 0);
  EXPECT_EQ(config_get_str(back, "nogroup", "x"), nullptr);
  config_free(back);
  config_free(cfg);
}

TEST(Config, ReadsFilesWrittenElsewhere) {
  qh_test::TempAppData app;
  // Mixes both kinds of line end, a line without an equals sign, which is skipped, and a last line
  // with no line end, which still counts.
  qh_test::write_all(app.path("a.cfg"), "[global]\r\nleft=150\r\n\r\n[prefs]\nwake_time=06:00\n ignored line\nlang=English");
  tCONFIG* cfg = config_new();
  cfg->app_filename = app.path("a.cfg");
  ASSERT_EQ(config_load(cfg), 0);
  EXPECT_STREQ(config_get_str(cfg, "global", "left"), "150");
  EXPECT_STREQ(config_get_str(cfg, "prefs", "wake_time"), "06:00");
  EXPECT_STREQ(config_get_str(cfg, "prefs", "lang"), "English");
  cfg->app_filename = app.path("missing.cfg");
  EXPECT_NE(config_load(cfg), 0);
  EXPECT_STREQ(config_get_str(cfg, "global", "left"), "150");  // a failed load keeps what was there
  config_free(cfg);

  // An empty text passes as a configuration. The check is stricter than loading: a line without an
  // equals sign is skipped by config_load but makes the whole text fail here, as does a key before
  // the first group.
  EXPECT_TRUE(config_is_config_text(""));
  EXPECT_TRUE(config_is_config_text("[g]\nk=v\n"));
  EXPECT_FALSE(config_is_config_text("k=v\n"));
  EXPECT_FALSE(config_is_config_text("[g]\njust text\n"));
  // The length 7 takes in the zero byte, which no configuration text may contain.
  EXPECT_FALSE(config_is_config_text(std::string("[g]\nk=\0v", 7)));
}

TEST(Config, SaveLeavesAReadOnlyFileAlone) {
  qh_test::TempAppData app;
  // The permission bits do not hold root back, so the save below would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  std::string path = app.path("ro.cfg");
  qh_test::write_all(path, "[global]\nleft=1\n");
  chmod(path.c_str(), 0444);
  tCONFIG* cfg = config_new();
  cfg->app_filename = path;
  config_set_str(cfg, "global", "left", "2");
  // The save has to fail without touching the file, so the old value 1 is still there in full.
  EXPECT_NE(config_save(cfg), 0);
  EXPECT_EQ(qh_test::read_all(path), "[global]\nleft=1\n");
  EXPECT_EQ(prefs_load_file(cfg), 0);
  config_free(cfg);
}

TEST(Prefs, DatabaseAndConfigPaths) {
  qh_test::TempAppData app;
  EXPECT_EQ(prefs_database_path(nullptr), app.dir() + "/main.qv3");
  // An empty argument counts the same as none at all.
  std::string empty;
  EXPECT_EQ(prefs_database_path(&empty), app.dir() + "/main.qv3");
  std::string arg = "/d/notes.db";
  EXPECT_EQ(prefs_database_path(&arg), arg);

  struct Case {
    std::string db;
    std::optional<std::string> cfg;
  };
  // The last extension is replaced by cfg. A name without one loses its last three characters
  // instead, so mydata becomes myd and then mydcfg. With abc nothing would be left in front, so
  // there is no path.
  const Case cases[] = {
      {app.dir() + "/main.qv3", app.dir() + "/main.cfg"},
      {app.dir() + "/notes.db", app.dir() + "/notes.cfg"},
      {app.dir() + "/mydata", app.dir() + "/mydcfg"},
      {"a.db", "a.cfg"},
      {"/d.x/mydata", "/d.x/mydcfg"},  // a dot in a folder name is no extension
      {"/d/my.notes.qv3", "/d/my.notes.cfg"},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {app.dir() + "/self.cfg", std::nullopt},  // database and configuration would be one file
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(prefs_config_path(c.db, &why), c.cfg) << c.db;
    // The reason is filled in exactly when no path is returned.
    EXPECT_EQ(why.empty(), c.cfg.has_value()) << c.db;
  }

  // A file that already has the derived name is accepted if it reads as a configuration or is
  // empty. Any other text is refused with a reason that names the file, and its content stays as
  // it was. A folder of that name is refused as well.
  qh_test::write_all(app.path("notes.cfg"), "[global]\nleft=3\n");
  EXPECT_EQ(prefs_config_path(app.path("notes.txt"), nullptr), app.path("notes.cfg"));
  qh_test::write_all(app.path("notes.cfg"), "");
  EXPECT_EQ(prefs_config_path(app.path("notes.txt"), nullptr), app.path("notes.cfg"));
  qh_test::write_all(app.path("notes.cfg"), "My own notes about configuration\n");
  std::string why;
  EXPECT_EQ(prefs_config_path(app.path("notes.txt"), &why), std::nullopt);
  EXPECT_NE(why.find(app.path("notes.cfg")), std::string::npos) << why;
  EXPECT_EQ(qh_test::read_all(app.path("notes.cfg")), "My own notes about configuration\n");
  fs::create_directory(app.path("dir.cfg"));
  EXPECT_EQ(prefs_config_path(app.path("dir.qv3"), nullptr), std::nullopt);
}

// The start-up sequence over the configuration: load, window defaults, preference defaults, save.
tCONFIG* start(const std::string& path) {
  // The caller owns the result and has to free it.
  tCONFIG* cfg = config_new();
  cfg->app_filename = path;
  cfg->app_name = "QuillQX";
  // A missing file is no obstacle: on a first start the configuration stays empty and the defaults
  // fill it. Loading has to come first, because the defaults only go where a value is missing or
  // empty.
  prefs_load_file(cfg);
  prefs_write_window_defaults(cfg);
  config_set_str(cfg, "global", "database", "db.qv3");
  prefs_fill_defaults(cfg);
  config_save(cfg);
  return cfg;
}

TEST(Prefs, FirstStartWritesEveryDefault) {
  qh_test::TempAppData app;
  tCONFIG* cfg = start(app.path("main.cfg"));
  config_free(cfg);
  // Read back into a new configuration, so the counts below are those of the file and not of
  // memory.
  tCONFIG* back = config_new();
  back->app_filename = app.path("main.cfg");
  ASSERT_EQ(config_load(back), 0);
  EXPECT_EQ(back->groups["global"].size(), 14u);  // thirteen window defaults and the database
  EXPECT_EQ(back->groups["prefs"].size(), 8u);
  EXPECT_STREQ(config_get_str(back, "global", "size"), "1318x728");
  EXPECT_STREQ(config_get_str(back, "global", "split_weekly_habits"), "0");
  EXPECT_STREQ(config_get_str(back, "prefs", "sleep_time"), "21:00");
  EXPECT_STREQ(config_get_str(back, "prefs", "clock_time_format"), "1");
  // A default may itself be empty; it is written all the same and is one of the eight.
  EXPECT_STREQ(config_get_str(back, "prefs", "sync_api_key"), "");
  EXPECT_EQ(prefs_clock_12h(), 0);
  config_free(back);
}

TEST(Prefs, LaterStartKeepsValuesAndFillsGaps) {
  qh_test::TempAppData app;
  qh_test::write_all(app.path("main.cfg"),
      "[global]\nsize=800x600\nleft=\n[prefs]\nwake_time=\nalert_freq=5\nclock_time_format=2xyz\n");
  tCONFIG* cfg = start(app.path("main.cfg"));
  EXPECT_STREQ(config_get_str(cfg, "global", "size"), "800x600");
  EXPECT_STREQ(config_get_str(cfg, "global", "left"), "150");    // empty window value refilled
  EXPECT_STREQ(config_get_str(cfg, "global", "split"), "498");   // missing one written
  EXPECT_STREQ(config_get_str(cfg, "prefs", "wake_time"), "06:00");
  EXPECT_STREQ(config_get_str(cfg, "prefs", "alert_freq"), "5");
  EXPECT_STREQ(config_get_str(cfg, "prefs", "clock_time_format"), "2xyz");
  // The stored text stays 2xyz, but its leading number 2 selects the 12-hour clock.
  EXPECT_EQ(prefs_clock_12h(), 1);
  // 12 is read as a whole number and is not 2, so the clock goes back to 24 hours. The change
  // takes effect only once prefs_fill_defaults has read it.
  config_set_str(cfg, "prefs", "clock_time_format", "12");
  prefs_fill_defaults(cfg);
  EXPECT_EQ(prefs_clock_12h(), 0);
  config_free(cfg);
}

TEST(Prefs, ClockChoiceIsSavedAtOnce) {
  qh_test::TempAppData app;
  tCONFIG* cfg = start(app.path("main.cfg"));
  // Makes cfg the configuration that the prefs functions read and write.
  prefs_set(cfg);
  prefs_set_clock_12h(1);
  EXPECT_EQ(prefs_clock_12h(), 1);
  // No config_save comes in between: setting the clock has written the file itself. The 12-hour
  // clock is stored as 2, the 24-hour clock as 1.
  EXPECT_NE(qh_test::read_all(app.path("main.cfg")).find("clock_time_format=2\n"), std::string::npos);
  EXPECT_STREQ(prefs_get_str("prefs", "clock_time_format"), "2");
  prefs_set_clock_12h(0);
  EXPECT_NE(qh_test::read_all(app.path("main.cfg")).find("clock_time_format=1\n"), std::string::npos);
  tCONFIG* again = start(app.path("main.cfg"));
  EXPECT_EQ(prefs_clock_12h(), 0);
  // Taken back before config_free, so the preferences do not hold a freed configuration. With none
  // set, a lookup gives null.
  prefs_set(nullptr);
  EXPECT_EQ(prefs_get_str("prefs", "clock_time_format"), nullptr);
  config_free(again);
  config_free(cfg);
}

TEST(Lang, LooksUpOrFallsBackToEnglish) {
  qh_test::TempAppData app;
  tCONFIG* cfg = start(app.path("main.cfg"));
  prefs_set(cfg);
  EXPECT_EQ(lang_text("window", "File"), "File");

  // There is no such language file, so the result is -1 and the texts stay English. The choice is
  // stored and saved even so.
  EXPECT_EQ(lang_load("Klingon"), -1);
  EXPECT_STREQ(prefs_get_str("prefs", "lang"), "Klingon");
  EXPECT_NE(qh_test::read_all(app.path("main.cfg")).find("lang=Klingon"), std::string::npos);
  EXPECT_EQ(lang_text("window", "File"), "File");

  fs::create_directories(app.path("lang"));
  qh_test::write_all(app.path("lang/Deutsch.ini"), "[window]\nFile=Datei\n");
  chmod(app.path("lang/Deutsch.ini").c_str(), 0444);  // an installed, read-only language file loads
  EXPECT_EQ(lang_load("Deutsch"), 0);
  EXPECT_EQ(lang_text("window", "File"), "Datei");
  // A text missing from the file comes back as its own key, and so does one that exists only under
  // another section.
  EXPECT_EQ(lang_text("window", "Edit"), "Edit");
  EXPECT_EQ(lang_text("prefs", "File"), "File");

  // This file lies outside the lang folder, and a name that leads out of it is refused. File is
  // English again afterwards, so the failed load has also dropped the German texts.
  qh_test::write_all(app.root() + "/evil.ini", "[window]\nFile=pwned\n");
  EXPECT_EQ(lang_load("../../evil"), -1);
  EXPECT_EQ(lang_text("window", "File"), "File");
  prefs_set(nullptr);
  config_free(cfg);
}

}  // namespace
