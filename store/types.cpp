/*
 * Maps each record type code to a row of function pointers, so that code which loads, saves or
 * logs a record can work on tBASE without knowing the struct behind it. Small templates and
 * adapters bring the modules' typed functions to the signatures the row needs, and type_row finds
 * the row by its code. Item types leave read and write null and may add page fields of their own;
 * bins and the root fill read and write instead and have no cache, get or save.
 */
#include "store/types.h"

#include "frame/log.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_page.h"
#include "store/db_tags.h"
#include "store/folder.h"
#include "store/habit.h"
#include "store/note.h"
#include "store/todo.h"

namespace {

// The unique_ptr<T> converts to unique_ptr<tBASE> on return, so one pointer type in the row fits
// all structs.
template <class T>
std::unique_ptr<tBASE> alloc() {
  return std::make_unique<T>();
}

// Notes, folders and books: place and size on the notes canvas; books also their cover.
void read_canvas(const tDB_PAGE& page, tBASE* rec) {
  auto* item = dynamic_cast<tCANVAS_ITEM*>(rec);
  if (!item) return;
  item->parent_id = pg_word(page, W_PARENT);
  item->x = pg_word(page, W_X);
  item->y = pg_word(page, W_Y);
  item->z = pg_word(page, W_Z);
  item->width = pg_i32(page, PG_WIDTH);
  item->height = pg_i32(page, PG_HEIGHT);
  item->scroll = pg_i32(page, PG_SCROLL);
  // The cover id lies in two 32-bit halves. Both are read unsigned, because a sign-extended low
  // half would overwrite the high bits: low 0x80000000 and high 1 give 0x180000000.
  if (auto* book = dynamic_cast<tBOOK*>(rec))
    book->cover_uniq = static_cast<int64_t>(static_cast<uint64_t>(pg_u32(page, PG_COVER_LO)) |
                                            static_cast<uint64_t>(pg_u32(page, PG_COVER_HI)) << 32);
}

void write_canvas(tDB_PAGE& page, const tBASE* rec) {
  auto* item = dynamic_cast<const tCANVAS_ITEM*>(rec);
  if (!item) return;
  pg_set_word(page, W_PARENT, item->parent_id);
  pg_set_word(page, W_X, item->x);
  pg_set_word(page, W_Y, item->y);
  pg_set_word(page, W_Z, item->z);
  pg_set_i32(page, PG_WIDTH, item->width);
  pg_set_i32(page, PG_HEIGHT, item->height);
  pg_set_i32(page, PG_SCROLL, item->scroll);
}

// Books need a writer of their own because write_canvas leaves the cover out, while read_canvas
// serves all three canvas types.
void write_book(tDB_PAGE& page, const tBASE* rec) {
  write_canvas(page, rec);
  if (auto* book = dynamic_cast<const tBOOK*>(rec)) {
    uint64_t cover = static_cast<uint64_t>(book->cover_uniq);
    pg_set_u32(page, PG_COVER_LO, static_cast<uint32_t>(cover));
    pg_set_u32(page, PG_COVER_HI, static_cast<uint32_t>(cover >> 32));
  }
}

void log_note(int32_t id, const tBASE*) { log_linef(" == db_updatenote writing note %d", id); }
void log_folder(int32_t id, const tBASE*) { log_linef(" == _db_updatefolder writing folder %d", id); }
void log_book(int32_t id, const tBASE*) { log_linef(" == db_updatebook writing book %d", id); }
void log_todo(int32_t id, const tBASE*) { log_linef(" == db_updatetodo writing note %d", id); }
// Day entries and anniversaries share this function, so the line prints the type to tell them
// apart.
void log_day(int32_t id, const tBASE* rec) {
  log_linef(" == db_updateday writing day/anniversary[%d] %d", rec->type, id);
}
void log_generic(int32_t id, const tBASE*) { log_linef(" == _db_updategeneric writing object %d", id); }

// The module function is a template argument, so each instance is a plain function that fits the
// row and carries no state.
template <class T, T* (*fn)(int32_t, uint32_t)>
tBASE* get(int32_t id, uint32_t level) {
  return fn(id, level);
}

// The cast is unchecked: rec must really be a T, so pick the row by the record's own type. To-dos,
// day entries and anniversaries are one struct, so a mix-up among them goes to the wrong module
// without any sign here.
template <class T, T* (*fn)(T*)>
tBASE* save(tBASE* rec) {
  return fn(static_cast<T*>(rec));
}

// Unlike save, this checks the struct first and returns 0 without writing when rec is null or not
// a bin.
int write_bin(int32_t id, tBASE* rec) {
  auto* bin = dynamic_cast<tBIN*>(rec);
  return bin ? _db_updatebin(id, bin) : 0;
}

int write_root(int32_t id, tBASE* rec) {
  auto* root = dynamic_cast<tDBROOT*>(rec);
  return root ? _db_updateroot(id, root) : 0;
}

// Values match the fields of tTYPE_ROW by position, so a field added in the middle must be added
// to each row at the same place.
const tTYPE_ROW TYPE_TABLE[] = {
    {TYPE_NOTE, alloc<tNOTE>, nullptr, nullptr, read_canvas, write_canvas, log_note, note_cache,
     get<tNOTE, note_get>, save<tNOTE, note_save>, "Error getting note", "NOTE"},
    {TYPE_FOLDER, alloc<tFOLDER>, nullptr, nullptr, read_canvas, write_canvas, log_folder, folder_cache,
     get<tFOLDER, folder_get>, save<tFOLDER, folder_save>, "Error getting folder entry", "FOLDER"},
    {TYPE_BOOK, alloc<tBOOK>, nullptr, nullptr, read_canvas, write_book, log_book, book_cache, get<tBOOK, book_get>,
     save<tBOOK, book_save>, "Error getting book", "BOOK"},
    {TYPE_TODO, alloc<tTODO>, nullptr, nullptr, db_repeat_unpack, db_repeat_pack, log_todo, todo_cache,
     get<tTODO, todo_get>, save<tTODO, todo_save>, "Error getting todo", "TODO"},
    {TYPE_DAY, alloc<tDAY>, nullptr, nullptr, db_repeat_unpack, db_repeat_pack, log_day, day_cache,
     get<tDAY, day_get>, save<tDAY, day_save>, "Error getting day entry", "DAY"},
    {TYPE_ANNIVERSARY, alloc<tANNIVERSARY>, nullptr, nullptr, db_repeat_unpack, db_repeat_pack, log_day,
     anniversary_cache, get<tANNIVERSARY, anniversary_get>, save<tANNIVERSARY, anniversary_save>,
     "Error getting anniversary entry", "ANNIVERSARY"},
    {TYPE_HABIT, alloc<tHABIT>, nullptr, nullptr, nullptr, nullptr, log_generic, habit_cache,
     get<tHABIT, habit_get>, save<tHABIT, habit_save>, "Error getting habit entry", "HABIT"},
    // Categories are read through their cache by the query alone, never by type.
    {TYPE_CATEGORY, alloc<tCATEGORY>, nullptr, nullptr, nullptr, nullptr, log_generic, category_cache, nullptr,
     nullptr, "Error getting category", "CATEGORY"},
    {TYPE_BIN, alloc<tBIN>, _db_getbin, write_bin, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {TYPE_DBROOT, alloc<tDBROOT>, _db_getroot, write_root, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr},
};

}  // namespace

// The result points into the static table: it stays valid for the whole run and is not the
// caller's to free.
const tTYPE_ROW* type_row(uint32_t type) {
  for (const tTYPE_ROW& row : TYPE_TABLE)
    if (row.type == type) return &row;
  return nullptr;
}
