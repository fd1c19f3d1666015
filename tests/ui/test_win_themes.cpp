// Theme menus from the package registry and the Item Color / Apply Theme commands on the open item.
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>

#include "content/dlc.h"
#include "frame/appdata.h"
#include "frame/config.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/folder.h"
#include "store/note.h"
#include "store/store.h"
#include "support/test_env.h"
#include "win_fixture.h"
#include "ui/led/led.h"
#include "ui/views/statusbar.h"
#include "ui/window/editor.h"
#include "ui/window/handles.h"
#include "ui/window/themes.h"
#include "ui/window/timer.h"
#include "ui/window/win.h"

namespace {

// Drives the theme and colour menus of a window over packages laid out in the test's data
// directory, and reads the outcome from menu state, configuration or the store. Each test calls
// create first, since the window and its filled menus come from there. Tests of persistence keep
// the item's id, trigger menu actions, call reopen and load the item again by id, so a pointer
// from before the reopen is not used after it.
class WinThemesTest : public WinFixture {
 protected:
  // The shipped packages plus, when asked, a note theme (12) and a book theme (13) with one cover.
  void create(bool theme_packages) {
    // An ASSERT that fails here leaves create only, not the test that called it; it also requires
    // create to return void.
    ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1);
    if (theme_packages) {
      const std::string dlc = *appdata_getdir() + "/dlc/";
      ASSERT_EQ(sys_mkdir(dlc + "ocean"), 0);
      // The thme number is what ends up in an item's theme field: picking Ocean stores 12, picking
      // a Leather cover stores 13.
      ASSERT_GT(sys_write_file(dlc + "ocean/ocean.ini",
                               "[dlc]\nuniq=ocea\nkey=ocean\nname=Ocean\ncat=Themes\nauth=A\ndesc=D\ntype=1\nthme=12\nflgs=2\n"),
                0u);
      ASSERT_EQ(sys_mkdir(dlc + "leather"), 0);
      // The cover key does double duty: it names the image file and, packed from its eight
      // characters into 64 bits, becomes the book's cover_uniq.
      ASSERT_GT(sys_write_file(dlc + "leather/leather.ini",
                               "[dlc]\nuniq=leat\nkey=leather\nname=Leather\ncat=Themes\nauth=A\ndesc=D\ntype=1\nthme=13\n"
                               "flgs=4\n\n[covr]\nbrown001=Brown Leather\n"),
                0u);
      QImage cover(256, 256, QImage::Format_RGB32);
      cover.fill(QColor(120, 60, 20));
      ASSERT_TRUE(cover.save(QString::fromStdString(dlc + "leather/brown001.png")));
    }
    // The packages must be on disk by now, because the menus of the new window are expected to
    // list them without a reload.
    ASSERT_EQ(win_create(&win), WIN_CREATED);
  }

  static QStringList captions(QMenu* menu) {
    QStringList out;
    // Separators are left out so the expected lists hold entries only; menu order is kept, and the
    // tests compare it.
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) out << a->text();
    return out;
  }
  // Gives the first exact match, or nullptr when no entry has that caption.
  static QAction* find(QMenu* menu, const QString& caption) {
    for (QAction* a : menu->actions())
      if (a->text() == caption) return a;
    return nullptr;
  }
  // Counts raw actions from zero, separators included: 0 is Red and 4 is Blue in the tests below.
  QAction* colour(int index) const { return win->menu_item_color->actions()[index]; }

  tNOTE* new_note() {
    tNOTE* note = note_create();
    note->title = "themed";
    // The pointer handed back by note_save replaces the created one, and callers go on with that.
    note = note_save(note);
    return note;
  }
  // Runs the fixture's own end and start in mid-test, so later loads see what was saved. A test
  // that needs a window afterwards must call win_create again.
  void reopen() {
    TearDown();
    SetUp();
  }
};

TEST_F(WinThemesTest, ShippedPackagesOfferOnlyTheSystemAndDefaultItems) {
  create(false);
  EXPECT_EQ(captions(win->menu_note_themes), (QStringList{"System Theme", "Set Current as Default"}));
  EXPECT_EQ(captions(win->menu_book_themes), (QStringList{"System Theme", "Set Current as Default"}));
  // the newest note is the Daily Notes book's page: its book's themes and colours are offered
  ASSERT_NE(win->edited, nullptr);
  ASSERT_TRUE(win->edited->flags & FLAG_BOOK_PAGE);
  EXPECT_FALSE(win->menu_apply_note_theme->isEnabled());
  EXPECT_TRUE(win->menu_apply_book_theme->isEnabled());
  EXPECT_TRUE(win->menu_item_color->menuAction()->isEnabled());
  EXPECT_TRUE(win->item_book_theme_system->isChecked());
}

TEST_F(WinThemesTest, ThemePackagesFillTheMenusOnceEvenAfterAReload) {
  create(true);
  // Packages are read a second time here; comparing whole caption lists exposes an entry added
  // twice.
  win_dlc_reload(win);
  EXPECT_EQ(captions(win->menu_note_themes), (QStringList{"System Theme", "Ocean", "Set Current as Default"}));
  EXPECT_EQ(captions(win->menu_book_themes), (QStringList{"System Theme", "Leather", "Set Current as Default"}));
  QAction* leather = find(win->menu_book_themes, "Leather");
  ASSERT_NE(leather, nullptr);
  // A theme with covers is a submenu with one action per cover, while Ocean is triggered directly.
  ASSERT_NE(leather->menu(), nullptr);
  ASSERT_EQ(leather->menu()->actions().size(), 1);
  QAction* cover = leather->menu()->actions()[0];
  EXPECT_EQ(cover->text(), "Brown Leather");
  EXPECT_EQ(cover->property("DLC_THEME_COVER_UNIQ").toLongLong(), text_pack_le64("brown001", 8));
  EXPECT_EQ(cover->icon().pixmap(64, 64).size(), QSize(64, 64));
}

TEST_F(WinThemesTest, ColourAndThemeOfANoteAreSaved) {
  create(true);
  tNOTE* note = new_note();
  ASSERT_TRUE(win_editobj(win, note));
  const int32_t id = note->id;
  colour(4)->trigger();  // Blue
  QAction* ocean = find(win->menu_note_themes, "Ocean");
  ASSERT_NE(ocean, nullptr);
  ocean->trigger();
  // the mark follows the item's theme (drawing clears it in memory when the package draws nothing)
  win->edited->theme = 12;
  // Assigning the field by hand does not move the check marks, so they are recomputed before being
  // read.
  win_update_theme_menu(win);
  EXPECT_TRUE(ocean->isChecked());
  EXPECT_FALSE(win->item_note_theme_system->isChecked());

  reopen();
  tNOTE* stored = note_get(id, LOAD_FULL);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->color, 0xE3F9FFu);
  EXPECT_EQ(stored->theme, 12);
}

TEST_F(WinThemesTest, BookThemeOfAPageGoesToItsBookAndSystemThemeClearsTheCover) {
  create(true);
  tBOOK* book = book_create();
  book = book_save(book);
  ASSERT_NE(book, nullptr);
  tNOTE* page = note_create();
  page->parent_id = book->id;
  // Both the parent id and this flag are set before the save, so the note is stored as a page of
  // the book.
  page->flags |= FLAG_BOOK_PAGE;
  page = note_save(page);
  ASSERT_TRUE(win_editobj(win, page));
  const int32_t book_id = book->id;
  EXPECT_FALSE(win->menu_apply_note_theme->isEnabled());
  EXPECT_TRUE(win->menu_apply_book_theme->isEnabled());

  const int32_t page_id = page->id;
  colour(0)->trigger();  // Red, on the book
  // One trigger sets two fields of the book: theme to 13 and cover_uniq to the packed key.
  find(win->menu_book_themes, "Leather")->menu()->actions()[0]->trigger();

  reopen();
  tBOOK* stored = book_get(book_id, LOAD_FULL);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->theme, 13);
  EXPECT_EQ(stored->cover_uniq, text_pack_le64("brown001", 8));
  EXPECT_EQ(stored->color, 0xFFE6E6u);

  // The reopen took the first window away, so the second half opens the page in a new one.
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  ASSERT_TRUE(win_editobj(win, note_get(page_id, LOAD_FULL)));
  // Must reset both fields; a cover_uniq left behind would still name a Leather cover while theme
  // is 0.
  win->item_book_theme_system->trigger();
  reopen();
  stored = book_get(book_id, LOAD_FULL);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->theme, 0);
  EXPECT_EQ(stored->cover_uniq, 0);
}

TEST_F(WinThemesTest, SetCurrentAsDefaultStoresThePreferenceWithoutChangingTheItem) {
  create(true);
  // The note open since start-up becomes rich at its first save, which redraws the graph; drawing
  // clears a theme in memory when the package draws nothing, so that save comes first.
  item_note_save(win);
  tNOTE* note = new_note();
  note->color = 0xC8C8C8;
  note->theme = 12;
  ASSERT_TRUE(win_editobj(win, note));
  // The tenth entry is a command, not a colour: it copies the open note's colour into the default.
  colour(9)->trigger();
  find(win->menu_note_themes, "Set Current as Default")->trigger();
  // Each default is checked twice, in the configuration and in the field the running window uses.
  EXPECT_EQ(config_get_int(cfg, "defaults", "color"), 0xC8C8C8);
  EXPECT_EQ(win->default_color, 0xC8C8C8u);
  EXPECT_EQ(config_get_int(cfg, "defaults", "theme"), 12);
  EXPECT_EQ(win->default_theme, 12);
  EXPECT_EQ(note->color, 0xC8C8C8u);
  EXPECT_EQ(note->theme, 12);
  // One message per command, in the order the two were triggered.
  ASSERT_EQ(answers.messages.size(), 2u);
  EXPECT_EQ(answers.messages[0], (std::pair<std::string, std::string>{"Quillhaven", "Default note color set."}));
  EXPECT_EQ(answers.messages[1], (std::pair<std::string, std::string>{"Quillhaven", "Default theme set."}));
}

TEST_F(WinThemesTest, MenusFollowTheTypeOfTheOpenItem) {
  create(false);
  tFOLDER* folder = folder_save(folder_create());
  ASSERT_NE(folder, nullptr);
  // A folder can take a colour but neither kind of theme.
  ASSERT_TRUE(win_editobj(win, folder));
  EXPECT_FALSE(win->menu_apply_note_theme->isEnabled());
  EXPECT_FALSE(win->menu_apply_book_theme->isEnabled());
  EXPECT_TRUE(win->menu_item_color->menuAction()->isEnabled());
  // With no item open the colour menu goes off as well; the update call is needed because the
  // assignment alone changes no menu.
  win->edited = nullptr;
  win_update_theme_menu(win);
  EXPECT_FALSE(win->menu_apply_note_theme->isEnabled());
  EXPECT_FALSE(win->menu_item_color->menuAction()->isEnabled());
}

}  // namespace
