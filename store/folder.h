// Folders on the notes canvas and their children.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "store/note.h"

struct tFOLDER : tCANVAS_ITEM {
  std::optional<std::vector<tBASE*>> children;  // notes, folders and books lying in the folder
  int32_t tab_width = 0;                         // header tab width as last drawn
};

constexpr uint8_t HANDLE_TYPE_FOLDER = 0;

void folder_init();
tCACHE* folder_cache();
tFOLDER* folder_create();  // 400 x 300, unsaved; in the folder cache
tFOLDER* folder_get(int32_t id, uint32_t level);
tFOLDER* folder_save(tFOLDER* folder);
uint64_t folder_handle(tFOLDER* folder);
void folder_add_child(tFOLDER* folder, tBASE* item);
std::vector<tBASE*> folder_query_children(tFOLDER* folder);
void folder_remove_child(tFOLDER* folder, tBASE* item);
