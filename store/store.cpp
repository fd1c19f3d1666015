/*
 * Runs db_init before the item modules' init functions, then those in one fixed sequence.
 */
#include "store/store.h"

#include "store/book.h"
#include "store/db.h"
#include "store/folder.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/todo.h"

void store_init() {
  db_init();
  note_init();
  folder_init();
  book_init();
  todo_init();
  day_init();
  habit_init();
  anniversary_init();
}
