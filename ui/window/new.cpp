#include "ui/window/new.h"

#include <climits>

#include "frame/lang.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/base.h"
#include "store/book.h"
#include "store/db_item.h"
#include "store/folder.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/query.h"
#include "store/todo.h"
#include "ui/canvas/canvas.h"
#include "ui/dialogs/details.h"
#include "ui/views/agenda.h"
#include "ui/views/graph.h"
#include "ui/window/editor.h"
#include "ui/window/win.h"

namespace {

void redraw_graph(tWIN* win) {
  if (win->graph_canvas) graph_redraw(win);
}

// Where the graph's visible origin lies: the top-left corner of the view.
void place(tWIN* win, tCANVAS_ITEM* item, bool notes_view_pan, int32_t z) {
  const bool saved = notes_view_pan && win->view_mode != VIEW_NOTES;
  item->x = -(saved ? win->saved_pan_x : win->pan_x);
  item->y = -(saved ? win->saved_pan_y : win->pan_y);
  item->z = z;
}

void look(tBASE* item, uint32_t color, int32_t theme) {
  item->color = color;
  item->theme = static_cast<uint8_t>(theme);
}

tNOTE* new_page_note(tWIN* win) {
  tNOTE* note = note_create();
  if (!note) return nullptr;
  place(win, note, false, win->max_z);
  look(note, win->default_color, win->default_theme);
  return note;
}

// The details dialog lets the user fill in (and name) the new item; Cancel there throws it away.
void show_new_details(tWIN* win, tBASE* item) {
  item->is_new = 1;
  if (tDETAILS_DLG* rec = win_details_show(win->details_dlg, item, win->dlg_main)) win->details_dlg = rec;
}

// Opens the new item in the editor with the caret in its title, so the user can name it at once.
void open_and_show(tWIN* win, tBASE* item) {
  win_editobj(win, item);
  win_refresh(win);
  redraw_graph(win);
  if (win->edited == item) win_focus_title(win);
}

// A habit begun on the agenda date is tracked from that day on: its tracking starts no later.
void start_habit(tHABIT* habit) {
  if (!habit->tracking || habit->tracking->start_timestamp <= habit->created) return;
  if (const int64_t day = agenda_day_start(habit->created, 0)) habit->tracking->start_timestamp = day;
}

// Dated items: the creator has saved the item with its type's defaults; it gets the agenda's date,
// as its due time or, for a habit, as its created time. A date the file cannot hold is refused
// before anything is made.
int32_t new_dated(tWIN* win, tBASE* (*create)(), bool midnight) {
  tTIME when = win_agenda_date(win);
  if (midnight) when.h = when.i = when.s = 0;
  const int64_t t = date_update_ts(&when) == 0 ? when.sse : date_clock();
  if (t < INT32_MIN || t > DATE_LAST) {
    sys_message("Quillhaven", date_range_text());
    return 0;
  }
  tBASE* item = create();
  if (!item) return 0;
  if (item->type == TYPE_HABIT) {
    item->created = static_cast<int32_t>(t);
    start_habit(static_cast<tHABIT*>(item));
  } else {
    item->due_ts = static_cast<int32_t>(t);
  }
  item->dirty = 1;
  base_save(item->type, item);
  show_new_details(win, item);
  win_refresh(win);
  return item->id;
}

}  // namespace

tTIME win_agenda_date(tWIN* win) {
  int error = 0;
  tTIME now = date_now(&error);
  now.s = 0;
  int64_t view_date = 0;
  // Before the first click in the week or month view nothing is picked: the shown week or month
  // stands in, so a new item never lands in 1970.
  if (win->view_mode == VIEW_DAY) view_date = win->agenda_day;
  else if (win->view_mode == VIEW_WEEK) view_date = win->agenda_week_pick ? win->agenda_week_pick : win->agenda_week;
  else if (win->view_mode == VIEW_MONTH)
    view_date = win->agenda_month_pick ? win->agenda_month_pick : win->agenda_month;
  const bool dated_view = win->view_mode == VIEW_DAY || win->view_mode == VIEW_WEEK || win->view_mode == VIEW_MONTH;
  if (win->new_item_date) {  // the planning calendar's day, at its start
    tTIME day = date_from_unix(win->new_item_date, &error);
    if (!error) {
      day.h = day.i = day.s = 0;
      if (date_update_ts(&day) == 0) return day;
    }
    return now;
  }
  if (dated_view) {
    tTIME day = date_from_unix(view_date, &error);
    if (!error) {
      now.y = day.y;
      now.m = day.m;
      now.d = day.d;
    }
  }
  if ((win->view_mode == VIEW_DAY || win->view_mode == VIEW_WEEK) && win->agenda_hour_row != 0) {
    now.h = win->agenda_hour_row;
    win->agenda_hour_row = 0;
  }
  if (dated_view) date_update_ts(&now);
  return now;
}

int32_t win_item_new_note(tWIN* win) {
  log_line(" == win_item_new_note");
  tNOTE* note = note_create();
  if (!note) return 0;
  place(win, note, true, win->max_z + 1);
  look(note, win->default_color, win->default_theme);
  if (!note_save(note)) return 0;
  open_and_show(win, note);
  return note->id;
}

int32_t win_item_new_daily_note(tWIN* win) {
  log_line(" == win_item_new_daily_note");
  tBOOK* book = nullptr;
  if (tLIST* list = base_query({.findtypes = TYPE_BOOK, .search = &win->daily_notes_query})) {
    tBASE* first = list_count(list) > 0 ? static_cast<tBASE*>(list_get(list, 0)) : nullptr;
    list_free(list);
    if (first && first->type != TYPE_BOOK) {
      log_linef("daily notes query returned a non-book for item %d", first->id);
      return 0;
    }
    book = static_cast<tBOOK*>(first);
  }
  tNOTE* note = new_page_note(win);
  if (!note) return 0;
  note->title = text_format("Daily Notes: %s", date_format_ymd(win_agenda_date(win)).c_str());
  if (!note_save(note)) return 0;
  if (book && book->load_level == LOAD_HEADER) book = book_get(book->id, LOAD_FULL);
  if (book) book_add_page(book, note);
  open_and_show(win, note);
  return note->id;
}

int32_t win_item_new_book_page(tWIN* win) {
  log_line(" == win_item_new_book_page");
  tBASE* open = win->edited;
  if (!open || !(open->flags & FLAG_BOOK_PAGE)) {
    sys_message("Quillhaven", lang_text("window", "Select a book to add the new page to first!"));
    return 0;
  }
  auto* book = static_cast<tBOOK*>(db_get_typed(TYPE_BOOK, open->parent_id));
  tNOTE* note = new_page_note(win);
  if (!note) return 0;
  note->title = lang_text("window", "New Book Page");
  if (!note_save(note)) return 0;
  if (book) book_add_page(book, note);
  open_and_show(win, note);
  return note->id;
}

int32_t win_item_new_folder(tWIN* win) {
  log_line(" == win_item_new_folder");
  tFOLDER* folder = folder_create();
  if (!folder) return 0;
  place(win, folder, false, win->max_z + 1);
  look(folder, win->default_folder_color, win->default_folder_theme);
  if (!folder_save(folder)) return 0;
  show_new_details(win, folder);
  win_refresh(win);
  redraw_graph(win);
  return folder->id;
}

int32_t win_item_new_book(tWIN* win) {
  log_line(" == win_item_new_book");
  tBOOK* book = book_create();
  if (!book) return 0;
  place(win, book, false, win->max_z + 1);
  look(book, win->default_book_color, win->default_book_theme);
  if (!book_save(book)) return 0;
  show_new_details(win, book);
  // Cancel in the dialog has thrown the book away: there is nothing to open.
  if (book->flags & FLAG_DELETED) {
    win_refresh(win);
    redraw_graph(win);
    return book->id;
  }
  open_and_show(win, book);
  return book->id;
}

int32_t win_item_new_todo(tWIN* win) {
  log_line(" == win_item_new_todo");
  return new_dated(win, []() -> tBASE* { return todo_create(); }, true);
}

int32_t win_item_new_day(tWIN* win) {
  log_line(" == win_item_new_day");
  return new_dated(win, []() -> tBASE* { return day_create(); }, false);
}

int32_t win_item_new_anniversary(tWIN* win) {
  log_line(" == win_item_new_anniversary");
  return new_dated(win, []() -> tBASE* { return anniversary_create(); }, false);
}

int32_t win_item_new_habit(tWIN* win) {
  log_line(" == win_item_new_habit");
  return new_dated(win, []() -> tBASE* { return habit_create(); }, false);
}
