/*
 * Checks the data folder, the log file and the system layer with its dialogs, file access and path
 * search. Most tests create a TempAppData first, so that the log and other files land in a
 * throwaway folder. The log is closed before its content is read back. Environment variables,
 * dialog hooks and the log's size cap are shared by the whole process, so a test that changes them
 * puts them back before it ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>
#include <sstream>
#include <string>

#include "frame/appdata.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The log's lines without their "[time] " stamps.
std::vector<std::string> unstamped_lines(const std::string& text) {
  // A line is only shortened if it starts with a bracket and has a closing "] "; "[time] Error"
  // becomes "Error", and other lines stay whole.
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) {
    size_t close = line.find("] ");
    out.push_back(line.rfind("[", 0) == 0 && close != std::string::npos ? line.substr(close + 2) : line);
  }
  return out;
}

bool contains_run(const std::vector<std::string>& lines, const std::vector<std::string>& run) {
  // Adding on the left avoids an unsigned subtraction, which would wrap round if run were longer
  // than lines.
  for (size_t i = 0; i + run.size() <= lines.size(); i++)
    if (std::equal(run.begin(), run.end(), lines.begin() + static_cast<long>(i))) return true;
  return false;
}

TEST(AppData, FollowsAppdataThenXdg) {
  {
    qh_test::TempAppData app;
    ASSERT_NE(appdata_getdir(), nullptr);
    EXPECT_EQ(*appdata_getdir(), app.root() + "/QuillQX");
    EXPECT_TRUE(fs::is_directory(app.dir()));
    EXPECT_EQ(sys_data_path("report.html"), app.dir() + "/report.html");
  }
  qh_test::TempAppData scratch;
  // Relies on scratch having set APPDATA, since a std::string cannot be built from a null pointer.
  std::string old = getenv("APPDATA");
  unsetenv("APPDATA");
  setenv("XDG_DATA_HOME", (scratch.root() + "/xdg/deep").c_str(), 1);
  // The folder is worked out here and not at each appdata_getdir, so the call is repeated after
  // each change to the environment.
  appdata_init();
  EXPECT_EQ(*appdata_getdir(), scratch.root() + "/xdg/deep/QuillQX");
  EXPECT_TRUE(fs::is_directory(scratch.root() + "/xdg/deep/QuillQX"));  // parents created too
  unsetenv("XDG_DATA_HOME");
  const char* home = getenv("HOME");
  // Copied before setenv, which may invalidate the text that home points to; afterwards home only
  // serves as a test for null.
  std::string old_home = home ? home : "";
  setenv("HOME", (scratch.root() + "/home").c_str(), 1);
  appdata_init();
  EXPECT_EQ(*appdata_getdir(), scratch.root() + "/home/.local/share/QuillQX");
  if (home) setenv("HOME", old_home.c_str(), 1);
  else unsetenv("HOME");
  setenv("APPDATA", old.c_str(), 1);
  // Brings the stored folder back in line with the restored APPDATA.
  appdata_init();
}

TEST(AppData, InstallsShippedDlcOnce) {
  qh_test::TempAppData app;
  std::string shipped = app.root() + "/shipped/dlc";
  qh_test::write_all(shipped + "/core/core.ini", "[DLC]\n");
  // The result is 1 when the files were copied, 0 when a dlc folder is already there, and -1 when
  // the source does not exist.
  EXPECT_EQ(appdata_install_dlc(shipped), 1);
  EXPECT_EQ(qh_test::read_all(app.dir() + "/dlc/core/core.ini"), "[DLC]\n");
  qh_test::write_all(shipped + "/user/user.ini", "x");
  EXPECT_EQ(appdata_install_dlc(shipped), 0);  // the user's folder is never overwritten
  EXPECT_FALSE(fs::exists(app.dir() + "/dlc/user"));
  // The installed folder has to go first; with it in place the call would return 0 before the
  // missing source mattered.
  fs::remove_all(app.dir() + "/dlc");
  EXPECT_EQ(appdata_install_dlc(app.root() + "/nowhere"), -1);
}

TEST(Log, LinesAppendAcrossRunsOwnerOnly) {
  qh_test::TempAppData app;
  std::string path = app.path("quillqx.log");
  log_line("before open");  // console only
  log_open();
  ASSERT_TRUE(log_is_open());
  EXPECT_EQ(log_line("first run"), "first run");
  std::string literal = "ends in a break\n";
  // log_line returns a reference to its own argument, not a copy, so a caller can log a text and
  // use it in one expression.
  EXPECT_EQ(&log_line(literal), &literal);
  log_close();
  EXPECT_FALSE(log_is_open());
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  log_open();
  log_line_nonl("start of ");
  // log_raw adds neither stamp nor line break, so it completes the line that log_line_nonl began
  // with a stamp.
  log_raw("a line\n");
  log_linef(" -- %s %d", "value", 42);
  log_close();

  std::string text = qh_test::read_all(path);
  EXPECT_EQ(text.find("before open"), std::string::npos);
  EXPECT_EQ(text.rfind("[", 0), 0u);
  EXPECT_NE(text.find("] first run\n"), std::string::npos) << text;
  // log_line adds its break even if the text already ends in one, which leaves an empty line.
  EXPECT_NE(text.find("] ends in a break\n\n"), std::string::npos);
  EXPECT_NE(text.find("] start of a line\n"), std::string::npos);
  // Finding the text of the first run ahead of that of the second shows that reopening appends and
  // does not truncate.
  EXPECT_LT(text.find("first run"), text.find(" -- value 42"));
}

TEST(Log, FileIsCappedWithOneRotatedFile) {
  qh_test::TempAppData app;
  const std::string path = app.path("quillqx.log"), old = path + ".1";
  const std::string former(990, 'p');
  qh_test::write_all(path, former);  // a file already near the cap from a former run
  log_set_max_bytes(1000);
  log_open();
  // Only 10 bytes are left below the cap, and "first" with its break and stamp needs more.
  log_line("first");  // does not fit: the old file moves aside
  // Has to be checked now, because the next rotation replaces this file.
  EXPECT_TRUE(qh_test::read_all(old) == former);
  // At 9 bytes each without stamps, 200 lines make at least 1800 bytes, so the file rotates again
  // and the former content is lost.
  for (int i = 0; i < 200; i++) log_linef("line %03d", i);
  log_line(std::string(5000, 'x'));  // longer than the cap on its own: cut to it
  // The cut line has filled the file to the cap, so this one forces another rotation: the x run
  // ends up in the rotated file and "last" in the current one.
  log_line("last");
  log_close();
  // Keeps the cap of 1000 bytes from carrying over into later tests.
  log_set_max_bytes(0);
  std::vector<std::string> files;
  // Matching on the start of the name would also count further rotated files, such as one ending
  // in ".2".
  for (const auto& entry : fs::directory_iterator(app.dir()))
    if (entry.path().filename().string().rfind("quillqx.log", 0) == 0) files.push_back(entry.path().filename());
  EXPECT_EQ(files.size(), 2u);
  EXPECT_LE(fs::file_size(path), 1000u);
  EXPECT_LE(fs::file_size(old), 1000u);
  const std::string current = qh_test::read_all(path), rotated = qh_test::read_all(old);
  EXPECT_NE(current.find("] last\n"), std::string::npos);
  EXPECT_EQ(rotated.find(former), std::string::npos) << "the older rotated file is replaced";
  EXPECT_NE(rotated.find(std::string(900, 'x')), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Sys, MessageLogsFramedAndUsesHook) {
  qh_test::TempAppData app;
  log_open();
  {
    // The script holds one answer, and a message does not use it up, so the first question gets 1
    // and the second falls back to 0. The braces end the script's life, so the question after them
    // meets no hook from it.
    qh_test::ScriptedAnswers answers({1});
    std::string text = "Could not save";
    const std::string& back = sys_message("Error", text);
    // Comparing addresses shows that the text is handed back by reference.
    EXPECT_EQ(&back, &text);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0], std::make_pair(std::string("Error"), text));
    EXPECT_EQ(sys_confirm("Quillhaven", "Delete?"), 1);
    EXPECT_EQ(sys_confirm("Quillhaven", "Again?"), 0);  // script ran out: Cancel
    EXPECT_EQ(answers.questions.size(), 2u);
  }
  EXPECT_EQ(sys_confirm("Quillhaven", "Nobody to ask"), 0);
  log_close();

  const std::string frame = "*--------------------------------------------------*";
  EXPECT_EQ(frame.size(), 52u);
  std::string log = qh_test::read_all(app.path("quillqx.log"));
  // The stamps are stripped first, so the framed block can be compared as consecutive lines.
  EXPECT_TRUE(contains_run(unstamped_lines(log),
                          {"System Message:", frame, "Error", frame, "Could not save", frame}))
      << log;
}

TEST(Sys, ModalCounterIsRaisedWhileAHookRuns) {
  // Restored at the end, because the lambdas below refer to locals of this test and must not
  // outlive it.
  tSYS_HOOKS saved = sys_hooks();
  int seen = -1;
  tSYS_HOOKS hooks;
  hooks.message = [&](const std::string&, const std::string&) { seen = sys_modal_depth(); };
  // Returns the depth as its answer, so a result of 1 from sys_confirm shows both the raised
  // counter and that the answer is passed through.
  hooks.confirm = [&](const std::string&, const std::string&) { return sys_modal_depth(); };
  sys_set_hooks(hooks);
  EXPECT_EQ(sys_modal_depth(), 0);
  sys_message("t", "x");
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(sys_confirm("t", "q"), 1);
  EXPECT_EQ(sys_modal_depth(), 0);
  sys_set_hooks(saved);
}

TEST(Sys, ReadWriteDeleteFiles) {
  qh_test::TempAppData app;
  std::string path = app.path("data.bin");
  // The explicit length is needed to get the bytes behind the zero into the string.
  EXPECT_EQ(sys_write_file(path, std::string("ab\0cd", 5)), 5u);
  EXPECT_EQ(sys_read_file(path), std::string("ab\0", 3));  // reads up to and including a zero byte
  EXPECT_EQ(sys_write_file(path, "plain text"), 10u);
  EXPECT_EQ(sys_read_file(path), "plain text");
  EXPECT_EQ(sys_write_file(path, ""), 0u);
  EXPECT_TRUE(fs::exists(path));
  // An empty file and a missing one give the same result when read. In the same way, a return of 0
  // from sys_write_file can mean an empty text or a failed write.
  EXPECT_EQ(sys_read_file(path), std::nullopt);
  EXPECT_EQ(sys_write_file(app.path("no/such/dir/f"), "x"), 0u);
  EXPECT_EQ(sys_read_file(app.path("missing")), std::nullopt);
  EXPECT_EQ(sys_delete_file(path), 1);
  EXPECT_EQ(sys_delete_file(path), 0);

  EXPECT_EQ(sys_is_dir(app.dir()), 1);
  EXPECT_EQ(sys_is_file(app.dir()), 0);
  EXPECT_EQ(sys_mkdir(app.path("sub")), 0);
  EXPECT_EQ(sys_mkdir(app.path("sub")), -1);
  qh_test::write_all(app.path("f"), "x");
  EXPECT_EQ(sys_is_file(app.path("f")), 1);
  EXPECT_EQ(sys_is_dir(app.path("f")), 0);
}

TEST(Sys, FindPathLooksBesideThenUpAndReadOnlyCounts) {
  qh_test::TempAppData app;
  // Only the folder part of this path is used; no file of that name is created.
  std::string base = app.root() + "/inst/build/bin/quillhaven";
  fs::create_directories(app.root() + "/inst/build/bin");
  qh_test::write_all(app.root() + "/inst/top.led", "x");
  qh_test::write_all(app.root() + "/inst/build/mid.led", "x");
  qh_test::write_all(app.root() + "/inst/build/bin/here.led", "x");
  qh_test::write_all(app.root() + "/inst/build/bin/ro.led", "x");
  chmod((app.root() + "/inst/build/bin/ro.led").c_str(), 0444);
  std::string bin = app.root() + "/inst/build/bin/";
  EXPECT_EQ(sys_find_path("here.led", &base), bin + "here.led");
  // The path is returned as it was tried, with its "..", and is not normalised.
  EXPECT_EQ(sys_find_path("mid.led", &base), bin + "../mid.led");
  EXPECT_EQ(sys_find_path("top.led", &base), bin + "../../top.led");
  // When nothing is found, the last place tried is returned instead of an empty text, so a result
  // is no proof that the file exists.
  EXPECT_EQ(sys_find_path("none.led", &base), bin + "../../none.led");
  EXPECT_EQ(sys_find_path("ro.led", &base), bin + "ro.led");
  std::string windows_style = app.root() + "\\inst\\build\\bin\\quillhaven.exe";
  std::string expect_base = app.root() + "/inst/build/bin/";
  // Backslashes in the base are turned into slashes before the search.
  EXPECT_EQ(sys_find_path("here.led", &windows_style), expect_base + "here.led");
  EXPECT_EQ(sys_app_path("x.led").rfind(fs::path(sys_exe_path()).parent_path().string() + "/", 0), 0u);
}

// An installed program lives in <prefix>/bin and its files in <prefix>/share/quillhaven; files beside
// the program (a build folder) still win.
TEST(Sys, FindPathFindsInstalledDataBesideBin) {
  qh_test::TempAppData app;
  std::string prefix = app.root() + "/prefix";
  std::string base = prefix + "/bin/quillhaven";
  std::string share = prefix + "/bin/../share/quillhaven/";
  // The bin folder must exist, because a path through "bin/.." cannot be resolved without it.
  fs::create_directories(prefix + "/bin");
  fs::create_directories(prefix + "/share/quillhaven/web");
  qh_test::write_all(prefix + "/share/quillhaven/main.led", "x");
  qh_test::write_all(prefix + "/share/quillhaven/help/index.html", "x");
  qh_test::write_all(prefix + "/share/quillhaven/beside.led", "x");
  qh_test::write_all(prefix + "/bin/beside.led", "x");
  EXPECT_EQ(sys_find_path("main.led", &base), share + "main.led");
  EXPECT_EQ(sys_find_path("help/index.html", &base), share + "help/index.html");
  // A folder is found as well as a regular file.
  EXPECT_EQ(sys_find_path("web", &base), share + "web");
  EXPECT_EQ(sys_find_path("beside.led", &base), prefix + "/bin/beside.led");
  // The fallback for a missing file stays two levels up, and does not name the share folder.
  EXPECT_EQ(sys_find_path("none.led", &base), prefix + "/bin/../../none.led");
}

TEST(Sys, LedHooksAndHourOf) {
  qh_test::TempAppData app;
  qh_test::ScopedTz tz("Europe/Berlin");
  tSYS_HOOKS saved = sys_hooks();
  sys_set_hooks(tSYS_HOOKS{});
  // An empty optional means success here, and a text is the error.
  EXPECT_TRUE(sys_load_led("main.led").has_value());  // no loader: an error text
  tSYS_HOOKS hooks;
  std::string seen;
  hooks.load_led = [&](const std::string& path) -> std::optional<std::string> {
    seen = path;
    return std::nullopt;
  };
  sys_set_hooks(hooks);
  EXPECT_EQ(sys_load_led("main.led"), std::nullopt);
  // The loader receives the full path that sys_app_path finds, not the bare name.
  EXPECT_EQ(seen, sys_app_path("main.led"));
  sys_set_hooks(saved);
  EXPECT_EQ(sys_hour_of(1629890580), 13);  // 2021-08-25 11:23 UTC is 13:23 in Berlin (CEST)
  EXPECT_EQ(sys_hour_of(1609459200), 1);   // 2021-01-01 00:00 UTC is 01:00 (CET)
}

}  // namespace
