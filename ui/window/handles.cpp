/*
 * Trades canvas, window and item pointers for numeric handles and back through three process-wide
 * lists. The conversions make sure the lists exist, then leave the encoding and checking to
 * handle_make and handle_resolve. A destroyed canvas is dropped through a Qt signal, while a
 * window record is dropped by an explicit call.
 */
#include "ui/window/handles.h"

#include <QObject>

#include "frame/list.h"
#include "store/handle.h"
#include "ui/canvas/canvas.h"

namespace {

struct tWIN_REGISTRIES {
  tLIST* objects = nullptr;
  tLIST* canvases = nullptr;
  tLIST* windows = nullptr;
};

tWIN_REGISTRIES window_registries;

// Empties the slot of an object that is gone; the slot keeps its index so later handles stay put.
void forget(tLIST* list, const void* object) {
  // The list is still NULL when a window is forgotten before the registries were created.
  if (!list || !object) return;
  // `last` is an index, so the test includes it. The pointer is compared, not dereferenced, so it
  // may already dangle.
  for (int32_t i = 0; i <= list->last; i++)
    if (list_get(list, i) == object) list_set(list, i, nullptr);
}

}  // namespace

void win_registries_init() {
  // The three lists are created together, so `objects` stands for them all and a repeated call
  // keeps existing entries.
  if (window_registries.objects) return;
  window_registries.objects = list_new();
  window_registries.canvases = list_new();
  window_registries.windows = list_new();
}

uint64_t win_canvas_to_handle(Canvas* canvas) {
  if (!canvas) return 0;
  win_registries_init();
  tLIST* list = window_registries.canvases;
  // Asked before handle_make enters the canvas: one already listed has its destroyed connection
  // and must not get a second.
  bool known = list_find_ptr(list, canvas) >= 0;
  uint64_t handle = handle_make(list, canvas, WIN_HANDLE_CANVAS);
  // A canvas widget deleted later must not be drawn on through an old handle.
  if (!known)
    QObject::connect(canvas, &QObject::destroyed, [canvas] { forget(window_registries.canvases, canvas); });
  return handle;
}

Canvas* win_canvas_from_handle(uint64_t handle) {
  win_registries_init();
  return static_cast<Canvas*>(handle_resolve(window_registries.canvases, handle, WIN_HANDLE_CANVAS));
}

uint64_t win_window_to_handle(tWIN* win) {
  if (!win) return 0;
  win_registries_init();
  return handle_make(window_registries.windows, win, WIN_HANDLE_WINDOW);
}

tWIN* win_window_from_handle(uint64_t handle) {
  win_registries_init();
  return static_cast<tWIN*>(handle_resolve(window_registries.windows, handle, WIN_HANDLE_WINDOW));
}

uint64_t win_obj_to_handle(tBASE* item) {
  if (!item) return 0;
  win_registries_init();
  return handle_make(window_registries.objects, item, WIN_HANDLE_OBJECT);
}

tBASE* win_obj_from_handle(uint64_t handle) {
  win_registries_init();
  return static_cast<tBASE*>(handle_resolve(window_registries.objects, handle, WIN_HANDLE_OBJECT));
}

void win_window_forget(tWIN* win) { forget(window_registries.windows, win); }
