/*
 * Draws the vertical strip of tabs and acts on clicks in it. Each redraw lays the tabs out from
 * top to bottom and writes their position and length into the window's tab legend, which hit
 * testing reads later, so clicks match the tabs as last drawn. A click either selects a view tab,
 * which refreshes the window and redraws the strip, or toggles a tool panel, depending on the sign
 * of the tab's id.
 */
#include "ui/views/tabs.h"

#include <QPainter>

#include "frame/log.h"
#include "ui/canvas/canvas.h"
#include "ui/canvas/draw.h"
#include "ui/window/win.h"

constexpr uint32_t STRIP_GREY = 0xC0C0C0;
constexpr uint32_t SHADOW = 0x000000;
constexpr int FIRST_TAB = 25;
constexpr int TAB_WIDTH = 22;
constexpr int TAB_GAP = 5;

static void fill_box(Canvas* c, int x1, int y1, int x2, int y2, uint32_t colour) {
  canvas_foreground(c, colour);
  draw_box(c, x1, y1, x2 - x1, y2 - y1);
}

void tabs_draw_shape(tWIN* win, int across, int down, int width, int length, uint32_t fill_colour,
                     uint32_t corner_colour, uint32_t shadow_colour) {
  Canvas* c = win->tabs;
  // The shadow goes first, shifted one pixel right and down, so the fill leaves only its right and
  // bottom edges visible. The corner pixels are then painted over to round the shape.
  fill_box(c, across + 1, down + 1, across + width + 1, down + length + 1, shadow_colour);
  fill_box(c, across, down, across + width, down + length, fill_colour);
  canvas_pixel(c, across + width, down, corner_colour);
  canvas_pixel(c, across + width + 1, down + 1, corner_colour);
  canvas_pixel(c, across + width + 1, down + length + 1, corner_colour);
  canvas_pixel(c, across + width, down + length, 0x000000);
}

// The caption runs downwards: its baseline is the vertical line at `across`, starting at `down`.
void tabs_draw_text(tWIN* win, int across, int down, const std::string& caption, uint32_t colour) {
  Canvas* c = win->tabs;
  canvas_foreground(c, colour);
  QPainter& p = c->painter();
  p.save();
  // The origin moves to the caption's start before the quarter turn, so the text can be drawn at
  // (0, 0); save and restore keep the turn from affecting later drawing.
  p.translate(across, down);
  p.rotate(90);
  p.drawText(QPoint(0, 0), QString::fromStdString(caption));
  p.restore();
}

// Returns the tab's length along the strip: the caption's width plus 5 pixels at either end, so a
// 40-pixel caption gives 50.
int tabs_draw_tab(tWIN* win, int across, int down, const std::string& caption, uint32_t colour,
                  uint32_t text_colour, uint32_t corner_colour) {
  int w = 0;
  canvas_text_size(win->tabs, caption, &w, nullptr);
  tabs_draw_shape(win, across, down, TAB_WIDTH, w + 10, colour, corner_colour, SHADOW);
  tabs_draw_text(win, across + 14, down + 5, caption, text_colour);
  return w + 10;
}

void tabs_action(tWIN* win) {
  Canvas* c = win->tabs;
  if (!c) return;
  int height = c->height();
  canvas_background(c, STRIP_GREY);
  canvas_clear(c);
  canvas_font(c, "Arial", FONT_PLAIN, 10);
  const tTAB_LEGEND* selected = nullptr;
  int position = FIRST_TAB;
  for (tTAB_LEGEND& row : win->tab_legend) {
    if (row.id == win->tab) selected = &row;
    row.strip_position = position;
    row.strip_length = tabs_draw_tab(win, 0, position, row.label, row.colour, row.text_colour, STRIP_GREY);
    // A first tab of length 50 starts at 25, and the next one starts at 25 + 50 + 5 = 80.
    position += row.strip_length + TAB_GAP;
  }
  // The bar along the edge joins the selected tab; the other tabs keep a shadow against it.
  uint32_t colour = selected ? selected->colour : 0x000000;
  tabs_draw_shape(win, 0, 0, 4, height, colour, STRIP_GREY, SHADOW);
  if (selected)
    tabs_draw_tab(win, 0, selected->strip_position, selected->label, selected->colour, selected->text_colour,
                  STRIP_GREY);
  // Drawn last and one pixel narrower, with its shadow in the fill colour, so no dark line is left
  // between the bar and the selected tab.
  tabs_draw_shape(win, 0, 0, 3, height, colour, STRIP_GREY, colour);
  canvas_flush(c);
}

void tabs_resize(tWIN* win, int width, int height) {
  log_linef(" == tabs_resize %d", win->id);
  win->tabs_state.area.width = width;
  win->tabs_state.area.height = height;
}

// Both ends count: a tab at 25 with length 50 is hit from 25 to 75, and the gap from 76 to 79 hits
// nothing. The selected tab is skipped, so clicking it has no effect.
tTAB_LEGEND* tabs_hit(tWIN* win, int y) {
  for (tTAB_LEGEND& row : win->tab_legend) {
    if (row.id == win->tab) continue;
    if (row.strip_position <= y && y <= row.strip_position + row.strip_length) return &row;
  }
  return nullptr;
}

// A tool tab shows its panel, switches the shown panel to it, or hides it when it is showing.
static void toggle_tool(tWIN* win, int tab_id) {
  // Tool tabs have negative ids, and the mode is the id negated: -2 gives mode 2. win->tab stays
  // as it is, so the view tab remains selected.
  int mode = -tab_id;
  win->tool_mode = win->tool_mode == mode ? TOOL_HIDDEN : mode;
  if (win->toolPanel) win->toolPanel->setVisible(win->tool_mode != TOOL_HIDDEN);
  // A panel about to show needs the calendar results, so a missing set is fetched before the panel
  // redraws.
  if (win->tool_mode != TOOL_HIDDEN && !win->calendar_results) win_refresh(win);
  if (win->toolPanel && win->toolPanel->on_action) win->toolPanel->on_action();
}

void tabs_button(tWIN* win, int /*button*/, int pressed, int /*x*/, int y) {
  if (!pressed) return;
  tTAB_LEGEND* row = tabs_hit(win, y);
  if (!row) return;
  if (row->id >= 0)
    win_select_tab(win, row->id);
  else
    toggle_tool(win, row->id);
}

void win_select_tab(tWIN* win, int tab_id) {
  // Stored first, because tabs_action compares each row with it to find the selected tab.
  win->tab = tab_id;
  win_refresh(win);
  tabs_action(win);
}

void tabs_bind(tWIN* win) {
  if (!win->tabs) return;
  // The handlers keep the bare window pointer, so the window must outlive them.
  win->tabs->on_action = [win] { tabs_action(win); };
  win->tabs->on_resize = [win](int w, int h) { tabs_resize(win, w, h); };
  win->tabs->on_button = [win](int button, int pressed, int x, int y, bool) { tabs_button(win, button, pressed, x, y); };
}
