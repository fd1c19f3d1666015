// Handle bytes and their check.
#include <gtest/gtest.h>

#include "store/handle.h"

namespace {

TEST(Handle, BytesOfKnownPositions) {
  tLIST* list = list_new();
  static int objects[65537];
  for (int i = 0; i <= 65536; i++) list_push(list, &objects[i]);
  const struct {
    int pos;
    uint64_t handle;
  } cases[] = {
      {0, 0xFF00000001ULL},
      {300, 0xD3012C0001ULL},
      {65536, 0xFF00000001ULL},  // positions wrap in the 16-bit index
  };
  for (const auto& c : cases) EXPECT_EQ(handle_make(list, &objects[c.pos], 1), c.handle) << c.pos;
  EXPECT_EQ(list_count(list), 65537);  // nothing appended for listed objects
  int other = 0;
  uint64_t h = handle_make(list, &other, 1);
  EXPECT_EQ(list_count(list), 65538);
  EXPECT_EQ(handle_resolve(list, h, 1), &objects[1]);  // position 65537 wraps to 1
  list_free(list);
}

TEST(Handle, ResolveChecksTypeCheckByteAndRange) {
  tLIST* list = list_new();
  int a = 0, b = 0;
  list_push(list, &a);
  list_push(list, &b);
  uint64_t h = handle_make(list, &b, 1);
  EXPECT_EQ(handle_resolve(list, h, 1), &b);
  EXPECT_EQ(handle_resolve(list, h, 0), nullptr);
  EXPECT_EQ(handle_resolve(list, h ^ (1ULL << 32), 1), nullptr);
  uint64_t far = handle_at(9, 1);
  EXPECT_EQ(handle_resolve(list, far, 1), nullptr);
  // the high byte of the index is not covered by the check byte
  uint64_t high = handle_at(1, 1) | (1ULL << 24);
  EXPECT_EQ(handle_check(high), handle_check(handle_at(1, 1)));
  EXPECT_EQ(handle_resolve(list, high, 1), nullptr);  // position 257 is out of range here
  list_free(list);
}

}  // namespace
