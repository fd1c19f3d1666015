// The notes canvas drawn offscreen over a fresh database (the example note at 10,10 and the Daily
// Notes book at 250,10), checked by reading back pixels of the canvas's back buffer.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "content/dlc.h"
#include "content/script.h"
#include "content/script_api.h"
#include "frame/config.h"
#include "frame/prefs.h"
#include "frame/text.h"
#include "store/book.h"
#include "store/db.h"
#include "store/folder.h"
#include "store/note.h"
#include "store/query.h"
#include "support/test_env.h"
#include "ui/canvas/canvas.h"
#include "ui/richtext/rich_render.h"
#include "ui/views/graph.h"
#include "ui/window/win.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t WHITE = 0xFFFFFF, GRID = 0xC0C0C0, BLACK = 0x000000, RED = 0xFF0000;

void write_file(const std::string& path, const std::string& data) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string png_of(QRgb colour) {
  QImage image(10, 10, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

class GraphTest : public ::testing::Test {
 protected:
  qh_test::TempAppData app;
  qh_test::ScriptedAnswers answers{{1, 1, 1}};
  tCONFIG* cfg = config_new();
  Canvas canvas;
  tWIN win;
  tSCRIPT_UI_HOOKS saved_hooks = script_ui_hooks();

  void SetUp() override {
    prefs_set(cfg);
    db_init();
    note_init();
    folder_init();
    book_init();
    ASSERT_EQ(db_open(app.path("main.qv3")), 1);
    canvas.resize(800, 600);
    win.graph_canvas = win.notes_graph = &canvas;
    win.graph.area = win.graph.notes_area = {800, 600};
    win.view_mode = VIEW_NOTES;
    graph_script_hooks_install();
  }

  void TearDown() override {
    if (win.results) list_free(win.results);
    // An empty scan releases the package scripts of this test.
    win.core_dlc = nullptr;
    fs::remove_all(app.path("dlc"));
    dlc_rescan();
    db_close();
    base_caches_clear();
    script_set_ui_hooks(saved_hooks);
    prefs_set(nullptr);
    config_free(cfg);
  }

  // Copies the shipped core package and scans the packages of the dlc folder.
  void scan_packages(bool with_core = true) {
    fs::create_directories(app.path("dlc"));
    if (with_core)
      fs::copy(QH_SOURCE_DIR "/resources/dlc/core", app.path("dlc/core"), fs::copy_options::recursive);
    script_init();
    dlc_rescan();
    win.core_dlc = with_core ? dlc_find_by_theme(99) : nullptr;
  }

  void query() {
    if (win.results) list_free(win.results);
    win.results = base_query({.findtypes = TYPE_NOTE | TYPE_FOLDER | TYPE_BOOK});
    ASSERT_NE(win.results, nullptr);
  }

  tNOTE* find_note(const std::string& title) {
    for (int32_t i = 0; i < list_count(win.results); i++) {
      auto* rec = static_cast<tBASE*>(list_get(win.results, i));
      if (rec->type == TYPE_NOTE && rec->title == title) return static_cast<tNOTE*>(rec);
    }
    return nullptr;
  }

  tNOTE* saved_note(const std::string& title, int x, int y, int z, uint32_t color, uint32_t flags = 0) {
    tNOTE* note = note_create();
    note->title = title;
    note->x = x;
    note->y = y;
    note->z = z;
    note->width = 200;
    note->height = 100;
    note->color = color;
    note->flags |= flags;
    note_save(note);
    return note;
  }

  uint32_t at(int x, int y) {
    canvas.end_painting();
    return canvas.buffer().pixel(x, y) & 0xFFFFFF;
  }
  // Pixels in the rectangle (both far edges included) that are neither background nor grid.
  int marks(int x1, int y1, int x2, int y2, uint32_t only = 0xFFFFFFFF) {
    canvas.end_painting();
    int n = 0;
    for (int y = y1; y <= y2; y++)
      for (int x = x1; x <= x2; x++) {
        uint32_t p = canvas.buffer().pixel(x, y) & 0xFFFFFF;
        n += only == 0xFFFFFFFF ? (p != WHITE && p != GRID) : p == only;
      }
    return n;
  }
};

TEST_F(GraphTest, SeededItemsDrawAtTheirPositionPlusThePan) {
  query();
  tNOTE* note = find_note("Example Note");
  ASSERT_NE(note, nullptr);
  note->color = 0x3366CC;
  struct Case {
    int pan_x, pan_y;
  };
  for (Case c : {Case{0, 0}, Case{37, 10}, Case{-5, 123}}) {
    SCOPED_TRACE(testing::Message() << "pan " << c.pan_x << "," << c.pan_y);
    win.pan_x = c.pan_x;
    win.pan_y = c.pan_y;
    graph_redraw(&win);
    int X = note->x + c.pan_x, Y = note->y + c.pan_y;
    // Between the left outline and the text: the note's colour; its outline and shadow in black.
    EXPECT_EQ(at(X + 2, Y + 70), 0x3366CCu);
    EXPECT_EQ(at(X, Y + 70), BLACK);
    EXPECT_EQ(at(X + note->width - 1, Y + 70), BLACK);
    EXPECT_EQ(at(X - 1, Y + 70) == 0x3366CC, false);
    // The drawn box is kept in unpanned canvas pixels for the mouse handling.
    EXPECT_EQ(note->drawn_x, note->x);
    EXPECT_EQ(note->drawn_y, note->y);
    EXPECT_EQ(note->drawn_w, note->width);
  }

  // The Daily Notes book: always 300 x 400 with a grey cover when it has no colour.
  tBOOK* book = nullptr;
  for (int32_t i = 0; i < list_count(win.results); i++) {
    auto* rec = static_cast<tBASE*>(list_get(win.results, i));
    if (rec->type == TYPE_BOOK) book = static_cast<tBOOK*>(rec);
  }
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->title, "Daily Notes");
  EXPECT_EQ(book->width, 300);
  EXPECT_EQ(book->height, 400);
  int X = book->x + win.pan_x, Y = book->y + win.pan_y;
  EXPECT_EQ(at(X + 290, Y + 300), 0x969696u);
  EXPECT_EQ(at(X + 5, Y + 300), BLACK);  // spine
}

TEST_F(GraphTest, HigherZDrawsOverLowerWhateverTheListOrder) {
  tNOTE* a = saved_note("A", 100, 200, 5, 0xAA0000);
  tNOTE* b = saved_note("B", 150, 230, 7, 0x00AA00);
  query();
  // The overlap of A's body and B's body, left of B's text.
  int px = 152, py = 290;
  graph_redraw(&win);
  EXPECT_EQ(at(px, py), 0x00AA00u);
  EXPECT_EQ(win.max_z, 7);

  a->z = 9;
  graph_redraw(&win);
  EXPECT_EQ(at(px, py), 0xAA0000u);
  EXPECT_EQ(win.max_z, 9);
  (void)b;
}

TEST_F(GraphTest, NotesOutsideTheWindowBookPagesAndClippedNotesAreNotListed) {
  saved_note("far right", 900, 0, 1, 0);
  saved_note("far up", 0, -1300, 1, 0);
  saved_note("near", 0, -1100, 1, 0);
  query();
  tLIST* visible = graph_visible_items(&win);
  std::vector<std::string> titles;
  for (int32_t i = 0; i < list_count(visible); i++) titles.push_back(static_cast<tBASE*>(list_get(visible, i))->title);
  list_free(visible);
  std::sort(titles.begin(), titles.end());
  // The seeded book's first page lies in the book and is not drawn on its own.
  EXPECT_EQ(titles, (std::vector<std::string>{"Daily Notes", "Example Note", "near"}));
}

// On a file just opened, the notes view lists its notes unread, placed by the record index; the
// canvas reads and draws those it comes near and leaves the others unread until a pan brings them.
TEST_F(GraphTest, NotesFarAwayStayUnreadUntilTheCanvasComesNear) {
  const int32_t near = saved_note("near", 100, 100, 1, 0xAA0000)->id;
  const int32_t far = saved_note("far", 5000, 100, 2, 0x00AA00)->id;
  const int32_t above = saved_note("just above", 100, -900, 3, 0x0000AA)->id;  // a pan of 700 away
  db_close();
  base_caches_clear();
  ASSERT_EQ(db_open(app.path("main.qv3")), 1);
  win.results = base_query({.findtypes = TYPE_NOTE | TYPE_FOLDER | TYPE_BOOK, .placed = &win.placed});
  ASSERT_NE(win.results, nullptr);
  std::reverse(win.placed.begin(), win.placed.end());
  EXPECT_EQ(cache_find(note_cache(), near), nullptr);

  graph_redraw(&win);
  EXPECT_NE(cache_find(note_cache(), near), nullptr);
  EXPECT_EQ(cache_find(note_cache(), far), nullptr);
  EXPECT_EQ(cache_find(note_cache(), above), nullptr);
  EXPECT_GT(marks(100, 100, 300, 200, 0xAA0000), 0);
  EXPECT_EQ(marks(0, 0, 799, 599, 0x00AA00), 0);

  win.pan_x = -4900;
  graph_redraw(&win);
  tBASE* read = cache_find(note_cache(), far);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->title, "far");
  EXPECT_GT(marks(100, 100, 300, 200, 0x00AA00), 0);
  std::vector<tBASE*> listed = graph_listed_items(&win);
  EXPECT_NE(std::find(listed.begin(), listed.end(), read), listed.end());
}

TEST_F(GraphTest, StickerDrawsOverhangingItsNote) {
  write_file(app.path("dlc/stk/stk.ini"), "[dlc]\nuniq=stk1\nkey=stk\nname=Stickers\ntype=1\nthme=7\nflgs=0\n");
  write_file(app.path("dlc/stk/sticker1.png"), png_of(qRgba(0x12, 0x34, 0xAB, 255)));
  scan_packages(false);
  query();
  tNOTE* note = find_note("Example Note");
  ASSERT_NE(note, nullptr);
  graph_redraw(&win);  // gives the note its drawn size
  tSTICKER sticker;
  sticker.package_uniq = text_pack_le32("stk1", 4);
  sticker.sticker_name = static_cast<uint64_t>(text_pack_le64("sticker1", 8));
  sticker.offset_x = note->width - 20;
  sticker.offset_y = 10;
  note->stickers.push_back(sticker);
  tSTICKER unknown = sticker;
  unknown.sticker_name = static_cast<uint64_t>(text_pack_le64("nosuchfi", 8));
  unknown.offset_x = -100;
  note->stickers.push_back(unknown);

  graph_redraw(&win);
  int X = note->x, Y = note->y;
  // 60 x 60 from the offset; the part beyond the note's right edge is drawn too.
  EXPECT_EQ(at(X + note->width + 20, Y + 40), 0x1234ABu);
  EXPECT_EQ(at(X + note->width - 10, Y + 40), 0x1234ABu);
  EXPECT_EQ(marks(X + note->width + 45, Y + 20, X + note->width + 60, Y + 60, 0x1234AB), 0);
  // A sticker whose file is missing draws nothing.
  EXPECT_EQ(marks(0, 0, 799, 599, 0x1234AB), 60 * 60);
}

// A note is drawn from its kept image until something it shows changes; each change shows at the
// next redraw, and a redraw or a pan without a change makes no image.
TEST_F(GraphTest, EditsOfANoteShowAtTheNextRedraw) {
  write_file(app.path("dlc/stk/stk.ini"), "[dlc]\nuniq=stk1\nkey=stk\nname=Stickers\ntype=1\nthme=7\nflgs=0\n");
  write_file(app.path("dlc/stk/sticker1.png"), png_of(qRgba(0x12, 0x34, 0xAB, 255)));
  scan_packages(false);
  tNOTE* note = saved_note("Kept", 300, 450, 20, 0x3366CC);
  note->body = "first body text";
  query();
  const int X = note->x, Y = note->y;
  auto region = [this](int x1, int y1, int x2, int y2) {
    canvas.end_painting();
    return canvas.buffer().copy(QRect(QPoint(x1, y1), QPoint(x2, y2)));
  };
  graph_redraw(&win);
  graph_redraw(&win);
  EXPECT_EQ(win.graph.cache->stats.rendered, 0);
  win.pan_x = 30;
  graph_redraw(&win);
  EXPECT_EQ(win.graph.cache->stats.rendered, 0);
  EXPECT_EQ(at(X + 30 + 2, Y + 70), 0x3366CCu);
  win.pan_x = 0;

  struct Case {
    const char* what;
    std::function<void()> edit;
    std::function<bool()> shows;
    bool shown_before_is_false = true;  // false where `shows` compares with what `edit` kept
  };
  QImage title, body;
  std::vector<Case> cases = {
      {"colour", [&] { note->color = 0xCC6633; }, [&] { return at(X + 2, Y + 70) == 0xCC6633u; }},
      {"title", [&] { title = region(X + 5, Y + 3, X + 190, Y + 20); note->title = "WWWW MMMM"; },
       [&] { return region(X + 5, Y + 3, X + 190, Y + 20) != title; }, false},
      {"body", [&] { body = region(X + 5, Y + 30, X + 190, Y + 95); note->body = "a different body"; },
       [&] { return region(X + 5, Y + 30, X + 190, Y + 95) != body; }, false},
      {"size", [&] { note->width = 300; }, [&] { return at(X + 280, Y + 70) == 0xCC6633u; }},
      {"sticker",
       [&] {
         tSTICKER sticker;
         sticker.package_uniq = text_pack_le32("stk1", 4);
         sticker.sticker_name = static_cast<uint64_t>(text_pack_le64("sticker1", 8));
         sticker.offset_x = sticker.offset_y = 20;
         note->stickers.push_back(sticker);
       },
       [&] { return at(X + 40, Y + 40) == 0x1234ABu; }},
      {"sticker removed", [&] { note->stickers.clear(); }, [&] { return at(X + 40, Y + 40) != 0x1234ABu; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    graph_redraw(&win);
    if (c.shown_before_is_false) {
      EXPECT_FALSE(c.shows());
    }
    c.edit();
    graph_redraw(&win);
    EXPECT_TRUE(c.shows());
  }
}

// A note that goes out of sight for one redraw, as a pan goes back and forth past the edge, is
// drawn again from its image; one out of sight for two redraws, or a change of view, lets it go.
TEST_F(GraphTest, ANoteOutOfSightForOneRedrawKeepsItsImage) {
  tNOTE* edge = saved_note("Edge", -210, 50, 5, 0);
  query();
  const auto& images = win.graph.cache;
  auto redraw_at = [&](int pan_x) {
    win.pan_x = pan_x;
    graph_redraw(&win);
    return images->stats.rendered;
  };
  redraw_at(0);                  // the database's own notes get their images
  EXPECT_EQ(redraw_at(10), 1);  // its right edge comes into the canvas
  EXPECT_EQ(redraw_at(0), 0);
  EXPECT_EQ(redraw_at(10), 0);
  redraw_at(0);
  redraw_at(0);
  EXPECT_FALSE(images->notes.count(edge));
  EXPECT_EQ(redraw_at(10), 1);
  win.view_mode = VIEW_SEARCH;
  graph_redraw(&win);
  win.view_mode = VIEW_NOTES;
  redraw_at(0);
  EXPECT_FALSE(images->notes.count(edge));
}

// A note wholly under opaque notes drawn after it is skipped, yet keeps its box for clicks; one
// that shows anywhere, or whose sticker may reach past its box, is drawn.
TEST_F(GraphTest, ANoteHiddenUnderNotesAboveIsNotDrawn) {
  tNOTE* low = saved_note("Low", 560, 450, 30, 0xAA0000);
  struct Top {
    int x, y, w, h;
  };
  struct Case {
    const char* what;
    std::vector<Top> tops;
    bool sticker;
    bool hidden;
  };
  const Case cases[] = {
      {"one note over it", {{550, 440, 230, 130}}, false, true},
      {"two notes side by side", {{550, 440, 120, 130}, {660, 440, 130, 130}}, false, true},
      {"a strip shows between them", {{550, 440, 100, 130}, {660, 440, 130, 130}}, false, false},
      {"one note short of its shadow", {{550, 440, 210, 130}}, false, false},
      {"a sticker on it", {{550, 440, 230, 130}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<tNOTE*> tops;
    for (const Top& t : c.tops) {
      tNOTE* top = saved_note("Top", t.x, t.y, 40 + static_cast<int>(tops.size()), 0x00AA00);
      top->width = t.w;
      top->height = t.h;
      tops.push_back(top);
    }
    low->stickers.clear();
    if (c.sticker) low->stickers.push_back(tSTICKER{});
    query();
    graph_redraw(&win);
    const tGRAPH_CACHE& cache = *win.graph.cache;
    EXPECT_EQ(cache.stats.covered, c.hidden ? 1 : 0);
    EXPECT_EQ(cache.notes.count(low), c.hidden ? 0u : 1u);
    EXPECT_EQ(low->drawn_x, 560);
    EXPECT_EQ(low->drawn_w, 200);
    // Moved away later, the notes above leave the low note to be drawn.
    for (tNOTE* top : tops) top->x = -5000;
  }
}

// Notes partly under notes above are drawn only where they show; the canvas comes out the same
// as when every note's image is drawn whole, lowest first.
TEST_F(GraphTest, NotesPartlyCoveredAreDrawnWhereTheyShowWithTheSameResult) {
  // Each note lies higher and reaches further on both sides than the one under it, so only a strip
  // along the bottom of each lower note shows.
  std::vector<tNOTE*> notes;
  win.results = list_new();
  for (int k = 0; k < 10; k++) {
    tNOTE* note = saved_note("N" + std::to_string(k), 200 - 10 * k, 340 - 30 * k, k + 1,
                             0x101010u * static_cast<uint32_t>(k + 2) + 0x400000u);
    note->width = 200 + 20 * k;
    notes.push_back(note);
    list_push(win.results, note);
  }
  graph_redraw(&win);
  EXPECT_GT(win.graph.cache->stats.partly, 0);
  canvas.end_painting();
  const QImage drawn = canvas.buffer().copy();
  struct Whole {
    int x, y;
    QImage image;
  };
  std::vector<Whole> wholes;  // lowest first
  for (tNOTE* note : notes) {
    auto at = win.graph.cache->notes.find(note);
    ASSERT_NE(at, win.graph.cache->notes.end());
    wholes.push_back({note->x + win.pan_x, note->y + win.pan_y, at->second.image});
  }

  list_free(win.results);
  win.results = list_new();
  win.filter_active = 1;  // no hint on the empty canvas
  graph_redraw(&win);
  canvas.end_painting();
  QImage expected = canvas.buffer().copy();
  QPainter painter(&expected);
  for (const Whole& w : wholes) painter.drawImage(w.x, w.y, w.image);
  painter.end();
  EXPECT_EQ(drawn, expected);
}

TEST_F(GraphTest, PaperclippedNoteIsPulledToItsNoteAndMarked) {
  for (bool with_core : {true, false}) {
    SCOPED_TRACE(with_core ? "core package" : "no core package");
    if (with_core) scan_packages(true);
    else win.core_dlc = nullptr;
    tNOTE* holder = saved_note(with_core ? "holder" : "holder2", 300, 450, 3, 0xDDDDDD, FLAG_HAS_PAPERCLIPS);
    tNOTE* clip = saved_note("clip", 320, 420, 4, 0x00CCCC, FLAG_PAPERCLIPPED);
    clip->parent_id = holder->id;
    holder->paperclips = std::vector<tNOTE*>{clip};
    query();
    graph_redraw(&win);
    EXPECT_EQ(clip->y, holder->y);  // it lay above the note
    EXPECT_EQ(at(clip->x + 2, clip->y + 70), 0x00CCCCu);
    int mx = holder->x + holder->width - 80, my = holder->y - 27;
    if (with_core) {
      EXPECT_GT(marks(mx, my, mx + 21, holder->y - 3), 0);
      EXPECT_EQ(marks(mx, my, mx + 21, holder->y - 3, RED), 0);
    } else {
      EXPECT_EQ(at(mx, my), RED);
      EXPECT_EQ(at(mx + 21, my), RED);
      EXPECT_EQ(at(mx, my + 10), RED);
    }
    // The clipped note is not drawn a second time at the top level.
    EXPECT_EQ(clip->visible, 0);
  }
}

TEST_F(GraphTest, PaperclipCycleFromADamagedFileEndsTheRecursion) {
  tNOTE* a = saved_note("a", 300, 450, 1, 0x808000, FLAG_HAS_PAPERCLIPS);
  tNOTE* b = saved_note("b", 320, 450, 2, 0x008080, FLAG_HAS_PAPERCLIPS);
  a->paperclips = std::vector<tNOTE*>{b};
  b->paperclips = std::vector<tNOTE*>{a};
  win.results = list_new();
  list_push(win.results, a);
  graph_redraw(&win);
  EXPECT_EQ(at(b->x + 2, b->y + 70), 0x008080u);
}

TEST_F(GraphTest, PackageScriptDrawsItsNotesAndAPackageWithoutOneDoesNot) {
  write_file(app.path("dlc/drawpkg/drawpkg.ini"),
             "[dlc]\nuniq=drw1\nkey=drawpkg\nname=Draw Test\ntype=0\nthme=5\nflgs=0\n");
  write_file(app.path("dlc/drawpkg/drawpkg.scr"),
             "#include \"quillhaven.h\"\n"
             "int main(void) { return 0; }\n"
             "void draw_note(OBJ_HANDLE hWin, OBJ_HANDLE hDC, int viewMode, int selected, OBJ_HANDLE hNote,\n"
             "               int x, int y, int panX, int panY) {\n"
             "  DrawSetForeColor(&hDC, ColorNew(0, 0, 255));\n"
             "  DrawBox(&hDC, x + WinOffsetX(&hWin) - panX, y, NoteWidth(&hNote) - 1, NoteHeight(&hNote) - 1);\n"
             "}\n");
  write_file(app.path("dlc/plain/plain.ini"), "[dlc]\nuniq=pln1\nkey=plain\nname=Plain\ntype=0\nthme=6\nflgs=0\n");
  scan_packages(true);
  ASSERT_EQ(answers.questions.size(), 1u);  // the script ran only after the user allowed it

  // Below the seeded book, so nothing else lies under them.
  tNOTE* drawn = saved_note("scripted", 100, 460, 1, 0xAA0000);
  drawn->width = 50;
  drawn->theme = 5;
  tNOTE* plain = saved_note("plain", 400, 460, 1, 0x00AA00);
  plain->theme = 6;
  query();
  win.pan_x = 20;
  win.pan_y = 30;
  graph_redraw(&win);

  int X = drawn->x + 20, Y = drawn->y + 30;
  EXPECT_EQ(drawn->width, 200);  // a package-drawn note is 200 x 100
  EXPECT_EQ(drawn->height, 100);
  EXPECT_EQ(drawn->theme, 5);
  EXPECT_EQ(at(X + 2, Y + 70), 0x0000FFu);
  EXPECT_EQ(at(X + 199, Y + 99), 0x0000FFu);
  EXPECT_EQ(marks(X, Y, X + 199, Y + 99, 0xAA0000), 0);  // no built-in drawing under it

  // No script: the theme is dropped in memory and the note is drawn the default way.
  EXPECT_EQ(plain->theme, 0);
  EXPECT_EQ(at(plain->x + 20 + 2, plain->y + 30 + 70), 0x00AA00u);
}

TEST_F(GraphTest, ExpandedFolderClipsItsChildrenAndCollapsedHidesThem) {
  tFOLDER* folder = folder_create();
  folder->title = "Box";
  folder->x = 20;
  folder->y = 150;
  folder_save(folder);
  tNOTE* child = saved_note("child", 380, 200, 1, 0x00AA00);
  folder_add_child(folder, child);
  ASSERT_TRUE(folder->children);
  win.results = list_new();
  list_push(win.results, folder);
  list_push(win.results, child);  // drawn by its folder only

  graph_redraw(&win);
  EXPECT_EQ(at(385, 260), 0x00AA00u);
  EXPECT_EQ(marks(421, 200, 600, 300, 0x00AA00), 0);  // cut at the folder's right edge
  EXPECT_EQ(child->drawn_w, folder->x + folder->width - child->x);
  EXPECT_EQ(at(100, 300), 0xE3F9FFu);  // the default folder colour
  EXPECT_EQ(folder->drawn_h, 300);

  folder->flags |= FLAG_COLLAPSED;
  graph_redraw(&win);
  EXPECT_EQ(marks(0, 0, 799, 599, 0x00AA00), 0);
  EXPECT_EQ(folder->drawn_h, 20);
  EXPECT_EQ(folder->drawn_w, folder->tab_width);
  EXPECT_GE(folder->tab_width, 130);

  graph_folder_clear_drawn(folder);
  EXPECT_EQ(child->drawn_w, 0);
  EXPECT_EQ(graph_in_collapsed_folder(child), 1);
  folder->flags &= ~FLAG_COLLAPSED;
  EXPECT_EQ(graph_in_collapsed_folder(child), 0);
}

TEST_F(GraphTest, HintOnlyWhenNothingIsListedAndNoFilterIsActive) {
  win.results = list_new();
  for (int filter : {0, 1}) {
    win.filter_active = filter;
    graph_redraw(&win);
    EXPECT_EQ(marks(0, 560, 799, 599) > 0, filter == 0) << filter;  // the hint text, however smoothed
  }
}

TEST_F(GraphTest, ColourScaleKeepsGreyAndSpreadsChannels) {
  double r = 100, g = 100, b = 100;
  draw_color_scale(&r, &g, &b, 2.0);
  EXPECT_NEAR(r, 100, 1e-9);
  EXPECT_NEAR(b, 100, 1e-9);
  r = 200, g = 100, b = 50;
  double l = std::sqrt(0.299 * 200 * 200 + 0.587 * 100 * 100 + 0.114 * 50 * 50);
  draw_color_scale(&r, &g, &b, 2.0);
  EXPECT_NEAR(r, l + (200 - l) * 2, 1e-9);
  EXPECT_NEAR(g, l + (100 - l) * 2, 1e-9);
}

// A rich note shows its formatted text on its own colour, inside its box; the parsed text is kept
// while the note is redrawn and read again only when its RTF changes.
TEST_F(GraphTest, RichNoteDrawsItsFormattedTextInsideItsBoxFromTheCache) {
  constexpr uint32_t GREEN = 0x30C030;
  tNOTE* note = saved_note("Rich", 100, 300, 50, GREEN, FLAG_RTF);
  std::string words;
  for (int i = 0; i < 60; i++) words += "word ";
  note->rtf = "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1\\b\\fs32 " + words + "}";
  note_save(note);
  query();
  auto reddish = [&](int x1, int y1, int x2, int y2) {
    canvas.end_painting();
    int n = 0;
    for (int y = std::max(0, y1); y <= std::min(599, y2); y++)
      for (int x = std::max(0, x1); x <= std::min(799, x2); x++) {
        const QRgb p = canvas.buffer().pixel(x, y);
        n += qRed(p) > 200 && qGreen(p) < 90 && qBlue(p) < 90;
      }
    return n;
  };
  graph_redraw(&win);
  EXPECT_GT(reddish(100, 300, 297, 397), 50);  // the text, in its colour
  EXPECT_EQ(reddish(0, 0, 799, 299) + reddish(0, 398, 799, 599) + reddish(0, 300, 99, 397) + reddish(298, 300, 799, 397), 0);
  EXPECT_EQ(at(290, 390), GREEN);  // the note's colour under the text
  const QTextDocument* parsed = rich_cached(&win.graph.rich, note->id);
  ASSERT_NE(parsed, nullptr);
  win.pan_x = 7;
  graph_redraw(&win);
  EXPECT_EQ(rich_cached(&win.graph.rich, note->id), parsed);
  note->rtf = "{\\rtf1 plain}";
  graph_redraw(&win);
  EXPECT_EQ(reddish(0, 0, 799, 599), 0);
}

}  // namespace
