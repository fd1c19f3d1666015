// Books of note pages.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "store/note.h"

struct tBOOK : tCANVAS_ITEM {
  std::optional<std::vector<tNOTE*>> pages;  // the notes that are its pages
  int64_t cover_uniq = 0;                    // packed cover image name; 0 or negative: none
};

constexpr uint8_t HANDLE_TYPE_BOOK = 0;

void book_init();
tCACHE* book_cache();
tBOOK* book_create();  // the book unsaved, its first page saved; in the book cache
tBOOK* book_get(int32_t id, uint32_t level);
tBOOK* book_save(tBOOK* book);
uint64_t book_handle(tBOOK* book);
void book_add_page(tBOOK* book, tNOTE* note);
std::vector<tNOTE*> book_query_pages(tBOOK* book);
void book_remove_page(tBOOK* book, tNOTE* note);
