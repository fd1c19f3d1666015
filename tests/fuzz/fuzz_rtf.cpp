// Packed rich text: any input is unpacked; and a short input packed then unpacked must come back
// (packing tries every byte pair in each pass, so long inputs would slow the fuzzer down).
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "store/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qh_fuzz::setup();
  std::vector<uint8_t> out;
  if (!rtf_unpack(data, size, &out) && !out.empty()) qh_fuzz::fail("a failed unpack left output behind");

  if (size > 64) return 0;
  std::vector<uint8_t> packed, back;
  rtf_pack(data, size, &packed, 1);
  if (!rtf_unpack(packed.data(), packed.size(), &back)) qh_fuzz::fail("packed text does not unpack");
  if (back != std::vector<uint8_t>(data, data + size)) qh_fuzz::fail("packed text unpacks to other bytes");
  return 0;
}
