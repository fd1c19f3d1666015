// Theme menus built from the package registry, and the Item Color / Apply Theme commands acting on
// the item open in the editor (or the book of an open book page).
#include "ui/window/themes.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QVariant>

#include "content/dlc.h"
#include "frame/config.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/book.h"
#include "store/folder.h"
#include "store/note.h"
#include "ui/window/win.h"

namespace {

constexpr int THEME_DEFAULT = 255;  // "Set Current as Default" (set as -1, read as a byte)

// The item a theme or colour acts on: the open item, or the book of an open book page.
tBASE* target_item(tWIN* win) {
  // The result can be null, with nothing open or when book_get finds no parent book, so each
  // caller tests it before use.
  tBASE* item = win->edited;
  if (!item || !(item->flags & FLAG_BOOK_PAGE)) return item;
  return book_get(item->parent_id, LOAD_FULL);
}

// Writes only the "defaults" section of the preferences and reports it; the callers update the
// matching tWIN field themselves, so both must change together.
void set_default(const char* key, int value, const char* message) {
  if (tCONFIG* cfg = prefs_get()) config_set_int(cfg, "defaults", key, value);
  sys_message("Quillhaven", lang_text("window", message));
}

// The properties are the command's arguments: win_set_theme gets nothing but the action and reads
// them back. The caller must put the action in package_menu_items, or the next reload leaves it in
// the menu.
QAction* theme_item(tWIN* win, QMenu* menu, const QString& title, int index, int theme, const char* type) {
  QAction* a = menu->addAction(title);
  win_set_wind(a, win);
  a->setProperty("DLC_IDX", index);
  a->setProperty("DLC_THEME_ID", theme);
  a->setProperty("DLC_THEME_TYPE", type);
  QObject::connect(a, &QAction::triggered, a, [a] { win_set_theme(a); });
  return a;
}

// The 64 x 64 preview of a cover: the 128 x 128 region at (64, 64) of its image, nearest pixel.
QIcon cover_preview(const tDLC& package, int64_t packed) {
  // Without an image the icon is empty and the menu entry shows its title alone.
  const QImage* image = dlc_content_image(&package, dlc_find_sticker(&package, packed));
  if (!image) return {};
  // QImage::copy fills whatever lies outside the image with zero pixels, so a cover smaller than
  // 192 x 192 still gives a full 128 x 128 region.
  QImage region = image->copy(64, 64, 128, 128).convertToFormat(QImage::Format_RGB888);
  return QIcon(QPixmap::fromImage(region.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

void add_book_theme(tWIN* win, const tDLC& package, int index) {
  auto* covers = new QMenu(QString::fromStdString(package.name), win->menu_book_themes);
  for (size_t n = 0; n < package.covr_keys.size(); n++) {
    const std::string& key = package.covr_keys[n];
    // Only the first 8 bytes of the key count: a 12-byte key is packed from bytes 0 to 7, so keys
    // of one package must differ within them.
    const int64_t packed = text_pack_le64(key.c_str(), static_cast<int>(std::min<size_t>(key.size(), 8)));
    // With three keys and two titles, the third cover is listed under its key.
    const std::string& title = n < package.covr_values.size() ? package.covr_values[n] : key;
    QAction* a = theme_item(win, covers, QString::fromStdString(title), index, package.thme, "BOOK");
    a->setProperty("DLC_THEME_COVER_UNIQ", static_cast<qlonglong>(packed));
    a->setProperty("IMAGE", QString::fromStdString(key));
    a->setIcon(cover_preview(package, packed));
    win->package_menu_items.push_back(a);
  }
  win->menu_book_themes->addMenu(covers);
  // The submenu's own entry is listed too, because destroy_package_items reaches the QMenu through
  // it.
  win->package_menu_items.push_back(covers->menuAction());
}

// Destroys the menu elements of the last rebuild, keeping the two "System Theme" items.
void destroy_package_items(tWIN* win) {
  // Collected before anything is deleted, since a->menu() needs a live action. A cover action and
  // its submenu are both listed, and QPointer turns null when the other's deletion takes the
  // object along, which makes the second delete harmless.
  std::vector<QPointer<QObject>> doomed;
  for (QAction* a : win->package_menu_items) {
    if (a == win->item_note_theme_system || a == win->item_book_theme_system) continue;
    doomed.emplace_back(a->menu() ? static_cast<QObject*>(a->menu()) : static_cast<QObject*>(a));
  }
  for (const QPointer<QObject>& o : doomed) delete o.data();  // children of a deleted menu are gone already
  // The "System Theme" items leave the list as well, though they live on; win_dlc_reload puts them
  // back.
  win->package_menu_items.clear();
}

void build_theme_menus(tWIN* win) {
  const std::optional<tDLC_LIST> themes = dlc_find_by_type(1, 0);
  if (!themes) return;
  for (size_t m = 0; m < themes->size(); m++) {
    const tDLC& package = *(*themes)[m];
    const int index = static_cast<int>(m);
    // The two bits are tested separately: flgs 6 puts a package in both menus, 2 in the note menu
    // alone.
    if (package.flgs & 2)
      win->package_menu_items.push_back(
          theme_item(win, win->menu_note_themes, QString::fromStdString(package.name), index, package.thme, "NOTE"));
    if ((package.flgs & 4) && !package.covr_keys.empty()) add_book_theme(win, package, index);
  }
  const QString set_default_caption = QString::fromStdString(lang_text("window", "Set Current as Default"));
  win->package_menu_items.push_back(theme_item(win, win->menu_note_themes, set_default_caption, -1, -1, "NOTE"));
  win->package_menu_items.push_back(theme_item(win, win->menu_book_themes, set_default_caption, -1, -1, "BOOK"));
}

void enable(QAction* a, bool on) {
  if (a) a->setEnabled(on);
}

}  // namespace

void win_dlc_reload(tWIN* win) {
  log_line(" == win_dlc_reload");
  dlc_rescan();
  destroy_package_items(win);
  for (QAction* system : {win->item_note_theme_system, win->item_book_theme_system}) {
    if (!system) continue;
    win->package_menu_items.push_back(system);
    system->setCheckable(true);
    // Only the command of an earlier reload goes; the menu keeps listening to its item.
    QObject::disconnect(system, &QAction::triggered, system, nullptr);
    // Connected anew on each reload. Without the disconnect above, one click after three reloads
    // would run win_set_theme three times.
    QObject::connect(system, &QAction::triggered, system, [system] { win_set_theme(system); });
    system->setEnabled(true);
  }
  if (win->menu_note_themes && win->menu_book_themes) build_theme_menus(win);
  // Submenu entries carry no DLC_THEME_TYPE and so stay without a check mark.
  for (QAction* a : win->package_menu_items)
    if (a->property("DLC_THEME_TYPE").isValid()) a->setCheckable(true);
  // Comes last, as setChecked shows a mark only on items already made checkable.
  win_update_theme_menu(win);
}

void win_update_theme_menu(tWIN* win) {
  tBASE* item = target_item(win);
  const uint32_t type = item ? item->type : TYPE_NONE;
  // Only the menus whose commands change the open item are offered.
  enable(win->menu_apply_note_theme, type == TYPE_NOTE);
  enable(win->menu_apply_book_theme, type == TYPE_BOOK);
  if (win->menu_item_color)
    enable(win->menu_item_color->menuAction(), type == TYPE_NOTE || type == TYPE_FOLDER || type == TYPE_BOOK);
  if (!item) return;
  for (auto it = win->package_menu_items.rbegin(); it != win->package_menu_items.rend(); ++it) {
    QAction* a = *it;
    if (!a->property("DLC_THEME_TYPE").isValid()) continue;
    // The "Set Current as Default" items hold -1, which the mask turns into 255, a theme
    // win_set_theme never stores.
    a->setChecked((a->property("DLC_THEME_ID").toInt() & 0xFF) == item->theme);
  }
}

void win_set_theme(const QAction* action) {
  tWIN* win = win_of(action);
  tBASE* item = win ? target_item(win) : nullptr;
  if (!item) return;
  // -1 becomes 255, THEME_DEFAULT; an action without the property gives 0.
  const int id = action->property("DLC_THEME_ID").toInt() & 0xFF;
  if (item->type == TYPE_NOTE) {
    if (id == THEME_DEFAULT) {
      win->default_theme = item->theme;
      set_default("theme", item->theme, "Default theme set.");
      return;
    }
    item->theme = static_cast<uint8_t>(id);
    note_save(static_cast<tNOTE*>(item));
  } else if (item->type == TYPE_BOOK) {
    if (id == THEME_DEFAULT) {
      win->default_book_theme = item->theme;
      set_default("book_theme", item->theme, "Default book theme set.");
      return;
    }
    auto* book = static_cast<tBOOK*>(item);
    book->theme = static_cast<uint8_t>(id);
    // A missing property reads as 0, so choosing such an item also clears the cover chosen
    // earlier.
    book->cover_uniq = action->property("DLC_THEME_COVER_UNIQ").toLongLong();  // none on "System Theme"
    book_save(book);
  } else {
    // Other types, such as folders, have no theme command: nothing is saved or redrawn.
    return;
  }
  win_refresh(win);
  win_update_theme_menu(win);
}

void win_set_color(const QAction* action) {
  tWIN* win = win_of(action);
  tBASE* item = win ? target_item(win) : nullptr;
  if (!item) return;
  const int32_t c = action->property("ITEM_COLOR").toInt();
  if (c == -1) {
    // A colour with its top bit set is written as a negative number; the cast back to uint32_t
    // restores the same bits.
    const int colour = static_cast<int>(item->color);
    if (item->type == TYPE_NOTE) {
      win->default_color = item->color;
      set_default("color", colour, "Default note color set.");
    } else if (item->type == TYPE_FOLDER) {
      win->default_folder_color = item->color;
      set_default("folder_color", colour, "Default folder color set.");
    } else if (item->type == TYPE_BOOK) {
      win->default_book_color = item->color;
      set_default("book_color", colour, "Default book color set.");
    }
    // The item itself is unchanged here, so there is nothing to save or refresh.
    return;
  }
  item->color = static_cast<uint32_t>(c);
  if (item->type == TYPE_NOTE)
    note_save(static_cast<tNOTE*>(item));
  else if (item->type == TYPE_FOLDER)
    folder_save(static_cast<tFOLDER*>(item));
  else if (item->type == TYPE_BOOK)
    book_save(static_cast<tBOOK*>(item));
  // The theme menus need no update, as their check marks depend on the theme and not on the
  // colour.
  win_refresh(win);
}

void win_set_status(tWIN* win, std::string text) { win->status_detail = std::move(text); }
