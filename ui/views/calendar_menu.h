// The planning calendar's right-click menu of a day: go to the day, week or month, add an item on
// that day, or open one of the items of that day; and the "Other..." year of the year popup.
#pragma once
#include <cstdint>

struct tWIN;
class QMenu;
class QPoint;

constexpr int CAL_GO_DAY = 100;
constexpr int CAL_GO_WEEK = 101;
constexpr int CAL_GO_MONTH = 102;
constexpr int CAL_ADD_NOTE = 110;
constexpr int CAL_ADD_TODO = 111;
constexpr int CAL_ADD_DAY_ENTRY = 112;
constexpr int CAL_ADD_ANNIVERSARY = 113;
constexpr int CAL_ITEM_FIRST = 200;

// What an entry of the day menu does: its command and, for items, the item.
struct tDAY_MENU_CMD {
  int cmd = 0;
  int32_t item_id = 0;
  uint32_t item_type = 0;
};

// A new menu for the day at `calendar_time` (its entries carry "CMD" and, for items, "ITEM_ID"
// and "ITEM_TYPE"); the caller deletes it. A chosen entry's command runs from the event loop once
// the menu's own event handling is over, so the menu may be deleted as soon as it hides: the
// command's dialogs never run inside the menu.
QMenu* tool_panel_day_menu(tWIN* win);
// Shows the day menu at `pos` (global); it deletes itself once hidden.
void tool_panel_day_menu_popup(tWIN* win, const QPoint& pos);
// Action of each entry of the day menu.
void tool_panel_calendar_cmd(tWIN* win, const tDAY_MENU_CMD& entry);
// The year popup's "Other...": asks for a year and shows it.
void tool_panel_year_other(tWIN* win);
// Shows `year` in the calendar; a year the file cannot hold every day of is refused with a message.
void tool_panel_set_year(tWIN* win, int year);
