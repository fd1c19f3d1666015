/*
 * Creates, fetches, caches and saves the records that all item types build on. A new record gets
 * its page and id from base_new and its owner from cache_adopt; a stored one comes through
 * base_get, which reads the page only when the cached copy does not suffice. base_save checks the
 * record, lets the repeat hooks act on it and writes it. `load_level` ties these together: it
 * tells base_get whether a read is still needed and base_save whether the record is whole enough
 * to write. Pointers handed out are borrowed from the caches and end with base_caches_clear.
 */
#include "store/base.h"

#include <cstdlib>
#include <unordered_set>

#include "frame/date.h"
#include "frame/log.h"
#include "frame/sys.h"
#include "store/book.h"
#include "store/db.h"
#include "store/db_item.h"
#include "store/db_page.h"
#include "store/folder.h"
#include "store/habit.h"
#include "store/journal.h"
#include "store/note.h"
#include "store/query.h"
#include "store/todo.h"
#include "store/types.h"
#include "store/uniq.h"

static tCACHE* categories = nullptr;

// A function-local static is built on first use, so hooks can be installed from any start-up code
// regardless of initialisation order.
tBASE_HOOKS& base_hooks() {
  static tBASE_HOOKS hooks;
  return hooks;
}

tBASE* cache_find(const tCACHE* cache, int32_t id) {
  auto it = cache->pos_by_id.find(id);
  if (it == cache->pos_by_id.end()) return nullptr;
  return static_cast<tBASE*>(list_get(cache->list, it->second));
}

// Ownership moves to the cache and the caller goes on with the raw pointer. The id must be final
// by now, because it becomes the lookup key. For an id already present, emplace keeps the older
// position, so cache_find goes on returning the first record.
tBASE* cache_adopt(tCACHE* cache, std::unique_ptr<tBASE> rec) {
  if (!rec) return nullptr;
  tBASE* p = rec.get();
  cache->owned.push_back(std::move(rec));
  list_push(cache->list, p);
  cache->pos_by_id.emplace(p->id, cache->list->last);
  return p;
}

int32_t cache_pos(const tCACHE* cache, const tBASE* rec) {
  auto it = cache->pos_by_id.find(rec->id);
  // Comparing the pointer as well as the id rejects a different object that merely carries the
  // same id.
  if (it == cache->pos_by_id.end() || list_get(cache->list, it->second) != rec) return -1;
  return it->second;
}

static std::vector<tCACHE*>& registered_caches() {
  static std::vector<tCACHE*> caches;
  return caches;
}

void cache_register(tCACHE* cache) { registered_caches().push_back(cache); }

// The cache is made once and never deleted here, so the pointer in `slot` stays good even after
// base_caches_clear has emptied it.
tCACHE* cache_once(tCACHE** slot) {
  if (!*slot) {
    *slot = new tCACHE();
    cache_register(*slot);
  }
  return *slot;
}

// Empties the caches but keeps the tCACHE objects, since the type modules hold pointers to them.
// Every record pointer borrowed from a registered cache dangles afterwards. The root cache in
// db.cpp is not registered and is dropped by db_close instead.
void base_caches_clear() {
  for (tCACHE* cache : registered_caches()) {
    list_free(cache->list);
    cache->list = list_new();
    cache->pos_by_id.clear();
    cache->owned.clear();
  }
}

int32_t cache_count(const tCACHE* cache) { return list_count(cache->list); }

tBASE* cache_at(const tCACHE* cache, int32_t pos) {
  // `last` is the index of the final element, not the count: with three records it is 2, and
  // position 3 gives NULL.
  if (pos < 0 || pos > cache->list->last) return nullptr;
  return static_cast<tBASE*>(list_get(cache->list, pos));
}

std::unique_ptr<tBASE> base_alloc(uint32_t type) {
  const tTYPE_ROW* row = type_row(type);
  return row ? row->alloc() : std::make_unique<tBASE>();
}

// The id is obtained before any field is touched, so on failure a caller's record is unchanged and
// one allocated here is freed by `fresh`.
tBASE* base_new(uint32_t type, tBASE* rec) {
  std::unique_ptr<tBASE> fresh;
  if (!rec) {
    fresh = base_alloc(type);
    rec = fresh.get();
  }
  uint64_t uniq = 0;
  int32_t id = db_alloc_id(type, &uniq);
  if (id < 0) {
    log_linef(" !! base_new: no page could be added for a record of type %u", type);
    return nullptr;
  }
  rec->id = id;
  rec->uniq_id = uniq;
  rec->links.clear();
  rec->stickers.clear();
  rec->data_keys.clear();
  rec->data_values.clear();
  rec->tmpl_dlc.reset();
  rec->tmpl_name.reset();
  rec->title.clear();
  rec->body.clear();
  rec->dirty = 1;
  rec->created = static_cast<int32_t>(date_clock());
  rec->modified = static_cast<uint32_t>(rec->created);
  rec->machine_id = machine_id_get();
  // LOAD_NEW marks the record as complete in memory: base_get will not read its page over it, and
  // base_save accepts it.
  rec->load_level = LOAD_NEW;
  // Ownership of a record allocated here passes to the caller; for a caller's own record `fresh`
  // is empty and this does nothing.
  fresh.release();
  return rec;
}

int base_is_repeatable(const tBASE* rec) {
  return rec->type == TYPE_TODO || rec->type == TYPE_DAY || rec->type == TYPE_EVENT || rec->type == TYPE_ANNIVERSARY;
}

tCACHE* category_cache() { return cache_once(&categories); }

tCATEGORY* category_create(const std::string& name) {
  auto cat = std::make_unique<tCATEGORY>();
  // base_new fills the record in place while `cat` still owns it, so an early return leaks
  // nothing. The type is set afterwards because base_new leaves it alone.
  if (!base_new(TYPE_CATEGORY, cat.get())) return nullptr;
  cat->type = TYPE_CATEGORY;
  cat->title = name;
  auto* rec = static_cast<tCATEGORY*>(cache_adopt(category_cache(), std::move(cat)));
  base_save(TYPE_CATEGORY, rec);
  return rec;
}

void base_init_categories() {
  category_cache();
  tLIST* list = base_query({.findtypes = TYPE_CATEGORY});
  // NULL means the search failed, while an empty list means there are no categories. Only the
  // latter may lead to the defaults; mixing them up would add a second "Personal" and "Work" to a
  // file that has them.
  if (!list) {
    sys_message("Quillhaven",
                "We could not fetch a list of categories when starting up. Please contact support@quillhaven.example "
                "for assistance.");
    exit(1);
  }
  bool empty = list_count(list) == 0;
  list_free(list);
  if (!empty) return;
  category_create("Personal");
  category_create("Work");
}

// Runs after every full-level get: templated-note data and the paperclip list.
static void base_get_full_extras(tBASE* rec) {
  if ((rec->flags & FLAG_TEMPLATED) || rec->type == TYPE_TEMPLATED) {
    int err = base_hooks().parse_templated ? base_hooks().parse_templated(rec) : 0;
    if (err)
      sys_message("Error", text_format("There was an error parsing the templated note data: %d", err));
  }
}

// `paperclips` without a value means not yet searched; an empty vector means searched and none
// found. The search therefore runs once per note, and again only if it failed.
static void base_get_paperclips(tBASE* rec) {
  auto* note = dynamic_cast<tNOTE*>(rec);
  if (!note || rec->type != TYPE_NOTE || !(note->flags & FLAG_HAS_PAPERCLIPS)) return;
  if (!note->paperclips) {
    tLIST* list = base_query(
        {.findtypes = TYPE_NOTE, .flags = FLAG_PAPERCLIPPED, .settings = SEARCH_INCLUDE_DONE, .parent_id = note->id});
    if (!list) return;  // a failed search says nothing about the clips
    note->paperclips.emplace();
    for (int32_t i = 0; i < list_count(list); i++) {
      auto* clip = dynamic_cast<tNOTE*>(static_cast<tBASE*>(list_get(list, i)));
      if (clip) note->paperclips->push_back(clip);
    }
    list_free(list);
  }
  // The mark is stale when no clip is left, so it is cleared and saved. This waits for a full
  // load, because base_save refuses a record held at header level.
  if (note->load_level == LOAD_FULL && note->paperclips->empty()) {
    note->flags &= ~FLAG_HAS_PAPERCLIPS;
    note_save(note);
  }
}

tBASE* base_get(tCACHE* cache, uint32_t type, int32_t id, uint32_t level) {
  tBASE* rec = cache_find(cache, id);
  if (rec) {
    // A record made in this process holds everything already: reading its page would drop the
    // caller's unsaved changes.
    bool complete = rec->load_level == LOAD_FULL || rec->load_level == LOAD_NEW || level == LOAD_HEADER;
    // Completes the cached object in place, so pointers borrowed earlier see the full data too.
    // The read is at full level whatever was asked for.
    if (!complete && !_db_getbase(type, id, LOAD_FULL, rec)) return nullptr;
  } else if (id < 0) {
    return nullptr;  // a computed occurrence no longer held: there is no page to read
  } else {
    std::unique_ptr<tBASE> fresh(_db_getbase(type, id, level, nullptr));
    if (!fresh) {
      log_linef("base_get got NULL from db_getobj for id %d, load_level %d", id, level);
      return nullptr;
    }
    // The caller's type wins over the stored one: a root page stored as a note, for instance, is
    // held as TYPE_DBROOT.
    fresh->type = type;
    fresh->dirty = 0;
    rec = cache_adopt(cache, std::move(fresh));
  }
  if (level == LOAD_FULL) base_get_full_extras(rec);
  base_get_paperclips(rec);
  return rec;
}

// A count rather than a switch, because saves nest: an inner one ending must not signal that the
// outer one is over.
static int saving = 0;
// A multiset, so that two holds on the same item count separately.
static std::unordered_multiset<int32_t> held;

int base_saving() { return saving; }
tBASE_SAVING::tBASE_SAVING() { saving++; }
tBASE_SAVING::~tBASE_SAVING() { saving--; }

// Id 0 stands for no hold, which covers a null record.
tBASE_HOLD::tBASE_HOLD(const tBASE* rec) : id(rec ? rec->id : 0) {
  if (id) held.insert(id);
}
tBASE_HOLD::~tBASE_HOLD() {
  // Erasing by iterator removes one entry; erasing by id would also end the other holds on the
  // same item.
  if (const auto it = held.find(id); id && it != held.end()) held.erase(it);
}
int base_is_held(const tBASE* rec) { return rec && held.count(rec->id) ? 1 : 0; }

static tBASE* save_record(uint32_t type, tBASE* rec);

// The checks run before anything is written, and a refusal leaves the record as it was. Callers
// should go on with the returned pointer, as a computed occurrence is handed to repeat_store,
// which supplies its own record.
tBASE* base_save(uint32_t type, tBASE* rec) {
  tBASE_SAVING busy;
  if (rec->load_level != LOAD_NEW && rec->load_level != LOAD_FULL) {
    sys_message("Error", "Attempting to save obj that has not been fully loaded. (base:842)");
    return nullptr;
  }
  if (rec->tmpl_dlc && rec->tmpl_name) {
    auto& hook = base_hooks().template_loads;
    int loads = hook ? hook(*rec->tmpl_dlc, *rec->tmpl_name) : 0;
    // A new record passes even if its template does not load. With the hook unset `loads` is 0, so
    // a stored templated record is refused.
    if (!rec->is_new && (rec->flags & FLAG_TEMPLATED) && !loads) {
      sys_message("Error",
                  "Attempting to save an object that was not able to load its attached template. Object will not be "
                  "saved.");
      return nullptr;
    }
  }
  if (rec->read_damaged) {
    log_linef(" !! object %d read with errors; not saved", rec->id);
    sys_message("Error", text_format("Item #%d '%s' could not be read completely from the database, so it is not "
                                     "saved: what is left of it in the file is kept. See log file for more information.",
                                     rec->id, rec->title.c_str()));
    return nullptr;
  }
  if (rec->id < 0) return base_hooks().repeat_store ? base_hooks().repeat_store(rec) : nullptr;
  log_linef(" == save object %i with title '%s'", rec->id, rec->title.c_str());
  // A master has the repeat bit without the occurrence bit: flags 0x800 qualify, 0x20800 do not.
  const bool master = base_is_repeatable(rec) && (rec->flags & FLAG_REPEAT) && !(rec->flags & FLAG_OCCURRENCE);
  if (!master) return save_record(type, rec);
  // A master and the occurrences brought in line with it are written as one group: one sync.
  const uint32_t old_modified = rec->modified;
  const int32_t old_keep = rec->keep_modified;
  db_tx_begin();
  tBASE* saved = save_record(type, rec);
  if (db_tx_end(saved != nullptr)) return saved;
  // save_record may have succeeded and already stamped `modified` and cleared `keep_modified`,
  // with only the group failing afterwards. Both go back, and `dirty` makes a later save try
  // again.
  rec->modified = old_modified;
  rec->keep_modified = old_keep;
  rec->dirty = 1;
  return nullptr;
}

static tBASE* save_record(uint32_t type, tBASE* rec) {
  if (base_is_repeatable(rec)) {
    bool occurrence = (rec->flags & FLAG_REPEAT) && (rec->flags & FLAG_OCCURRENCE);
    bool master = (rec->flags & FLAG_REPEAT) && !(rec->flags & FLAG_OCCURRENCE);
    if (occurrence) {
      // A change by the user marks the occurrence; a save without one (an acknowledgement) keeps
      // the mark. Only bringing it in line with its master clears it (repeat.cpp).
      if (rec->dirty) rec->flags |= FLAG_OCCURRENCE_EDITED;
      if (base_hooks().repeat_occurrence_saved) base_hooks().repeat_occurrence_saved(rec);
    } else if (master && base_hooks().repeat_master_step) {
      // Runs before the write below, so what the step changes in the master goes to the file in
      // the same save.
      base_hooks().repeat_master_step(rec);
    }
  }
  uint32_t old_modified = rec->modified;
  int32_t old_keep = rec->keep_modified;
  if (!rec->keep_modified) rec->modified = static_cast<uint32_t>(date_clock());
  // `keep_modified` serves one save only: with it set, a `modified` of 1000 stays 1000 this time,
  // and the next save stamps the clock again.
  rec->keep_modified = 0;
  if (!db_updateobj(type, rec->id, rec)) {
    // Memory now holds what the file does not: the record is dirty, so the next save (an
    // autosave) tries again.
    log_linef(" !! object %i could not be written; it stays unsaved", rec->id);
    rec->modified = old_modified;
    rec->keep_modified = old_keep;
    rec->dirty = 1;
    return nullptr;
  }
  rec->dirty = 0;
  rec->is_new = 0;
  return rec;
}

void base_free(tBASE* rec) {
  // Swapping with an empty temporary gives the text's memory back; clear() could keep the buffer
  // allocated.
  std::string().swap(rec->title);
  std::string().swap(rec->body);
  rec->links.clear();
  rec->stickers.clear();
}

// `cache` and `type` are those of the parent, which may differ from those of `rec`.
tBASE* base_get_parent(tCACHE* cache, uint32_t type, const tBASE* rec) {
  if (!rec->parent_id) return nullptr;
  return base_get(cache, type, rec->parent_id, LOAD_HEADER);
}

tBASE* base_get_repeat_parent(tCACHE* cache, uint32_t type, const tBASE* rec) {
  // Records not built on tTODO have no repeat parent, so the cast turns them away with NULL.
  auto* t = dynamic_cast<const tTODO*>(rec);
  if (!t || !t->repeat_parent) return nullptr;
  return base_get(cache, type, t->repeat_parent, LOAD_HEADER);
}

// Walks up the parents; a parent chain that comes back to an item already seen ends the walk.
int base_is_collapsed(const tBASE* rec) {
  std::unordered_set<int32_t> seen;
  while (rec) {
    if (rec->flags & FLAG_COLLAPSED) return 1;
    if (!rec->parent_id || !seen.insert(rec->id).second) return 0;
    if (seen.count(rec->parent_id)) {
      log_linef(" !! folder cycle at item %d while testing for collapsed parents", rec->id);
      return 0;
    }
    rec = db_get_typed(static_cast<uint32_t>(db_index_get(rec->parent_id).type), rec->parent_id);
  }
  return 0;
}

// Looks the id up in the record index's uniq_id map instead of reading every record.
tBASE* base_find_uniq(uint64_t uniq_id) {
  for (int32_t id : db_index_find_uniq(uniq_id)) {
    // Page 0 is the root, never an item. Ids arrive highest first, so among records sharing a
    // uniq_id the one on the highest page is returned.
    if (id < 1) continue;
    tDB_INDEX_ENTRY entry = db_index_get(id);
    if (entry.flags & (FLAG_IN_USER_BIN | FLAG_DELETED)) continue;
    if (entry.type == static_cast<int32_t>(TYPE_CATEGORY)) continue;
    tBASE* rec = db_get_typed(static_cast<uint32_t>(entry.type), id);
    if (rec && rec->uniq_id == uniq_id) return rec;
  }
  return nullptr;
}
