/*
 * Translates calls made by package scripts into operations on notes and on the user interface. A
 * handle argument is decoded by script_handle_value and then resolved through the note store or
 * the installed hook table; if it does not resolve, the call returns 0 or NULL or does nothing.
 * Between calls the code keeps the hook table, the slot with the last created note's handle, the
 * set of texts lent to scripts and two flags for postponed refreshes. None of this is locked, so
 * it relies on all script calls coming from one thread.
 */
#include "content/script_api.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "content/script.h"
#include "frame/log.h"
#include "store/note.h"

namespace {

// Calling an empty std::function throws, so each use tests its hook first.
tSCRIPT_UI_HOOKS ui_hooks;

// Handle of the note last made by NoteCreateFromTemplate, in the script's OBJ_HANDLE layout.
alignas(8) unsigned char created_slot[8];

// Texts handed out by IntToStr and not yet given back.
std::unordered_set<char*> int_texts;

// A WinRefresh asked for inside a drawing hook: refreshing there would draw the hooks again,
// so it runs once later; further requests until it has run, and those made by the hooks it
// draws, are dropped.
bool refresh_pending = false;
bool refresh_running = false;

tNOTE* note_of(const void* hNote) {
  if (!hNote) return nullptr;
  return note_from_handle(script_handle_value(hNote));
}

Canvas* canvas_of(const void* hDC) {
  if (!hDC || !ui_hooks.canvas_from_handle) return nullptr;
  return ui_hooks.canvas_from_handle(script_handle_value(hDC));
}

tWIN* window_of(const void* hWindow) {
  if (!hWindow || !ui_hooks.window_from_handle) return nullptr;
  return ui_hooks.window_from_handle(script_handle_value(hWindow));
}

// Clearing the pending flag before the early return lets later requests through even when the
// window is gone. The handle is resolved again because the window may have closed since the
// request.
void run_deferred_refresh(uint64_t handle) {
  refresh_pending = false;
  tWIN* win = ui_hooks.window_from_handle ? ui_hooks.window_from_handle(handle) : nullptr;
  if (!win || !ui_hooks.refresh) return;
  // The redraw may call drawing hooks that ask for a refresh themselves; without this flag each
  // redraw would post the next one, without end.
  refresh_running = true;
  ui_hooks.refresh(win);
  refresh_running = false;
}

}  // namespace

void script_set_ui_hooks(const tSCRIPT_UI_HOOKS& hooks) { ui_hooks = hooks; }
tSCRIPT_UI_HOOKS& script_ui_hooks() { return ui_hooks; }

uint64_t script_handle_value(const void* handle) {
  if (!handle) return 0;
  const auto* bytes = static_cast<const unsigned char*>(handle);
  uint64_t value = 0;
  // Little-endian, built from the top byte down: bytes 01 02 00 00 FE give 0xFE00000201. Bytes 5
  // to 7 are not read.
  for (int i = 4; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// The result points to one shared slot that the next successful call overwrites, so a script that
// works with two new notes must copy the first handle before it creates the second.
void* script_NoteCreateFromTemplate(char* dlcKey, char* templateFile) {
  std::string dlc = dlcKey ? dlcKey : "";
  std::string tmpl = templateFile ? templateFile : "";
  tNOTE* note = note_create_from_template(dlc, tmpl, std::string(), 0, 0, 0);
  if (!note) return nullptr;
  uint64_t handle = note_handle(note);
  for (int i = 0; i < 8; ++i) created_slot[i] = static_cast<unsigned char>(handle >> (8 * i));
  return created_slot;
}

void script_NoteSave(void* hNote) {
  if (tNOTE* note = note_of(hNote)) note_save(note);
}

int script_NoteID(void* hNote) {
  tNOTE* note = note_of(hNote);
  return note ? note->id : 0;
}

// NULL stores an empty title. The returned pointer leads into the note's own string, so it holds
// only until the title changes or the note is destroyed, and the script must not free it.
char* script_NoteTitle(void* hNote, char* newTitle) {
  tNOTE* note = note_of(hNote);
  if (!note) return nullptr;
  note->title = newTitle ? newTitle : "";
  return note->title.data();
}

char* script_NoteMemo(void* hNote, char* newMemo) {
  tNOTE* note = note_of(hNote);
  if (!note) return nullptr;
  note->body = newMemo ? newMemo : "";
  return note->body.data();
}

int script_NoteWidth(void* hNote) {
  tNOTE* note = note_of(hNote);
  return note ? note->width : 0;
}

int script_NoteHeight(void* hNote) {
  tNOTE* note = note_of(hNote);
  return note ? note->height : 0;
}

int script_NoteX(void* hNote, int newX) {
  tNOTE* note = note_of(hNote);
  if (!note) return 0;
  note->x = newX;
  return note->x;
}

int script_NoteY(void* hNote, int newY) {
  tNOTE* note = note_of(hNote);
  if (!note) return 0;
  note->y = newY;
  return note->y;
}

int script_WinOffsetX(void* hWindow) {
  tWIN* win = window_of(hWindow);
  return win && ui_hooks.pan_x ? ui_hooks.pan_x(win) : 0;
}

int script_WinOffsetY(void* hWindow) {
  tWIN* win = window_of(hWindow);
  return win && ui_hooks.pan_y ? ui_hooks.pan_y(win) : 0;
}

int script_OffsetX(void* hWin) { return script_WinOffsetX(hWin); }
int script_OffsetY(void* hWin) { return script_WinOffsetY(hWin); }

// Returns 0 on every path, so a script cannot tell whether the refresh ran, was postponed or was
// dropped.
int script_WinRefresh(void* hWindow) {
  tWIN* win = window_of(hWindow);
  if (!win || !ui_hooks.refresh) return 0;
  if (!script_in_draw_hook()) {
    ui_hooks.refresh(win);
    return 0;
  }
  if (refresh_pending || refresh_running) return 0;
  if (!ui_hooks.post) {
    log_line(" ?? WinRefresh inside a drawing hook dropped: no event loop to defer it to");
    return 0;
  }
  refresh_pending = true;
  // The value is taken now because hWindow points into the script's memory, which may have changed
  // or be gone when the task runs.
  uint64_t handle = script_handle_value(hWindow);
  ui_hooks.post([handle] { run_deferred_refresh(handle); });
  return 0;
}

void script_DrawSetForeColor(void* hDC, int color) {
  Canvas* canvas = canvas_of(hDC);
  if (canvas && ui_hooks.set_fore_color) ui_hooks.set_fore_color(canvas, color);
}

void script_DrawSetFont(void* hDC, char* fontFamily, int style, int size) {
  Canvas* canvas = canvas_of(hDC);
  if (canvas && ui_hooks.set_font) ui_hooks.set_font(canvas, fontFamily ? fontFamily : "", style, size);
}

void script_DrawBox(void* hDC, int x, int y, int w, int h) {
  Canvas* canvas = canvas_of(hDC);
  if (canvas && ui_hooks.draw_box) ui_hooks.draw_box(canvas, x, y, w, h);
}

void script_DrawRect(void* hDC, int x, int y, int w, int h) {
  Canvas* canvas = canvas_of(hDC);
  if (canvas && ui_hooks.draw_rect) ui_hooks.draw_rect(canvas, x, y, w, h);
}

void script_DrawWrappedText(void* hDC, int x, int y, char* text, int w, int h) {
  Canvas* canvas = canvas_of(hDC);
  if (canvas && ui_hooks.draw_wrapped_text) ui_hooks.draw_wrapped_text(canvas, x, y, text ? text : "", w, h);
}

// Packs the parts as 0xRRGGBB: 255, 128, 0 give 0xFF8000.
int script_ColorNew(unsigned char r, unsigned char g, unsigned char b) {
  return (static_cast<int>(r) << 16) | (static_cast<int>(g) << 8) | static_cast<int>(b);
}

char* script_IntToStr(int i) {
  char* text = strdup(std::to_string(i).c_str());
  if (text) int_texts.insert(text);
  return text;
}

// A second release of the same text finds no entry in the set, so it is logged instead of freeing
// the memory twice.
void script_StrFree(char* str) {
  if (!str) return;
  // Only texts from IntToStr are the script's to release; anything else belongs to the program.
  if (int_texts.erase(str) == 0) {
    log_line(" !! StrFree: not a text that IntToStr returned, ignored");
    return;
  }
  free(str);
}
