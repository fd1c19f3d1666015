// Notes, folders and books: book pages, folder children, repairs of damaged parent links, and
// script handles over the caches.
#include "store/handle.h"
#include "store_fixture.h"

using namespace store_test;

namespace {

// Checks the links between canvas items from both ends: the child's parent_id and flags, and the
// parent's list of pages or children. Links are made through the book and folder calls, or written
// as raw pages while the database is closed. A reopen then shows whether the links, or their
// repair, reached the file. Ids are copied before a reopen so that the items can be fetched again
// afterwards.
class CanvasItems : public StoreTest {};

TEST_F(CanvasItems, BookPages) {
  tBOOK* book = book_create();
  book->title = "Journal";
  book->x = 100;
  book->width = 200;
  book_save(book);
  ASSERT_TRUE(book->pages);
  ASSERT_EQ(book->pages->size(), 1u);
  tNOTE* first = (*book->pages)[0];
  EXPECT_TRUE(first->flags & FLAG_BOOK_PAGE);
  EXPECT_EQ(first->parent_id, book->id);
  EXPECT_TRUE(db_index_get(first->id).flags & FLAG_BOOK_PAGE);  // saved by create

  // Emptied first so that the count of one below belongs to the refused removal alone.
  ui.messages.clear();
  book_remove_page(book, first);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].second, "Cannot remove the last page from the book Journal.");
  EXPECT_EQ(first->parent_id, book->id);

  tNOTE* second = note_create();
  book_add_page(book, second);
  ASSERT_EQ(book->pages->size(), 2u);
  // A new page goes in front of the existing ones and takes the book's x, here 100.
  EXPECT_EQ((*book->pages)[0], second);
  EXPECT_EQ(second->x, 100);
  book_add_page(book, second);  // already a page: nothing changes
  EXPECT_EQ(book->pages->size(), 2u);

  book_remove_page(book, second);
  // A removed page lands just right of the book: x 100 + width 200 + a gap of 10 = 310.
  EXPECT_EQ(second->x, 310);
  EXPECT_EQ(second->parent_id, 0);
  EXPECT_FALSE(second->flags & FLAG_BOOK_PAGE);
  ASSERT_EQ(book->pages->size(), 1u);
  EXPECT_EQ((*book->pages)[0], first);

  int32_t bid = book->id;
  ASSERT_TRUE(reopen());
  tBOOK* again = book_get(bid, LOAD_HEADER);
  ASSERT_TRUE(again->pages);
  EXPECT_EQ(again->pages->size(), 1u);
}

TEST_F(CanvasItems, MovingItemsBetweenFolders) {
  tFOLDER* a = folder_create();
  folder_save(a);
  tFOLDER* b = folder_create();
  folder_save(b);
  tNOTE* note = note_create();
  note_save(note);
  folder_add_child(a, note);
  ASSERT_TRUE(a->children);
  EXPECT_EQ(a->children->size(), 1u);
  // No removal from a comes first: adding to b must itself take the note out of a's list, or it
  // would lie in two folders.
  folder_add_child(b, note);
  EXPECT_TRUE(a->children->empty());
  ASSERT_EQ(b->children->size(), 1u);
  EXPECT_EQ(note->parent_id, b->id);
  EXPECT_TRUE(db_index_get(note->id).flags & FLAG_IN_FOLDER);

  // A folder put into itself is ignored, so its parent stays 0.
  folder_add_child(a, a);
  EXPECT_EQ(a->parent_id, 0);
  folder_add_child(a, b);  // b into a ...
  folder_add_child(b, a);  // ... then a into b would make a cycle: refused
  EXPECT_EQ(a->parent_id, 0);
  EXPECT_EQ(b->parent_id, a->id);

  int32_t aid = a->id, bid = b->id, nid = note->id;
  ASSERT_TRUE(reopen());
  tFOLDER* fa = folder_get(aid, LOAD_FULL);
  ASSERT_TRUE(fa->children);
  ASSERT_EQ(fa->children->size(), 1u);
  EXPECT_EQ((*fa->children)[0]->id, bid);
  tFOLDER* fb = folder_get(bid, LOAD_FULL);
  ASSERT_EQ(fb->children->size(), 1u);
  EXPECT_EQ((*fb->children)[0]->id, nid);
}

TEST_F(CanvasItems, FolderThatIsItsOwnParentIsDetached) {
  // Page numbers start at 0, so the page count is also the number of the first page past the end.
  int32_t n = page_count(path);
  close();
  RawPage p = RawPage::make(n, TYPE_FOLDER);
  // Word 0 holds the parent id, here the folder's own, and word 9 the flags.
  p.word(0, n);
  p.word(9, static_cast<int32_t>(FLAG_IN_FOLDER));
  p.title("self");
  put_page(path, p);
  ASSERT_TRUE(reopen());
  tFOLDER* f = folder_get(n, LOAD_HEADER);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->parent_id, 0);
  // The repair must reach the stored page too, even though the folder was loaded at header level.
  EXPECT_EQ(page_at(path, n).get_word(0), 0);
  EXPECT_EQ(page_at(path, n).get_word(9), 0);
}

TEST_F(CanvasItems, FolderCycleInTheFileIsRepairedOnce) {
  int32_t n = page_count(path);
  close();
  for (int i = 0; i < 2; i++) {
    RawPage p = RawPage::make(n + i, TYPE_FOLDER, 4000000000000ULL + static_cast<uint64_t>(i));
    // For i = 0 the parent is n + 1, for i = 1 it is n, which closes the loop.
    p.word(0, n + 1 - i);  // each lies in the other
    p.word(9, static_cast<int32_t>(FLAG_IN_FOLDER));
    p.title(i ? "B" : "A");
    put_page(path, p);
  }
  ASSERT_TRUE(reopen());
  tFOLDER* a = folder_get(n, LOAD_FULL);
  ASSERT_NE(a, nullptr);
  int boxes = 0;
  for (const auto& m : ui.messages) boxes += m.second.find("recursive folder structure") != std::string::npos;
  EXPECT_EQ(boxes, 1);
  // Each comparison adds 0 or 1. A sum of 1 means one link was cut and the other kept; cutting
  // both would lose more nesting than the repair needs.
  int detached = (page_at(path, n).get_word(0) == 0) + (page_at(path, n + 1).get_word(0) == 0);
  EXPECT_EQ(detached, 1);
  ASSERT_TRUE(reopen());
  // Cleared after the reopen, so what is checked is that loading either folder finds no cycle left
  // to report.
  ui.messages.clear();
  folder_get(n, LOAD_FULL);
  folder_get(n + 1, LOAD_FULL);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(CanvasItems, ScriptHandlesIndexTheCaches) {
  tNOTE* note = note_create();
  // Counted after the note exists, to show below that asking for its handle twice adds no cache
  // entry.
  int32_t count = cache_count(note_cache());
  uint64_t h = note_handle(note);
  EXPECT_EQ(h & 0xFF, HANDLE_TYPE_NOTE);
  EXPECT_EQ(note_handle(note), h);
  EXPECT_EQ(cache_count(note_cache()), count);
  EXPECT_EQ(note_from_handle(h), note);
  // The XOR flips bit 32, the lowest bit of the fifth byte, and leaves the type in the low byte
  // intact, so the refusal cannot come from the type.
  EXPECT_EQ(note_from_handle(h ^ 0x0100000000ULL), nullptr);  // check byte

  tFOLDER* folder = folder_create();
  tBOOK* book = book_create();
  EXPECT_EQ(folder_handle(folder) & 0xFF, HANDLE_TYPE_FOLDER);
  EXPECT_EQ(book_handle(book) & 0xFF, HANDLE_TYPE_BOOK);
  EXPECT_EQ(handle_resolve(folder_cache()->list, folder_handle(folder), HANDLE_TYPE_FOLDER), folder);
  EXPECT_EQ(note_from_handle(folder_handle(folder)), nullptr);  // wrong type byte
}

}  // namespace
