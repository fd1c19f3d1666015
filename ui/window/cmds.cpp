// Item, editor and graph commands of the main window's menus and keys.
#include "ui/window/cmds.h"

#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>

#include "frame/lang.h"
#include "frame/list.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/folder.h"
#include "store/note.h"
#include "store/repeat.h"
#include "ui/dialogs/categories.h"
#include "ui/led/led.h"
#include "ui/views/graph.h"
#include "ui/views/lists.h"
#include "ui/views/statusbar.h"
#include "ui/window/editor.h"
#include "ui/window/win.h"

namespace {

constexpr int CLICKED_LIST = 2;
constexpr int CLICKED_HABITS = 7;

// The item on a 1-based line of a view's list; NULL when the line is not in the list.
tBASE* line_item(const tLIST* list, int32_t line) {
  if (!list || line < 1 || line > list_count(list)) return nullptr;
  return static_cast<tBASE*>(list_get(list, line - 1));
}

// The record at full level (list rows may hold headers only); NULL when it cannot be read.
tBASE* full(tBASE* item) {
  if (!item || item->load_level == LOAD_FULL || item->load_level == LOAD_NEW) return item;
  return db_get_typed(item->type, item->id);
}

void status_text(tWIN* win, const char* english) {
  if (win->statusbar) sb_set_message(win->statusbar, lang_text("window", english));
}

void redraw_graph(tWIN* win) {
  if (win->graph_canvas) graph_redraw(win);
}

void start_pick(tWIN* win, int mode, const char* message) {
  if (win->pick_results) list_free(win->pick_results);
  win->pick_results = nullptr;
  win->mouse_mode = mode;
  status_text(win, message);
}

void remove_from_folder(tWIN* win, tBASE* item) {
  auto* folder = folder_get(item->parent_id, LOAD_FULL);
  if (!folder) {
    log_linef(" !! folder %d of item %d not found", item->parent_id, item->id);
    return;
  }
  folder_remove_child(folder, item);
  win_refresh(win);
}

void remove_from_book(tWIN* win, tBASE* item) {
  auto* note = dynamic_cast<tNOTE*>(item);
  auto* book = note ? book_get(item->parent_id, LOAD_FULL) : nullptr;
  if (!book) {
    log_linef(" !! book %d of page %d not found", item->parent_id, item->id);
    return;
  }
  book_remove_page(book, note);
  win_refresh(win);
}

void remove_paperclip(tWIN* win, tBASE* item) {
  auto* note = dynamic_cast<tNOTE*>(item);
  if (!note) return;
  const int32_t former = note->parent_id;
  note->flags &= ~FLAG_PAPERCLIPPED;
  note->parent_id = 0;
  if (!note_save(note)) return;
  // The former parent keeps its list of clipped notes once built: drop it so the full get builds
  // it again without this note.
  if (tNOTE* parent = note_get(former, LOAD_FULL)) {
    parent->paperclips.reset();
    note_get(former, LOAD_FULL);
  }
  win_refresh(win);
}

QTextEdit* editor(tWIN* win) { return qobject_cast<QTextEdit*>(win->multitext); }

}  // namespace

tBASE* win_cmd_target(tWIN* win) {
  tBASE* line = nullptr;
  if (win->clicked_view == CLICKED_LIST) line = line_item(win->list_results, win->clicked_line);
  if (win->clicked_view == CLICKED_HABITS) line = line_item(win->habit_results, win->clicked_line);
  return line ? line : win->edited;
}

void win_cross_out(tWIN* win) {
  tBASE* item = full(win_cmd_target(win));
  if (!item) return;
  item->flags ^= FLAG_DONE;
  item->dirty = 1;
  if (!base_save(item->type, item)) {
    item->flags ^= FLAG_DONE;  // the store said why; keep what is stored
    return;
  }
  win_refresh(win);
}

void win_delete_item(tWIN* win) {
  tBASE* item = win_cmd_target(win);
  if (item && repeat_is_computed(item)) item = repeat_stored(item);  // its date's occurrence goes to the bin
  if (!item || item->id <= 0) return;
  const std::string question =
      text_format(lang_text("window", "Are you sure you want to delete the item named '%s' with ID %i?").c_str(),
                  item->title.c_str(), item->id);
  if (!sys_confirm("Quillhaven", question)) return;
  // Typing not yet saved goes into the bin with the item.
  if (item == win->edited) item_note_save(win);
  db_move_to_trash(item->id, item);
  if (!(item->flags & FLAG_IN_USER_BIN)) {
    sys_message("Error", text_format("Could not move the item '%s' to the bin.", item->title.c_str()));
    return;
  }
  win_refresh(win);
}

void win_remove_from_book(tWIN* win) {
  tBASE* item = win->edited;
  if (!item) return;
  if (item->flags & FLAG_IN_FOLDER) remove_from_folder(win, item);
  if (item->flags & FLAG_BOOK_PAGE) remove_from_book(win, item);
  if (item->flags & FLAG_PAPERCLIPPED) remove_paperclip(win, item);
}

void win_note_set_parent(tWIN* win) {
  log_line(" == win_note_set_parent");
  start_pick(win, MOUSE_PICK_BOOK, "Add to Book: Please click the book you wish to add this note to.");
}

void win_note_set_search_parent(tWIN* win) {
  log_line(" == win_note_set_search_parent");
  if (win->view_mode != VIEW_SEARCH) {
    sys_message("Quillhaven", lang_text("window", "Please perform a search first to find notes to add to a book."));
    return;
  }
  tLIST* kept = win->list_results ? list_copy(win->list_results) : list_new();
  // The hits the grid left unread are read now: every one of them goes into the book.
  for (tQUERY_PLACED& placed : win->placed)
    if (tBASE* rec = base_read_placed(&placed)) list_push(kept, rec);
  list_sort(kept, base_cmp_id);
  // The empty search brings the notes view back, where the book can be found.
  if (win->searchInput) led_set(win->searchInput, "VALUE", "");
  win_filter_changed(win);
  // The refresh above writes its own status text; the instruction must be what stays on screen.
  start_pick(win, MOUSE_PICK_BOOK,
             "Add Search Results to Book: The search result has been saved. Please find and click the book you "
             "wish to add these notes to.");
  win->pick_results = kept;
}

void win_edit_as_note(tWIN* win) {
  switch (win->clicked_view) {
    case 0: case 1: return;
    case CLICKED_LIST: list_click(win->list_matrix, win->clicked_line, 1); return;
    case CLICKED_HABITS: list_click(win->habits_matrix, win->clicked_line, 1); return;
    case 3: case 4: case 5: case 6:
      if (win->agenda_item) win_editobj(win, win->agenda_item);
      return;
    default: sys_message("Error", lang_text("window", "No selected item found"));
  }
}

void win_note_set_paperclip(tWIN* win) {
  log_line(" == win_note_set_paperclip");
  start_pick(win, MOUSE_PICK_PAPERCLIP, "Set Paperclip: Click the note you want to paperclip this one to.");
}

void win_remove_sticker(tWIN* win) {
  log_line(" == win_remove_sticker");
  tBASE* item = win->clicked_sticker_item;
  tSTICKER* sticker = win->clicked_sticker;
  if (!item || !sticker) return;
  if (item->type == TYPE_FOLDER) {
    // Folders cannot be saved from here: the sticker stays, on screen as in the file.
    sys_message("error", "folder saving not implemented for removing stickers");
  } else if (item->type == TYPE_NOTE || item->type == TYPE_BOOK) {
    auto& list = item->stickers;
    auto it = std::find_if(list.begin(), list.end(), [sticker](const tSTICKER& s) { return &s == sticker; });
    if (it != list.end()) {
      list.erase(it);
      item->dirty = 1;
      if (item->type == TYPE_NOTE)
        note_save(static_cast<tNOTE*>(item));
      else
        book_save(static_cast<tBOOK*>(item));
    }
  }
  win->clicked_sticker = nullptr;
  win->clicked_sticker_item = nullptr;
  redraw_graph(win);
}

void win_go_home(tWIN* win) {
  win->pan_x = 0;
  win->pan_y = 0;
  redraw_graph(win);
}

void win_clipboard(tWIN* win, int cmd) {
  QTextEdit* edit = editor(win);
  if (!edit) return;
  switch (cmd) {
    case EDIT_UNDO: edit->undo(); break;
    case EDIT_REDO: edit->redo(); break;
    case EDIT_CUT: edit->cut(); break;
    case EDIT_COPY: edit->copy(); break;
    case EDIT_PASTE: edit->paste(); break;
    case EDIT_DELETE:
      if (!edit->isReadOnly()) edit->textCursor().removeSelectedText();
      break;
    default: break;
  }
}
