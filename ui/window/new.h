// Entry > New Entry: creates an item of each type with the main window's defaults (placement where
// the graph is panned to, the default colours and themes, the agenda's date) and saves it. Each
// command returns the new item's id, 0 when nothing was created.
#pragma once
#include <cstdint>

#include "frame/date.h"

struct tWIN;

int32_t win_item_new_note(tWIN* win);
int32_t win_item_new_daily_note(tWIN* win);
int32_t win_item_new_book_page(tWIN* win);
int32_t win_item_new_folder(tWIN* win);
int32_t win_item_new_book(tWIN* win);
int32_t win_item_new_todo(tWIN* win);
int32_t win_item_new_day(tWIN* win);
int32_t win_item_new_anniversary(tWIN* win);
int32_t win_item_new_habit(tWIN* win);

// The date new dated items get: now (seconds 0), on the date the agenda view shows, at the hour
// row last clicked in the day and week views (which is then forgotten).
tTIME win_agenda_date(tWIN* win);
