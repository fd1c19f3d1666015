/*
 * Checks a growable array of untyped pointers: how it grows, shifts, searches and sorts, and who
 * owns the items. Small integers disguised as pointers stand in for items where only their
 * position matters, while sorting and searching use real objects. The way a list is released must
 * fit its items: list_free leaves them alone, list_free_strings is for strings made with new, and
 * list_free_all is for memory from malloc.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/list.h"

namespace {

// These pointers hold plain numbers and must not be dereferenced or freed, so lists of them may
// only be released with list_free.
void* tag(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t untag(void* p) { return reinterpret_cast<intptr_t>(p); }

std::vector<intptr_t> contents(const tLIST* list) {
  std::vector<intptr_t> out;
  // last is the index of the final item, not a count, hence the inclusive bound. An empty list has
  // -1 and the loop does not run.
  for (int32_t i = 0; i <= list->last; i++) out.push_back(untag(list_get(list, i)));
  return out;
}

TEST(List, GrowsByDoublingAndSetLeavesSkippedSlotsNull) {
  tLIST* list = list_new();
  EXPECT_EQ(list->last, -1);
  EXPECT_EQ(list->capacity, 16);
  for (int i = 1; i <= 16; i++) list_push(list, tag(i));
  EXPECT_EQ(list->capacity, 16);
  // The 17th item is the first that does not fit into 16 slots, so the capacity doubles.
  list_push(list, tag(17));
  EXPECT_EQ(list->capacity, 32);
  EXPECT_EQ(list_count(list), 17);
  EXPECT_EQ(list->items[17], nullptr);
  list_free(list);

  list = list_new();
  // Index 40 needs two doublings, 16 to 32 to 64, and the 40 slots skipped on the way must read as
  // null.
  list_set(list, 40, tag(7));
  EXPECT_EQ(list->capacity, 64);
  EXPECT_EQ(list->last, 40);
  for (int i = 0; i < 40; i++) EXPECT_EQ(list_get(list, i), nullptr) << i;
  EXPECT_EQ(untag(list_get(list, 40)), 7);
  list_free(list);
}

TEST(List, RemovePrependPopCopyFind) {
  tLIST* list = list_new();
  for (int i = 1; i <= 3; i++) list_push(list, tag(i));
  list_remove(list, 0);
  EXPECT_EQ(contents(list), (std::vector<intptr_t>{2, 3}));
  EXPECT_EQ(list->last, 1);

  list_prepend(list, tag(9));
  EXPECT_EQ(contents(list), (std::vector<intptr_t>{9, 2, 3}));
  EXPECT_EQ(untag(list_pop(list)), 3);
  // Popping also clears the vacated slot, so no stale pointer stays behind last.
  EXPECT_EQ(list->items[2], nullptr);

  // The copy has its own slots but the same item pointers, so both lists are freed separately.
  tLIST* copy = list_copy(list);
  EXPECT_EQ(contents(copy), contents(list));
  EXPECT_EQ(list_find_ptr(copy, tag(2)), 1);
  EXPECT_EQ(list_find_ptr(copy, tag(5)), -1);
  list_free(copy);
  list_free(list);

  tLIST* empty = list_new();
  list_prepend(empty, tag(4));
  EXPECT_EQ(empty->last, 0);
  EXPECT_EQ(untag(list_get(empty, 0)), 4);
  list_free(empty);
}

TEST(List, FindStrComparesLengthAndBytes) {
  tLIST* list = list_new();
  list_push(list, new std::string("abc"));
  // The explicit length keeps the zero byte and the c behind it; the string would otherwise end at
  // "ab" and match the first search.
  list_push(list, new std::string(std::string("ab\0c", 4)));
  list_push(list, new std::string("ab"));
  EXPECT_EQ(list_find_str(list, "ab"), 2);
  EXPECT_EQ(list_find_str(list, std::string("ab\0c", 4)), 1);
  EXPECT_EQ(list_find_str(list, "ABC"), -1);
  list_free_strings(list);
}

struct tNAMED {
  // Must stay the first member: list_sort_by_str gets neither a comparator nor an offset, so it
  // can only find the string at the start of the item.
  std::string name;
  int n;
};

int cmp_never(const void*, const void*) {
  ADD_FAILURE() << "comparator called";
  return 0;
}

TEST(List, SortByStrAndSingleItemSort) {
  tNAMED a{"pear", 1}, b{"apple", 2}, c{"app", 3};
  tLIST* list = list_new();
  list_push(list, &a);
  list_push(list, &b);
  list_push(list, &c);
  list_sort_by_str(list);
  EXPECT_EQ(static_cast<tNAMED*>(list_get(list, 0))->n, 3);
  EXPECT_EQ(static_cast<tNAMED*>(list_get(list, 1))->n, 2);
  EXPECT_EQ(static_cast<tNAMED*>(list_get(list, 2))->n, 1);
  list_free(list);

  tLIST* one = list_new();
  list_push(one, &a);
  // A single item needs no comparison, so calling the comparator at all fails the test.
  list_sort(one, cmp_never);
  EXPECT_EQ(list_get(one, 0), &a);
  list_free(one);
}

struct tKEYED {
  int32_t key;
  int order;
};
int32_t key_of(const void* item) { return static_cast<const tKEYED*>(item)->key; }

TEST(List, RadixSortIsAscendingAndStable) {
  struct Case {
    std::vector<int32_t> keys;
    std::vector<int> expected_order;  // indexes into keys
  };
  // Equal keys must keep their order: 5, 3, 5 gives 1, 0, 2, with the first 5 still ahead of the
  // second. The large keys make sure that the high digits or bytes count too.
  const std::vector<Case> cases = {
      {{20, 10}, {1, 0}},
      {{5, 3, 5}, {1, 0, 2}},
      {{1700000000, 1600000000, 1699999999}, {1, 2, 0}},
      {{0, 0}, {0, 1}},
      {{}, {}},
      {{123456789, 7, 2147483647, 1000}, {1, 3, 0, 2}},
  };
  for (const Case& c : cases) {
    std::vector<tKEYED> items;
    // The vector is filled completely before pointers are taken, because growing it later would
    // move the items and leave the list with dangling pointers.
    for (size_t i = 0; i < c.keys.size(); i++) items.push_back({c.keys[i], static_cast<int>(i)});
    tLIST* list = list_new();
    for (auto& item : items) list_push(list, &item);
    list_radix_sort(list, key_of);
    std::vector<int> order;
    for (int32_t i = 0; i <= list->last; i++) order.push_back(static_cast<tKEYED*>(list_get(list, i))->order);
    EXPECT_EQ(order, c.expected_order);
    list_free(list);
  }
}

TEST(List, FreeAllReleasesItems) {
  tLIST* list = list_new();
  for (int i = 0; i < 40; i++) list_push(list, malloc(8));
  // Leaves unset slots between 40 and 50, so the release also has to cope with null items.
  list_set(list, 50, nullptr);
  list_free_all(list);  // leaks or double frees show under the sanitizer build
}

}  // namespace
