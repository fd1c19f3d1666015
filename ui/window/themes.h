// Package theme menus, item colours and themes of the item open in the editor.
#pragma once
#include <string>

struct tWIN;
class QAction;

// Rescans the package folder and rebuilds the Apply Note Theme and Apply Book Theme menus from the
// theme packages (type 1): one item per note theme, a cover submenu per book theme, and a
// "Set Current as Default" item in each.
void win_dlc_reload(tWIN* win);
// Enables the theme menu that fits the open item (its book for a book page), and Item Color for the
// types whose colour is stored; checks the theme items of the item's theme.
void win_update_theme_menu(tWIN* win);
// Action of every theme item ("DLC_THEME_ID", "DLC_THEME_TYPE", "DLC_THEME_COVER_UNIQ").
void win_set_theme(const QAction* item);
// Action of every colour item ("ITEM_COLOR"; -1 makes the item's colour the default).
void win_set_color(const QAction* item);
// Replaces the status detail text shown by the graph's debug overlay.
void win_set_status(tWIN* win, std::string text);
