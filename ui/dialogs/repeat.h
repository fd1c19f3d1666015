// The repeat group of the details dialog: moves an item's repeat rule between the record and the
// controls, and keeps the preset display in line with the controls.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

struct tBASE;
struct tTODO;
struct tDETAILS_DLG;

// The preset value (1 "Custom..." .. 9 "Every Other Month") that frequency (1 daily .. 4 yearly),
// interval and weekday mask match, and its name.
int repeat_preset_value(int frequency, int interval, int weekday_mask);
const char* repeat_preset_name(int value);

// The packed end date of a rule: (year - 2000) * 512 + month * 32 + day.
int32_t repeat_until_pack(int64_t year, int64_t month, int64_t day);

// The rule as the controls hold it, checked.
struct tREPEAT_INPUT {
  bool repeat = false;
  int frequency = 0;  // list value: 1 daily .. 4 yearly, anything else leaves the frequency bits
  int32_t interval = 1;
  int32_t weekdays = 0;  // Monday 0x1 .. Sunday 0x40
  bool by_count = false;
  int32_t until = 0;  // the count, or the packed end date (0 or below: no end)
};

// The item carrying the rule the group shows: the item, or for an occurrence without its own rule
// its master (the item when no master is found).
tBASE* details_repeat_source(tDETAILS_DLG* rec);
// Shows the carrier's rule (the occurrence controls instead for an occurrence) and the preset.
void details_repeat_fill(tDETAILS_DLG* rec);
// Selects the preset the controls match and shows its name.
void details_repeat_preset_match(tDETAILS_DLG* rec);
// Sets the controls for the chosen preset, then matches.
void details_repeat_preset_apply(tDETAILS_DLG* rec);
// Connects the group's controls to the match and apply handlers.
void details_repeat_bind(tDETAILS_DLG* rec);
// Reads the group; the error text when the end date or count cannot be used.
std::optional<std::string> details_repeat_read(const tDETAILS_DLG* rec, tREPEAT_INPUT* out);
// Writes a read rule into the item's record (not saved).
void details_repeat_store(tTODO* item, const tREPEAT_INPUT& in);
