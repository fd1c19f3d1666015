// The script API: the functions a package script gets from "quillhaven.h" besides the print
// functions. Notes go through the store; windows and drawing reach the user interface through the
// hook table it installs. Handles arrive as the address of an OBJ_HANDLE in the script's memory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class Canvas;
struct tWIN;

// Installed by the user interface; unset hooks make the functions that need them do nothing.
struct tSCRIPT_UI_HOOKS {
  // Handle resolvers of the main window's registries (type byte 254); NULL when the handle does
  // not resolve.
  std::function<Canvas*(uint64_t handle)> canvas_from_handle;
  std::function<tWIN*(uint64_t handle)> window_from_handle;
  std::function<int(tWIN* win)> pan_x;
  std::function<int(tWIN* win)> pan_y;
  // win_refresh, then the notes canvas redrawn.
  std::function<void(tWIN* win)> refresh;
  // Runs the task later on the GUI thread, from the event loop.
  std::function<void(std::function<void()> task)> post;
  std::function<void(Canvas* canvas, int color)> set_fore_color;
  std::function<void(Canvas* canvas, const std::string& face, int style, int size)> set_font;
  std::function<void(Canvas* canvas, int x, int y, int w, int h)> draw_box;
  std::function<void(Canvas* canvas, int x, int y, int w, int h)> draw_rect;
  std::function<void(Canvas* canvas, int x, int y, const std::string& text, int w, int h)> draw_wrapped_text;
};
void script_set_ui_hooks(const tSCRIPT_UI_HOOKS& hooks);
tSCRIPT_UI_HOOKS& script_ui_hooks();

// The handle value stored at a script's OBJ_HANDLE address (bytes 0 to 4), 0 for NULL.
uint64_t script_handle_value(const void* handle);

// The API functions, with the C prototypes of "quillhaven.h". `hNote`, `hWindow` and `hDC` are
// OBJ_HANDLE addresses.
void* script_NoteCreateFromTemplate(char* dlcKey, char* templateFile);
void script_NoteSave(void* hNote);
int script_NoteID(void* hNote);
char* script_NoteTitle(void* hNote, char* newTitle);
char* script_NoteMemo(void* hNote, char* newMemo);
int script_NoteWidth(void* hNote);
int script_NoteHeight(void* hNote);
int script_NoteX(void* hNote, int newX);
int script_NoteY(void* hNote, int newY);
int script_WinOffsetX(void* hWindow);
int script_WinOffsetY(void* hWindow);
int script_WinRefresh(void* hWindow);
void script_DrawSetForeColor(void* hDC, int color);
void script_DrawSetFont(void* hDC, char* fontFamily, int style, int size);
void script_DrawBox(void* hDC, int x, int y, int w, int h);
void script_DrawRect(void* hDC, int x, int y, int w, int h);
void script_DrawWrappedText(void* hDC, int x, int y, char* text, int w, int h);
int script_ColorNew(unsigned char r, unsigned char g, unsigned char b);
int script_OffsetX(void* hWin);
int script_OffsetY(void* hWin);
char* script_IntToStr(int i);
void script_StrFree(char* str);
