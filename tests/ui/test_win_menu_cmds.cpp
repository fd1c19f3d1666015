// The remaining menu commands: text size, symbols, the View toggles, today's reminders, help, about,
// the developer commands, Edit as Note, Add all search results to book, the details dialog of a new
// folder or book, the API key in the preferences and the web server's notices.
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QTest>
#include <memory>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QUrl>
#include <map>

#include "frame/config.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "net/http.h"
#include "store/db_item.h"
#include "store/query.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/categories.h"
#include "ui/dialogs/prefs.h"
#include "ui/led/led.h"
#include "ui/window/cmds.h"
#include "ui/window/editor.h"
#include "ui/window/menu_cmds.h"
#include "ui/window/new.h"
#include "ui/window/notices.h"
#include "view_fixture.h"

using namespace view_test;

namespace {

// Runs menu commands through the real menu bar, the key handler or a direct call, and reads the
// outcome from the window record, the store and the message texts collected in `answers`.
class MenuCmdsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // Layouts come from the source tree instead of beside the test program.
    sys_hooks().load_led = [](const std::string& path) {
      // Only the file name after the last slash is kept, so "a/b/prefs.led" loads "prefs.led" from
      // the resources folder. A path without a slash is used whole, since npos + 1 wraps to 0.
      return led_load_registered(QH_SOURCE_DIR "/resources/" + path.substr(path.find_last_of('/') + 1));
    };
    win_set_wind(win.dlg_main, &win);  // the list controls find the window through their dialog
    win_menu_create(&win);
  }
  void TearDown() override {
    // The hook outlives a single test, so one left in place would go on answering the details
    // dialogs of the tests that follow.
    details_run_hook() = nullptr;
    // A test that stops between choosing the command and clicking the book still holds the picked
    // list, so it is freed here and the pointer cleared before the base fixture tears down.
    if (win.pick_results) list_free(win.pick_results);
    win.pick_results = nullptr;
    ViewTest::TearDown();
  }

  // The menu bar's items by caption path ("View/Show Completed").
  std::map<QString, QAction*> items() const {
    // Separators and submenus are left out. The key holds the caption exactly as the menu has it,
    // with the tab and shortcut text, so a lookup has to spell "Text Larger\tCtrl+=" in full.
    std::map<QString, QAction*> out;
    for (QAction* top : win.main_menu->actions())
      for (QAction* a : top->menu()->actions())
        if (!a->isSeparator() && !a->menu()) out[top->text() + "/" + a->text()] = a;
    return out;
  }

  // Opens the menu bar's menu of `path` ("Options/Text Larger\tCtrl+=") and chooses the item with Return.
  bool choose(const QString& path) const {
    // The slash is part of the comparison, so a menu matches only on its whole caption. A path
    // that starts with no menu's caption gives false.
    for (QAction* top : win.main_menu->actions())
      if (path.startsWith(top->text() + "/")) return ui_test::choose_in_menu(top->menu(), items()[path]);
    return false;
  }

  // Both texts must match exactly, but the message may be any of those collected so far. Tests
  // clear the list first when an earlier message could answer for a later one.
  bool message_is(const std::string& title, const std::string& text) const {
    for (const auto& m : answers.messages)
      if (m.first == title && m.second == text) return true;
    return false;
  }

  void search(const std::string& text) {
    // The filter handler is called directly after the text is set, so the search result is ready
    // as soon as this returns.
    led_set(win.searchInput, "VALUE", text);
    win_filter_changed(&win);
  }

  // A left click on the notes canvas, pressed and released.
  void click_canvas(int x, int y) {
    // A mouse event carries the buttons held after it happened, so the press reports the left
    // button and the release reports none.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QPointF at(x, y);
      QMouseEvent event(type, at, win.notes_graph->mapToGlobal(at), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      // sendEvent delivers before it returns, so the effect of the click can be checked on the
      // next line.
      QApplication::sendEvent(win.notes_graph, &event);
    }
  }

  int stored_fontsize() const { return config_get_int(cfg, "global", "fontsize"); }
};

// Three steps up and one down take the font from 10 to 12 points, and the stored size has to
// follow the editor's.
TEST_F(MenuCmdsTest, TextSizeStepsByOnePointIsStoredAndStopsAtOne) {
  QFont font = editor()->font();
  font.setPointSize(10);
  editor()->setFont(font);
  // Ctrl+=, Ctrl+Shift++ and the menu item make it larger; Ctrl+- smaller
  EXPECT_TRUE(win_k_any(&win, KEY_CTRL | '='));
  EXPECT_TRUE(win_k_any(&win, KEY_CTRL | KEY_SHIFT | '+'));
  EXPECT_TRUE(choose("Options/Text Larger\tCtrl+="));
  EXPECT_TRUE(win_k_any(&win, KEY_CTRL | '-'));
  EXPECT_EQ(editor()->font().pointSize(), 12);
  EXPECT_EQ(stored_fontsize(), 12);

  // Fifteen steps down from 12 would pass below zero, so the last ones meet the lower limit. They
  // still count as handled and leave the size where it is.
  for (int i = 0; i < 15; i++) EXPECT_TRUE(choose("Options/Text Smaller\tCtrl+-"));
  EXPECT_EQ(editor()->font().pointSize(), WIN_TEXT_MIN_POINTS);
  EXPECT_EQ(stored_fontsize(), WIN_TEXT_MIN_POINTS);
}

TEST_F(MenuCmdsTest, InsertMenuTypesItsSymbolAtTheCursor) {
  tNOTE* note = stored_note("symbols", "ab");
  ASSERT_TRUE(win_editobj(&win, note));
  QTextCursor cursor = editor()->textCursor();
  // Position 1 lies between "a" and "b". The cursor moves on past the inserted star, so the second
  // symbol lands after it.
  cursor.setPosition(1);
  editor()->setTextCursor(cursor);
  items()["Insert/★"]->trigger();
  items()["Insert/☑"]->trigger();
  EXPECT_EQ(editor()->toPlainText(), "a★☑b");
  ASSERT_TRUE(item_note_save(&win));
  EXPECT_EQ(note->body, "a★☑b");

  // an editor shown read-only keeps its text
  editor()->setReadOnly(true);
  items()["Insert/§"]->trigger();
  EXPECT_EQ(editor()->toPlainText(), "a★☑b");
}

TEST_F(MenuCmdsTest, ShowCompletedShowsADoneToDoAgainAndShowMarkedToggles) {
  tTODO* open = todo_create();
  open->title = "open";
  ASSERT_TRUE(todo_save(open));
  tTODO* done = todo_create();
  done->title = "done";
  done->flags |= FLAG_DONE;
  ASSERT_TRUE(todo_save(done));

  // The tab is set directly on the record, so the list shows the to-dos only after the refresh.
  win.tab = TAB_TODO;
  win_refresh(&win);
  EXPECT_TRUE(holds(win.list_results, open->id));
  EXPECT_FALSE(holds(win.list_results, done->id));

  QAction* completed = items()["View/Show Completed"];
  completed->trigger();
  EXPECT_TRUE(win.view_flags & VIEW_FLAG_COMPLETED);
  EXPECT_TRUE(holds(win.list_results, done->id));
  EXPECT_TRUE(completed->isChecked());
  completed->trigger();
  EXPECT_FALSE(holds(win.list_results, done->id));
  EXPECT_FALSE(completed->isChecked());

  QAction* marked = items()["View/Show Marked"];
  marked->trigger();
  // The whole flag word is compared here, which also proves that switching completed items off
  // left no bit behind.
  EXPECT_EQ(win.view_flags, VIEW_FLAG_MARKED);
  EXPECT_TRUE(marked->isChecked());
  marked->trigger();
  EXPECT_EQ(win.view_flags, 0u);
}

TEST_F(MenuCmdsTest, TodaysRemindersSaysWhenNothingIsDue) {
  tNOTE* note = stored_note("open", "before");
  ASSERT_TRUE(win_editobj(&win, note));
  // The extra text is typed into the editor alone. The note's body keeps "before" until something
  // saves the open item.
  QTextCursor cursor = editor()->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(", typed");
  items()["View/Today's Reminders"]->trigger();
  EXPECT_TRUE(message_is("Quillhaven", "No reminders to show right now."));
  EXPECT_EQ(note->body, "before, typed");  // the open item was saved first
}

TEST_F(MenuCmdsTest, HelpAndForumOpenTheGuideInTheBrowserAndABoxSaysWhenNoneCan) {
  const std::string guide = win_help_path();
  ASSERT_TRUE(sys_is_file(guide)) << guide;  // the build puts the guide beside the programs
  QUrl section = QUrl::fromLocalFile(QString::fromStdString(guide));
  section.setFragment("getting-help");
  {
    // The fake opener ends with code 0 and lives only inside this block, so it is gone before the
    // failing openers below are set up.
    ui_test::FakeOpener browser(app.path("ok"), 0);
    EXPECT_TRUE(win_k_any(&win, 0xFFBE));              // F1
    EXPECT_TRUE(win_k_any(&win, KEY_SHIFT | 0xFFBE));  // Shift+F1
    EXPECT_TRUE(choose("Help/Quillhaven User Guide\tF1"));
    // The openers run side by side, so they may write their lines in any order.
    std::vector<std::string> opened = browser.opened(3);
    // F1 and the menu item open the guide itself, while Shift+F1 opens it at the section, as a
    // file URL with a fragment. That makes two equal entries and one different.
    std::vector<std::string> wanted{guide, guide, section.toString().toStdString()};
    std::sort(opened.begin(), opened.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(opened, wanted);
    QTest::qWait(200);  // the openers have ended well
    EXPECT_TRUE(answers.messages.empty());
  }
  // the section the forum item opens is in the guide
  EXPECT_NE(sys_read_file(guide).value_or("").find("id=\"getting-help\""), std::string::npos);

  struct Case {
    const char* what;
    int code;  // -1: no opener on the path at all
  } cases[] = {{"the opener finds no browser that runs", 3}, {"no opener is installed", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    answers.messages.clear();
    std::unique_ptr<ui_test::FakeOpener> opener;
    const char* path = getenv("PATH");
    // The value is copied because the pointer from getenv may no longer hold once setenv has
    // changed the variable.
    const std::string saved = path ? path : "";
    if (c.code >= 0) opener = std::make_unique<ui_test::FakeOpener>(app.path("fails"), c.code);
    else setenv("PATH", app.path("empty").c_str(), 1);
    EXPECT_TRUE(win_k_any(&win, 0xFFBE));
    // The command itself reports success even when the opening fails, and the message may come
    // later, so the test waits up to five seconds for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !answers.messages.empty(); }, 5000));
    // The path is put back before the assertions, since a failed ASSERT leaves the test at once
    // and would leave later tests with the changed path.
    if (c.code < 0) setenv("PATH", saved.c_str(), 1);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].first, "Error");
    EXPECT_NE(answers.messages[0].second.find(guide), std::string::npos) << answers.messages[0].second;
  }
}

TEST_F(MenuCmdsTest, AboutNamesTheBuildAndConsoleOpensTheConsole) {
  items()["Help/About..."]->trigger();
  ASSERT_EQ(answers.messages.size(), 1u);
  EXPECT_EQ(answers.messages[0].first, "About Quillhaven");
  EXPECT_NE(answers.messages[0].second.find(std::string("Compiled ") + __DATE__ + " at "), std::string::npos);
  EXPECT_NE(answers.messages[0].second.find("\nVersion 1"), std::string::npos) << answers.messages[0].second;

  int consoles = 0;
  sys_hooks().show_console = [&consoles] { consoles++; };
  win_console(&win);
  EXPECT_EQ(consoles, 1);
  // The hook holds a reference to the local counter, so it must be removed before the counter goes
  // out of scope.
  sys_hooks().show_console = nullptr;
}

TEST_F(MenuCmdsTest, VerifyUniqueIdsFindsADuplicateAndLogsItFromBothSides) {
  log_open();
  tNOTE* first = stored_note("first", "");
  stored_note("second", "");
  tTODO* todo = todo_create();
  ASSERT_TRUE(todo_save(todo));
  EXPECT_FALSE(win_verify_ids(&win));
  EXPECT_TRUE(message_is("Quillhaven", "No duplicate IDs detected."));

  // The duplicate is made by copying the note's id onto the to-do. Since the field is set
  // directly, the record is marked as changed by hand before it is saved.
  todo->uniq_id = first->uniq_id;
  todo->dirty = 1;
  ASSERT_TRUE(todo_save(todo));
  // Both expected lines are built before the store is reopened, while the two record pointers can
  // still be read.
  const std::string pair = text_format("record #%d and #%d both have uniq_id %llu", first->id, todo->id,
                                       static_cast<unsigned long long>(first->uniq_id));
  const std::string reverse = text_format("record #%d and #%d both have uniq_id %llu", todo->id, first->id,
                                          static_cast<unsigned long long>(first->uniq_id));
  ASSERT_TRUE(reopen_store());  // read back from the file, not from the caches
  answers.messages.clear();
  EXPECT_TRUE(win_verify_ids(&win));
  EXPECT_TRUE(message_is("Quillhaven", "One or more duplicate IDs detected. See console."));
  // The log is closed before its file is read back. Each duplicate must appear twice in it, once
  // from each record's side.
  log_close();
  const std::string log = sys_read_file(sys_data_path("quillqx.log")).value_or("");
  EXPECT_NE(log.find("duplicate unique IDs detected: " + pair), std::string::npos) << log;
  EXPECT_NE(log.find("duplicate unique IDs detected: " + reverse), std::string::npos);
}

TEST_F(MenuCmdsTest, EditAsNoteOpensTheClickedLineOrAgendaEntry) {
  tTODO* todo = todo_create();
  todo->title = "to-do";
  ASSERT_TRUE(todo_save(todo));
  tNOTE* note = stored_note("note", "");
  ASSERT_TRUE(win_editobj(&win, note));

  win.tab = TAB_TODO;
  win_refresh(&win);
  const std::vector<tBASE*> lines = items_of(win.list_results);
  const auto line = std::find(lines.begin(), lines.end(), static_cast<tBASE*>(todo));
  ASSERT_NE(line, lines.end());
  win.clicked_view = 2;
  win.clicked_line = static_cast<int32_t>(line - lines.begin()) + 1;
  items()["Entry/Edit as Note"]->trigger();
  ASSERT_NE(win.edited, nullptr);
  EXPECT_EQ(win.edited->id, todo->id);  // a plain click does not open a to-do; Edit as Note does

  win.clicked_view = 3;
  win.agenda_item = note;
  win_edit_as_note(&win);
  EXPECT_EQ(win.edited, note);

  win.clicked_view = 0;  // the graph: the open item stays
  win_edit_as_note(&win);
  EXPECT_EQ(win.edited, note);
  EXPECT_TRUE(answers.messages.empty());
  // A view number the command does not know gives the error message and leaves the open item in
  // place.
  win.clicked_view = 9;
  win_edit_as_note(&win);
  EXPECT_TRUE(message_is("Error", "No selected item found"));
  EXPECT_EQ(win.edited, note);
}

TEST_F(MenuCmdsTest, AddAllSearchResultsToBookAddsTheFoundNotesAtTheNextBookClick) {
  win.notes_graph->resize(800, 600);
  win.graph_canvas = win.notes_graph;
  win.graph.area = win.graph.notes_area = {800, 600};
  tNOTE* one = stored_note("alpha one", "", 0, 300);
  tNOTE* two = stored_note("alpha two", "", 250, 300);
  tNOTE* other = stored_note("beta", "", 500, 300);
  tBOOK* book = book_create();
  book->title = "Book";
  // The book covers 400 to 600 across and 20 to 220 down, so the click at 450,100 falls inside it,
  // while the notes start lower, at 300.
  book->x = 400;
  book->y = 20;
  book->width = 200;
  book->height = 200;
  ASSERT_TRUE(book_save(book));

  // outside a search: a message, and no pick mode
  win_refresh(&win);
  win_note_set_search_parent(&win);
  EXPECT_TRUE(message_is("Quillhaven", "Please perform a search first to find notes to add to a book."));
  EXPECT_EQ(win.mouse_mode, MOUSE_NONE);

  search("alpha");
  ASSERT_EQ(win.view_mode, VIEW_SEARCH);
  ASSERT_TRUE(choose("Entry/Add all search results to book..."));
  EXPECT_EQ(win.mouse_mode, MOUSE_PICK_BOOK);
  ASSERT_NE(win.pick_results, nullptr);
  EXPECT_TRUE(holds(win.pick_results, one->id));
  EXPECT_TRUE(holds(win.pick_results, two->id));
  EXPECT_FALSE(holds(win.pick_results, other->id));
  // the search is cleared so the book can be found, and the instruction stays in the status bar
  EXPECT_EQ(win.search_text, "");
  EXPECT_EQ(win.view_mode, VIEW_NOTES);
  EXPECT_EQ(win.statusbar->text,
            "Add Search Results to Book: The search result has been saved. Please find and click the book you wish "
            "to add these notes to.");

  // Choosing the command cleared the search and changed what the graph shows, so it is drawn again
  // before the click has to find the book.
  graph_redraw(&win);
  click_canvas(450, 100);
  EXPECT_EQ(one->parent_id, book->id);
  EXPECT_EQ(two->parent_id, book->id);
  EXPECT_EQ(other->parent_id, 0);
  EXPECT_EQ(win.pick_results, nullptr);
  // The id is copied first because the record pointer is not to be used once the store has been
  // reopened.
  const int32_t one_id = one->id;
  ASSERT_TRUE(reopen_store());
  EXPECT_TRUE(db_index_get(one_id).flags & FLAG_BOOK_PAGE);
}

// Hits read from a file just opened are not cached, and the grid reads only those on its canvas:
// every hit still goes into the book, in the order of the results.
TEST_F(MenuCmdsTest, AddAllSearchResultsToBookTakesTheHitsTheGridLeftUnread) {
  win.notes_graph->resize(800, 200);
  win.graph_canvas = win.notes_graph;
  win.graph.area = win.graph.notes_area = {800, 200};
  std::vector<int32_t> hits;
  // The notes lie at 5000,5000, far outside the 800 by 200 canvas. Their ids are kept in the order
  // of creation, which is the order the results are expected in.
  for (int i = 0; i < 12; i++) hits.push_back(stored_note("alpha " + std::to_string(i), "", 5000, 5000)->id);
  const int32_t other = stored_note("beta", "", 5000, 5000)->id;
  tBOOK* book = book_create();
  book->title = "Book";
  book->x = 400;
  book->y = 20;
  ASSERT_TRUE(book_save(book));
  const int32_t book_id = book->id;
  ASSERT_TRUE(reopen_store());
  win_refresh(&win);
  // Counted after the ordinary view is drawn and before the search, so that the check below shows
  // whether searching alone adds notes to the cache.
  const int32_t cached = cache_count(note_cache());

  search("alpha");
  ASSERT_EQ(win.view_mode, VIEW_SEARCH);
  ASSERT_EQ(win.placed.size(), hits.size());
  EXPECT_EQ(cache_count(note_cache()), cached);  // the grid's cells hold records of their own
  ASSERT_TRUE(choose("Entry/Add all search results to book..."));
  ASSERT_NE(win.pick_results, nullptr);
  std::vector<int32_t> picked;
  for (tBASE* item : items_of(win.pick_results)) picked.push_back(item->id);
  // Comparing the whole vectors checks the order as well, and would show a hit that is missing or
  // taken twice.
  EXPECT_EQ(picked, hits);

  graph_redraw(&win);
  click_canvas(450, 100);
  ASSERT_TRUE(reopen_store());
  for (int32_t id : hits) EXPECT_EQ(note_get(id, LOAD_HEADER)->parent_id, book_id) << id;
  EXPECT_EQ(note_get(other, LOAD_HEADER)->parent_id, 0);
}

TEST_F(MenuCmdsTest, NewFolderAndBookAreNamedInTheDetailsDialog) {
  // The hook takes the place of the user: it types a title and presses OK. The type number in the
  // title makes the folder's name differ from the book's.
  details_run_hook() = [](tDETAILS_DLG* rec) {
    details_set(rec, "details_title", "Named " + std::to_string(rec->item->type));
    details_ok(rec);
  };
  const int32_t folder_id = win_item_new_folder(&win);
  const int32_t book_id = win_item_new_book(&win);
  ASSERT_GT(folder_id, 0);
  ASSERT_GT(book_id, 0);
  EXPECT_EQ(win.edited, db_get_typed(TYPE_BOOK, book_id));  // the book opens in the editor after its dialog
  ASSERT_TRUE(reopen_store());
  EXPECT_EQ(db_get_typed(TYPE_FOLDER, folder_id)->title, "Named " + std::to_string(TYPE_FOLDER));
  EXPECT_EQ(db_get_typed(TYPE_BOOK, book_id)->title, "Named " + std::to_string(TYPE_BOOK));

  // Cancel throws the new book away and opens nothing
  details_run_hook() = [](tDETAILS_DLG* rec) { details_cancel(rec); };
  tNOTE* note = stored_note("open", "");
  ASSERT_TRUE(win_editobj(&win, note));
  // The id is returned even when the dialog was cancelled, which allows the dropped book to be
  // looked up in the index and found marked as deleted.
  const int32_t dropped = win_item_new_book(&win);
  EXPECT_EQ(win.edited, note);
  EXPECT_TRUE(db_index_get(dropped).flags & FLAG_DELETED);
}

TEST_F(MenuCmdsTest, PreferencesShowTheApiKeyOnlyOnRequestAndCopyIt) {
  // Port 0 lets the system choose a free port, so the test does not collide with a server already
  // running.
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.api_key = "Key*123abc";
  ASSERT_EQ(http_start(options), 1);

  tPREFS_DLG rec;
  win_prefs_refresh(&rec);
  auto* field = qobject_cast<QLineEdit*>(led_handle(rec.led, "prefs_api_key"));
  auto* show = qobject_cast<QAbstractButton*>(led_handle(rec.led, "prefs_show_key"));
  auto* copy = qobject_cast<QAbstractButton*>(led_handle(rec.led, "prefs_copy_key"));
  // qobject_cast gives null for a missing control or one of another class, so this stops the test
  // before any of the three is used.
  ASSERT_TRUE(field && show && copy);
  EXPECT_TRUE(field->isHidden());
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(copy->isHidden());
  // the key field is no setting: OK never stores it
  EXPECT_EQ(std::find(rec.keys.begin(), rec.keys.end(), "prefs_api_key"), rec.keys.end());

  show->click();
  EXPECT_FALSE(field->isHidden());
  EXPECT_TRUE(field->isReadOnly());
  EXPECT_EQ(field->text(), "Key*123abc");
  // With the cursor at the start, a key longer than the field shows its beginning and not its end.
  EXPECT_EQ(field->cursorPosition(), 0);
  copy->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Key*123abc");
  http_stop();
}

// Waits for a visible top-level message box while the web server is polled, as the window's timer
// does; nullptr after two seconds.
QMessageBox* poll_for_notice() {
  QElapsedTimer clock;
  clock.start();
  // Each round polls the server, lets Qt handle its events and then sleeps five milliseconds, so
  // there are at most about 400 rounds. The box is returned still open, and the caller has to
  // delete it.
  while (clock.elapsed() < 2000) {
    http_poll();
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    usleep(5000);
  }
  return nullptr;
}

TEST_F(MenuCmdsTest, AKeylessApiRequestIsNoticedWithoutBlocking) {
  tHTTP_OPTIONS options;
  options.url = "http://127.0.0.1:0";
  options.api_key = "Key*123abc";
  ASSERT_EQ(http_start(options), 1);
  win_notices_install(&win);

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(http_bound_port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The system completes a connection to a listening socket by itself, so this blocking call
  // returns although the server is not being polled yet.
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const char request[] = "GET /api/notes HTTP/1.0\r\n\r\n";
  // The size less one leaves out the string's closing zero byte. The empty line at the end of the
  // text completes the request.
  ASSERT_EQ(send(fd, request, sizeof request - 1, 0), static_cast<ssize_t>(sizeof request - 1));

  QMessageBox* box = poll_for_notice();
  // The socket is closed before the assertion, so it is released even when no box appeared and the
  // test ends there.
  close(fd);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->isModal());
  EXPECT_EQ(box->windowTitle(), "Error");
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
  EXPECT_TRUE(box->text().startsWith("An API request was recieved without an API key."));
  // Besides the box not being modal, the program's own count of modal loops must be zero, so the
  // notice was not shown from inside a waiting dialog.
  EXPECT_EQ(sys_modal_depth(), 0);
  delete box;
  // The notice hook was installed for this test's window, so it is taken out before that window
  // goes away.
  http_set_notice_hook(nullptr);
  http_stop();
}

}  // namespace

