// The script API over the store: notes reached through handles that a script passes back, the
// shared slot of NoteCreateFromTemplate, rejected handles, and the small helpers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/script.h"
#include "content/script_api.h"
#include "frame/log.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/folder.h"
#include "store/note.h"
#include "support/test_env.h"

namespace {

// Each test gets its own data folder and an open database. Scripts answer by printing, so a test
// reads its results from the log through logged, from the store objects and from main's return
// value.
class ScriptApi : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers ui;
  tSCRIPT* script = nullptr;

  // The note, folder and book tables are set up before the database opens. If db_open does not
  // return 1, the assertion ends the test before its body runs.
  void SetUp() override {
    log_open();
    note_init();
    folder_init();
    book_init();
    ASSERT_EQ(db_open(app.path("main.qv3")), 1);
  }
  // Runs after a failed SetUp too, so script may still be null here. The script goes first, while
  // the database is open, and the caches are emptied so that the next test starts without these
  // notes.
  void TearDown() override {
    script_free(script);
    db_close();
    base_caches_clear();
  }

  // Returns what the script's main returns. The script stays in the fixture, so script_call_draw
  // can call its other functions afterwards.
  int run(std::string text) {
    script_create(&script, "api");
    return script_run_text(script, text);
  }
  // Compares only the end of each log line, so anything the log puts in front does not matter. The
  // match must begin the line or follow a space: "1 1 slot" is found in "x 1 1 slot" but not in
  // "x11 1 slot".
  bool logged(const std::string& line) const {
    std::ifstream in(app.path("quillqx.log"));
    std::string l;
    while (std::getline(in, l))
      if (l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0 &&
          (l.size() == line.size() || l[l.size() - line.size() - 1] == ' '))
        return true;
    return false;
  }
};

// main only returns 0, so run shows that the text compiles, and the draw functions are called by
// name later. The far handle gets check byte 95 (0 - 1 - 160 as a byte), worked out from its own
// index, so the index is what rejects it.
const char* const NOTE_SCRIPT = R"(#include "quillhaven.h"
int main() { return 0; }
void draw_note(OBJ_HANDLE hWin, OBJ_HANDLE hDC, int viewMode, int selected, OBJ_HANDLE hNote,
               int x, int y, int panX, int panY) {
  /* The same handle rebuilt from its parts by the script. */
  OBJ_HANDLE again = handle(hNote.h.typ, hNote.h.idx, hNote.h.chk);
  print_str("read ");
  print_int(NoteID(&again)); print_str(" ");
  print_int(NoteWidth(&hNote)); print_str(" ");
  print_int(NoteHeight(&hNote)); print_str(" ");
  println(NoteTitle(&hNote, "from script"));
  NoteMemo(&hNote, "memo from script");
  NoteX(&hNote, x);
  NoteY(&hNote, y);
  NoteSave(&hNote);
}
void draw_folder(OBJ_HANDLE hWin, OBJ_HANDLE hDC, int viewMode, int selected, OBJ_HANDLE hNote,
                 int x, int y, int panX, int panY) {
  /* Handles that must not resolve: another type, a damaged check byte, an index past the
     registry, NULL. */
  OBJ_HANDLE bad_chk = hNote; OBJ_HANDLE far = handle(1, 4000, (unsigned char)(0 - 1 - (4000 & 0xFF)));
  bad_chk.h.chk++;
  print_str("rejected ");
  print_int(NoteX(&hWin, 99)); print_int(NoteY(&bad_chk, 99)); print_int(NoteID(&far));
  print_int(NoteWidth(0)); print_int(NoteTitle(&bad_chk, "no") == 0); print_int(NoteMemo(&far, "no") == 0);
  println("");
}
)";

TEST_F(ScriptApi, NotesRoundTripThroughHandles) {
  tNOTE* note = note_create();
  note->title = "Shopping";
  note->width = 200;
  note->height = 100;
  ASSERT_TRUE(note_save(note));
  // Copied now because after base_caches_clear the record is reached by its id alone.
  int32_t id = note->id;
  tFOLDER* folder = folder_create();

  ASSERT_EQ(run(NOTE_SCRIPT), 0);
  // The arguments follow draw_note's parameters, so 40 and 60 arrive as x and y and the script
  // stores them in the note.
  ASSERT_EQ(script_call_draw(script, "draw_note", folder_handle(folder), 0, 0, 0, note_handle(note), 40, 60, 0, 0), 1);
  EXPECT_TRUE(logged("read " + std::to_string(id) + " 200 100 from script"));
  EXPECT_EQ(note->title, "from script");
  EXPECT_EQ(note->body, "memo from script");
  EXPECT_EQ(note->x, 40);
  EXPECT_EQ(note->y, 60);

  // Saved by NoteSave: the record read back from the file has the script's changes.
  base_caches_clear();
  note_init();
  tNOTE* reread = note_get(id, LOAD_FULL);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->title, "from script");
  EXPECT_EQ(reread->x, 40);

  ASSERT_EQ(script_call_draw(script, "draw_folder", folder_handle(folder_create()), 0, 0, 0, note_handle(reread), 0,
                             0, 0, 0),
            1);
  // The four number functions give 0 for a rejected handle, and the two text functions give null,
  // which the script's comparison with 0 prints as 1.
  EXPECT_TRUE(logged("rejected 000011"));
  EXPECT_EQ(reread->x, 40);
  EXPECT_EQ(reread->y, 60);
  EXPECT_EQ(reread->title, "from script");
}

TEST_F(ScriptApi, NoteCreateFromTemplateSharesOneSlot) {
  // Both calls return the same pointer, so the script copies *a before the second call; without
  // the copy the first note's handle would be overwritten. main returns the second note's id,
  // which is why day.tmpl is expected in the body below.
  int second = run(R"(#include "quillhaven.h"
int main() {
  OBJ_HANDLE *a = NoteCreateFromTemplate("planner", "week.tmpl");
  OBJ_HANDLE first = *a;
  OBJ_HANDLE *b = NoteCreateFromTemplate("planner", "day.tmpl");
  print_int(a == b); print_str(" ");
  print_int(NoteID(&first) != NoteID(b));
  println(" slot");
  NoteTitle(b, 0);
  return NoteID(b);
})");
  EXPECT_TRUE(logged("1 1 slot"));
  tNOTE* note = note_get(second, LOAD_FULL);
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->flags & FLAG_TEMPLATED);
  EXPECT_NE(note->body.find("dlc=planner\n"), std::string::npos) << note->body;
  EXPECT_NE(note->body.find("tmpl=day.tmpl\n"), std::string::npos) << note->body;
  EXPECT_EQ(note->title, "");
}

TEST_F(ScriptApi, Helpers) {
  EXPECT_EQ(run(R"(#include "quillhaven.h"
int main() {
  char *text = IntToStr(-42);
  print_str(text);
  println(" as text");
  StrFree(text);
  StrFree("not from IntToStr");
  return ColorNew(255, 0, 0);
})"),
            0xFF0000);
  EXPECT_TRUE(logged("-42 as text"));
  EXPECT_TRUE(logged(" !! StrFree: not a text that IntToStr returned, ignored"));
  // Red is the highest byte: 0x12, 0x34 and 0x56 give 0x123456.
  EXPECT_EQ(script_ColorNew(0x12, 0x34, 0x56), 0x123456);
}

TEST_F(ScriptApi, WindowAndDrawingFunctionsWithoutUserInterfaceDoNothing) {
  // No hook table installed: offsets are 0 and nothing is drawn or refreshed.
  EXPECT_EQ(run(R"(#include "quillhaven.h"
int main() {
  OBJ_HANDLE w = handle(254, 0, 2);
  DrawBox(&w, 0, 0, 1, 1);
  WinRefresh(&w);
  return WinOffsetX(&w) + OffsetY(&w) + 5;
})"),
            5);
}

}  // namespace
