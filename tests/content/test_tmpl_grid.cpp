/*
 * Checks how rows of the template editor's grid become layout text and how that text becomes rows
 * again. The writer's output is compared with exact text and then parsed, while invalid rows must
 * give one message and save nothing. Reader tests feed in oversized or deeply nested layouts and
 * check the number of rows and columns that results. The last tests save into a user package on
 * disk, where a reload after the write makes the new template available for loading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "content/dlc.h"
#include "content/dlc_file.h"
#include "content/tmpl_grid.h"
#include "content_fixtures.h"
#include "support/test_env.h"

using namespace content_test;

namespace {

// The fixed start of the [tmpl] part. It leaves three brackets open, for boxes 1, 2 and 3, so the
// expected text of each case has to close them; a grid with no fields adds just ")))".
const std::string kHead =
    "; Lines 1-9 are reserved and will always be overwritten by the editor\n"
    "1 = scrollbox[size=100x100](\n2 = vbox[MARGIN=5x5, MINSIZE=100x100](\n3 = hbox[GAP=5](";

// The 7 is the length of "[tmpl]\n". The text must contain that marker.
std::string tmpl_part(const std::string& text) { return text.substr(text.find("[tmpl]\n") + 7); }

// Returns how many brackets are still open at the end, 0 for a balanced text. Brackets inside
// quotes belong to a label or font and do not count. A plain toggle is enough for the quotes,
// since the writer refuses a label that contains one.
int balance(const std::string& text) {
  int depth = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
  }
  return depth;
}

// The layout text the loader would see: every [tmpl] key line joined.
std::string layout_of(const std::string& file_text) {
  std::string layout;
  // The section line is put back in front of the extracted part, so the parser starts inside
  // [tmpl] and sees nothing of the sections before it. Only keys are collected, which keeps
  // comments such as "; remember this" out of the layout.
  ini_parse(tmpl_part("[tmpl]\n" + tmpl_part(file_text)), [&](const tINI_NODE& n) {
    if (n.type == INI_KEY) layout += n.name + "=" + n.value + "\n";
    return 0;
  });
  return layout;
}

TEST(TmplGrid, FieldSizes) {
  // For a text the size name sets the width and the height stays 12; for a multiline it sets the
  // height and the width stays 450. A custom size applies to any type, even an unknown one. A
  // missing, negative or unreadable part gives 0. 4294967296 is 2 to the 32nd, which would wrap to
  // 0 in 32 bits, but it has to end at the maximum.
  struct Case {
    const char *type, *size;
    int w, h;
  } cases[] = {
      {"text", "small", 40, 12},       {"text", "medium", 165, 12},     {"text", "large", 400, 12},
      {"multiline", "small", 450, 50}, {"matrixex", "large", 700, 910}, {"label", "medium", 60, 12},
      {"text", "", 0, 12},             {"multiline", "", 450, 0},       {"vbox", "large", 0, 0},
      {"label", "custom:33,44", 33, 44}, {"anything", "custom:7", 7, 0},
      {"text", "custom:4294967296,99999", TMPL_MAX_FIELD_SIZE, TMPL_MAX_FIELD_SIZE}, {"label", "custom:-5,x", 0, 0},
  };
  for (const auto& c : cases) {
    // Starting at -1 tells a 0 that the function wrote from a value it never set.
    int w = -1, h = -1;
    tmpl_field_size(c.type, c.size, &w, &h);
    EXPECT_EQ(w, c.w) << c.type << " " << c.size;
    EXPECT_EQ(h, c.h) << c.type << " " << c.size;
  }
}

struct GridCase {
  const char* what;
  // The first five values of a row are id, type, style, size and text; the seventh is the number
  // of lines of a matrix.
  std::vector<tTEMPLATE_ROW> rows;
  std::string expected;  // the [tmpl] part after the fixed lines
};

TEST(TmplGrid, WriterGoldenTable) {
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers;
  // A matrix may grow by 50 in width and 200 in height, so 700x150 gets MAXSIZE 750x350. Without a
  // given number of rows, NUMLIN follows from the height: 150 gives 4, while 60 and even 0 give 1.
  // A final semicolon in the column text adds no column. The $ before a matrix id is added by the
  // writer.
  const GridCase cases[] = {
      {"medium text and small label share box 3",
       {{"name", "text", "", "medium", "", "", ""}, {"", "label", "", "small", "Due", "", ""}},
       "\nname = text[SIZE=165x12](null),\n10 = label[SIZE=25x12, WORDWRAP=YES](\"Due\"))))\n"},
      {"three large texts: boxes 3 and 10",
       {{"a", "text", "", "large", "", "", ""}, {"b", "text", "", "large", "", "", ""}, {"c", "text", "", "large", "", "", ""}},
       "\na = text[SIZE=400x12](null),\nb = text[SIZE=400x12](null)),\n\n10 = hbox[GAP=5](\n"
       "c = text[SIZE=400x12](null))))\n"},
      {"label without id takes 10, next box is 20",
       {{"", "label", "heading", "large", "Title", "", ""}, {"x", "text", "", "small", "", "", ""}},
       "\n10 = label[SIZE=450x12, WORDWRAP=YES, FONT=\"Times, Bold 12\", ALIGNMENT=ACENTER:ACENTER](\"Title\")),\n\n"
       "20 = hbox[GAP=5](\nx = text[SIZE=40x12](null))))\n"},
      {"medium label is right aligned, empty text is a space",
       {{"", "label", "subheading", "medium", "", "", ""}},
       "\n10 = label[SIZE=60x12, WORDWRAP=YES, FONT=\"Times, Bold 10\", ALIGNMENT=ARIGHT](\" \"))))\n"},
      {"matrix with a final semicolon",
       {{"tasks", "matrixex", "", "small", "Task,120;Done,40;", "", ""}},
       "\n$tasks = matrixex[MARKMODE=CELL, MARKMULTIPLE=YES, MINSIZE=700x150, MAXSIZE=750x350, NUMLIN=4, NUMCOL=2, "
       "0:1=\"Task\", WIDTH1=120, ALIGNMENT1=ALEFT, 0:2=\"Done\", WIDTH2=40, ALIGNMENT2=ALEFT]()),\n\n"
       "10 = hbox[GAP=5](\n"},  // replaced below: the empty box is dropped
      {"blank rows are spacing and never end the fields",
       {{"a", "text", "", "small", "", "", ""}, {}, {}, {}, {"b", "text", "", "small", "", "", ""}},
       "\na = text[SIZE=40x12](null),\nb = text[SIZE=40x12](null))))\n"},
      {"no fields", {}, ")))\n"},
      {"comment last", {{"a", "text", "", "small", "", "", ""}, {"", "", "", "", "remember this", "", ""}},
       "\na = text[SIZE=40x12](null),\n; remember this\n)))\n"},
      {"small matrix height keeps one line", {{"m", "matrixex", "", "custom:100,60", "A,10", "", ""}},
       "\n$m = matrixex[MARKMODE=CELL, MARKMULTIPLE=YES, MINSIZE=100x60, MAXSIZE=150x260, NUMLIN=1, NUMCOL=1, "
       "0:1=\"A\", WIDTH1=10, ALIGNMENT1=ALEFT]())))\n"},
      {"rows given for a matrix are its lines", {{"m", "matrixex", "", "custom:100,60", "A,10", "", "8"}},
       "\n$m = matrixex[MARKMODE=CELL, MARKMULTIPLE=YES, MINSIZE=100x60, MAXSIZE=150x260, NUMLIN=8, NUMCOL=1, "
       "0:1=\"A\", WIDTH1=10, ALIGNMENT1=ALEFT]())))\n"},
      {"huge custom size is held to the largest field", {{"m", "matrixex", "", "custom:99999999999,-7", "A,10", "", ""}},
       "\n$m = matrixex[MARKMODE=CELL, MARKMULTIPLE=YES, MINSIZE=10000x0, MAXSIZE=10050x200, NUMLIN=1, NUMCOL=1, "
       "0:1=\"A\", WIDTH1=10, ALIGNMENT1=ALEFT]()),\n\n10 = hbox[GAP=5](\n"},
  };
  for (const auto& c : cases) {
    tTEMPLATE_GRID grid;
    grid.rows = c.rows;
    std::optional<std::string> text = tmpl_grid_text(grid);
    ASSERT_TRUE(text.has_value()) << c.what;
    std::string expected = c.expected;
    // A wide matrix closes its box, but a following box that would stay empty is not written. The
    // two cases that spell it out are cut here: "]()),", the blank line and the hbox become "]()"
    // followed by ")))", which closes the three fixed boxes.
    if (expected.ends_with("),\n\n10 = hbox[GAP=5](\n")) {
      expected = expected.substr(0, expected.find("),\n\n10 = hbox")) + ")))\n";
    }
    EXPECT_EQ(tmpl_part(*text), kHead + expected) << c.what;
    EXPECT_EQ(balance(*text), 0) << c.what;
    // The text must also be readable by the layout parser, so an expected text that is wrong in
    // both places cannot pass unnoticed. The tree has the scrollbox at the root with the vbox as
    // its single child.
    auto root = layout_parse(layout_of(*text));
    ASSERT_NE(root, nullptr) << c.what;
    EXPECT_EQ(root->type, "scrollbox") << c.what;
    ASSERT_EQ(root->children.size(), 1u) << c.what;
    EXPECT_EQ(root->children[0]->type, "vbox") << c.what;
  }
  EXPECT_TRUE(answers.messages.empty());
}

// Builds n columns, each with a semicolon behind it. The last semicolon does not count as a
// further column, so LAYOUT_MAX_MATRIX_COLUMNS + 1 is exactly one too many.
std::string many_columns(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "C,10;";
  return text;
}

// Each case breaks one rule and must give a single message. Row numbers in the messages count from
// 1, and only the start of the text is compared, so the wording after it may change.
TEST(TmplGrid, ValidationTable) {
  qh_test::TempAppData app;
  struct Case {
    const char* what;
    std::vector<tTEMPLATE_ROW> rows;
    const char* message_start;
  } cases[] = {
      {"duplicate id", {{"a", "text", "", "small", "", "", ""}, {"a", "label", "", "small", "x", "", ""}},
       "Row 2 has an ID (\"a\") that has already been used"},
      {"text without id", {{"", "text", "", "small", "", "", ""}}, "Text field on row 1 does not have an ID."},
      {"multiline without id", {{"", "multiline", "", "small", "", "", ""}}, "Multiline field on row 1"},
      {"matrix without id", {{"", "matrixex", "", "small", "A,1", "", ""}}, "Matrix field on row 1 does not have an ID."},
      {"matrix without columns", {{"m", "matrixex", "", "small", "", "", ""}}, "Matrix on row 1 (\"m\") has an invalid"},
      {"bad column", {{"m", "matrixex", "", "small", "A,1;B", "", ""}}, "Matrix field on row 1 (\"m\") has an invalid"},
      {"rows of none", {{"m", "matrixex", "", "small", "A,1", "", "0"}},
       "Matrix field on row 1 (\"m\") has an invalid number of rows (\"0\")"},
      {"rows not a number", {{"m", "matrixex", "", "small", "A,1", "", "12 lines"}},
       "Matrix field on row 1 (\"m\") has an invalid number of rows (\"12 lines\")"},
      {"digit id", {{"1st", "text", "", "small", "", "", ""}}, "Row 1 has an ID (\"1st\") that cannot be used."},
      // A blank size would be written 0 wide (or 0 high) and read back as a custom size.
      {"text without a size", {{"a", "text", "", "", "", "", ""}}, "The text field on row 1 has no size."},
      {"label without a size", {{"", "label", "", "", "Due", "", ""}}, "The label field on row 1 has no size."},
      {"matrix without a size", {{"m", "matrixex", "", "", "A,1", "", ""}}, "The matrixex field on row 1 has no size."},
      {"id with a space", {{"my id", "text", "", "small", "", "", ""}}, "Row 1 has an ID (\"my id\")"},
      {"quote in label", {{"", "label", "", "small", "say \"hi\"", "", ""}}, "Label on row 1 has a text"},
      {"backslash in column", {{"m", "matrixex", "", "small", "a\\b,1", "", ""}}, "Matrix field on row 1 (\"m\")"},
      {"too many matrix columns", {{"m", "matrixex", "", "small", many_columns(LAYOUT_MAX_MATRIX_COLUMNS + 1), "", ""}},
       "Matrix on row 1 (\"m\") has more than 100 columns."},
      {"too many rows", std::vector<tTEMPLATE_ROW>(TMPL_MAX_ROWS + 1, {"", "label", "", "small", "x", "", ""}),
       "A template holds at most 1000 rows."},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the message count below belongs to this case alone.
    qh_test::ScriptedAnswers answers;
    tTEMPLATE_GRID grid;
    grid.rows = c.rows;
    grid.file = "t.ini";
    grid.title = "T";
    grid.modified = 1;
    // Two nullopt values stand for a first save, without an earlier file name or title. A refused
    // grid returns 0 and stays marked as modified, so the user's changes still count as unsaved.
    EXPECT_EQ(win_template_write(&grid, std::nullopt, std::nullopt), 0) << c.what;
    EXPECT_EQ(grid.modified, 1) << c.what;
    ASSERT_EQ(answers.messages.size(), 1u) << c.what;
    EXPECT_EQ(answers.messages[0].first, "Template Validation Error") << c.what;
    // With start position 0, rfind tries no other place, which makes this a test for a prefix.
    EXPECT_EQ(answers.messages[0].second.rfind(c.message_start, 0), 0u) << c.what << ": " << answers.messages[0].second;
  }
}

// Hostile templates read into the grid: every case ends quickly with a bounded grid.
TEST(TmplGrid, ReaderBoundsColumnsRowsAndNesting) {
  // Five fields more than the grid holds. The reader has to stop at TMPL_MAX_ROWS and keep the
  // rows read so far.
  std::string many_fields = "1=vbox[](";
  for (int i = 0; i < TMPL_MAX_ROWS + 5; ++i) many_fields += "f" + std::to_string(i) + "=text[SIZE=40x12](null),";
  many_fields += ")";
  std::string deep = "1=vbox[](";
  // Root, boxes, the field and its null content: LAYOUT_MAX_DEPTH levels in all.
  for (int i = 0; i < LAYOUT_MAX_DEPTH - 3; ++i) deep += "b=vbox[](";
  // LAYOUT_MAX_DEPTH - 2 closing brackets: one for the outer box and LAYOUT_MAX_DEPTH - 3 for the
  // inner ones.
  deep += "x=text[SIZE=40x12](null)" + std::string(LAYOUT_MAX_DEPTH - 2, ')');
  struct Case {
    const char* what;
    std::string layout;
    int lines;
    size_t first_row_columns;  // ';'-separated columns of row 1's text
  } cases[] = {
      {"NUMCOL of two billion", "1=vbox[]($m=matrixex[NUMCOL=2000000000, 0:1=\"A\", WIDTH1=5]())", 1,
       static_cast<size_t>(LAYOUT_MAX_MATRIX_COLUMNS)},
      {"negative NUMCOL", "1=vbox[]($m=matrixex[NUMCOL=-3]())", 1, 1},
      {"more fields than grid lines", many_fields, TMPL_MAX_ROWS, 1},
      {"nested to the parse limit", deep, 1, 1},
  };
  for (const auto& c : cases) {
    // The parse itself has to succeed in every case, so the limits checked below are those of the
    // tree and the grid reader together, not a refused layout.
    auto tree = layout_parse_ex(c.layout, LAYOUT_PARSE_RAW);
    ASSERT_NE(tree, nullptr) << c.what;
    tTEMPLATE_GRID grid;
    EXPECT_EQ(win_template_load_rows(&grid, tree.get(), 0), c.lines) << c.what;
    ASSERT_EQ(grid.rows.size(), static_cast<size_t>(c.lines)) << c.what;
    // Counts separators plus one, so a row without any semicolon counts as 1. That is the expected
    // value for a plain text field and also for the matrix with NUMCOL=-3. The matrix with two
    // billion columns ends at the limit, although only its first column has a title.
    size_t columns = 1 + static_cast<size_t>(std::count(grid.rows[0].text.begin(), grid.rows[0].text.end(), ';'));
    EXPECT_EQ(columns, c.first_row_columns) << c.what;
  }
}

// Starts with a user package whose [tmpl] list is empty, so any entry found there later comes from
// the save. app has to be declared before user, because members are initialised in that order and
// user is built from app's path.
struct Saved : ::testing::Test {
  qh_test::TempAppData app;
  std::string user = app.path("dlc/user");
  void SetUp() override {
    write_all(user + "/user.ini", "[dlc]\nkey=user\nname=User\n\n[tmpl]\n");
    dlc_rescan();
  }
};

TEST_F(Saved, RoundTripKeepsIdsTypesStylesSizesAndTexts) {
  qh_test::ScriptedAnswers answers;
  qh_test::FixedClock clock(1700000000);
  // The rows given for the two matrices matter for the comparison below: the reader fills in the
  // number of lines it finds, so log has to state 4 even though its small size would give 4 by
  // itself.
  const std::vector<tTEMPLATE_ROW> rows = {
      {"", "label", "heading", "large", "Weekly plan", "", ""},
      {"", "label", "", "medium", "Who", "", ""},
      {"who", "text", "", "medium", "", "", ""},
      {"notes", "multiline", "", "custom:300,80", "", "", ""},
      {"tasks", "matrixex", "", "medium", "Task,200;Done,40", "", "25"},
      {"log", "matrixex", "", "small", "When,80", "", "4"},  // the small size's own number of lines
      {"big", "multiline", "", "large", "", "", ""},
      {"caption", "label", "subheading", "small", "Note: ok", "", ""},
  };
  tTEMPLATE_GRID grid;
  grid.package_key = "user";
  grid.file = "weekly.ini";
  grid.title = "Weekly";
  grid.rows = rows;
  grid.modified = 1;
  int reloads = 0;
  // Called once after a successful save. The rescan makes the package list the new file, which
  // dlc_load_template needs further down.
  grid.reload = [&] {
    ++reloads;
    dlc_rescan();
  };
  ASSERT_EQ(win_template_write(&grid, std::nullopt, std::nullopt), 1);
  EXPECT_EQ(grid.modified, 0);
  EXPECT_EQ(reloads, 1);
  // After a save the current id becomes the original value, the starting point for the next
  // change.
  EXPECT_EQ(grid.rows[2].original_value, "who");
  std::string written = read_all(user + "/weekly.ini");
  EXPECT_NE(written.find("version = 1700000000\n"), std::string::npos);
  // "id = " is five characters long and the id itself sixteen.
  std::string id = written.substr(written.find("id = ") + 5, 16);
  EXPECT_EQ(id.find('-'), std::string::npos);
  // The save also enters the template in the package's own file, as title=file name.
  EXPECT_EQ(read_all(user + "/user.ini"), "[dlc]\nkey=user\nname=User\n\n[tmpl]\nWeekly=weekly.ini\n");

  tTEMPLATE* t = dlc_load_template("user", "weekly.ini");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->tree, nullptr);
  EXPECT_EQ(t->id, id);
  // A second grid, filled only from the saved file, so nothing can match merely because it was
  // still in memory.
  tTEMPLATE_GRID back;
  back.tree = layout_parse_ex(*t->layout, LAYOUT_PARSE_RAW);
  EXPECT_EQ(win_template_load_rows(&back, back.tree.get(), 0), static_cast<int>(rows.size()));
  ASSERT_EQ(back.rows.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Labels without an id are written under a number such as 10. They must come back with a blank
    // id, or the number would turn into an id at the next save.
    EXPECT_EQ(back.rows[i].id, rows[i].id) << i;
    EXPECT_EQ(back.rows[i].original_value, rows[i].id) << i;
    EXPECT_EQ(back.rows[i].type, rows[i].type) << i;
    EXPECT_EQ(back.rows[i].style, rows[i].style) << i;
    EXPECT_EQ(back.rows[i].size, rows[i].size) << i;
    EXPECT_EQ(back.rows[i].text, rows[i].text) << i;
    EXPECT_EQ(back.rows[i].rows, rows[i].rows) << i;
  }

  // Saving again keeps the id; fewer matrix columns ask first, and Cancel saves nothing.
  grid.rows[4].text = "Task,200";
  // Looks at the first save: the 25 given for tasks was written in place of the number that
  // follows from the height.
  EXPECT_NE(written.find("NUMLIN=25, "), std::string::npos);
  grid.modified = 1;
  // Going from two columns to one brings up the question. No answer has been scripted yet, and
  // that counts as Cancel: the result is 0, the file keeps its old text and the grid stays
  // modified.
  EXPECT_EQ(win_template_write(&grid, "weekly.ini", "Weekly"), 0);
  ASSERT_EQ(answers.questions.size(), 1u);
  EXPECT_EQ(answers.questions[0].first, "Template Validation Warning");
  EXPECT_EQ(grid.modified, 1);
  EXPECT_EQ(read_all(user + "/weekly.ini"), written);
  // The answer 1 agrees to the loss of the column, so the same call now saves.
  answers.answers = {1};
  ASSERT_EQ(win_template_write(&grid, "weekly.ini", "Weekly"), 1);
  EXPECT_NE(read_all(user + "/weekly.ini").find("id = " + id + "\n"), std::string::npos);
}

TEST_F(Saved, FailedSaveIsNotReportedAsSuccess) {
  qh_test::ScriptedAnswers answers;
  // The row itself is valid, so validation passes and the save fails only for want of the package.
  // The message title tells the two failures apart.
  std::filesystem::remove_all(user);
  dlc_rescan();  // no user package any more
  tTEMPLATE_GRID grid;
  grid.file = "x.ini";
  grid.title = "X";
  grid.rows = {{"a", "text", "", "small", "", "", ""}};
  grid.modified = 1;
  EXPECT_EQ(win_template_write(&grid, std::nullopt, std::nullopt), 0);
  EXPECT_EQ(grid.modified, 1);
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "Template Save Error");
}

}  // namespace
