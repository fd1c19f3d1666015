// Script host and platform layer: compiling and running package scripts, their output, exit
// values, the drawing hooks, the error paths that end the process, and the user's consent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "content/dlc.h"
#include "content/script.h"
#include "content/script_api.h"
#include "content/script_consent.h"
#include "content/script_platform.h"
#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "support/test_env.h"

namespace {

const std::string SCRIPTS = std::string(QH_SOURCE_DIR) + "/tests/data/scripts/";

class ScriptTest : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers ui;

  void SetUp() override { log_open(); }

  // The log's lines without their time stamps.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(qh_test::read_all(app.path("quillqx.log")));
    std::string line;
    while (std::getline(in, line)) {
      size_t stamp_end = line.rfind("] ", line.find(']'));
      lines.push_back(line.size() && line[0] == '[' && stamp_end != std::string::npos ? line.substr(stamp_end + 2) : line);
    }
    return lines;
  }
  bool logged(const std::string& line) const {
    for (const std::string& l : log_lines())
      if (l == line) return true;
    return false;
  }
  bool logged_part(const std::string& part) const {
    for (const std::string& l : log_lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  // Runs body in a forked child and returns its exit code (-signal when it was killed).
  static int exit_code_of_child(const std::function<void()>& body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  // The log's last lines after a child's script error: "Script error: " and then the message.
  void expect_script_error(const std::string& message_part) const {
    auto lines = log_lines();
    auto it = std::find(lines.rbegin(), lines.rend(), "Script error: ");
    ASSERT_NE(it, lines.rend()) << "no \"Script error: \" line";
    ASSERT_NE(it, lines.rbegin()) << "no message after \"Script error: \"";
    std::string message = *(it - 1);
    EXPECT_NE(message.find(message_part), std::string::npos) << message;
  }
};

TEST_F(ScriptTest, MainRunsAndPrintsReachTheLog) {
  tSCRIPT* script = nullptr;
  script_create(&script, "hello");
  // The "#!" first line reads as blanks; main's int result is the exit value.
  EXPECT_EQ(script_run_file(script, SCRIPTS + "hello.scr"), 7);
  EXPECT_TRUE(logged("run script=" + SCRIPTS + "hello.scr"));
  EXPECT_TRUE(logged("5x"));
  EXPECT_TRUE(logged("-1 5000000000 longs"));
  EXPECT_TRUE(logged("printf says 42"));
  EXPECT_TRUE(logged("main ran"));
  // A state holds one program: a second run compiles nothing.
  std::string again = "int main() { return 1; }";
  EXPECT_EQ(script_run_text(script, again), 0);
  script_free(script);
}

TEST_F(ScriptTest, ExitValues) {
  struct Case {
    const char* text;
    int exit_value;
  };
  const Case cases[] = {
      {"int main() { return 42; }", 42},
      {"void main() { }", 0},
      {"int main(int argc, char **argv) { return argc + (argv == 0 ? 5 : 0); }", 5},
      // Ctrl+Z bytes are blanks.
      {"int main()\x1a{ return\x1a" "9; }\x1a", 9},
      {"#include <stdlib.h>\nint helper(void) { exit(4); return 1; }\nint main() { return helper() + 10; }", 4},
  };
  for (const Case& c : cases) {
    tSCRIPT* script = nullptr;
    script_create(&script);
    std::string text = c.text;
    EXPECT_EQ(script_run_text(script, text), c.exit_value) << c.text;
    script_free(script);
  }
}

TEST_F(ScriptTest, ExitEndsTheScriptNotTheProgram) {
  tSCRIPT* script = nullptr;
  script_create(&script, "exit");
  EXPECT_EQ(script_run_file(script, SCRIPTS + "exit_value.scr"), 3);
  EXPECT_TRUE(logged("before exit"));
  EXPECT_FALSE(logged("after exit"));
  script_free(script);
}

TEST_F(ScriptTest, PendingLineWarnsWhenLongAndIsSharedByScripts) {
  std::string first = "#include \"quillhaven.h\"\nvoid main() { int i; for (i = 0; i < 103; i++) print_str(\"0123456789\"); }";
  std::string second = "#include \"quillhaven.h\"\nvoid main() { println(\"!\"); }";
  tSCRIPT* a = nullptr;
  tSCRIPT* b = nullptr;
  script_create(&a);
  script_create(&b);
  script_run_text(a, first);
  EXPECT_TRUE(logged("Warning: output buffer is getting pretty long, call println to flush"));
  script_run_text(b, second);
  std::string expected;
  for (int i = 0; i < 103; ++i) expected += "0123456789";
  EXPECT_TRUE(logged(expected + "!"));
  script_free(a);
  script_free(b);
}

TEST_F(ScriptTest, MissingOrEmptyFileRunsNothing) {
  qh_test::write_all(app.path("empty.scr"), "");
  tSCRIPT* script = nullptr;
  script_create(&script);
  EXPECT_EQ(script_run_file(script, app.path("empty.scr")), 0);
  EXPECT_EQ(script_run_file(script, app.path("missing.scr")), 0);
  EXPECT_TRUE(logged_part("can't read file " + app.path("missing.scr")));
  // Nothing was compiled, so the state still takes a program.
  std::string text = "int main() { return 2; }";
  EXPECT_EQ(script_run_text(script, text), 2);
  script_free(script);
}

// Records what the drawing half of the API hands to the user interface.
struct DrawRecorder {
  std::vector<std::string> calls;
  std::vector<uint64_t> canvas_handles;
  tSCRIPT_UI_HOOKS saved = script_ui_hooks();
  int refreshes = 0;
  std::vector<std::function<void()>> posted;
  std::function<void()> redraw;  // what a refresh draws again

  DrawRecorder() {
    tSCRIPT_UI_HOOKS hooks;
    // Canvases and windows are told apart by their index: 1 and up are canvases, 0 the window.
    hooks.canvas_from_handle = [this](uint64_t h) -> Canvas* {
      canvas_handles.push_back(h);
      return h == 0 ? nullptr : reinterpret_cast<Canvas*>(h);
    };
    hooks.window_from_handle = [](uint64_t h) -> tWIN* { return reinterpret_cast<tWIN*>(h); };
    hooks.pan_x = [](tWIN*) { return -30; };
    hooks.pan_y = [](tWIN*) { return -40; };
    hooks.refresh = [this](tWIN*) {
      ++refreshes;
      if (redraw) redraw();
    };
    hooks.post = [this](std::function<void()> task) { posted.push_back(std::move(task)); };
    hooks.set_fore_color = [this](Canvas* c, int color) { add("color", c, {color}); };
    hooks.set_font = [this](Canvas* c, const std::string& face, int style, int size) {
      add("font " + face, c, {style, size});
    };
    hooks.draw_box = [this](Canvas* c, int x, int y, int w, int h) { add("box", c, {x, y, w, h}); };
    hooks.draw_rect = [this](Canvas* c, int x, int y, int w, int h) { add("rect", c, {x, y, w, h}); };
    hooks.draw_wrapped_text = [this](Canvas* c, int x, int y, const std::string& text, int w, int h) {
      add("text " + text, c, {x, y, w, h});
    };
    script_set_ui_hooks(hooks);
  }
  ~DrawRecorder() { script_set_ui_hooks(saved); }

  void add(const std::string& what, Canvas* canvas, std::vector<int> values) {
    std::string call = what + " @" + std::to_string(reinterpret_cast<uintptr_t>(canvas));
    for (int v : values) call += " " + std::to_string(v);
    calls.push_back(call);
  }
};

// Handle values as the program passes them: type byte, zero, 16-bit index, check byte.
uint64_t make_handle(uint8_t type, uint16_t index) {
  uint8_t chk = static_cast<uint8_t>(0 - (type + (index & 0xFF)));
  return type | static_cast<uint64_t>(index) << 16 | static_cast<uint64_t>(chk) << 32;
}

TEST_F(ScriptTest, DrawNoteReachesTheDrawingHooksWithTheCanvasArguments) {
  DrawRecorder ui_draw;
  tSCRIPT* script = nullptr;
  script_create(&script, "draw_hooks");
  script_run_file(script, SCRIPTS + "draw_hooks.scr");
  ASSERT_TRUE(logged("draw_hooks loaded"));

  uint64_t window = make_handle(254, 5);
  uint64_t canvas = make_handle(254, 7);
  uint64_t note = make_handle(1, 300);
  ASSERT_EQ(script_call_draw(script, "draw_note", window, canvas, 3, 1, note, 110, 220, 33, 44), 1);

  std::string at = " @" + std::to_string(canvas);
  std::vector<std::string> expected = {
      "color" + at + " 16711680",
      "box" + at + " 110 220 3 1",
      "rect" + at + " 33 44 -30 -40",
      "font Sans" + at + " 1 -12",
      "text note text" + at + " 1 2 200 100",
      // handle(254, 300, 0xD3) built inside the script arrives complete: 254 0 2C 01 D3.
      "rect @" + std::to_string(0xD3012C00FEULL) + " 0 0 1 1",
  };
  EXPECT_EQ(ui_draw.calls, expected);
  // The NULL handle never reaches the resolver.
  EXPECT_EQ(ui_draw.canvas_handles.back(), 0xD3012C00FEULL);
  EXPECT_EQ(script_in_draw_hook(), 0);
  script_free(script);
}

TEST_F(ScriptTest, CallsThatCannotRunReturnZero) {
  EXPECT_EQ(script_call_draw(nullptr, "draw_note", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(logged(" !! Script not loaded trying to call draw_note"));

  tSCRIPT* script = nullptr;
  script_create(&script);
  std::string text = "int draw_book_count; void main() { }";
  script_run_text(script, text);
  EXPECT_EQ(script_call_draw(script, "draw_book", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(logged(" !! Error calling script function draw_book"));
  EXPECT_EQ(script_call_draw(script, "draw_book_count", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(logged(" !! Error calling script function draw_book_count"));
  script_free(script);
}

TEST_F(ScriptTest, WinRefreshInsideADrawingHookRunsOnceLater) {
  DrawRecorder ui_draw;
  tSCRIPT* script = nullptr;
  script_create(&script, "draw_hooks");
  script_run_file(script, SCRIPTS + "draw_hooks.scr");
  uint64_t window = make_handle(254, 5);
  uint64_t canvas = make_handle(254, 7);
  // A refresh redraws the folder, whose hook asks for a refresh again.
  ui_draw.redraw = [&] { script_call_draw(script, "draw_folder", window, canvas, 0, 0, 0, 1, 2, 0, 0); };

  ui_draw.redraw();
  EXPECT_EQ(ui_draw.refreshes, 0);
  ASSERT_EQ(ui_draw.posted.size(), 1u);
  ui_draw.redraw();  // still pending: not posted twice
  ASSERT_EQ(ui_draw.posted.size(), 1u);

  auto task = ui_draw.posted[0];
  ui_draw.posted.clear();
  task();
  EXPECT_EQ(ui_draw.refreshes, 1);
  EXPECT_TRUE(ui_draw.posted.empty());  // the redraw of the deferred refresh asks for none

  // Outside a drawing hook WinRefresh refreshes at once.
  std::string text = "#include \"quillhaven.h\"\nint main() { OBJ_HANDLE w = handle(254, 5, 253); return WinRefresh(&w); }";
  tSCRIPT* other = nullptr;
  script_create(&other);
  ui_draw.redraw = nullptr;
  EXPECT_EQ(script_run_text(other, text), 0);
  EXPECT_EQ(ui_draw.refreshes, 2);
  script_free(other);
  script_free(script);
}

TEST_F(ScriptTest, ErrorsEndTheProcessWithExitCode9) {
  struct Case {
    const char* file;
    const char* hook;  // called after loading, or NULL
    const char* message_part;
  };
  const Case cases[] = {
      {"compile_error.scr", nullptr, "compile_error.scr:5: error:"},
      {"crash.scr", nullptr, "invalid memory access"},
      {"div_zero.scr", "draw_note", "division by zero"},
      {"console_read.scr", nullptr, "undefined symbol 'getchar'"},
      {"no_main.scr", nullptr, "main() is not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    int code = exit_code_of_child([&] {
      tSCRIPT* script = nullptr;
      script_create(&script, c.file);
      script_run_file(script, SCRIPTS + c.file);
      if (c.hook) script_call_draw(script, c.hook, 0, 0, 0, 0, 0, 1, 1, 0, 0);
      _exit(0);
    });
    EXPECT_EQ(code, 9);
    expect_script_error(c.message_part);
  }
}

TEST_F(ScriptTest, SizeLinesReportTheCompilersTypes) {
  script_log_type_sizes();
  EXPECT_TRUE(logged("script int = 4 OK"));
  EXPECT_TRUE(logged("script long = 8 OK"));
  EXPECT_TRUE(logged("script long long (double) = 8 OK"));
  EXPECT_TRUE(logged("script FP (double) = 8 OK"));
  EXPECT_TRUE(logged("script ptr = 8 OK"));
}

// Packages in the dlc folder of the test's application-data folder, scanned with the script host
// installed and a configuration to keep the answers in.
class ScriptPackages : public ScriptTest {
 protected:
  tCONFIG* cfg = config_new();

  void SetUp() override {
    ScriptTest::SetUp();
    cfg->app_filename = app.path("main.cfg");
    prefs_set(cfg);
    script_init();
  }
  void TearDown() override {
    // A rescan of an empty dlc folder releases the scripts of the last one.
    std::filesystem::remove_all(app.path("dlc"));
    dlc_rescan();
    dlc_set_script_hooks({});
    prefs_set(nullptr);
    config_free(cfg);
  }

  void add_package(const std::string& folder, const std::string& name, const std::string& script) {
    std::string dir = app.path("dlc/" + folder);
    qh_test::write_all(dir + "/" + folder + ".ini", "[dlc]\nkey=" + folder + "\nname=\"" + name + "\"\nthme=7\n");
    qh_test::write_all(dir + "/" + folder + ".scr", script);
  }
  static std::string printing(const std::string& text) {
    return "#include \"quillhaven.h\"\nvoid main() { println(\"" + text + "\"); }\n";
  }
  std::shared_ptr<tDLC> scan(const std::string& key) {
    dlc_rescan();
    return dlc_find_by_key(key);
  }
};

TEST_F(ScriptPackages, ShippedPackagesRunWithoutAsking) {
  add_package("core", "Core", printing("core main"));
  add_package("user", "User", printing("user main"));
  ASSERT_TRUE(scan("core"));
  EXPECT_TRUE(dlc_find_by_key("core")->script);
  EXPECT_TRUE(dlc_find_by_key("user")->script);
  EXPECT_TRUE(logged("core main"));
  EXPECT_TRUE(logged("user main"));
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(ScriptPackages, RefusedScriptDoesNotRunAndTheAnswerIsKept) {
  add_package("fancy", "Fancy Notes", printing("fancy main"));
  ui.answers = {0};
  auto pkg = scan("fancy");
  ASSERT_TRUE(pkg);
  EXPECT_FALSE(pkg->script);  // the package loads, its items draw the default way
  EXPECT_FALSE(logged("fancy main"));
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_NE(ui.questions[0].second.find("\"Fancy Notes\""), std::string::npos);
  EXPECT_EQ(script_call_draw(pkg->script, "draw_note", 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);

  // Kept with the script's hash, in the configuration and its file.
  std::string sha = script_sha256_hex(printing("fancy main"));
  ASSERT_EQ(sha.size(), 64u);
  ASSERT_TRUE(config_get_str(cfg, "scripts", "fancy"));
  EXPECT_EQ(std::string(config_get_str(cfg, "scripts", "fancy")), "deny " + sha);
  EXPECT_NE(qh_test::read_all(app.path("main.cfg")).find("fancy=deny " + sha), std::string::npos);

  ui.answers = {1};
  EXPECT_FALSE(scan("fancy")->script);  // not asked again
  EXPECT_EQ(ui.questions.size(), 1u);
}

TEST_F(ScriptPackages, AllowedScriptRunsAndAChangedScriptAsksAgain) {
  add_package("fancy", "Fancy Notes", printing("fancy main"));
  ui.answers = {1};
  EXPECT_TRUE(scan("fancy")->script);
  EXPECT_TRUE(logged("fancy main"));
  EXPECT_TRUE(scan("fancy")->script);
  EXPECT_EQ(ui.questions.size(), 1u);

  add_package("fancy", "Fancy Notes", printing("fancy changed"));
  ui.answers = {0};
  EXPECT_FALSE(scan("fancy")->script);
  ASSERT_EQ(ui.questions.size(), 2u);
  EXPECT_NE(ui.questions[1].second.find("changed"), std::string::npos);
  EXPECT_FALSE(logged("fancy changed"));
}

// "picoc_msvc.h" gives Test(int), which prints, and LineNo(), the line it is called on: the
// package's script runs when the package loads, and run again it returns LineNo's value.
TEST_F(ScriptPackages, ScriptWithThePlatformHeaderRunsAndReturnsTheLineNumber) {
  add_package("probe", "Probe", "#include \"picoc_msvc.h\"\n#include <stdio.h>\nint main() {\n  Test(5);\n"
                                "  printf(\"at %d\\n\", LineNo());\n  return LineNo();\n}\n");
  const int code = exit_code_of_child([&] {
    ui.answers = {1};
    auto pkg = scan("probe");
    if (!pkg || !pkg->script) _exit(100);
    tSCRIPT* again = nullptr;
    script_create(&again, "again");
    _exit(script_run_file(again, app.path("dlc/probe/probe.scr")));
  });
  EXPECT_EQ(code, 6);
  EXPECT_TRUE(logged("test(5)"));
  EXPECT_TRUE(logged("at 5"));
  // Without the header the names are the script's own.
  std::string own = "int Test(int n) { return n + 1; }\nint LineNo(void) { return 40; }\n"
                    "int main() { return Test(1) + LineNo(); }";
  tSCRIPT* script = nullptr;
  script_create(&script, "own");
  EXPECT_EQ(script_run_text(script, own), 42);
  script_free(script);
}

TEST_F(ScriptPackages, PackageWithoutScriptFileGetsNoScriptAndNoQuestion) {
  add_package("plain", "Plain", "");
  std::filesystem::remove(app.path("dlc/plain/plain.scr"));
  auto pkg = scan("plain");
  ASSERT_TRUE(pkg);
  EXPECT_FALSE(pkg->script);
  EXPECT_TRUE(ui.questions.empty());
}

}  // namespace
