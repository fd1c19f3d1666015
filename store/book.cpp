/*
 * Keeps books and the notes that serve as their pages. A note belongs to a book through its saved
 * `parent_id`; the book's `pages` vector is only a list in memory, built by a query and made of
 * pointers borrowed from the note cache. Adding or removing a page therefore changes and saves the
 * note first, then brings the vector in line.
 */
#include "store/book.h"

#include "frame/log.h"
#include "frame/sys.h"
#include "store/handle.h"
#include "store/query.h"

static tCACHE* books = nullptr;

tCACHE* book_cache() { return cache_once(&books); }

void book_init() {
  log_line("book_init");
  book_cache();
}

tBOOK* book_create() {
  auto fresh = std::make_unique<tBOOK>();
  if (!base_new(TYPE_BOOK, fresh.get())) return nullptr;
  fresh->type = TYPE_BOOK;
  log_linef(" == book_create %d", fresh->id);
  auto* book = static_cast<tBOOK*>(cache_adopt(book_cache(), std::move(fresh)));
  tNOTE* page = note_create();
  // base_new has already given the book its id, so the page can be saved pointing to a book that
  // is itself still unsaved.
  if (page) book_add_page(book, page);
  return book;
}

tBOOK* book_get(int32_t id, uint32_t level) {
  auto* book = static_cast<tBOOK*>(base_get(book_cache(), TYPE_BOOK, id, level));
  if (book && !book->pages) book->pages = book_query_pages(book);
  return book;
}

tBOOK* book_save(tBOOK* book) { return static_cast<tBOOK*>(base_save(TYPE_BOOK, book)); }

uint64_t book_handle(tBOOK* book) {
  int32_t pos = cache_pos(book_cache(), book);
  if (pos >= 0) return handle_at(pos, HANDLE_TYPE_BOOK);
  return handle_make(book_cache()->list, book, HANDLE_TYPE_BOOK);
}

void book_add_page(tBOOK* book, tNOTE* note) {
  bool had_flag = note->flags & FLAG_BOOK_PAGE;
  note->flags |= FLAG_BOOK_PAGE;
  if (note->parent_id == book->id) {
    // A page whose mark was missing on file gets it saved, so that the file and memory agree.
    if (!had_flag && note_get(note->id, LOAD_FULL) == note) note_save(note);
    return;
  }
  note->parent_id = book->id;
  // The page takes over the book's place and size, and further down becomes the first in the list.
  note->x = book->x;
  note->y = book->y;
  note->width = book->width;
  note->height = book->height;
  note_save(note);
  if (!book->pages) book->pages.emplace();
  book->pages->insert(book->pages->begin(), note);
}

std::vector<tNOTE*> book_query_pages(tBOOK* book) {
  std::vector<tNOTE*> pages;
  // Done notes are included, so ticking off a page does not drop it from its book.
  tLIST* list = base_query({.findtypes = TYPE_NOTE, .settings = SEARCH_INCLUDE_DONE, .parent_id = book->id});
  if (!list) return pages;
  for (int32_t i = 0; i < list_count(list); i++) {
    auto* note = dynamic_cast<tNOTE*>(static_cast<tBASE*>(list_get(list, i)));
    if (note) pages.push_back(note);
  }
  list_free(list);
  return pages;
}

void book_remove_page(tBOOK* book, tNOTE* note) {
  // Relies on `pages` being filled, as book_get leaves it; without a value the test is passed
  // over.
  if (book->pages && book->pages->size() == 1) {
    sys_message("Quillhaven", text_format("Cannot remove the last page from the book %s.", book->title.c_str()));
    return;
  }
  note->flags &= ~FLAG_BOOK_PAGE;
  note->parent_id = 0;
  // Puts the note just right of the book: x 250 and width 300 give 560.
  note->x = book->x + book->width + 10;
  note_save(note);
  // Queried after the save has cleared `parent_id`, so the removed note no longer matches.
  book->pages = book_query_pages(book);
}
