// The editor pane and the new-item commands: what the user types reaches the database file, and new
// items land where the window says.
#include "store/db_item.h"
#include "store/db_page.h"
#include "store/query.h"
#include "ui/dialogs/details.h"
#include "ui/window/editor.h"
#include "ui/window/new.h"
#include "ui/window/timer.h"
#include "view_fixture.h"

using view_test::local;
using view_test::ViewTest;

TEST_F(ViewTest, TypedTitleAndTextAreSavedAndReadBackFromTheFile) {
  tNOTE* note = stored_note("Old title", "old text");
  // The id is kept by value because the record has to be fetched anew after the store is reopened.
  const int32_t id = note->id;
  ASSERT_TRUE(win_editobj(&win, note));
  EXPECT_EQ(editor()->toPlainText().toStdString(), "old text");
  ASSERT_NE(title_text(), nullptr);
  EXPECT_EQ(title_text()->text().toStdString(), "Old title");

  // With the old title selected, typing replaces it instead of adding to it.
  title_text()->selectAll();
  type(title_text(), "Shopping");
  EXPECT_EQ(note->title, "Shopping");  // the title is the record's at once, written by the save
  editor()->moveCursor(QTextCursor::End);
  type(editor(), " and more");
  EXPECT_EQ(note->body, "old text");  // the text only with the save

  // The result tells whether something was written: 1 for a save, 0 when there was nothing to
  // save.
  EXPECT_EQ(item_note_save(&win), 1);
  EXPECT_EQ(item_note_save(&win), 0);  // nothing changed since

  ASSERT_TRUE(reopen_store());
  tNOTE* again = note_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->title, "Shopping");
  EXPECT_EQ(again->body, "old text and more");
}

TEST_F(ViewTest, OpeningAnotherItemSavesTheOpenOne) {
  tNOTE* first = stored_note("First", "one");
  tNOTE* second = stored_note("Second", "two");
  win_editobj(&win, first);
  editor()->moveCursor(QTextCursor::End);
  type(editor(), "!");
  // Opening an item first saves the one being left, so no explicit save is needed between the two
  // calls.
  win_editobj(&win, second);
  EXPECT_EQ(win.edited, second);
  EXPECT_EQ(first->body, "one!");
  EXPECT_EQ(editor()->toPlainText().toStdString(), "two");
  ASSERT_EQ(win.editor.form_texts.size(), 1u);  // the title row is rebuilt, not added to
}

TEST_F(ViewTest, HeaderLevelItemOpensLoadedInFullAndNullKeepsTheOpenItem) {
  const int32_t id = stored_note("Header", "the body")->id;
  // Reopening drops the fully loaded record that stored_note() left behind, so that the
  // header-level load is a real one.
  ASSERT_TRUE(reopen_store());
  tNOTE* header = note_get(id, LOAD_HEADER);
  ASSERT_NE(header, nullptr);
  ASSERT_TRUE(win_editobj(&win, header));
  EXPECT_EQ(win.edited->load_level, LOAD_FULL);
  EXPECT_EQ(editor()->toPlainText().toStdString(), "the body");

  // A null item is refused with 0, and the open item stays in place.
  EXPECT_EQ(win_editobj(&win, nullptr), 0);
  EXPECT_EQ(win.edited->id, id);
}

TEST_F(ViewTest, NewNoteTakesPlacementColourAndThemeAndOpensInTheEditor) {
  win.default_color = 0x336699;
  win.default_theme = 3;
  win.max_z = 41;
  win.pan_x = -300;
  win.pan_y = 120;
  win.saved_pan_x = -50;
  win.saved_pan_y = -60;
  struct Case {
    int view_mode;
    int32_t x, y;
  } cases[] = {{VIEW_NOTES, 300, -120}, {VIEW_SEARCH, 50, 60}, {VIEW_DAY, 50, 60}};
  // A new item lands at the negated pan. The notes view uses the current pan, so (-300, 120) gives
  // (300, -120); the search and day views use the saved pan, so (-50, -60) gives (50, 60).
  for (const Case& c : cases) {
    win.view_mode = c.view_mode;
    win.tab = c.view_mode == VIEW_DAY ? TAB_DAY : TAB_NOTES;
    win.pan_x = -300;
    win.pan_y = 120;
    win.max_z = 41;  // the graph sets it as it draws
    const int32_t id = win_item_new_note(&win);
    ASSERT_GT(id, 0);
    ASSERT_NE(win.edited, nullptr);
    EXPECT_EQ(win.edited->id, id);
    // Reading the note back from the reopened file shows that the placement and colours were
    // stored, not just set in memory.
    ASSERT_TRUE(reopen_store());
    tNOTE* note = note_get(id, LOAD_FULL);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->x, c.x) << c.view_mode;
    EXPECT_EQ(note->y, c.y) << c.view_mode;
    // A new item goes on top of the others: one above max_z, here 41 + 1.
    EXPECT_EQ(note->z, 42);
    EXPECT_EQ(note->color, 0x336699u);
    EXPECT_EQ(note->theme, 3);
  }
}

// New folders, books and dated items open the details dialog: it is confirmed unchanged.
struct ConfirmDetails {
  // The hook stands in for running the dialog and accepts it at once. It is global, so the
  // destructor has to clear it or later tests would confirm dialogs unasked.
  ConfirmDetails() { details_run_hook() = [](tDETAILS_DLG* rec) { details_ok(rec); }; }
  ~ConfirmDetails() { details_run_hook() = nullptr; }
};

TEST_F(ViewTest, NewFolderAndBookTakeTheirOwnDefaults) {
  ConfirmDetails confirm;
  win.default_folder_color = 0x112233;
  win.default_folder_theme = 5;
  win.default_book_color = 0x445566;
  win.default_book_theme = 7;
  win.pan_x = -20;
  win.pan_y = -30;
  win.max_z = 9;
  // The command returns the new item's id, which is looked up here. Folder and book defaults
  // differ from each other, so a mix-up between the two would show.
  tFOLDER* folder = folder_get(win_item_new_folder(&win), LOAD_FULL);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->color, 0x112233u);
  EXPECT_EQ(folder->theme, 5);
  EXPECT_EQ(folder->x, 20);
  EXPECT_EQ(folder->z, 10);
  tBOOK* book = book_get(win_item_new_book(&win), LOAD_FULL);
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->color, 0x445566u);
  EXPECT_EQ(book->theme, 7);
  EXPECT_EQ(book->y, 30);
  EXPECT_EQ(win.edited, book);
}

TEST_F(ViewTest, DatedItemsTakeTheAgendaDate) {
  // The fixed clock supplies what the agenda doesn't: 14:37 as the time of day, and 10 June as the
  // date when the view is not an agenda view. To-dos ignore the time and are due at midnight.
  qh_test::FixedClock clock(local("2026-06-10 14:37"));
  ConfirmDetails confirm;  // new dated items open the details dialog
  struct Case {
    int view_mode;
    const char* shown;  // agenda_day, agenda_week or agenda_month
    int32_t (*command)(tWIN*);
    const char* due;
  } cases[] = {
      {VIEW_DAY, "2026-03-05 09:00", win_item_new_todo, "2026-03-05 00:00"},
      {VIEW_DAY, "2026-03-05 09:00", win_item_new_day, "2026-03-05 14:37"},
      {VIEW_NOTES, "2026-03-05 09:00", win_item_new_todo, "2026-06-10 00:00"},
      {VIEW_NOTES, "2026-03-05 09:00", win_item_new_anniversary, "2026-06-10 14:37"},
      // nothing picked yet in the week or month view: the shown week or month counts
      {VIEW_WEEK, "2026-02-16 00:00", win_item_new_day, "2026-02-16 14:37"},
      {VIEW_MONTH, "2026-01-01 00:00", win_item_new_day, "2026-01-01 14:37"},
  };
  for (const Case& c : cases) {
    win.view_mode = c.view_mode;
    // The three fields share one moment, so each row needs a single date whichever field its view
    // reads.
    win.agenda_day = win.agenda_week = win.agenda_month = local(c.shown);
    const int32_t id = c.command(&win);
    ASSERT_GT(id, 0);
    // The index supplies the type for the id, which lets one loop check to-dos, days and
    // anniversaries alike.
    tBASE* item = db_get_typed(db_index_get(id).type, id);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->due_ts, local(c.due)) << c.due;
  }
  win.view_mode = VIEW_DAY;
  win.agenda_day = local("2026-03-05 00:00");
  // The selected row gives the hour and the clock gives the minutes: row 8 at 14:37 makes 08:37.
  // Creating the item resets the row to 0.
  win.agenda_hour_row = 8;
  // A habit is created at the agenda date and time.
  tBASE* habit = db_get_typed(TYPE_HABIT, win_item_new_habit(&win));
  ASSERT_NE(habit, nullptr);
  EXPECT_EQ(habit->created, local("2026-03-05 08:37"));
  EXPECT_EQ(win.agenda_hour_row, 0);

  // A day past the last the file holds (the month view can be stepped there): refused, nothing made.
  tTIME past;
  past.y = 2038;
  past.m = 1;
  past.d = 25;
  // Works out past.sse from the year, month and day; 0 means success. The date is beyond 19
  // January 2038, where a signed 32-bit count of seconds ends.
  ASSERT_EQ(date_update_ts(&past), 0);
  win.view_mode = VIEW_MONTH;
  win.agenda_month = local("2038-01-01 00:00");
  // The shown month starts within range, so the refusal below can only come from the picked day,
  // which takes precedence over the month.
  win.agenda_month_pick = past.sse;
  // Ids grow with each new item, so an unchanged last id proves that the refused commands created
  // nothing.
  const int32_t last = db_last_id();
  for (int32_t (*command)(tWIN*) : {win_item_new_todo, win_item_new_day, win_item_new_anniversary})
    EXPECT_EQ(command(&win), 0);
  EXPECT_EQ(db_last_id(), last);
  EXPECT_TRUE(messaged(date_range_text()));
}

TEST_F(ViewTest, DailyNoteBecomesFirstPageOfTheDailyNotesBook) {
  // The command finds its book by this title, so the book must be saved before the note is made.
  tBOOK* book = book_create();
  book->title = "Daily Notes";
  book->x = 400;
  book->y = 200;
  book_save(book);
  win.view_mode = VIEW_DAY;
  win.agenda_day = local("2026-03-05 00:00");
  const int32_t id = win_item_new_daily_note(&win);
  tNOTE* note = note_get(id, LOAD_FULL);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->title, "Daily Notes: 2026-03-05");
  EXPECT_EQ(note->parent_id, book->id);
  EXPECT_TRUE(note->flags & FLAG_BOOK_PAGE);
  // The page takes its position from the book, not from the window's pan.
  EXPECT_EQ(note->x, 400);
  ASSERT_TRUE(book->pages && !book->pages->empty());
  // A newly saved book already has a page, as the next test relies on, so being at the front means
  // the note was inserted before it.
  EXPECT_EQ(book->pages->front(), note);
}

TEST_F(ViewTest, NewBookPageNeedsAnOpenPage) {
  const int32_t pages_before = db_last_id();
  // A note is open but belongs to no book, so the command has no book to add to and must refuse.
  win_editobj(&win, stored_note("Free", "not in a book"));
  const int32_t after_note = db_last_id();
  EXPECT_EQ(win_item_new_book_page(&win), 0);
  EXPECT_TRUE(messaged("Select a book to add the new page to first!"));
  EXPECT_EQ(db_last_id(), after_note);
  EXPECT_GT(after_note, pages_before);

  tBOOK* book = book_create();
  book_save(book);
  ASSERT_TRUE(book->pages && !book->pages->empty());
  // The open page determines the book: the new page gets the same parent and then replaces it in
  // the editor.
  win_editobj(&win, book->pages->front());
  tNOTE* page = note_get(win_item_new_book_page(&win), LOAD_FULL);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->title, "New Book Page");
  EXPECT_EQ(page->parent_id, book->id);
  EXPECT_EQ(win.edited, page);
}

// A save whose page write fails keeps everything the user typed: the file is unchanged, the editor
// stays modified and the item dirty, and the next autosave writes it.
TEST_F(ViewTest, AFailedWriteKeepsTheTextUnsavedUntilTheAutosaveWritesIt) {
  tNOTE* note = stored_note("Title", "text");
  const int32_t id = note->id;
  ASSERT_TRUE(win_editobj(&win, note));
  editor()->moveCursor(QTextCursor::End);
  type(editor(), " more");
  // Taken after typing and before the save, so the comparison below covers just what the failed
  // save did to the file.
  const std::string before = qh_test::read_all(path);

  // A probe that returns false makes each page write fail. It has to be removed again before the
  // autosave, which would otherwise fail the same way.
  db_set_write_probe([](int32_t) { return false; });
  EXPECT_EQ(item_note_save(&win), 0);
  db_set_write_probe({});
  EXPECT_EQ(qh_test::read_all(path), before);
  EXPECT_TRUE(editor()->document()->isModified());
  EXPECT_TRUE(note->dirty);

  // No further typing happens before this call: the modified editor and the dirty item left by the
  // failed save are enough for the autosave to write the text.
  win_autosave(&win);
  EXPECT_FALSE(editor()->document()->isModified());
  ASSERT_TRUE(reopen_store());
  tNOTE* again = note_get(id, LOAD_FULL);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->body, "text more");
}
