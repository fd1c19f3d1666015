// Stickers dragged from the sticker book onto notes and books of the notes canvas, with the shipped
// sticker pack.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>

#include "content/content.h"
#include "content/dlc.h"
#include "frame/appdata.h"
#include "frame/log.h"
#include "frame/text.h"
#include "store/book.h"
#include "store/note.h"
#include "ui/canvas/canvas.h"
#include "ui/views/sticker_drag.h"
#include "win_fixture.h"

namespace {

// Drops stickers at computed points and checks which item takes them and at what offset. The
// fixture's tests call create first, save their items, and run win_refresh so that the window's
// results hold them before a drop. The drag data comes from star and goes to sticker_drop directly
// or, as bytes, through a drop event. Tests that call restart keep the item's id and load it anew
// afterwards.
class WinStickersTest : public WinFixture {
 protected:
  // Far from the items a new database starts with.
  static constexpr int FAR = 5000;
  void create() {
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    content_init();
    ASSERT_EQ(win_create(&win), WIN_CREATED);
    win->pan_x = win->pan_y = 0;
    ASSERT_GE(win->sticker_pack, 0);
    EXPECT_EQ(win->sticker_pack_key, "stickers");
  }
  // Runs the fixture's teardown and setup within one test. The packages are not installed a second
  // time, and the pan is not set to 0 again.
  void restart() {
    TearDown();
    SetUp();
    ASSERT_EQ(win_create(&win), WIN_CREATED);
  }
  // The size is fixed, so the corner gives the whole area: (100, 50) covers x from FAR + 100 to
  // FAR + 300 and y from FAR + 50 to FAR + 150.
  tNOTE* note_at(const std::string& title, int x, int y) {
    tNOTE* note = note_create();
    note->title = title;
    note->x = FAR + x;
    note->y = FAR + y;
    note->width = 200;
    note->height = 100;
    return note_save(note);
  }
  // The file index of a sticker of the shown pack, by its file name.
  int sticker_index(const std::string& name) const {
    const tDLC& pack = *(*dlc_get_list())[win->sticker_pack];
    // The slash is part of the comparison, so a longer file name that merely ends in the same
    // letters does not match.
    for (size_t i = 0; i < pack.files.size(); i++)
      if (pack.files[i].ends_with("/" + name)) return static_cast<int>(i);
    return -1;
  }
  static int32_t id_of(const tBASE* item) { return item ? item->id : 0; }
  tSTICKER_DRAG star() {
    std::optional<tSTICKER_DRAG> pick = sticker_pick(win, sticker_index("GOLDSTAR.png"));
    EXPECT_TRUE(pick.has_value());
    return pick.value_or(tSTICKER_DRAG{});
  }
};

TEST(StickerName, EightThreeNamesArePackedAndOthersRefused) {
  qh_test::ScriptedAnswers answers;
  struct Case {
    const char* path;
    const char* packed;  // nullptr: refused
  } cases[] = {
      {"/dlc/pack/ABCDEFGH.png", "ABCDEFGH"},
      {"/dlc/pack/star.png", nullptr},
      {"/dlc/pack/twenty_chars_long.png", "ars_long"},  // the 8 characters 12 from the end
      {"ABCDEFGH.png", "ABCDEFGH"},
      {"C:\\pack\\ab.png", nullptr},
  };
  // In the two refused cases the eight characters reach back over a path separator: "ack/star" and
  // "\pack\ab".
  for (const Case& c : cases) {
    std::optional<uint64_t> name = sticker_name_of(c.path);
    if (!c.packed) {
      EXPECT_FALSE(name.has_value()) << c.path;
      continue;
    }
    ASSERT_TRUE(name.has_value()) << c.path;
    EXPECT_EQ(*name, static_cast<uint64_t>(text_pack_le64(c.packed, 8))) << c.path;
  }
}

TEST_F(WinStickersTest, StickerDroppedOnANoteIsOnItAfterARestart) {
  create();
  tNOTE* note = note_at("Target", 100, 50);
  const int32_t id = note->id;
  // The pan enters the result. The sticker's corner lies 30 up and left of the pointer, and the
  // pan is then taken off: 160 - 30 - 10 = 120 and 90 - 30 + 20 = 80.
  win->pan_x = 10;
  win->pan_y = -20;
  win_refresh(win);
  // The pointer (the sticker's centre) at canvas (160, 90): the sticker's corner at (120, 80).
  ASSERT_EQ(id_of(sticker_drop(win, FAR + 160, FAR + 90, star())), id);
  EXPECT_EQ(win->status_detail, text_format("Stick at %d,%d to 'Target'", FAR + 120, FAR + 80));

  restart();
  tNOTE* again = note_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->stickers.size(), 1u);
  // Offsets count from the note's corner at (100, 50): 120 - 100 = 20 and 80 - 50 = 30.
  EXPECT_EQ(again->stickers[0].offset_x, 20);
  EXPECT_EQ(again->stickers[0].offset_y, 30);
  EXPECT_EQ(again->stickers[0].sticker_name, static_cast<uint64_t>(text_pack_le64("GOLDSTAR", 8)));
  std::shared_ptr<tDLC> pack = dlc_find_by_uniq(static_cast<uint32_t>(again->stickers[0].package_uniq));
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(pack->key, "stickers");
}

TEST_F(WinStickersTest, DropTargetEdgesAndMisses) {
  create();
  tNOTE* first = note_at("First", 0, 0);
  tNOTE* second = note_at("Second", 100, 50);  // overlaps the first
  win_refresh(win);
  struct Case {
    int x, y;  // the sticker's centre on the canvas (no pan)
    int32_t want;
  } cases[] = {
      {300, 150, second->id},  // right and bottom edge of the second note
      {301, 150, 0},
      {1000, 1000, 0},
  };
  // The centre decides the hit, not the sticker's corner. The second note spans x 100 to 300 with
  // both ends included, so 300 hits and 301 misses.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(id_of(sticker_drop(win, FAR + c.x, FAR + c.y, star())), c.want);
  }
  // Left by the last case, so the order of the cases matters: the corner is 1000 - 30 = 970.
  EXPECT_EQ(win->status_detail, text_format("No note found to stick to at %d,%d", FAR + 970, FAR + 970));
  // Where both notes hold the centre, the first of the view's results gets it.
  tBASE* first_listed = nullptr;
  // The point (150, 80) lies in both notes, so the expected one is read from the results instead
  // of assuming an order.
  for (int32_t i = 0; !first_listed && i < list_count(win->results); i++) {
    auto* item = static_cast<tBASE*>(list_get(win->results, i));
    if (item->id == first->id || item->id == second->id) first_listed = item;
  }
  ASSERT_NE(first_listed, nullptr);
  EXPECT_EQ(id_of(sticker_drop(win, FAR + 150, FAR + 80, star())), first_listed->id);
}

TEST_F(WinStickersTest, StickerOnABookKeepsItABook) {
  create();
  tBOOK* book = book_create();
  book->title = "Journal";
  book->x = FAR + 400;
  book->y = FAR + 400;
  book->width = 150;
  book->height = 200;
  book = book_save(book);
  ASSERT_NE(book, nullptr);
  const int32_t id = book->id;
  win_refresh(win);
  ASSERT_EQ(id_of(sticker_drop(win, FAR + 450, FAR + 450, star())), id);

  restart();
  tBOOK* again = book_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  // The id alone would not show that saving the sticker had turned the book into another type.
  EXPECT_EQ(again->type, TYPE_BOOK);
  EXPECT_EQ(again->stickers.size(), 1u);
}

TEST_F(WinStickersTest, NotesCanvasTakesADropOfStickerData) {
  create();
  tNOTE* note = note_at("Dropped on", 0, 0);
  win->pan_x = win->pan_y = -FAR;  // the note at the canvas's top-left corner
  win_refresh(win);
  ASSERT_EQ(win->graph_canvas, win->notes_graph);
  tSTICKER_DRAG drag = star();
  QMimeData data;
  // The package's number comes first and the name follows at once. Appending the fields one by one
  // keeps any padding of the struct out of the data.
  QByteArray bytes;
  bytes.append(reinterpret_cast<const char*>(&drag.package_uniq), sizeof drag.package_uniq);
  bytes.append(reinterpret_cast<const char*>(&drag.sticker_name), sizeof drag.sticker_name);
  data.setData("application/x-quillhaven-sticker", bytes);
  ASSERT_TRUE(sticker_drag_data(&data).has_value());
  // With the note's corner at the canvas's origin, (50, 50) is inside its 200 by 100 area.
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Delivered to the canvas itself: the application routes drop events only during a real drag.
  static_cast<QObject*>(win->graph_canvas)->event(&drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(note_get(note->id, LOAD_FULL)->stickers.size(), 1u);

  QMimeData other;
  other.setText("not a sticker");
  EXPECT_FALSE(sticker_drag_data(&other).has_value());
  QDropEvent ignored(QPointF(50, 50), Qt::CopyAction, &other, Qt::LeftButton, Qt::NoModifier);
  static_cast<QObject*>(win->graph_canvas)->event(&ignored);
  // Still the one sticker of the first drop; the text added none.
  EXPECT_EQ(note_get(note->id, LOAD_FULL)->stickers.size(), 1u);
}

TEST_F(WinStickersTest, PickRefusesFilesWithoutAnImage) {
  create();
  EXPECT_TRUE(sticker_pick(win, sticker_index("REDHEART.png")).has_value());
  EXPECT_FALSE(sticker_pick(win, 0).has_value());     // the package's description
  EXPECT_FALSE(sticker_pick(win, 999).has_value());
}

}  // namespace
