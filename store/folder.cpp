/*
 * Keeps folders and the items lying in them consistent between the cached objects and the saved
 * records. An item's parent_id together with FLAG_IN_FOLDER is the saved side of the relation; a
 * folder's children vector is a list built from it by a query. A full load fills that list on
 * first need, adding an item saves it and appends it, and removing one saves it and queries again.
 * The stack of folders being queried is shared by loading and querying, so that a loop of folders
 * ends and is broken up instead of recursing without end.
 */
#include "store/folder.h"

#include <algorithm>
#include <unordered_set>

#include "frame/log.h"
#include "frame/sys.h"
#include "store/db_item.h"
#include "store/handle.h"
#include "store/query.h"

static tCACHE* folders = nullptr;
static std::vector<int32_t> folder_query_path;  // folders whose children query is under way, outermost first

tCACHE* folder_cache() { return cache_once(&folders); }

void folder_init() {
  log_line("folder_init");
  folder_cache();
}

tFOLDER* folder_create() {
  auto folder = std::make_unique<tFOLDER>();
  if (!base_new(TYPE_FOLDER, folder.get())) return nullptr;
  folder->type = TYPE_FOLDER;
  folder->width = 400;
  folder->height = 300;
  log_linef(" == folder_create %d", folder->id);
  return static_cast<tFOLDER*>(cache_adopt(folder_cache(), std::move(folder)));
}

static bool on_query_path(int32_t id) {
  return std::find(folder_query_path.begin(), folder_query_path.end(), id) != folder_query_path.end();
}

// A folder recorded as its own parent is moved to the top level and saved before it is returned.
// The full load before that save has its result dropped, so it counts on filling the same cached
// object.
tFOLDER* folder_get(int32_t id, uint32_t level) {
  auto* folder = static_cast<tFOLDER*>(base_get(folder_cache(), TYPE_FOLDER, id, level));
  if (!folder) return nullptr;
  if (folder->parent_id == folder->id) {
    base_get(folder_cache(), TYPE_FOLDER, id, LOAD_FULL);
    folder->flags &= ~FLAG_IN_FOLDER;
    folder->parent_id = 0;
    folder_save(folder);
  }
  // A folder whose children are being listed further out is not listed again: that would not end
  // when the folders form a cycle.
  if (level == LOAD_FULL && !folder->children && !on_query_path(folder->id))
    folder->children = folder_query_children(folder);
  return folder;
}

tFOLDER* folder_save(tFOLDER* folder) { return static_cast<tFOLDER*>(base_save(TYPE_FOLDER, folder)); }

uint64_t folder_handle(tFOLDER* folder) {
  int32_t pos = cache_pos(folder_cache(), folder);
  if (pos >= 0) return handle_at(pos, HANDLE_TYPE_FOLDER);
  return handle_make(folder_cache()->list, folder, HANDLE_TYPE_FOLDER);
}

// True when `folder` lies, directly or further down, inside `item`.
static bool lies_inside(const tFOLDER* folder, const tBASE* item) {
  std::unordered_set<int32_t> seen;
  const tBASE* cur = folder;
  // With folder 3 in 2 and 2 in 1, asking whether 3 lies inside 1 steps from 3 to 2 and finds
  // parent 1. The seen set ends the walk when the parents form a loop.
  while (cur && (cur->flags & FLAG_IN_FOLDER) && cur->parent_id && seen.insert(cur->id).second) {
    if (cur->parent_id == item->id) return true;
    cur = base_get(folder_cache(), TYPE_FOLDER, cur->parent_id, LOAD_HEADER);
  }
  return false;
}

void folder_add_child(tFOLDER* folder, tBASE* item) {
  if (item->id == folder->id || item->parent_id == folder->id) return;
  if (item->type == TYPE_FOLDER && lies_inside(folder, item)) {
    log_linef(" !! folder %d lies inside folder %d; not moved into it", folder->id, item->id);
    return;
  }
  // Leaving the old folder must come first: folder_remove_child clears the flag and parent_id, and
  // would wipe the new values set below.
  if ((item->flags & FLAG_IN_FOLDER) && item->parent_id) {
    tFOLDER* old = folder_get(item->parent_id, LOAD_FULL);
    if (old) folder_remove_child(old, item);
  }
  item->flags |= FLAG_IN_FOLDER;
  item->parent_id = folder->id;
  db_save_typed(item);
  if (!folder->children) folder->children.emplace();
  folder->children->push_back(item);
}

void folder_remove_child(tFOLDER* folder, tBASE* item) {
  item->flags &= ~FLAG_IN_FOLDER;
  item->parent_id = 0;
  // Saved before the query, which selects children by parent_id.
  db_save_typed(item);
  folder->children = folder_query_children(folder);
}

static void detach_cycle_item(tBASE* item) {
  log_line(" !! recursive folder structure detected, attempting to repair");
  log_line(" !! current path: ");
  for (int32_t id : folder_query_path) log_linef("    %d", id);
  log_line(" !! found child of last folder:");
  log_linef("    %d - %s", item->id, item->title.c_str());
  if (item->load_level == LOAD_HEADER) db_get_typed(item->type, item->id);
  item->parent_id = 0;
  item->flags &= ~FLAG_IN_FOLDER;
  db_save_typed(item);
  sys_message("Quillhaven",
              "A recursive folder structure was detected in this file. We've attempted to repair the structure, please "
              "close and reopen Quillhaven to check again. You may need to close and reopen several times to resolve "
              "the issue.\n\nIf this problem persists, please contact support.");
}

std::vector<tBASE*> folder_query_children(tFOLDER* folder) {
  folder_query_path.push_back(folder->id);
  std::vector<tBASE*> children;
  tLIST* list = base_query(
      {.findtypes = TYPE_NOTE | TYPE_FOLDER | TYPE_BOOK, .settings = SEARCH_INCLUDE_DONE, .parent_id = folder->id});
  if (list) {
    for (int32_t i = 0; i < list_count(list); i++) {
      auto* item = static_cast<tBASE*>(list_get(list, i));
      // The path includes this folder itself. With path 5, 8, a query of 8 that returns 5 detaches
      // 5 and leaves it out of the result.
      if (on_query_path(item->id)) detach_cycle_item(item);
      else children.push_back(item);
    }
    list_free(list);
  }
  folder_query_path.pop_back();
  return children;
}
