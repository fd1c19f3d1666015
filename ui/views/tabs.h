// The tab strip: a narrow canvas of vertical tabs, one per view and two tool-panel toggles.
#pragma once
#include <cstdint>
#include <string>

#include "ui/canvas/draw.h"

struct tWIN;
struct tTAB_LEGEND;

// The tab strip's own state.
struct tTABS {
  tAREA_SIZE area;  // the size its resize callback reported last
};

void tabs_resize(tWIN* win, int width, int height);
void tabs_action(tWIN* win);  // draws the strip and records each tab's position and length
void tabs_button(tWIN* win, int button, int pressed, int x, int y);
// The row under a vertical position, the current tab left out; nullptr when none.
tTAB_LEGEND* tabs_hit(tWIN* win, int y);
// Binds the strip's canvas callbacks to the functions above.
void tabs_bind(tWIN* win);

void win_select_tab(tWIN* win, int tab_id);

// Drawing helpers, in strip terms: across from the left edge, down from the top.
int tabs_draw_tab(tWIN* win, int across, int down, const std::string& caption, uint32_t colour,
                  uint32_t text_colour, uint32_t corner_colour);
void tabs_draw_shape(tWIN* win, int across, int down, int width, int length, uint32_t fill_colour,
                     uint32_t corner_colour, uint32_t shadow_colour);
void tabs_draw_text(tWIN* win, int across, int down, const std::string& caption, uint32_t colour);
