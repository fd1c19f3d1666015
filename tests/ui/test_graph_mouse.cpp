// The notes canvas under the mouse and keys: mouse events sent to the window's notes canvas over a
// fresh database, checked against the records in memory and as read back from the file.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "store/book.h"
#include "store/query.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/categories.h"
#include "ui/views/graph_mouse.h"
#include "ui/window/editor.h"
#include "view_fixture.h"

using view_test::ViewTest;

namespace {

class GraphMouseTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    win.notes_graph->resize(800, 600);
    win.graph_canvas = win.notes_graph;
    win.graph.area = win.graph.notes_area = {800, 600};
    win.view_mode = win.prev_view_mode = VIEW_NOTES;
  }

  // The canvas's items as the notes view lists them, drawn once so that their boxes are known.
  void show() {
    if (win.results) list_free(win.results);
    win.results = base_query({.findtypes = TYPE_NOTE | TYPE_FOLDER | TYPE_BOOK});
    ASSERT_NE(win.results, nullptr);
    graph_redraw(&win);
  }

  tNOTE* placed_note(const std::string& title, int x, int y, int w = 200, int h = 100) {
    tNOTE* note = stored_note(title, "text", x, y);
    note->width = w;
    note->height = h;
    note_save(note);
    return note;
  }

  void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    QPointF at(x, y);
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, win.notes_graph->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, Qt::NoModifier);
    QApplication::sendEvent(win.notes_graph, &event);
  }
  // Press at (x1, y1), move in two steps to (x2, y2), release there.
  void gesture(int x1, int y1, int x2, int y2, Qt::MouseButton button = Qt::LeftButton) {
    mouse(QEvent::MouseButtonPress, x1, y1, button);
    mouse(QEvent::MouseMove, (x1 + x2) / 2, (y1 + y2) / 2, button);
    mouse(QEvent::MouseMove, x2, y2, button);
    mouse(QEvent::MouseButtonRelease, x2, y2, button);
  }
  void wheel(int x, int y, int notches) {
    QPointF at(x, y);
    QWheelEvent event(at, win.notes_graph->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(win.notes_graph, &event);
  }
  void key(int code) {
    QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
    QApplication::sendEvent(win.notes_graph, &press);
    QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
    QApplication::sendEvent(win.notes_graph, &release);
  }

  tNOTE* reread_note(int32_t id) {
    EXPECT_TRUE(reopen_store());
    return note_get(id, LOAD_FULL);
  }
};

TEST_F(GraphMouseTest, DraggingANoteSnapsToTheGridAndIsSavedOnRelease) {
  tNOTE* note = placed_note("Drag me", 100, 300);
  int32_t id = note->id;
  win.pan_x = 20;
  win.pan_y = 10;
  show();
  // Grabbed 50,50 inside the note (drawn at 120,310), moved by 37,24: 137,324 snaps down to 130,320.
  mouse(QEvent::MouseButtonPress, 170, 360);
  EXPECT_EQ(win.edited, note);
  EXPECT_EQ(win.mouse_mode, MOUSE_DRAG);
  mouse(QEvent::MouseMove, 207, 384);
  EXPECT_EQ(note->x, 130);
  EXPECT_EQ(note->y, 320);
  mouse(QEvent::MouseButtonRelease, 207, 384);
  EXPECT_EQ(win.mouse_mode, MOUSE_NONE);
  EXPECT_EQ(win.pan_x, 20);
  EXPECT_EQ(win.pan_y, 10);

  tNOTE* back = reread_note(id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->x, 130);
  EXPECT_EQ(back->y, 320);
}

TEST_F(GraphMouseTest, ANegativeDragSnapsTowardsZero) {
  tNOTE* note = placed_note("Up left", 100, 300);
  show();
  sb_set_message(win.statusbar, "Ready.");
  gesture(150, 350, 150 - 133, 350 - 345);  // to -33,-45: truncated to -30,-40
  EXPECT_EQ(note->x, -30);
  EXPECT_EQ(note->y, -40);
  EXPECT_EQ(std::string(win.statusbar->text), "Ready.");  // the drag's spinner is gone
}

TEST_F(GraphMouseTest, TheBottomRightCornerResizesAndTheSizeIsSaved) {
  tNOTE* note = placed_note("Resize me", 100, 450);
  int32_t id = note->id;
  show();
  // 5 pixels inside the right and bottom edges (300, 550).
  mouse(QEvent::MouseButtonPress, 295, 545);
  EXPECT_EQ(win.mouse_mode, MOUSE_RESIZE);
  mouse(QEvent::MouseMove, 357, 598);
  mouse(QEvent::MouseButtonRelease, 357, 598);
  EXPECT_EQ(note->width, 250);
  EXPECT_EQ(note->height, 140);
  EXPECT_EQ(note->x, 100);
  EXPECT_EQ(note->y, 450);

  tNOTE* back = reread_note(id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, 250);
  EXPECT_EQ(back->height, 140);
}

TEST_F(GraphMouseTest, WherePressLandsDecidesTheGesture) {
  tNOTE* note = placed_note("Zones", 100, 450);
  tFOLDER* folder = folder_create();
  folder->title = "Box";
  folder->x = 400;
  folder->y = 450;
  folder_save(folder);
  show();
  struct Case {
    int x, y;
    int mode;
  };
  // The resize zone lies strictly inside the last 10 pixels; the top-left 22 x 22 of a note starts nothing.
  for (Case c : {Case{290, 540, MOUSE_DRAG}, Case{291, 541, MOUSE_RESIZE}, Case{110, 460, MOUSE_NONE},
                 Case{122, 472, MOUSE_NONE}, Case{123, 460, MOUSE_DRAG}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    mouse(QEvent::MouseButtonPress, c.x, c.y);
    EXPECT_EQ(win.edited, note);
    EXPECT_EQ(win.mouse_mode, c.mode);
    mouse(QEvent::MouseButtonRelease, c.x, c.y);
  }

  // The same corner of a folder folds it and unfolds it again, saved each time.
  mouse(QEvent::MouseButtonPress, 410, 460);
  mouse(QEvent::MouseButtonRelease, 410, 460);
  EXPECT_TRUE(folder->flags & FLAG_COLLAPSED);
  EXPECT_EQ(win.edited, folder);
  EXPECT_TRUE(folder_get(folder->id, LOAD_FULL)->flags & FLAG_COLLAPSED);
  mouse(QEvent::MouseButtonPress, 410, 460);
  mouse(QEvent::MouseButtonRelease, 410, 460);
  EXPECT_FALSE(folder->flags & FLAG_COLLAPSED);
}

TEST_F(GraphMouseTest, ClickingRaisesTheItemAboveTheOthersAndStoresTheSelection) {
  tNOTE* low = placed_note("Low", 100, 300);
  tNOTE* high = placed_note("High", 150, 330);
  low->z = 3;
  high->z = 8;
  show();
  // In the overlap the top-most note is hit.
  mouse(QEvent::MouseButtonPress, 200, 360);
  mouse(QEvent::MouseButtonRelease, 200, 360);
  EXPECT_EQ(win.edited, high);
  // Outside the overlap the lower note is hit and put on top.
  mouse(QEvent::MouseButtonPress, 120, 380);
  mouse(QEvent::MouseButtonRelease, 120, 380);
  EXPECT_EQ(win.edited, low);
  EXPECT_GT(low->z, high->z);
  EXPECT_EQ(config_get_int(cfg, "global", "selected_obj"), low->id);
  EXPECT_EQ(config_get_int(cfg, "global", "selected_type"), static_cast<int>(TYPE_NOTE));
}

TEST_F(GraphMouseTest, PanningEmptyCanvasMovesTheViewNotTheItems) {
  tNOTE* note = placed_note("Stays", 100, 300);
  int32_t id = note->id;
  show();
  mouse(QEvent::MouseButtonPress, 150, 350);  // open the note first
  mouse(QEvent::MouseButtonRelease, 150, 350);
  win.tab = TAB_NOTES;
  mouse(QEvent::MouseButtonPress, 600, 500);
  EXPECT_EQ(win.mouse_mode, MOUSE_PAN);
  mouse(QEvent::MouseMove, 630, 520);
  EXPECT_EQ(win.pan_x, 30);
  EXPECT_EQ(win.pan_y, 20);
  mouse(QEvent::MouseButtonRelease, 650, 540);
  EXPECT_EQ(win.pan_x, 50);
  EXPECT_EQ(win.pan_y, 40);
  EXPECT_EQ(win.saved_pan_x, 50);
  EXPECT_EQ(win.saved_pan_y, 40);
  EXPECT_EQ(win.mouse_mode, MOUSE_NONE);
  // The open item stays open; nothing moved.
  EXPECT_EQ(win.edited, note);
  EXPECT_EQ(note->x, 100);
  EXPECT_EQ(note->y, 300);

  // The middle button pans from anywhere, even over a note.
  gesture(150 + 50, 350 + 40, 100 + 50, 330 + 40, Qt::MiddleButton);
  EXPECT_EQ(win.pan_x, 0);
  EXPECT_EQ(win.pan_y, 20);
  EXPECT_EQ(reread_note(id)->x, 100);
}

TEST_F(GraphMouseTest, TheDayViewSelectsButNeverMovesOrPans) {
  tNOTE* note = placed_note("Day", 100, 300);
  show();
  win.view_mode = VIEW_DAY;
  gesture(150, 350, 250, 450);
  EXPECT_EQ(win.edited, note);
  EXPECT_EQ(note->x, 100);
  EXPECT_EQ(note->y, 300);
  gesture(600, 500, 650, 550);
  EXPECT_EQ(win.pan_x, 0);
  EXPECT_EQ(win.pan_y, 0);
  EXPECT_EQ(win.mouse_mode, MOUSE_NONE);
}

TEST_F(GraphMouseTest, DroppingOnAFolderPutsTheNoteInItAndDraggingOutTakesItOut) {
  tFOLDER* folder = folder_create();
  folder->title = "Box";
  folder->x = 400;
  folder->y = 100;
  folder_save(folder);
  tNOTE* note = placed_note("Mover", 100, 300);
  int32_t id = note->id, folder_id = folder->id;
  show();
  ASSERT_GT(folder->tab_width, 0);
  ASSERT_LT(folder->tab_width, 300);

  // Onto the header band right of the tab: not taken.
  gesture(140, 340, 400 + folder->tab_width + 50, 110);
  EXPECT_EQ(note->parent_id, 0);
  EXPECT_FALSE(note->flags & FLAG_IN_FOLDER);

  // Into the body.
  show();
  int gx = note->x + 30, gy = note->y + 30;
  gesture(gx, gy, 450 + 30, 200 + 30);
  EXPECT_EQ(note->parent_id, folder_id);
  EXPECT_TRUE(note->flags & FLAG_IN_FOLDER);
  EXPECT_EQ(win.statusbar->text, "Drag onto folder");
  EXPECT_EQ(reread_note(id)->parent_id, folder_id);

  // Out of it again, onto empty canvas.
  show();
  note = note_get(id, LOAD_FULL);
  gesture(note->x + 30, note->y + 30, 130, 500);
  EXPECT_EQ(note->parent_id, 0);
  EXPECT_FALSE(note->flags & FLAG_IN_FOLDER);
  tNOTE* back = reread_note(id);
  EXPECT_EQ(back->parent_id, 0);
  EXPECT_EQ(back->y, 470);
}

TEST_F(GraphMouseTest, DraggingAFolderCarriesItsContentsAndSavesThem) {
  tFOLDER* folder = folder_create();
  folder->title = "Box";
  folder->x = 300;
  folder->y = 100;
  folder_save(folder);
  tNOTE* inside = placed_note("Inside", 320, 150, 100, 60);
  folder_add_child(folder, inside);
  int32_t id = inside->id;
  show();
  // Grab the folder body below its contents and move it by 100, 50.
  gesture(600, 350, 700, 400);
  EXPECT_EQ(folder->x, 400);
  EXPECT_EQ(folder->y, 150);
  EXPECT_EQ(inside->x, 420);
  EXPECT_EQ(inside->y, 200);
  tNOTE* back = reread_note(id);
  EXPECT_EQ(back->x, 420);
  EXPECT_EQ(back->y, 200);
  EXPECT_TRUE(back->flags & FLAG_IN_FOLDER);
}

TEST_F(GraphMouseTest, ThePickBookModeAddsTheOpenNoteToTheClickedBookOnly) {
  tNOTE* note = placed_note("Page to be", 100, 450);
  tNOTE* other = placed_note("Bystander", 400, 450);
  show();
  mouse(QEvent::MouseButtonPress, 150, 500);
  mouse(QEvent::MouseButtonRelease, 150, 500);
  ASSERT_EQ(win.edited, note);

  // A click on another note ends the pick and changes nothing.
  win.mouse_mode = MOUSE_PICK_BOOK;
  mouse(QEvent::MouseButtonPress, 450, 500);
  EXPECT_EQ(win.mouse_mode, MOUSE_PAN);
  mouse(QEvent::MouseButtonRelease, 450, 500);
  EXPECT_EQ(note->parent_id, 0);
  EXPECT_EQ(win.edited, note);

  // A click on the Daily Notes book (at 250,10) adds the note as its page.
  tBOOK* book = nullptr;
  for (tBASE* item : view_test::items_of(win.results))
    if (item->type == TYPE_BOOK) book = static_cast<tBOOK*>(item);
  ASSERT_NE(book, nullptr);
  win.mouse_mode = MOUSE_PICK_BOOK;
  mouse(QEvent::MouseButtonPress, book->x + 150, book->y + 200);
  mouse(QEvent::MouseButtonRelease, book->x + 150, book->y + 200);
  EXPECT_EQ(note->parent_id, book->id);
  EXPECT_TRUE(note->flags & FLAG_BOOK_PAGE);
  EXPECT_EQ(other->parent_id, 0);
  EXPECT_EQ(win.mouse_mode, MOUSE_NONE);
}

TEST_F(GraphMouseTest, TheWheelScrollsNotesTurnsPagesAndOtherwisePans) {
  tNOTE* note = placed_note("Long", 100, 300, 200, 100);
  show();
  wheel(150, 350, -2);
  EXPECT_EQ(note->scroll, -50);
  wheel(150, 350, 5);
  EXPECT_EQ(note->scroll, 0);  // never above the top
  EXPECT_EQ(win.pan_y, 0);

  tBOOK* book = nullptr;
  for (tBASE* item : view_test::items_of(win.results))
    if (item->type == TYPE_BOOK) book = static_cast<tBOOK*>(book_get(item->id, LOAD_FULL));
  ASSERT_NE(book, nullptr);
  tNOTE* second = placed_note("Second page", 0, 0);
  book_add_page(book, second);
  ASSERT_EQ(book->pages->size(), 2u);
  book->scroll = 0;
  int bx = book->x + 150, by = book->y + 200;
  wheel(bx, by, 1);
  EXPECT_EQ(book->scroll, 1);
  EXPECT_EQ(win.edited, (*book->pages)[1]);
  EXPECT_EQ(win.statusbar->text, "Page 2/2 selected");
  wheel(bx, by, 1);
  EXPECT_EQ(book->scroll, 1);  // not beyond the last page
  wheel(bx, by, -1);
  wheel(bx, by, -1);
  EXPECT_EQ(book->scroll, 0);  // not below the first

  // Over empty canvas: a quarter of the height per notch.
  wheel(700, 550, -1);
  EXPECT_EQ(win.pan_y, -150);
}

TEST_F(GraphMouseTest, ArrowKeysPanByATenthOfTheHeightAndHomeResets) {
  show();
  for (int k : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Right}) key(k);
  EXPECT_EQ(win.pan_x, 60);
  EXPECT_EQ(win.pan_y, -60);
  key(Qt::Key_Home);
  EXPECT_EQ(win.pan_x, 0);
  EXPECT_EQ(win.pan_y, 0);
}

}  // namespace

namespace {

TEST_F(GraphMouseTest, APaperclippedNoteTravelsWithItsNoteAndStaysOnIt) {
  tNOTE* note = placed_note("Holder", 100, 300);
  tNOTE* clip = placed_note("Clip", 260, 340, 100, 60);
  clip->flags |= FLAG_PAPERCLIPPED;
  clip->parent_id = note->id;
  note_save(clip);
  note->flags |= FLAG_HAS_PAPERCLIPS;
  note_save(note);
  int32_t note_id = note->id, clip_id = clip->id;
  ASSERT_TRUE(reopen_store());
  note = note_get(note_id, LOAD_FULL);
  ASSERT_TRUE(note->paperclips.has_value());
  ASSERT_EQ(note->paperclips->size(), 1u);
  clip = (*note->paperclips)[0];
  show();

  // The note moves by 50, 100 and carries the clipped note; both are saved.
  gesture(150, 350, 200, 450);
  EXPECT_EQ(note->x, 150);
  EXPECT_EQ(note->y, 400);
  EXPECT_EQ(clip->x, 310);
  EXPECT_EQ(clip->y, 440);
  EXPECT_EQ(reread_note(clip_id)->x, 310);

  // Dragged on its own, the clipped note stays within its note's box.
  note = note_get(note_id, LOAD_FULL);
  clip = (*note->paperclips)[0];
  show();
  int gx = clip->x + 50, gy = clip->y + 30;
  mouse(QEvent::MouseButtonPress, gx, gy);
  ASSERT_EQ(win.edited, clip);
  mouse(QEvent::MouseMove, gx + 400, gy - 300);
  // Its top may rise at most its own height above the note's.
  EXPECT_EQ(clip->x, note->x + note->width);
  EXPECT_EQ(clip->y, note->y - clip->height);
  mouse(QEvent::MouseMove, gx - 400, gy + 300);
  EXPECT_EQ(clip->x, note->x);
  EXPECT_EQ(clip->y, note->y + note->height);
  mouse(QEvent::MouseButtonRelease, gx - 400, gy + 300);
  EXPECT_EQ(note->x, 150);
}

}  // namespace

namespace {

TEST_F(GraphMouseTest, ClickingABookOpensItsPageAndDraggingMovesTheBook) {
  show();
  tBOOK* book = nullptr;
  for (tBASE* item : view_test::items_of(win.results))
    if (item->type == TYPE_BOOK) book = static_cast<tBOOK*>(item);
  ASSERT_NE(book, nullptr);
  int32_t id = book->id, x = book->x, y = book->y;
  mouse(QEvent::MouseButtonPress, x + 150, y + 200);
  ASSERT_NE(win.edited, nullptr);
  EXPECT_TRUE(win.edited->flags & FLAG_BOOK_PAGE);
  EXPECT_EQ(win.edited->parent_id, id);
  EXPECT_EQ(win.statusbar->text, "Page 1/1 selected");
  mouse(QEvent::MouseMove, x + 150 + 34, y + 200 + 41);
  mouse(QEvent::MouseButtonRelease, x + 150 + 34, y + 200 + 41);
  EXPECT_EQ(book->x, x + 30);
  EXPECT_EQ(book->y, y + 40);

  ASSERT_TRUE(reopen_store());
  tBOOK* back = book_get(id, LOAD_FULL);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->x, x + 30);
  EXPECT_EQ(back->y, y + 40);
}

}  // namespace

namespace {

// The search grid over many hits: only the cells on the canvas are drawn and keep images, cells
// off it are still placed for clicks (a box left from the notes view would take them), a book
// follows the vertical pan like the notes, and clearing the search lets go of the grid's images.
TEST_F(GraphMouseTest, SearchGridDrawsOnlyTheCellsOnTheCanvasAndClearingFreesThem) {
  std::vector<tNOTE*> hits;
  tBOOK* book = nullptr;
  for (int i = 0; i < 60; i++) {
    if (i == 31) {  // cell 32: second column of row 10
      book = book_create();
      book->title = "lotus book";
      book->x = book->y = -3000;
      book_save(book);
    }
    hits.push_back(placed_note("lotus " + std::to_string(i), 5000, 5000));
  }
  // The last hit is drawn in the notes view first, where a click in the grid would find its old box.
  tNOTE* last = hits.back();
  last->x = 0;
  last->y = 1200;
  note_save(last);
  win.pan_y = -1200;
  win_refresh(&win);
  ASSERT_EQ(last->drawn_y, 1200);

  win_filter_bind(&win);
  type(win.searchInput, "lotus");
  ASSERT_EQ(win.view_mode, VIEW_SEARCH);
  ASSERT_EQ(list_count(win.results), 61);
  // 800 x 600: three columns of 220, rows of 120 from y 5, so five rows show.
  const tGRAPH_CACHE& cache = *win.graph.cache;
  EXPECT_EQ(cache.stats.painted, 15);
  EXPECT_EQ(cache.stats.offscreen, 46);
  EXPECT_EQ(cache.notes.size(), 15u);
  for (int i = 0; i < 15; i++) EXPECT_TRUE(cache.notes.count(hits[static_cast<size_t>(i)])) << i;

  // Dragging the empty right margin up by ten rows shows rows 10 to 14.
  gesture(700, 500, 700, -700);
  ASSERT_EQ(win.pan_y, -1200);
  graph_redraw(&win);
  EXPECT_EQ(cache.stats.painted, 15);
  EXPECT_EQ(cache.notes.size(), 14u);  // the book has no image
  for (int i = 0; i < 15; i++) EXPECT_FALSE(cache.notes.count(hits[static_cast<size_t>(i)])) << i;
  win.notes_graph->end_painting();
  EXPECT_EQ(win.notes_graph->buffer().pixel(300, 60) & 0xFFFFFF, 0x969696u);  // the book's cover, in its cell

  mouse(QEvent::MouseButtonPress, 100, 30);
  mouse(QEvent::MouseButtonRelease, 100, 30);
  ASSERT_NE(win.edited, nullptr);
  EXPECT_EQ(win.edited->id, hits[30]->id);
  mouse(QEvent::MouseButtonPress, 300, 60);
  mouse(QEvent::MouseButtonRelease, 300, 60);
  ASSERT_NE(win.edited, nullptr);
  EXPECT_EQ(win.edited->parent_id, book->id);

  qobject_cast<QLineEdit*>(win.searchInput)->clear();
  ASSERT_EQ(win.view_mode, VIEW_NOTES);
  for (const auto& entry : win.graph.cache->notes) EXPECT_NE(entry.first->x, 5000) << entry.first->title;
}

}  // namespace

namespace {

// Hits read from a file just opened: the store caches none of them, the grid keeps records and
// images for the cells near the canvas alone and drops those a scroll takes away, a click opens
// the store's record of the note in the cell, and clearing the search drops everything the grid
// read for itself.
TEST_F(GraphMouseTest, SearchGridReadsHitsForTheCellsOnTheCanvasAndClearingDropsThem) {
  std::vector<int32_t> hits;
  // Far apart on the notes canvas, so that the notes view reads one at a time.
  for (int i = 0; i < 60; i++) hits.push_back(placed_note("lotus " + std::to_string(i), 5000 + 2000 * i, 5000)->id);
  placed_note("other", 2000, 5000);
  ASSERT_TRUE(reopen_store());
  win_refresh(&win);
  const int32_t cached = cache_count(note_cache());
  auto cells = [&] {
    std::vector<int32_t> ids;
    for (const auto& entry : win.cell_records) ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  auto hit_range = [&](size_t from, size_t to) { return std::vector<int32_t>(&hits[from], &hits[to]); };

  win_filter_bind(&win);
  type(win.searchInput, "lotus");
  ASSERT_EQ(win.view_mode, VIEW_SEARCH);
  EXPECT_EQ(win.statusbar->text, "60 search results.");
  EXPECT_EQ(cache_count(note_cache()), cached);
  // 800 x 600: three columns, five rows show and a sixth is read for what may overhang.
  const tGRAPH_CACHE& cache = *win.graph.cache;
  EXPECT_EQ(cache.stats.painted, 15);
  EXPECT_EQ(cache.stats.offscreen, 45);
  EXPECT_EQ(cache.notes.size(), 15u);
  EXPECT_EQ(cells(), hit_range(0, 18));

  // Ten rows down: rows 10 to 14 show, 9 and 15 are read beside them.
  gesture(700, 500, 700, -700);
  ASSERT_EQ(win.pan_y, -1200);
  graph_redraw(&win);
  EXPECT_EQ(cache.stats.painted, 15);
  EXPECT_EQ(cache.notes.size(), 15u);
  EXPECT_EQ(cells(), hit_range(27, 48));

  mouse(QEvent::MouseButtonPress, 100, 30);
  mouse(QEvent::MouseButtonRelease, 100, 30);
  ASSERT_NE(win.edited, nullptr);
  EXPECT_EQ(win.edited->id, hits[30]);
  EXPECT_EQ(win.edited, cache_find(note_cache(), hits[30]));
  EXPECT_EQ(win.edited->title, "lotus 30");
  graph_redraw(&win);
  EXPECT_EQ(win.cell_records.count(hits[30]), 0u);  // the cell shows the store's record now
  EXPECT_EQ(cache.stats.painted, 15);

  qobject_cast<QLineEdit*>(win.searchInput)->clear();
  ASSERT_EQ(win.view_mode, VIEW_NOTES);
  EXPECT_TRUE(win.cell_records.empty());
  EXPECT_EQ(cache_count(note_cache()), cached + 1);
  for (const auto& entry : win.graph.cache->notes) EXPECT_GE(cache_pos(note_cache(), entry.first), 0);
}

}  // namespace
