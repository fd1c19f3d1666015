#include "ui/window/menu_cmds.h"

#include <QAction>
#include <QFontInfo>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <algorithm>
#include <map>
#include <vector>

#include "frame/config.h"
#include "frame/lang.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"
#include "frame/text.h"
#include "store/base.h"
#include "store/db.h"
#include "store/db_item.h"
#include "ui/window/desktop.h"
#include "ui/window/editor.h"
#include "ui/window/timer.h"
#include "ui/window/win.h"

namespace {

QTextEdit* editor(tWIN* win) { return qobject_cast<QTextEdit*>(win->multitext); }

// The editor's text size in points (a font given in pixels is asked for the points it shows).
int font_points(const QTextEdit* edit) {
  const int points = edit->font().pointSize();
  return points > 0 ? points : QFontInfo(edit->font()).pointSize();
}

void change_text_size(tWIN* win, int step) {
  QTextEdit* edit = editor(win);
  if (!edit) return;
  const int size = std::max(WIN_TEXT_MIN_POINTS, font_points(edit) + step);
  QFont font = edit->font();
  font.setPointSize(size);
  edit->setFont(font);
  if (tCONFIG* cfg = prefs_get()) config_set_int(cfg, "global", "fontsize", size);
}

// Opens a file of the user guide in the desktop's browser; a guide that is missing or a desktop
// without a browser is said in a box.
void open_guide_page(const std::string& fragment) {
  const std::string path = win_help_path();
  log_linef("trying to load help file %s", path.c_str());
  if (!sys_is_file(path)) {
    sys_message("Error", text_format("The user guide was not found at %s.", path.c_str()));
    return;
  }
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
  if (!fragment.empty()) url.setFragment(QString::fromStdString(fragment));
  win_desktop_open(url, [path] {
    sys_message("Error", text_format("No web browser could open the user guide. Open it yourself: %s", path.c_str()));
  });
}

}  // namespace

void win_text_larger(tWIN* win) { change_text_size(win, 1); }

void win_text_smaller(tWIN* win) { change_text_size(win, -1); }

void win_insert_symbol(tWIN* win, const QAction* item) {
  QTextEdit* edit = editor(win);
  // A note shown read-only keeps its stored content.
  if (!edit || !item || edit->isReadOnly()) return;
  edit->textCursor().insertText(item->text());
}

void win_view_completed(tWIN* win) {
  win->view_flags ^= VIEW_FLAG_COMPLETED;
  win_refresh(win);
}

void win_view_marked(tWIN* win) {
  win->view_flags ^= VIEW_FLAG_MARKED;
  win_refresh(win);
}

void win_todays_reminders(tWIN* win) {
  item_note_save(win);
  if (win_reminder(win) == 0) sys_message("Quillhaven", lang_text("window", "No reminders to show right now."));
}

std::string win_help_path() { return sys_app_path("help/index.html"); }

void win_help(tWIN*) { open_guide_page(""); }

// There is no forum of the program's own: the guide's page on getting help says where to turn.
void win_forum(tWIN*) { open_guide_page("getting-help"); }

void win_about(tWIN*) {
  const std::string text = text_format(
      "Quillhaven\nVersion %s\n\nCompiled %s at %s\n\n\nCopyright the Quillhaven developers. All rights reserved.\n"
      "Icons drawn for Quillhaven.",
      QH_VERSION, __DATE__, __TIME__);
  sys_message("About Quillhaven", text);
}

void win_console(tWIN*) { sys_show_console(); }

bool win_verify_ids(tWIN*) {
  // Records by uniq_id: one pass over the file instead of comparing every pair. The uniq_id is in
  // each record's header, so no record is read in full.
  std::vector<std::pair<int32_t, uint64_t>> records;
  std::map<uint64_t, std::vector<int32_t>> by_uniq;
  const int32_t last = db_last_id();
  for (int32_t i = 1; i <= last; i++) {
    const tDB_INDEX_ENTRY entry = db_index_get(i);
    if (entry.type <= 0) continue;
    const tBASE* rec = db_get_typed_at(static_cast<uint32_t>(entry.type), i, LOAD_HEADER);
    if (!rec) continue;
    records.emplace_back(i, rec->uniq_id);
    by_uniq[rec->uniq_id].push_back(i);
  }
  bool found = false;
  for (const auto& [i, uniq] : records) {
    for (int32_t j : by_uniq[uniq]) {
      if (j == i) continue;
      log_linef("duplicate unique IDs detected: record #%d and #%d both have uniq_id %llu", i, j,
                static_cast<unsigned long long>(uniq));
      found = true;
    }
  }
  sys_message("Quillhaven", found ? "One or more duplicate IDs detected. See console." : "No duplicate IDs detected.");
  return found;
}
