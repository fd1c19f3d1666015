// Growable array of untyped pointers: the one container shared by every subsystem.
// The list never owns its items unless freed with list_free_strings or list_free_all.
#pragma once
#include <cstdint>
#include <string>

struct tLIST {
  void** items;      // slots; those past `last` are NULL after growth
  int32_t last;      // index of the last item, -1 when empty
  int32_t capacity;  // slots allocated, 16 at creation
};

using tLIST_CMP = int (*)(const void* a, const void* b);  // gets the addresses of two slots
using tLIST_KEY = int32_t (*)(const void* item);

tLIST* list_new();
void list_push(tLIST* list, void* item);
void list_set(tLIST* list, int32_t index, void* item);
void* list_get(const tLIST* list, int32_t index);
void* list_pop(tLIST* list);
void list_remove(tLIST* list, int32_t index);
void list_prepend(tLIST* list, void* item);
tLIST* list_copy(const tLIST* list);
int32_t list_find_str(const tLIST* list, const std::string& text);  // items are std::string*
int32_t list_find_ptr(const tLIST* list, const void* item);
tLIST* list_sort(tLIST* list, tLIST_CMP cmp);
tLIST* list_sort_by_str(tLIST* list);  // items are records whose first member is a std::string
int list_cmp_first_str(const void* a, const void* b);
tLIST* list_radix_sort(tLIST* list, tLIST_KEY key);
void list_free_strings(tLIST* list);   // deletes every item as std::string*, then the list
void list_free_all(tLIST* list);       // free()s every item, then the list
void list_free(tLIST* list);           // frees the list only, not its items
inline int32_t list_count(const tLIST* list) { return list->last + 1; }
