// A small packed block that unpacks to a large text: every pass doubles a run of one code byte.
#pragma once
#include <cstdint>
#include <vector>

namespace store_test {

// One block of `passes` passes (at most 60) whose payload is 6 x passes + 1 bytes and whose text is
// 2^passes copies of one byte (checksum 0 from 8 passes on). Pass i (in unpacking order) has the
// escape byte 0x80 + 2i and the code byte 0x81 + 2i standing for two code bytes of pass i + 1.
inline std::vector<uint8_t> doubling_block(int passes, uint8_t mark) {
  auto code = [](int i) { return static_cast<uint8_t>(0x81 + 2 * i); };
  std::vector<uint8_t> payload;
  for (int i = 1; i <= passes; i++)
    payload.insert(payload.end(), {static_cast<uint8_t>(0x80 + 2 * i), 1, code(i), code(i + 1), code(i + 1), '['});
  payload.push_back(code(1));
  size_t len = payload.size();
  std::vector<uint8_t> block = {'e', 'b', static_cast<uint8_t>(passes), static_cast<uint8_t>(len >> 16),
                                static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
  block.insert(block.end(), payload.begin(), payload.end());
  unsigned sum = (code(passes + 1) << (passes < 8 ? passes : 8)) & 0xFF;
  block.push_back(static_cast<uint8_t>(sum));
  block.push_back(mark);
  return block;
}

// `count` doubling blocks chained with '[' and ended with ']'.
inline std::vector<uint8_t> doubling_chain(int count, int passes) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; i++) {
    std::vector<uint8_t> b = doubling_block(passes, i + 1 == count ? ']' : '[');
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

}  // namespace store_test
