// Habit trackers: a record and its tracking frame of day bytes.
#pragma once
#include <cstdint>
#include <memory>

#include "store/base.h"

constexpr int HABIT_DAY_BYTES = 880;     // in memory
constexpr int HABIT_STORED_DAYS = 873;   // kept by the page (889-byte frame)

struct tDB_FRAME_TRACKING {
  uint8_t type = 0;            // frame type 3 once written
  uint8_t reserved[7] = {};
  int64_t start_timestamp = 0; // Unix seconds of the first tracked day
  uint8_t days[HABIT_DAY_BYTES] = {};  // bit 0 of byte d: kept on the d-th day after the start
};

struct tHABIT : tBASE {
  std::unique_ptr<tDB_FRAME_TRACKING> tracking;  // NULL when the page held none
};

// The habit module: owns the habit cache.
void habit_init();
tCACHE* habit_cache();
tHABIT* habit_create();  // saved
tHABIT* habit_get(int32_t id, uint32_t level);
tHABIT* habit_save(tHABIT* habit);
// Index of the local calendar day of `selected_timestamp` counted from the start day, or -1. A date
// before the start asks the user whether to move the start (clearing the tracked days) when `ask`
// is set; without it, or on Cancel, the answer is -1 and nothing changes.
int habit_day_index(tHABIT* habit, int64_t selected_timestamp, bool ask = true);
// Sets or clears the mark of day `index`. Days the database cannot keep are refused with a message
// to the user; returns 1 when the mark was changed in memory (the caller saves the habit).
int habit_set_day(tHABIT* habit, int index, int kept);
