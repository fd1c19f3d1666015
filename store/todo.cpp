/*
 * Creates, fetches and saves to-dos, day entries and anniversaries through one shared set of
 * helpers. Each public function passes its type's static descriptor to a helper, which takes the
 * type code, defaults and cache slot from it. The three record types convert to each other without
 * a cast, so passing the wrong descriptor would still compile.
 */
#include "store/todo.h"

#include <cstring>

#include "frame/log.h"
#include "frame/prefs.h"
#include "store/repeat.h"

namespace {

// The three dated types share one record layout and differ in defaults only.
struct tDATED_TYPE {
  uint32_t type;
  const char* init_name;
  const char* title;
  // A printf-style format that receives the new record's id, so it needs exactly one %d.
  const char* create_log;
  int32_t duration;
  tCACHE* cache = nullptr;
};

tDATED_TYPE todos{TYPE_TODO, "todo_init", "New Todo", " == todo_create %d", 15};
tDATED_TYPE days{TYPE_DAY, "day_init", "New Day Entry", " == day_create %d", 60};
tDATED_TYPE annivs{TYPE_ANNIVERSARY, "anniversary_init", "New Anniversary", " == anniversary_create %d", 60};

tCACHE* cache_of(tDATED_TYPE* t) { return cache_once(&t->cache); }

tTODO* get_of(tDATED_TYPE* t, int32_t id, uint32_t level) {
  return static_cast<tTODO*>(base_get(cache_of(t), t->type, id, level));
}

tTODO* save_of(tDATED_TYPE* t, tTODO* rec) { return static_cast<tTODO*>(base_save(t->type, rec)); }

// "ON" (second letter "N") turns automatic scheduling on for new to-dos.
bool auto_schedule_on() {
  const char* v = prefs_get_str("prefs", "auto_schedule");
  // Null or anything under two characters is off before v[1] is read; "OFF" has 'F' there and "on"
  // a lowercase 'n', so both are off.
  return v && strlen(v) >= 2 && v[1] == 'N';
}

tTODO* create_of(tDATED_TYPE* t) {
  auto rec = std::make_unique<tTODO>();
  rec->type = t->type;
  if (!base_new(t->type, rec.get())) return nullptr;
  // Set again so that the type is right whatever base_new wrote into the record.
  rec->type = t->type;
  rec->title += t->title;
  log_linef(t->create_log, rec->id);
  rec->due_ts = 0;
  rec->duration = t->duration;
  if (t->type == TYPE_TODO) {
    rec->priority = 0;
    if (auto_schedule_on()) rec->flags |= FLAG_AUTO_SCHEDULE;
  }
  // Ownership moves to the cache and rec is empty from here on, so the later steps use the cached
  // pointer.
  tTODO* cached = static_cast<tTODO*>(cache_adopt(cache_of(t), std::move(rec)));
  save_of(t, cached);
  return cached;
}

void init_of(tDATED_TYPE* t) {
  log_line(t->init_name);
  cache_of(t);
  // Reached once per dated type, so three times in store_init; repeat_init has to bear repeated
  // calls.
  repeat_init();
}

}  // namespace

tCACHE* todo_cache() { return cache_of(&todos); }
tTODO* todo_create() { return create_of(&todos); }
tTODO* todo_get(int32_t id, uint32_t level) { return get_of(&todos, id, level); }
tTODO* todo_save(tTODO* todo) { return save_of(&todos, todo); }
tTODO* todo_get_repeat_parent(const tTODO* todo) {
  return static_cast<tTODO*>(base_get_repeat_parent(todo_cache(), TYPE_TODO, todo));
}
void todo_init() {
  init_of(&todos);
}

tCACHE* day_cache() { return cache_of(&days); }
tDAY* day_create() { return create_of(&days); }
tDAY* day_get(int32_t id, uint32_t level) { return get_of(&days, id, level); }
tDAY* day_save(tDAY* day) { return save_of(&days, day); }
tDAY* day_get_repeat_parent(const tDAY* day) {
  return static_cast<tDAY*>(base_get_repeat_parent(day_cache(), TYPE_DAY, day));
}
void day_init() {
  init_of(&days);
}

tCACHE* anniversary_cache() { return cache_of(&annivs); }
tANNIVERSARY* anniversary_create() { return create_of(&annivs); }
tANNIVERSARY* anniversary_get(int32_t id, uint32_t level) { return get_of(&annivs, id, level); }
tANNIVERSARY* anniversary_save(tANNIVERSARY* anniversary) { return save_of(&annivs, anniversary); }
void anniversary_init() {
  init_of(&annivs);
}
