// The main window: construction over a fresh database, the start-up failures, the menu bar, the
// key handler and the end of the main loop when the window closes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>
#include <QTimer>
#include <QTest>
#include <map>
#include <set>

#include "content/dlc.h"
#include "frame/appdata.h"
#include "frame/config.h"
#include "frame/prefs.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/store.h"
#include "store/folder.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/todo.h"
#include "support/test_env.h"
#include "win_fixture.h"
#include "ui/canvas/canvas.h"
#include "ui/led/led.h"
#include "ui/views/statusbar.h"
#include "ui/window/handles.h"
#include "ui/window/timer.h"
#include "ui/window/toolkit.h"
#include "ui/window/win.h"

namespace {

// Counts the key presses that reach a control.
class KeySpy : public QObject {
 public:
  int presses = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) presses++;
    return false;
  }
};

class WinTest : public WinFixture {
 protected:
  void install_packages() { ASSERT_EQ(appdata_install_dlc(QH_SOURCE_DIR "/resources/dlc"), 1); }

  int create() {
    install_packages();
    return win_create(&win);
  }

  bool messaged(const std::string& title, const std::string& text_part) const {
    for (const auto& m : answers.messages)
      if (m.first == title && m.second.find(text_part) != std::string::npos) return true;
    return false;
  }

  static bool any_window_visible() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) return true;
    return false;
  }

  // Every item of a menu and its submenus, by caption path ("Entry/New Entry/New Note\tCtrl+N").
  static void collect(QMenu* menu, const QString& prefix, std::map<QString, QAction*>* out) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      QString path = prefix + "/" + a->text();
      if (a->menu())
        collect(a->menu(), path, out);
      else
        (*out)[path] = a;
    }
  }
  std::map<QString, QAction*> menu_items() const {
    std::map<QString, QAction*> items;
    for (QAction* top : win->main_menu->actions()) collect(top->menu(), top->text(), &items);
    return items;
  }
  QStringList top_menus() const {
    QStringList names;
    for (QAction* top : win->main_menu->actions()) names << top->text();
    return names;
  }

  void focus_editor() {
    QApplication::setActiveWindow(win->dlg_main);
    win->multitext->setFocus();
    QApplication::processEvents();
  }
  void press(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    QKeyEvent event(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &event);
  }
};

TEST_F(WinTest, BuildsTheWindowWithEveryControl) {
  qh_test::FixedClock clock(1941400000);  // July 2031
  ASSERT_EQ(create(), WIN_CREATED);
  ASSERT_NE(win, nullptr);
  EXPECT_GT(win->id, 100);
  EXPECT_EQ(win->updating, 0);
  EXPECT_EQ(win->tab, TAB_NOTES);
  ASSERT_GE(win->sticker_pack, 0);  // the shipped sticker pack
  EXPECT_EQ(win->sticker_pack_key, "stickers");
  EXPECT_EQ(win->calendar_year, 2031);  // the current year
  EXPECT_EQ(win->agenda_palette[0], 0xEBEBEBu);
  EXPECT_EQ(win->agenda_palette[8], 0x1414F0u);
  ASSERT_EQ(win->tab_legend.size(), 9u);
  EXPECT_EQ(win->tab_legend[7].id, TAB_PLANNING_CALENDAR);

  // every control of the layout is taken, and every one of them finds the record
  tLED* led = led_registered("main.led");
  ASSERT_NE(led, nullptr);
  tWIN probe;
  EXPECT_TRUE(win_fetch_controls(&probe, *led).empty());
  EXPECT_EQ(probe.dlg_main, win->dlg_main);
  EXPECT_EQ(probe.notes_graph, win->notes_graph);
  for (QWidget* control : std::initializer_list<QWidget*>{win->multitext, win->notes_graph, win->status, win->sidebar, win->todo_list})
    EXPECT_EQ(win_of(control), win);
  EXPECT_TRUE(win->dlg_main->isVisible());

  // the core package and the stored placement of a first start
  ASSERT_TRUE(win->core_dlc);
  EXPECT_EQ(win->core_dlc->thme, 99);
  EXPECT_EQ(win->dlg_main->x(), 150);
  EXPECT_EQ(win->dlg_main->y(), 150);
  EXPECT_EQ(win->pan_x, 37);
  EXPECT_EQ(win->pan_y, 10);

  // the stored selection of a first start names no note: the newest note is open; the status bar
  // is ready
  ASSERT_NE(win->edited, nullptr);
  EXPECT_EQ(win->edited->type, TYPE_NOTE);
  ASSERT_NE(win->statusbar, nullptr);
  EXPECT_EQ(win->statusbar->text, "Ready.");
}

TEST_F(WinTest, MissingLayoutGivesTheLoadError) {
  layouts.dir = app.path("nowhere/");
  EXPECT_EQ(create(), WIN_FAILED);
  EXPECT_TRUE(messaged("Error Loading Main Window", "Error encountered loading main.led: "));
  EXPECT_EQ(win->dlg_main, nullptr);
  EXPECT_FALSE(any_window_visible());
}

TEST_F(WinTest, LayoutWithoutARequiredControlIsRefused) {
  // the main layout without its notes canvas
  std::string text = qh_test::read_all(layouts.find("main.led"));
  const std::string notes = "notes_graph=canvas[](null)";
  ASSERT_NE(text.find(notes), std::string::npos);
  text.replace(text.find(notes), notes.size(), "notes_missing=canvas[](null)");
  layouts.place("main.led", text);
  EXPECT_EQ(create(), WIN_FAILED);
  EXPECT_TRUE(messaged("Error Loading Main Window", "notes_graph"));
  EXPECT_EQ(win->multitext, nullptr);
  EXPECT_FALSE(any_window_visible());
}

TEST_F(WinTest, MissingCorePackageIsReported) {
  EXPECT_EQ(win_create(&win), WIN_FAILED);  // no dlc folder
  EXPECT_TRUE(messaged("Quillhaven", "The core DLC package was not found. Please re-install Quillhaven."));
  EXPECT_EQ(win->dlg_main, nullptr);
  EXPECT_FALSE(any_window_visible());
}

TEST_F(WinTest, StaleSelectionFallsBackToTheFirstNoteButABookWithoutItsPageOpensNothing) {
  config_set_int(cfg, "global", "selected_obj", 9999);
  ASSERT_EQ(create(), WIN_CREATED);
  ASSERT_NE(win->edited, nullptr);
  EXPECT_EQ(win->edited->type, TYPE_NOTE);
  int32_t book_id = 0;
  for (int32_t id = 1; id <= db_last_id(); id++)
    if (db_index_get(id).type == static_cast<int32_t>(TYPE_BOOK)) book_id = id;
  ASSERT_GT(book_id, 0);
  tBOOK* book = book_get(book_id, LOAD_FULL);
  ASSERT_NE(book, nullptr);
  book->scroll = 5;  // the Daily Notes book has one page
  ASSERT_NE(book_save(book), nullptr);

  TearDown();
  win = nullptr;
  SetUp();
  config_set_int(cfg, "global", "selected_obj", book_id);
  config_set_int(cfg, "global", "selected_type", static_cast<int>(TYPE_BOOK));
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  EXPECT_EQ(win->edited, nullptr);
}

TEST_F(WinTest, DefaultMenusAndWhichItemsWork) {
  ASSERT_EQ(create(), WIN_CREATED);
  EXPECT_FALSE(win->dlg_main->windowIcon().pixmap(32, 32).isNull());  // the program's icon
  EXPECT_EQ(top_menus(), (QStringList{"File", "Edit", "Entry", "Insert", "View", "Options", "Reports", "Help"}));
  EXPECT_EQ(win->menu_dlc, nullptr);
  std::map<QString, QAction*> items = menu_items();
  for (const auto& [path, action] : items) EXPECT_EQ(win_of(action), win) << path.toStdString();
  // a few items, to be sure the walk saw them
  for (const char* path : {"Edit/Undo\tCtrl+Z", "Insert/★", "Help/About...", "Reports/Habits Report",
                           "Entry/Item Color/Red", "Entry/Apply Note Theme/System Theme"})
    EXPECT_TRUE(items.count(path)) << path;
  // the newest note, the Daily Notes book's page, is open: its book's theme menu is offered
  EXPECT_FALSE(win->menu_apply_note_theme->isEnabled());
  EXPECT_TRUE(win->menu_apply_book_theme->isEnabled());
  EXPECT_EQ(win->item_book_theme_system->property("DLC_THEME_TYPE").toString(), "BOOK");

  // Item Color: nine swatches, then "Set Current As Default"
  QList<QAction*> colours = win->menu_item_color->actions();
  ASSERT_EQ(colours.size(), 10);
  EXPECT_EQ(colours[0]->property("ITEM_COLOR").toUInt(), 0xFFE6E6u);
  EXPECT_FALSE(colours[0]->icon().isNull());
  EXPECT_EQ(colours[9]->text(), "Set Current As Default");
  EXPECT_EQ(colours[9]->property("ITEM_COLOR").toInt(), -1);

  // the year popup: 2020 to 2040, then "Other..."
  QList<QAction*> years = win->year_menu->actions();
  ASSERT_EQ(years.size(), 22);
  EXPECT_EQ(years[0]->property("YEAR").toInt(), 2020);
  EXPECT_EQ(years[20]->text(), "2040");
  EXPECT_EQ(years[21]->property("YEAR").toInt(), -1);
}

// How many receivers an item's triggered signal has (QObject::receivers is protected; a pointer to
// it taken through a derived class may be called on any object).
struct TriggerListeners : QObject {
  static int count(const QAction* action) {
    auto receivers = &TriggerListeners::receivers;
    return (action->*receivers)(SIGNAL(triggered(bool)));
  }
};

// Items whose commands are still to come; they stay disabled until then.
const std::set<QString> LATER = {
};

// Items that are enabled only while the program's state allows them (sync settings, a run under way).
const std::set<QString> BY_STATE = {
    "Options/Synchronize Now\tCtrl+Shift+S",
    "Options/Cancel Synchronization",
};

// Every item of every menu, the popups included, is enabled and reaches a command, except the ones
// listed above; a disabled item has no command.
TEST_F(WinTest, EveryMenuItemIsEnabledAndHasACommand) {
  config_set_int(cfg, "global", "dev_menu", 1);
  config_set_int(cfg, "global", "dlc_menu", 1);
  ASSERT_EQ(create(), WIN_CREATED);
  std::map<QString, QAction*> items = menu_items();
  collect(win->sticker_menu, "Sticker", &items);
  collect(win->year_menu, "Year", &items);
  ASSERT_GT(items.size(), 90u);
  // A menu listens to its own items; an item with a command has one listener more.
  QMenu plain;
  const int menu_only = TriggerListeners::count(plain.addAction("plain"));
  std::set<QString> disabled;
  for (const auto& [path, action] : items) {
    const bool command = TriggerListeners::count(action) > menu_only;
    if (BY_STATE.count(path)) {
      EXPECT_TRUE(command) << path.toStdString();
      continue;
    }
    if (action->isEnabled()) {
      EXPECT_TRUE(command) << "enabled without a command: " << path.toStdString();
      continue;
    }
    disabled.insert(path);
    EXPECT_FALSE(command) << path.toStdString();
  }
  EXPECT_EQ(disabled, LATER);
}

// The key shown after a caption's tab is a whole key: modifiers and a key, nothing cut off.
TEST_F(WinTest, EveryShortcutShownInTheMenusNamesAWholeKey) {
  config_set_int(cfg, "global", "dev_menu", 1);
  config_set_int(cfg, "global", "dlc_menu", 1);
  ASSERT_EQ(create(), WIN_CREATED);
  int shown = 0;
  for (const auto& [path, action] : menu_items()) {
    const qsizetype tab = action->text().indexOf('\t');
    if (tab < 0) continue;
    shown++;
    const QString keys = action->text().mid(tab + 1);
    const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
    ASSERT_EQ(sequence.count(), 1) << path.toStdString();
    const Qt::Key key = sequence[0].key();
    EXPECT_TRUE(key != Qt::Key_unknown && key != 0 && key != Qt::Key_Control && key != Qt::Key_Shift &&
                key != Qt::Key_Alt)
        << path.toStdString();
    // Spelled as the key handler's table has it: Ctrl, Shift, Alt.
    EXPECT_EQ(sequence.toString(QKeySequence::PortableText).toUpper(), keys.toUpper()) << path.toStdString();
  }
  EXPECT_GT(shown, 30);
}

TEST_F(WinTest, DevAndDlcMenusFollowThePreferences) {
  config_set_int(cfg, "global", "dev_menu", 1);
  config_set_int(cfg, "global", "dlc_menu", 1);
  ASSERT_EQ(create(), WIN_CREATED);
  EXPECT_EQ(top_menus(), (QStringList{"File", "Edit", "Entry", "Insert", "View", "Options", "DLC", "Reports", "Dev",
                                      "Help"}));
  ASSERT_NE(win->menu_dlc, nullptr);
  QList<QAction*> dlc = win->menu_dlc->actions();
  ASSERT_EQ(dlc.size(), 2);
  EXPECT_EQ(dlc[0], win->item_reload_dlc);
  EXPECT_EQ(dlc[1], win->menu_dlc_mark);
  EXPECT_TRUE(dlc[1]->isSeparator());
}

TEST_F(WinTest, MenuItemsReachTheirCommands) {
  ASSERT_EQ(create(), WIN_CREATED);
  win->item_view_tab[2]->trigger();
  EXPECT_EQ(win->tab, TAB_DAY);
  win->item_view_tab[0]->trigger();
  EXPECT_EQ(win->tab, TAB_NOTES);

  int32_t last = db_last_id();
  menu_items()["Entry/New Entry/New Note\tCtrl+N"]->trigger();
  EXPECT_GT(db_last_id(), last);
  ASSERT_NE(win->edited, nullptr);
  EXPECT_EQ(win->edited->type, TYPE_NOTE);
  EXPECT_GT(win->edited->id, last);
}

TEST_F(WinTest, KeyCodesCarryTheModifierBits) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    int code;
  };
  const Case cases[] = {
      {Qt::Key_N, Qt::ControlModifier, 0x2000004E},
      {Qt::Key_N, Qt::ControlModifier | Qt::AltModifier, 0x6000004E},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 0x3000002B},
      {Qt::Key_Return, Qt::ControlModifier, 0x2000000D},
      {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, 0x2000000D},
      {Qt::Key_F1, Qt::ShiftModifier, 0x1000FFBE},
      {Qt::Key_Home, Qt::ControlModifier, 0x2000FF50},
      {Qt::Key_Control, Qt::ControlModifier, 0x2000FFE3},
      {Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier, 0x3000FFE1},
      {Qt::Key_1, Qt::ControlModifier, 0x20000031},
      {Qt::Key_A, Qt::NoModifier, 0x41},
      {Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier, 0x6000FFE9},
  };
  for (const Case& c : cases) {
    QKeyEvent event(QEvent::KeyPress, c.key, c.mods);
    EXPECT_EQ(win_key_code(&event), c.code) << std::hex << c.code;
  }
}

TEST_F(WinTest, ShortcutsRunBeforeTheFocusedControlSeesThem) {
  ASSERT_EQ(create(), WIN_CREATED);
  focus_editor();
  ASSERT_EQ(QApplication::focusWidget(), win->multitext);
  KeySpy spy;
  win->multitext->installEventFilter(&spy);

  int32_t last = db_last_id();
  press(win->multitext, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(spy.presses, 0);  // taken by the window
  EXPECT_GT(db_last_id(), last);
  ASSERT_NE(win->edited, nullptr);
  EXPECT_GT(win->edited->id, last);
  ASSERT_FALSE(win->editor.form_texts.empty());
  EXPECT_EQ(QApplication::focusWidget(), win->editor.form_texts.front());  // the new note's title takes the caret

  focus_editor();
  press(win->multitext, Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(win->tab, TAB_DAY);
  EXPECT_EQ(spy.presses, 0);

  // typing, clipboard keys and unknown combinations reach the control
  press(win->multitext, Qt::Key_A, Qt::NoModifier, "a");
  press(win->multitext, Qt::Key_C, Qt::ControlModifier);
  press(win->multitext, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(spy.presses, 3);
  // Ctrl+F is the window's: it opens the find dialog instead of reaching the control
  press(win->multitext, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(spy.presses, 3);
  auto* find = qobject_cast<QWidget*>(win->dlg_main->property("FIND_DIALOG").value<QObject*>());
  ASSERT_NE(find, nullptr);
  EXPECT_TRUE(find->isVisible());
  find->hide();
  win->multitext->removeEventFilter(&spy);
}

TEST_F(WinTest, DeletingTheOpenNoteClosesItSoTypingAndSavingReachNothing) {
  ASSERT_EQ(create(), WIN_CREATED);
  tNOTE* note = note_create();
  note->title = "Temp note";
  note->body = "kept";
  ASSERT_TRUE(note_save(note));
  const int32_t id = note->id;
  ASSERT_TRUE(win_editobj(win, note));
  win->clicked_view = VIEW_NOTES;
  focus_editor();
  answers.answers = {1};  // OK in the delete question
  QTest::keyClick(win->multitext, Qt::Key_Period, Qt::ControlModifier);
  ASSERT_EQ(answers.questions.size(), 1u);
  EXPECT_EQ(win->edited, nullptr);
  auto* edit = qobject_cast<QTextEdit*>(win->multitext);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->toPlainText().isEmpty());
  QTest::keyClicks(win->multitext, "typed after");
  QTest::keyClick(win->multitext, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(edit->toPlainText().isEmpty());

  // What the file holds: the note in the bin with its text from before; a later start opens
  // something else.
  TearDown();
  SetUp();
  config_set_int(cfg, "global", "selected_obj", id);
  config_set_int(cfg, "global", "selected_type", static_cast<int>(TYPE_NOTE));
  ASSERT_EQ(win_create(&win), WIN_CREATED);
  tNOTE* again = note_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->body, "kept");
  EXPECT_NE(again->flags & FLAG_IN_USER_BIN, 0u);
  EXPECT_NE(win->edited, again);
}

// What the tab strip shows once a view is chosen: the bar along its edge in the selected tab's
// colour, that tab joined to the bar and every other tab, Notes too, keeping its black shadow.
void expect_strip_shows(tWIN* win, int tab) {
  QApplication::processEvents();
  const QImage strip = win->tabs->grab().toImage();
  const qreal ratio = strip.devicePixelRatio();
  auto at = [&](int x, int y) { return strip.pixelColor(qRound(x * ratio), qRound(y * ratio)); };
  auto colour = [](uint32_t c) { return QColor(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF); };
  for (const tTAB_LEGEND& row : win->tab_legend) {
    if (row.id < 0) continue;
    const int middle = row.strip_position + row.strip_length / 2;
    const QColor between = at(5, middle);
    if (row.id == tab) {
      EXPECT_EQ(between, colour(row.colour)) << row.label;
      EXPECT_EQ(at(1, win->tabs->height() - 2), colour(row.colour));
    } else {
      EXPECT_EQ(between, QColor(Qt::black)) << row.label;
    }
  }
}

TEST_F(WinTest, ViewsChosenByKeyOrViewMenuShowTheirTabSelected) {
  ASSERT_EQ(create(), WIN_CREATED);
  win->dlg_main->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(win->dlg_main));
  for (int tab = 2; tab <= 7; tab++) {
    SCOPED_TRACE(tab);
    focus_editor();
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(Qt::Key_0 + tab), Qt::ControlModifier);
    EXPECT_EQ(win->tab, tab);
    expect_strip_shows(win, tab);
  }
  QMenu* view = nullptr;
  for (QAction* top : win->main_menu->actions())
    if (top->text() == "View") view = top->menu();
  for (int tab : {1, 4, 2}) {
    SCOPED_TRACE(tab);
    ASSERT_TRUE(ui_test::choose_in_menu(view, win->item_view_tab[tab - 1]));
    EXPECT_EQ(win->tab, tab);
    expect_strip_shows(win, tab);
  }
}

TEST_F(WinTest, UndoAndRedoKeysWorkTheEditor) {
  ASSERT_EQ(create(), WIN_CREATED);
  auto* edit = qobject_cast<QTextEdit*>(win->multitext);
  ASSERT_NE(edit, nullptr);
  edit->setReadOnly(false);
  edit->setPlainText("before");
  edit->textCursor().insertText("x");
  QString typed = edit->toPlainText();
  EXPECT_TRUE(win_k_any(win, KEY_CTRL | 'Z'));
  EXPECT_NE(edit->toPlainText(), typed);
  EXPECT_TRUE(win_k_any(win, KEY_CTRL | KEY_SHIFT | 'Z'));
  EXPECT_EQ(edit->toPlainText(), typed);

  EXPECT_TRUE(win_k_any(win, KEY_CTRL | KEY_ALT | 'D'));
  EXPECT_EQ(win->debug_overlay, 1);
  EXPECT_FALSE(win_k_any(win, KEY_CTRL | 0xFFE3));  // Ctrl alone: nothing
}

TEST_F(WinTest, ExitAsksAndClosingEndsTheMainLoop) {
  ASSERT_EQ(create(), WIN_CREATED);
  answers.answers = {0};
  win_exit(win);  // Cancel
  ASSERT_EQ(answers.questions.size(), 1u);
  EXPECT_EQ(answers.questions[0].second, "Are you sure you want to exit Quillhaven?");
  EXPECT_TRUE(win->dlg_main->isVisible());

  // OK from the key inside the running main loop: the window closes and the loop ends
  answers.answers = {1};
  QTimer::singleShot(0, [this] { win_k_any(win, KEY_CTRL | 'W'); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
  guard.start(5000);
  EXPECT_EQ(ui_main_loop(), 0);
  EXPECT_FALSE(win->dlg_main->isVisible());
  EXPECT_EQ(win->closing, 1);
  EXPECT_EQ(config_get_int(cfg, "global", "offsetX"), win->saved_pan_x);
}

}  // namespace
