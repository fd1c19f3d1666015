// Script handles for objects kept in registry lists: a type byte, the 16-bit position and a check
// byte, passed around in the low five bytes of a 64-bit value.
#pragma once
#include <cstdint>

#include "frame/list.h"

typedef struct _OBJ_HANDLE {
  uint8_t typ;
  uint16_t idx;
  uint8_t chk;
} _OBJ_HANDLE;

typedef union OBJ_HANDLE {
  _OBJ_HANDLE h;
  uint32_t v;
} OBJ_HANDLE;

uint64_t handle_make(tLIST* list, void* object, uint8_t type);
void* handle_resolve(const tLIST* list, uint64_t handle, uint8_t type);
uint8_t handle_check(uint64_t handle);
uint64_t handle_at(int32_t pos, uint8_t type);  // the handle of a known registry position
