// Script handles of the main window's canvases and windows.
#include <gtest/gtest.h>

#include <memory>

#include "store/base.h"
#include "ui/canvas/canvas.h"
#include "ui/window/handles.h"
#include "ui/window/win.h"

namespace {

uint16_t index_of(uint64_t handle) { return static_cast<uint16_t>(handle >> 16); }

TEST(WinHandles, SameObjectSameHandleAndNewObjectsTakeTheNextIndex) {
  Canvas a, b;
  uint64_t ha = win_canvas_to_handle(&a);
  EXPECT_EQ(win_canvas_to_handle(&a), ha);
  uint64_t hb = win_canvas_to_handle(&b);
  EXPECT_EQ(index_of(hb), index_of(ha) + 1);
  EXPECT_EQ(ha & 0xFF, 254u);
  EXPECT_EQ(win_canvas_from_handle(ha), &a);
  EXPECT_EQ(win_canvas_from_handle(hb), &b);

  tWIN win;
  uint64_t hw = win_window_to_handle(&win);
  EXPECT_EQ(hw & 0xFF, 254u);
  EXPECT_EQ(win_window_from_handle(hw), &win);
  EXPECT_EQ(win_canvas_to_handle(nullptr), 0u);
  EXPECT_EQ(win_canvas_from_handle(0), nullptr);
  win_window_forget(&win);
}

TEST(WinHandles, WrongCheckByteTypeOrIndexResolvesToNothing) {
  Canvas c;
  uint64_t h = win_canvas_to_handle(&c);
  EXPECT_EQ(win_canvas_from_handle(h ^ (1ULL << 32)), nullptr);  // check byte altered
  EXPECT_EQ(win_canvas_from_handle(h ^ 1), nullptr);             // type byte altered
  // An index past the last window: canvases and windows share the type byte, the registry decides.
  tWIN win;
  uint64_t hw = win_window_to_handle(&win);
  uint64_t beyond = win_canvas_to_handle(&c);
  for (Canvas* extra : {new Canvas, new Canvas}) {
    beyond = win_canvas_to_handle(extra);
    delete extra;
  }
  ASSERT_GT(index_of(beyond), index_of(hw));
  EXPECT_EQ(win_window_from_handle(beyond), nullptr);
  win_window_forget(&win);
}

TEST(WinHandles, DeletedCanvasAndForgottenWindowResolveToNothing) {
  auto canvas = std::make_unique<Canvas>();
  uint64_t h = win_canvas_to_handle(canvas.get());
  canvas.reset();
  EXPECT_EQ(win_canvas_from_handle(h), nullptr);
  // A new canvas gets a new index, never the old handle.
  Canvas other;
  EXPECT_NE(win_canvas_to_handle(&other), h);

  tWIN win;
  uint64_t hw = win_window_to_handle(&win);
  win_window_forget(&win);
  EXPECT_EQ(win_window_from_handle(hw), nullptr);

  tBASE item;
  uint64_t ho = win_obj_to_handle(&item);
  EXPECT_EQ(ho & 0xFF, 255u);
  EXPECT_EQ(win_obj_from_handle(ho), &item);
}

}  // namespace
