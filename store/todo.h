// To-dos, day entries and anniversaries: one record layout for the three dated, repeatable types.
#pragma once
#include <cstdint>
#include <vector>

#include "store/base.h"

struct tTODO : tBASE {
  int32_t repeat_flags = 0;     // repeat and weekday bits; 16 bits stored
  int32_t repeat_interval = 0;  // 8 bits stored
  int32_t repeat_until = 0;     // (year - 2000) * 512 + month * 32 + day, or a count; 16 bits stored
  int32_t repeat_extra = 0;     // 8 bits stored
  int32_t repeat_by = 0;        // BYMONTHDAY or BYMONTH; 8 bits stored
  int32_t repeat_parent = 0;    // id of the master of an occurrence
  // A master's occurrence times (Unix seconds); an occurrence's one entry is the date of its
  // master it was made for, which it keeps when it is moved to another day.
  std::vector<int32_t> occ_times;
  std::vector<uint8_t> occ_flags;  // parallel to occ_times; bit 0: the occurrence item was made
  int32_t duration = 0;
  int32_t priority = 0;         // first character in bits 24-31, second in bits 16-23
  int16_t alarm1_offset = 0;
  int16_t alarm2_offset = 0;
  int32_t alarm1_due = 0, alarm2_due = 0;  // set by the reminder check; never stored
  int32_t agenda_x = 0, agenda_y = 0, agenda_w = 0, agenda_h = 0;
};
using tDAY = tTODO;
using tANNIVERSARY = tTODO;

// The to-do, day-entry and anniversary modules: each owns the cache of its type.
void todo_init();
tCACHE* todo_cache();
tTODO* todo_create();  // saved
tTODO* todo_get(int32_t id, uint32_t level);
tTODO* todo_save(tTODO* todo);
tTODO* todo_get_repeat_parent(const tTODO* todo);  // header level; NULL when none

void day_init();
tCACHE* day_cache();
tDAY* day_create();  // saved
tDAY* day_get(int32_t id, uint32_t level);
tDAY* day_save(tDAY* day);
tDAY* day_get_repeat_parent(const tDAY* day);

void anniversary_init();
tCACHE* anniversary_cache();
tANNIVERSARY* anniversary_create();  // saved
tANNIVERSARY* anniversary_get(int32_t id, uint32_t level);
tANNIVERSARY* anniversary_save(tANNIVERSARY* anniversary);
