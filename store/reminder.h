// Due reminders: the dated items whose alarm time has come and that are not acknowledged (an alarm
// snoozed stays unacknowledged).
#pragma once
#include <cstdint>

#include "frame/list.h"

struct tBASE;

// A new list of borrowed records (the caller frees the list only), or NULL when the query found
// no item or failed. Sets `alarm1_due` / `alarm2_due` of the items whose alarm fired.
tLIST* tdea_find_alerts();
// The date reminders use for an item: its due time, or for an anniversary its next date: the
// first one on or after `day_start` (today's local midnight), so a past day is not nagged about.
int64_t tdea_due_time(const tBASE* rec, int64_t day_start);
