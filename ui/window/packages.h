// Package menus: one submenu per package in the DLC menu, the package templates in Entry >
// Templates and the sticker-pack popup of the tool panel (the theme menus are in themes.cpp), and
// the commands behind them.
#pragma once

struct tWIN;
class QAction;

// Adds the package entries, template items and sticker-pack items of the registry to the menus and
// to `package_menu_items` (which the next rebuild destroys). Keeps the shown sticker pack by its
// key; the first sticker pack found is shown when none is.
void win_package_menus_build(tWIN* win);
// Action of package and template entries ("DLC_IDX", "FUNC"): a new templated note placed 19
// pixels right of and below the visible origin of the notes canvas, on top of everything.
void win_dlc_template_new(const QAction* item);
// Action of each sticker-pack item ("DLC_IDX"): shows that pack in the sticker book.
void tool_panel_pack_select(const QAction* item);
// Entry > Templates > Edit Templates...: opens a new template editor window beside the main window.
void win_templates(tWIN* win);
// Dev > Create DLC Archive: asks for a package and hands its key to the archiver.
void win_dlc_archive(tWIN* win);
