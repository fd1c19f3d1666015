// Handle registries of the main window: package scripts get canvases, windows and item records as
// handles (type byte, registry index, check byte) and pass them back to the script API, which
// turns them into pointers again. The registries are process-wide and only grow.
#pragma once
#include <cstdint>

class Canvas;
struct tWIN;
struct tBASE;

constexpr uint8_t WIN_HANDLE_OBJECT = 255;
constexpr uint8_t WIN_HANDLE_CANVAS = 254;
constexpr uint8_t WIN_HANDLE_WINDOW = 254;

// Creates the three registries when they do not exist yet (the first main window does this).
void win_registries_init();

// A NULL pointer gives the handle 0, which resolves to nothing.
uint64_t win_canvas_to_handle(Canvas* canvas);
Canvas* win_canvas_from_handle(uint64_t handle);  // NULL for a wrong or stale handle
uint64_t win_window_to_handle(tWIN* win);
tWIN* win_window_from_handle(uint64_t handle);
uint64_t win_obj_to_handle(tBASE* item);
tBASE* win_obj_from_handle(uint64_t handle);

// A window record about to be freed: its registry slot is emptied, so its handle resolves to NULL.
void win_window_forget(tWIN* win);
