/*
 * Keeps pointers in one contiguous block that doubles when full, with `last` marking the end of
 * the used part. Adding goes through list_grow, which may move the block, so an address into
 * `items` must not be kept across a call that adds. Sorting and removal rearrange the pointers in
 * place and leave the pointed-to objects alone; only two of the free functions touch those.
 */
#include "frame/list.h"

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

static void list_grow(tLIST* list, int32_t capacity) {
  void** items = static_cast<void**>(realloc(list->items, sizeof(void*) * static_cast<size_t>(capacity)));
  if (!items) abort();  // the list has no error path; running out of memory here is fatal
  for (int32_t i = list->capacity; i < capacity; i++) items[i] = nullptr;
  list->items = items;
  list->capacity = capacity;
}

tLIST* list_new() {
  tLIST* list = static_cast<tLIST*>(calloc(1, sizeof(tLIST)));
  if (!list) abort();
  list->items = nullptr;
  list->capacity = 0;
  list->last = -1;
  // A nonzero starting capacity is required: list_push and list_set grow by doubling, which would
  // never leave 0.
  list_grow(list, 16);
  return list;
}

void list_push(tLIST* list, void* item) {
  if (list->last + 1 == list->capacity) list_grow(list, list->capacity * 2);
  list->items[++list->last] = item;
}

void list_set(tLIST* list, int32_t index, void* item) {
  if (index < 0) return;
  // Doubles until the index fits: with capacity 16, index 40 gives 32, then 64.
  int32_t capacity = list->capacity;
  while (capacity <= index) capacity *= 2;
  if (capacity != list->capacity) list_grow(list, capacity);
  list->items[index] = item;
  if (index > list->last) list->last = index;
}

// No range check: the caller must keep the index within 0 and `last`.
void* list_get(const tLIST* list, int32_t index) { return list->items[index]; }

void* list_pop(tLIST* list) {
  if (list->last < 0) return nullptr;
  void* item = list->items[list->last];
  list->items[list->last--] = nullptr;
  return item;
}

void list_remove(tLIST* list, int32_t index) {
  if (index < 0 || index > list->last) return;
  memmove(&list->items[index], &list->items[index + 1],
          sizeof(void*) * static_cast<size_t>(list->last - index));
  list->last--;
}

void list_prepend(tLIST* list, void* item) {
  list_push(list, nullptr);
  // The push made room and raised `last` to the old item count, which is the number of pointers to
  // shift: three items give `last` 3.
  memmove(&list->items[1], &list->items[0], sizeof(void*) * static_cast<size_t>(list->last));
  list->items[0] = item;
}

// Copies the pointers only, so both lists share the items and just one of them may be freed
// together with its items.
tLIST* list_copy(const tLIST* list) {
  tLIST* copy = list_new();
  for (int32_t i = 0; i <= list->last; i++) list_push(copy, list->items[i]);
  return copy;
}

int32_t list_find_str(const tLIST* list, const std::string& text) {
  for (int32_t i = 0; i <= list->last; i++) {
    auto* item = static_cast<const std::string*>(list->items[i]);
    if (item && *item == text) return i;
  }
  return -1;
}

int32_t list_find_ptr(const tLIST* list, const void* item) {
  for (int32_t i = 0; i <= list->last; i++)
    if (list->items[i] == item) return i;
  return -1;
}

tLIST* list_sort(tLIST* list, tLIST_CMP cmp) {
  if (list->last >= 1) qsort(list->items, static_cast<size_t>(list->last + 1), sizeof(void*), cmp);
  return list;
}

// qsort passes slot addresses, hence the double indirection. Null items sort first.
int list_cmp_first_str(const void* a, const void* b) {
  auto* sa = *static_cast<const std::string* const*>(a);
  auto* sb = *static_cast<const std::string* const*>(b);
  if (!sa || !sb) return (sa != nullptr) - (sb != nullptr);
  return sa->compare(*sb);
}

tLIST* list_sort_by_str(tLIST* list) { return list_sort(list, list_cmp_first_str); }

// Least-significant-digit radix sort in base 10: stable and ascending for keys of 0 and above.
// Each item's key is taken once; the passes move (key, item) pairs between two arrays.
tLIST* list_radix_sort(tLIST* list, tLIST_KEY key) {
  const size_t n = static_cast<size_t>(list->last + 1);
  std::vector<std::pair<int64_t, void*>> items(n), moved(n);
  for (size_t i = 0; i < n; i++) items[i] = {key(list->items[i]), list->items[i]};
  for (int64_t place = 1;; place *= 10) {
    auto digit_of = [place](int64_t k) {
      const int digit = static_cast<int>((k / place) % 10);
      return digit < 0 ? 9 : digit;
    };
    size_t starts[10] = {};
    bool all_zero = true;
    for (const auto& item : items) {
      if (item.first / place != 0) all_zero = false;
      starts[digit_of(item.first)]++;
    }
    // Turns counts into starting positions: counts 2, 0, 3 become 0, 2, 2. Filling each bucket
    // from its start in the current order keeps the sort stable.
    for (size_t b = 0, at = 0; b < 10; b++) at += std::exchange(starts[b], at);
    for (const auto& item : items) moved[starts[digit_of(item.first)]++] = item;
    items.swap(moved);
    // Stops after a pass in which no key had digits left: 7 and 42 need places 1 and 10, and the
    // pass at 100 ends the loop. The second test keeps `place` from overflowing.
    if (all_zero || place > INT64_MAX / 10) break;
  }
  for (size_t i = 0; i < n; i++) list->items[i] = items[i].second;
  return list;
}

void list_free_strings(tLIST* list) {
  if (!list) return;
  for (int32_t i = 0; i <= list->last; i++) delete static_cast<std::string*>(list->items[i]);
  list_free(list);
}

void list_free_all(tLIST* list) {
  if (!list) return;
  for (int32_t i = 0; i <= list->last; i++) free(list->items[i]);
  list_free(list);
}

void list_free(tLIST* list) {
  if (!list) return;
  free(list->items);
  free(list);
}
