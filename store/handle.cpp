/*
 * Turns a position in a list into a 64-bit handle and back, so that scripts never hold a pointer.
 * handle_at packs the type, position and check byte, and handle_resolve tests them before it reads
 * the list.
 */
#include "store/handle.h"

#include "frame/log.h"

static uint8_t byte_of(uint64_t handle, int i) { return static_cast<uint8_t>(handle >> (8 * i)); }

uint8_t handle_check(uint64_t handle) {
  // The sum wraps to one byte: type 1 at position 5 gives 0 - 1 - 0 - 5 = 250, so the handle is
  // 0xFA00050001.
  return static_cast<uint8_t>(0u - byte_of(handle, 0) - byte_of(handle, 1) - byte_of(handle, 2));
}

uint64_t handle_make(tLIST* list, void* object, uint8_t type) {
  int32_t pos = -1;
  for (int32_t i = 0; i <= list->last; i++)
    if (list_get(list, i) == object) pos = i;
  if (pos < 0) {
    list_push(list, object);
    pos = list->last;
  }
  return handle_at(pos, type);
}

uint64_t handle_at(int32_t pos, uint8_t type) {
  uint64_t handle = type | static_cast<uint64_t>(static_cast<uint16_t>(pos)) << 16;
  return handle | static_cast<uint64_t>(handle_check(handle)) << 32;
}

void* handle_resolve(const tLIST* list, uint64_t handle, uint8_t type) {
  if (byte_of(handle, 0) != type) {
    log_linef("<Handle is not the expected type %d>", type);
    return nullptr;
  }
  uint16_t idx = static_cast<uint16_t>(handle >> 16);
  if (byte_of(handle, 4) != handle_check(handle)) {
    log_linef("<Invalid handle {%d,%d,%d!=%d}>", byte_of(handle, 0), idx, byte_of(handle, 4), handle_check(handle));
    return nullptr;
  }
  // A well-formed handle can still point past the end of this list.
  if (idx > list->last) return nullptr;
  return list_get(list, idx);
}
