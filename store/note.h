// Notes, and the geometry that notes, folders and books share on the notes canvas.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/base.h"

// Fields `x` to `rel_y` of the three canvas item types.
struct tCANVAS_ITEM : tBASE {
  int32_t x = 0, y = 0, z = 0;
  int32_t width = 0, height = 0;
  int32_t scroll = 0;              // text scroll (0 or negative); a book's current page index
  int32_t layout_x = 0, layout_y = 0;
  int32_t drawn_x = 0, drawn_y = 0, drawn_w = 0, drawn_h = 0;
  int32_t visible = 0;
  int32_t rel_x = 0, rel_y = 0;
};

// Notes, folders and books lie on the notes canvas; their records are tCANVAS_ITEMs.
inline bool is_canvas_item(const tBASE* item) {
  return item && (item->type == TYPE_NOTE || item->type == TYPE_FOLDER || item->type == TYPE_BOOK);
}
inline tCANVAS_ITEM* canvas_item(tBASE* item) {
  return is_canvas_item(item) ? static_cast<tCANVAS_ITEM*>(item) : nullptr;
}

struct tNOTE : tCANVAS_ITEM {
  std::optional<std::vector<tNOTE*>> paperclips;  // notes clipped to this one; built by base_get
};

constexpr uint8_t HANDLE_TYPE_NOTE = 1;

void note_init();
tCACHE* note_cache();
tNOTE* note_create();  // unsaved; in the note cache
tNOTE* note_get(int32_t id, uint32_t level);
tNOTE* note_save(tNOTE* note);
uint64_t note_handle(tNOTE* note);
tNOTE* note_from_handle(uint64_t handle);
// A note made from a package template (the note takes over `title`); the cached record as read
// back at full level, or NULL.
tNOTE* note_create_from_template(const std::string& dlc, const std::string& tmpl, std::string title,
                                 int32_t x, int32_t y, int32_t z);
