/*
 * Fills the menus from the package registry and carries out what their items do. An item keeps its
 * package as a position in the registry list, in the DLC_IDX property, and the handlers check that
 * position against the list as it stands at the click. The shown sticker pack is kept twice in the
 * window: its position sets the check marks, its key finds the pack again when a rebuild has moved
 * it. The entries added here are recorded in package_menu_items.
 */
#include "ui/window/packages.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include "content/dlc.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/note.h"
#include "ui/dialogs/template_editor.h"
#include "ui/views/graph.h"
#include "ui/views/toolpanel.h"
#include "ui/window/themes.h"
#include "ui/window/win.h"

namespace {

constexpr int TYPE_STICKER_PACK = 4;

// The action carries all that win_dlc_template_new needs: window, package position, file, and the
// title as its own text. It is also the context of its connection, which therefore ends with it.
QAction* package_item(tWIN* win, QMenu* menu, const std::string& title, int index, const std::string& file) {
  QAction* a = menu->addAction(QString::fromStdString(title));
  win_set_wind(a, win);
  a->setProperty("DLC_IDX", index);
  a->setProperty("FUNC", QString::fromStdString(file));
  QObject::connect(a, &QAction::triggered, a, [a] { win_dlc_template_new(a); });
  return a;
}

void add_dlc_submenu(tWIN* win, const tDLC& package, int index) {
  auto* menu = new QMenu(QString::fromStdString(package.name), win->menu_dlc);
  // Keys and values pair up by position and the shorter list ends the loop: 3 keys with 2 values
  // give 2 items.
  for (size_t k = 0; k < package.menu_keys.size() && k < package.menu_values.size(); k++) {
    package_item(win, menu, package.menu_keys[k], index, package.menu_values[k]);
    log_linef("Created menu item for DLC %s item %s", package.name.c_str(), package.menu_keys[k].c_str());
  }
  win->menu_dlc->insertMenu(win->menu_dlc_mark, menu);
  log_linef("Added submenu for DLC %s", package.name.c_str());
  // Recording the submenu's own action is enough here, as the items inside belong to the submenu.
  win->package_menu_items.push_back(menu->menuAction());
}

void add_templates(tWIN* win, const tDLC& package, int index) {
  for (size_t k = 0; k < package.tmpl_keys.size() && k < package.tmpl_values.size(); k++) {
    // These items go straight into the shared Templates menu, so each one is recorded by itself.
    win->package_menu_items.push_back(
        package_item(win, win->menu_templates, package.tmpl_keys[k], index, package.tmpl_values[k]));
    log_linef("Created menu item for DLC %s TEMPLATE item %s", package.name.c_str(), package.tmpl_keys[k].c_str());
  }
}

void add_sticker_pack(tWIN* win, const tDLC& package, int index) {
  QAction* a = win->sticker_pack_menu->addAction(QString::fromStdString(package.name));
  win_set_wind(a, win);
  a->setProperty("DLC_IDX", index);
  a->setCheckable(true);
  QObject::connect(a, &QAction::triggered, a, [a] { tool_panel_pack_select(a); });
  win->package_menu_items.push_back(a);
}

// The shown pack after a rescan: the one with the remembered key, else the first sticker pack.
void follow_sticker_pack(tWIN* win, const tDLC_LIST& list) {
  int first = -1, kept = -1;
  for (size_t j = 0; j < list.size(); j++) {
    if (!(list[j]->type & TYPE_STICKER_PACK)) continue;
    if (first < 0) first = static_cast<int>(j);
    if (kept < 0 && !win->sticker_pack_key.empty() && list[j]->key == win->sticker_pack_key) kept = static_cast<int>(j);
  }
  // With packs at 2 and 5 and the key of the one at 5 remembered, 5 is shown; if that key is gone,
  // 2 is. Without a sticker pack the position is -1 and the key is emptied.
  win->sticker_pack = kept >= 0 ? kept : first;
  win->sticker_pack_key = win->sticker_pack >= 0 ? list[win->sticker_pack]->key : std::string();
}

void mark_sticker_pack(tWIN* win) {
  if (!win->sticker_pack_menu) return;
  for (QAction* a : win->sticker_pack_menu->actions()) a->setChecked(a->property("DLC_IDX").toInt() == win->sticker_pack);
}

}  // namespace

void win_package_menus_build(tWIN* win) {
  const tDLC_LIST* list = dlc_get_list();
  if (!list) {
    // The key is left alone, so a later build with a registry can find the same pack again.
    win->sticker_pack = -1;
    return;
  }
  for (size_t j = 0; j < list->size(); j++) {
    const tDLC& package = *(*list)[j];
    const int index = static_cast<int>(j);
    if (win->menu_dlc && win->menu_dlc_mark && !package.menu_keys.empty()) add_dlc_submenu(win, package, index);
    if (win->menu_templates) add_templates(win, package, index);
    if ((package.type & TYPE_STICKER_PACK) && win->sticker_pack_menu) add_sticker_pack(win, package, index);
  }
  follow_sticker_pack(win, *list);
  mark_sticker_pack(win);
}

// With pan_x at -300 the note gets x 319, which the pan brings back to 19 on the canvas.
void win_dlc_template_new(const QAction* item) {
  tWIN* win = win_of(item);
  const tDLC_LIST* list = dlc_get_list();
  const int index = item->property("DLC_IDX").toInt();
  if (!win || !list || index < 0 || index >= static_cast<int>(list->size())) return;
  const std::string title = text_format(lang_text("window", "%s").c_str(), item->text().toStdString().c_str());
  const std::string file = item->property("FUNC").toString().toStdString();
  // The note lands on the graph; the editor keeps what it shows.
  note_create_from_template((*list)[index]->key, file, title, 19 - win->pan_x, 19 - win->pan_y, win->max_z + 1);
  win_refresh(win);
  if (win->graph_canvas) graph_redraw(win);
}

void tool_panel_pack_select(const QAction* item) {
  tWIN* win = win_of(item);
  const tDLC_LIST* list = dlc_get_list();
  const int index = item->property("DLC_IDX").toInt();
  if (!win || !list || index < 0 || index >= static_cast<int>(list->size())) return;
  win->sticker_pack = index;
  win->sticker_pack_key = (*list)[index]->key;
  mark_sticker_pack(win);
  tool_panel_redraw(win, 0);
}

void win_templates(tWIN* win) {
  win_template_show([win] { win_dlc_reload(win); }, win->dlg_main);
}

void win_dlc_archive(tWIN* win) {
  (void)win;
  std::string fields = "DLC to archive=D:";
  // Keys a and b give "DLC to archive=D:a|b"; without a registry the field has no choices.
  if (const tDLC_LIST* list = dlc_get_list())
    for (size_t j = 0; j < list->size(); j++) fields += (j ? "|" : "") + (*list)[j]->key;
  std::vector<std::string> values;
  const int ok = sys_wizard("Select DLC to Archive", fields, &values, 100);
  const std::string chosen = ok && !values.empty() ? values[0] : std::string();
  log_linef("directory selected: %s", chosen.c_str());
  if (!ok || chosen.empty()) return;
  dlc_archive(chosen);
}
