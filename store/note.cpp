/*
 * Creates, loads and saves notes through one cache, whose list also backs the script handles.
 * note_create caches an unsaved note, while note_create_from_template saves first and then loads
 * the cached record.
 */
#include "store/note.h"

#include "frame/log.h"
#include "store/handle.h"

static tCACHE* notes = nullptr;

tCACHE* note_cache() { return cache_once(&notes); }

void note_init() {
  log_line("note_init");
  note_cache();
}

tNOTE* note_create() {
  auto note = std::make_unique<tNOTE>();
  if (!base_new(TYPE_NOTE, note.get())) return nullptr;
  note->type = TYPE_NOTE;
  log_linef(" == note_create %d", note->id);
  // The cache takes ownership here, so the local pointer must not be used afterwards.
  return static_cast<tNOTE*>(cache_adopt(note_cache(), std::move(note)));
}

tNOTE* note_get(int32_t id, uint32_t level) {
  return static_cast<tNOTE*>(base_get(note_cache(), TYPE_NOTE, id, level));
}

tNOTE* note_save(tNOTE* note) { return static_cast<tNOTE*>(base_save(TYPE_NOTE, note)); }

uint64_t note_handle(tNOTE* note) {
  // A note found in the cache gets its handle from its known position; otherwise handle_make scans
  // the list and appends the note if it is absent.
  int32_t pos = cache_pos(note_cache(), note);
  if (pos >= 0) return handle_at(pos, HANDLE_TYPE_NOTE);
  return handle_make(note_cache()->list, note, HANDLE_TYPE_NOTE);
}

tNOTE* note_from_handle(uint64_t handle) {
  // Going through tBASE lets the compiler apply the proper base-to-derived conversion, which a
  // direct cast from void would skip.
  return static_cast<tNOTE*>(static_cast<tBASE*>(handle_resolve(note_cache()->list, handle, HANDLE_TYPE_NOTE)));
}

tNOTE* note_create_from_template(const std::string& dlc, const std::string& tmpl, std::string title, int32_t x,
                                 int32_t y, int32_t z) {
  // This record serves the first save only; the caller gets the cached record read back from the file.
  tNOTE note;
  if (!base_new(TYPE_NOTE, &note)) return nullptr;
  note.type = TYPE_NOTE;
  log_linef(" == note_create_from_template %d", note.id);
  note.tmpl_dlc = dlc;
  note.tmpl_name = tmpl;
  note.flags |= FLAG_TEMPLATED;
  note.body += "[note]\n";
  note.body += "dlc=" + dlc + "\n";
  note.body += "tmpl=" + tmpl + "\n";
  note.is_new = 1;
  note.title = std::move(title);
  note.x = x;
  note.y = y;
  note.z = z;
  // On a failed save the caller gets NULL and the local record is dropped. The id stays readable
  // below because the record lives until the return.
  if (!note_save(&note)) return nullptr;
  return note_get(note.id, LOAD_FULL);
}
