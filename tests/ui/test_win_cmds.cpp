// Item commands (cross out, delete to the bin, out of a folder, book or paperclip, pick modes,
// sticker removal, go home) and the editor's clipboard commands, from the menus and keys too.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTextCursor>
#include <map>

#include "store/query.h"
#include "ui/window/cmds.h"
#include "ui/window/editor.h"
#include "view_fixture.h"

using namespace view_test;

namespace {

// The helpers stage what the item commands read from the window: the clicked list line, the
// editor's selection and the built menus. Checks go through the index or a reopened store where
// saving matters, and through the window's fields where the command changes the window alone.
class CmdsTest : public ViewTest {
 protected:
  void TearDown() override {
    // A pick list still held by the window is freed here and its pointer cleared before the base
    // class takes the window down, so nothing after this can reach the freed list.
    if (win.pick_results) list_free(win.pick_results);
    win.pick_results = nullptr;
    ViewTest::TearDown();
  }

  // The view's list as a click on a to-do line leaves it: `line` (1-based) of these items.
  void click_list_line(std::initializer_list<tBASE*> items, int32_t line) {
    // list_results may be the same list as win.results. Freeing it then would leave win.results
    // pointing at freed memory, so just a separate list is released before the new one takes its
    // place.
    if (win.list_results && win.list_results != win.results) list_free(win.list_results);
    win.list_results = list_new();
    for (tBASE* item : items) list_push(win.list_results, item);
    // The view value 2 makes the commands look at clicked_line; the tests set 0 for a click on the
    // graph, where the line is ignored.
    win.clicked_view = 2;
    win.clicked_line = line;
  }

  // Reads the flags the index holds for the id, not those of the object a test has in hand, so a
  // command that changed the object without storing it would fail the expectation.
  uint32_t stored_flags(int32_t id) { return db_index_get(id).flags; }

  // The items of the menu bar and the sticker popup by caption path ("Entry/Cross Out").
  std::map<QString, QAction*> menus() {
    // The bar and the popups have to be built before their actions can be collected. The caption
    // is used whole, with the tab and the shortcut, as in "Edit/Copy\tCtrl+C". Separators and
    // entries that open a submenu are left out of the map.
    win_menu_create(&win);
    win_menu_popups(&win);
    std::map<QString, QAction*> out;
    for (QAction* top : win.main_menu->actions())
      for (QAction* a : top->menu()->actions())
        if (!a->isSeparator() && !a->menu()) out[top->text() + "/" + a->text()] = a;
    for (QAction* a : win.sticker_menu->actions()) out["Sticker/" + a->text()] = a;
    return out;
  }

  // Selects the characters from `from` up to but not including `to`: 6 and 11 in "hello world"
  // give "world". The first setPosition places the anchor and the second moves the position away
  // from it. textCursor() returns a copy, so the selection takes effect when it is set back.
  void select_in_editor(const QString& text, int from, int to) {
    editor()->setPlainText(text);
    QTextCursor cursor = editor()->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    editor()->setTextCursor(cursor);
  }
};

// Whether the notes query lists the note.
bool query_holds(int32_t id) {
  // The list belongs to the caller and is freed here, after the search, because the answer is
  // taken from its contents. The query may give no list at all, hence the check before freeing.
  tLIST* list = base_query({.findtypes = TYPE_NOTE});
  bool found = holds(list, id);
  if (list) list_free(list);
  return found;
}

TEST_F(CmdsTest, CrossOutTogglesTheClickedLineElseTheOpenItem) {
  tNOTE* open = stored_note("open", "text");
  tNOTE* line = stored_note("line", "text");
  ASSERT_TRUE(win_editobj(&win, open));

  // The clicked line and the open note are different notes, so the flags show which of the two the
  // command chose: the line comes first.
  click_list_line({line}, 1);
  win_cross_out(&win);
  EXPECT_TRUE(line->flags & FLAG_DONE);
  EXPECT_TRUE(stored_flags(line->id) & FLAG_DONE);
  EXPECT_FALSE(open->flags & FLAG_DONE);

  // a line past the list falls back to the open item
  click_list_line({line}, 2);
  win_cross_out(&win);
  EXPECT_TRUE(stored_flags(open->id) & FLAG_DONE);

  // after a click on the graph: the open item again; twice restores it, each toggle saved
  win.clicked_view = 0;
  // The open note was crossed out in the step before, so this toggle clears it, while the other
  // note keeps the flag from the first step.
  win_cross_out(&win);
  EXPECT_FALSE(stored_flags(open->id) & FLAG_DONE);
  EXPECT_TRUE(stored_flags(line->id) & FLAG_DONE);

  // The id is copied before the reopen and the note is fetched by it afterwards, so the flag comes
  // from the file and not from the object used above.
  const int32_t line_id = line->id;
  ASSERT_TRUE(reopen_store());
  EXPECT_TRUE(note_get(line_id, LOAD_FULL)->flags & FLAG_DONE);

  // nothing open and no line: nothing happens
  win.clicked_view = 0;
  win_cross_out(&win);
  EXPECT_TRUE(answers.messages.empty());
}

TEST_F(CmdsTest, DeleteAsksAndMovesTheItemToTheBinKeepingItsPages) {
  tNOTE* note = stored_note("Groceries", "milk, eggs");
  const int32_t id = note->id;
  ASSERT_TRUE(win_editobj(&win, note));
  ASSERT_TRUE(query_holds(id));

  // Cancel leaves it untouched
  win_delete_item(&win);
  // No answer was queued, which the fixture treats as Cancel; a queued 1 stands for OK. The
  // question is recorded either way.
  ASSERT_EQ(answers.questions.size(), 1u);
  EXPECT_EQ(answers.questions[0].first, "Quillhaven");
  EXPECT_EQ(answers.questions[0].second,
            "Are you sure you want to delete the item named 'Groceries' with ID " + std::to_string(id) + "?");
  EXPECT_FALSE(stored_flags(id) & FLAG_IN_USER_BIN);
  EXPECT_TRUE(query_holds(id));

  // OK: typing not saved yet goes into the bin with it
  editor()->moveCursor(QTextCursor::End);
  // The cursor was moved to the end first, so the typing extends the body to "milk, eggs bread".
  // Nothing saves it explicitly, so finding it after the reopen shows that the delete command
  // stored the editor's text.
  type(editor(), " bread");
  answers.answers.push_back(1);
  win_delete_item(&win);
  EXPECT_TRUE(stored_flags(id) & FLAG_IN_USER_BIN);
  EXPECT_FALSE(query_holds(id));

  ASSERT_TRUE(reopen_store());
  EXPECT_FALSE(query_holds(id));
  // The bin is a flag on the note: the notes query leaves it out, while its page, title and body
  // remain in the store.
  EXPECT_TRUE(db_page_exists(id));
  tNOTE* kept = note_get(id, LOAD_FULL);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->title, "Groceries");
  EXPECT_EQ(kept->body, "milk, eggs bread");
  EXPECT_TRUE(kept->flags & FLAG_IN_USER_BIN);

  // without an item nothing is asked
  win.clicked_view = 0;
  win_delete_item(&win);
  // Two questions were asked above, the cancelled one and the accepted one, so an unchanged count
  // means this call asked none.
  EXPECT_EQ(answers.questions.size(), 2u);
}

TEST_F(CmdsTest, DeleteOfTheClickedLineLeavesTheOpenItem) {
  tNOTE* open = stored_note("open", "");
  tNOTE* line = stored_note("line", "");
  ASSERT_TRUE(win_editobj(&win, open));
  click_list_line({open, line}, 2);
  answers.answers.push_back(1);
  win_delete_item(&win);
  EXPECT_TRUE(stored_flags(line->id) & FLAG_IN_USER_BIN);
  EXPECT_FALSE(stored_flags(open->id) & FLAG_IN_USER_BIN);
}

TEST_F(CmdsTest, RemoveFromFolderBookAndPaperclip) {
  // folder
  tFOLDER* folder = folder_create();
  ASSERT_TRUE(folder_save(folder));
  tNOTE* child = stored_note("child", "");
  folder_add_child(folder, child);
  // Without this check the expectations below would also hold for a note that had not been filed
  // in the folder at all.
  ASSERT_TRUE(stored_flags(child->id) & FLAG_IN_FOLDER);
  ASSERT_TRUE(win_editobj(&win, child));
  win_remove_from_book(&win);
  EXPECT_FALSE(stored_flags(child->id) & FLAG_IN_FOLDER);
  EXPECT_EQ(child->parent_id, 0);
  EXPECT_TRUE(folder_query_children(folder).empty());

  // book page (the book keeps its first page)
  tBOOK* book = book_create();
  ASSERT_TRUE(book_save(book));
  tNOTE* page = stored_note("page", "");
  book_add_page(book, page);
  ASSERT_TRUE(stored_flags(page->id) & FLAG_BOOK_PAGE);
  ASSERT_TRUE(win_editobj(&win, page));
  win_remove_from_book(&win);
  EXPECT_FALSE(stored_flags(page->id) & FLAG_BOOK_PAGE);
  // The book was made with one page and got a second, so taking out the added one leaves one. That
  // remaining page is what the next step tries to remove.
  EXPECT_EQ(book_query_pages(book).size(), 1u);

  // the last page stays, with the store's message
  tNOTE* last = book_query_pages(book).front();
  ASSERT_TRUE(win_editobj(&win, last));
  win_remove_from_book(&win);
  EXPECT_TRUE(stored_flags(last->id) & FLAG_BOOK_PAGE);
  EXPECT_TRUE(messaged("Cannot remove the last page"));

  // paperclip: the former parent's list of clips no longer holds the note
  tNOTE* parent = stored_note("parent", "");
  tNOTE* clip = stored_note("clip", "");
  // The link is built by hand on both sides: the clip carries its flag and the parent's id, the
  // parent the flag that it has clips. Both are saved, and the assertion below confirms that a
  // full load finds the clip before the command undoes the link.
  clip->flags |= FLAG_PAPERCLIPPED;
  clip->parent_id = parent->id;
  note_save(clip);
  parent->flags |= FLAG_HAS_PAPERCLIPS;
  note_save(parent);
  // paperclips is an optional list; value_or turns an absent one into an empty vector, so that "no
  // list" and "empty list" count alike.
  ASSERT_EQ(note_get(parent->id, LOAD_FULL)->paperclips.value_or(std::vector<tNOTE*>{}).size(), 1u);
  ASSERT_TRUE(win_editobj(&win, clip));
  win_remove_from_book(&win);
  EXPECT_FALSE(stored_flags(clip->id) & FLAG_PAPERCLIPPED);
  EXPECT_EQ(clip->parent_id, 0);
  EXPECT_TRUE(note_get(parent->id, LOAD_FULL)->paperclips.value_or(std::vector<tNOTE*>{}).empty());

  // in none of the three: nothing changes
  tNOTE* loose = stored_note("loose", "");
  // The whole flag word is kept for comparison, so a change to an unrelated flag would be noticed
  // too.
  const uint32_t flags = stored_flags(loose->id);
  ASSERT_TRUE(win_editobj(&win, loose));
  win_remove_from_book(&win);
  EXPECT_EQ(stored_flags(loose->id), flags);
}

TEST_F(CmdsTest, PickModesWaitForTheNextGraphClick) {
  win.pick_results = list_new();  // a stale pick list is dropped
  // The command does not file the note yet. It sets the mouse mode and the prompt, and a list left
  // from an earlier pick must be gone, with its pointer cleared, before the next click.
  win_note_set_parent(&win);
  EXPECT_EQ(win.mouse_mode, MOUSE_PICK_BOOK);
  EXPECT_EQ(win.pick_results, nullptr);
  EXPECT_EQ(win.statusbar->text, "Add to Book: Please click the book you wish to add this note to.");
  // Called while the first pick is still waiting: the later mode and its prompt replace the
  // earlier ones without a click in between.
  win_note_set_paperclip(&win);
  EXPECT_EQ(win.mouse_mode, MOUSE_PICK_PAPERCLIP);
  EXPECT_EQ(win.statusbar->text, "Set Paperclip: Click the note you want to paperclip this one to.");
}

TEST_F(CmdsTest, RemoveStickerSavesNotesAndKeepsFolders) {
  tSTICKER sticker;
  sticker.sticker_name = 0x4B43495453;
  sticker.offset_x = 5;
  tNOTE* note = stored_note("with sticker", "");
  note->stickers = {sticker, sticker};
  // The two stickers share a name and differ in offset_x, 5 and 9. Finding 9 after the reopen
  // shows that the clicked sticker at index 0 was removed, not its twin; a removal by name could
  // have taken either or both.
  note->stickers[1].offset_x = 9;
  ASSERT_TRUE(note_save(note));

  win.clicked_sticker_item = note;
  // The pointer goes into the note's vector, so it is taken after the vector has been filled.
  // Removing an element shifts the others and leaves such a pointer wrong, which is why the
  // command must clear both clicked fields.
  win.clicked_sticker = &note->stickers[0];
  win_remove_sticker(&win);
  EXPECT_EQ(win.clicked_sticker, nullptr);
  EXPECT_EQ(win.clicked_sticker_item, nullptr);
  const int32_t note_id = note->id;

  tFOLDER* folder = folder_create();
  folder->stickers = {sticker};
  ASSERT_TRUE(folder_save(folder));
  const int32_t folder_id = folder->id;
  win.clicked_sticker_item = folder;
  win.clicked_sticker = &folder->stickers[0];
  win_remove_sticker(&win);
  // For a folder the command reports that it cannot save the change and leaves the sticker in
  // place, both in memory and, as the reopen below shows, in the file.
  EXPECT_TRUE(messaged("folder saving not implemented for removing stickers"));
  EXPECT_EQ(folder->stickers.size(), 1u);

  ASSERT_TRUE(reopen_store());
  tNOTE* stored = note_get(note_id, LOAD_FULL);
  ASSERT_EQ(stored->stickers.size(), 1u);
  EXPECT_EQ(stored->stickers[0].offset_x, 9);
  EXPECT_EQ(folder_get(folder_id, LOAD_FULL)->stickers.size(), 1u);
}

TEST_F(CmdsTest, GoHomeResetsThePan) {
  win.graph_canvas = win.notes_graph;
  // The two axes get different values with opposite signs, so a reset of one axis, or one that
  // handles just positive pans, would show.
  win.pan_x = 120;
  win.pan_y = -40;
  win_go_home(&win);
  EXPECT_EQ(win.pan_x, 0);
  EXPECT_EQ(win.pan_y, 0);
}

TEST_F(CmdsTest, ClipboardCommandsWorkTheEditorNotTheItem) {
  tNOTE* note = stored_note("note", "");
  ASSERT_TRUE(win_editobj(&win, note));
  QClipboard* clipboard = QGuiApplication::clipboard();
  select_in_editor("hello world", 6, 11);
  win_clipboard(&win, EDIT_COPY);
  EXPECT_EQ(clipboard->text(), "world");
  // The selection from the copy step is still there, so the cut takes "world" and leaves "hello "
  // with its trailing space.
  win_clipboard(&win, EDIT_CUT);
  EXPECT_EQ(editor()->toPlainText(), "hello ");
  win_clipboard(&win, EDIT_PASTE);
  win_clipboard(&win, EDIT_PASTE);
  EXPECT_EQ(editor()->toPlainText(), "hello worldworld");
  // Each paste is an undo step of its own: undo takes back the second "world" and keeps the first,
  // and redo brings it back.
  win_clipboard(&win, EDIT_UNDO);
  EXPECT_EQ(editor()->toPlainText(), "hello world");
  win_clipboard(&win, EDIT_REDO);
  EXPECT_EQ(editor()->toPlainText(), "hello worldworld");

  // Delete removes the selection only; the item stays where it was
  select_in_editor("hello world", 0, 6);
  win_clipboard(&win, EDIT_DELETE);
  EXPECT_EQ(editor()->toPlainText(), "world");
  // The item command also has the word Delete in its caption. Neither the bin flag nor a question
  // may come from the editor's one.
  EXPECT_FALSE(stored_flags(note->id) & FLAG_IN_USER_BIN);
  EXPECT_TRUE(answers.questions.empty());

  // other values do nothing; a read-only editor is not changed
  win_clipboard(&win, 999);
  EXPECT_EQ(editor()->toPlainText(), "world");
  // setPlainText and selecting still work on a read-only editor, so there is a real selection that
  // Delete and Cut could remove if they ignored the setting.
  editor()->setReadOnly(true);
  select_in_editor("fixed", 0, 5);
  win_clipboard(&win, EDIT_DELETE);
  win_clipboard(&win, EDIT_CUT);
  EXPECT_EQ(editor()->toPlainText(), "fixed");
}

TEST_F(CmdsTest, MenuItemsAndKeysReachTheCommands) {
  std::map<QString, QAction*> items = menus();
  for (const char* path : {"File/Save\tCtrl+S", "Edit/Undo\tCtrl+Z", "Edit/Redo\tCtrl+Y", "Edit/Cut\tCtrl+X",
                           "Edit/Copy\tCtrl+C", "Edit/Paste\tCtrl+V", "Edit/Delete\tDEL", "Entry/Cross Out",
                           "Entry/Add current item to book...", "Entry/Remove current item from book",
                           "Entry/Delete Item", "View/Go Home\tCtrl+Home", "Sticker/Remove Sticker",
                           "Entry/Edit Details...\tCtrl+Enter", "Entry/Edit as Note",
                           "Entry/Add all search results to book...", "File/Insert file into note...\tCtrl+I",
                           "File/Export to RTF...", "File/Import from RTF..."}) {
    // The lookup must be confirmed first: operator[] on a map inserts a null pointer for a missing
    // caption, and the next line would then call through it.
    ASSERT_TRUE(items.count(path)) << path;
    EXPECT_TRUE(items[path]->isEnabled()) << path;
  }

  tNOTE* note = stored_note("menu", "");
  ASSERT_TRUE(win_editobj(&win, note));
  items["Entry/Cross Out"]->trigger();
  EXPECT_TRUE(stored_flags(note->id) & FLAG_DONE);

  select_in_editor("abc", 0, 3);
  items["Edit/Copy\tCtrl+C"]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "abc");
  items["Edit/Delete\tDEL"]->trigger();
  EXPECT_EQ(editor()->toPlainText(), "");

  items["Entry/Add current item to book..."]->trigger();
  EXPECT_EQ(win.mouse_mode, MOUSE_PICK_BOOK);

  // The pan is set anew before the menu item and again before the key, so each has to reset it
  // itself.
  win.pan_x = 50;
  items["View/Go Home\tCtrl+Home"]->trigger();
  EXPECT_EQ(win.pan_x, 0);
  win.pan_x = 50;
  EXPECT_TRUE(win_k_any(&win, KEY_CTRL | 0xFF50));  // Ctrl+Home
  EXPECT_EQ(win.pan_x, 0);

  items["Entry/Delete Item"]->trigger();  // cancelled
  EXPECT_EQ(answers.questions.size(), 1u);
  // The answer is queued after the cancelled attempt, so it is used by the question that Ctrl+.
  // asks. The note is still open at that point and is therefore the item the key deletes.
  answers.answers.push_back(1);
  EXPECT_TRUE(win_k_any(&win, KEY_CTRL | '.'));
  EXPECT_TRUE(stored_flags(note->id) & FLAG_IN_USER_BIN);
  EXPECT_EQ(win.edited, nullptr);  // the deleted note is no longer open

  tNOTE* filed = stored_note("filed", "");
  ASSERT_TRUE(win_editobj(&win, filed));
  tFOLDER* folder = folder_create();
  ASSERT_TRUE(folder_save(folder));
  // The note was opened before it was put in the folder, so the command has to go by the note's
  // state when it runs, not by what it was on opening.
  folder_add_child(folder, filed);
  items["Entry/Remove current item from book"]->trigger();
  EXPECT_FALSE(stored_flags(filed->id) & FLAG_IN_FOLDER);

  note->stickers = {tSTICKER{}};
  win.clicked_sticker_item = note;
  win.clicked_sticker = &note->stickers[0];
  items["Sticker/Remove Sticker"]->trigger();
  EXPECT_TRUE(note->stickers.empty());
}

}  // namespace
