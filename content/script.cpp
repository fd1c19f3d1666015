/*
 * Compiles C scripts in memory with libtcc, runs their main() and keeps the addresses of their
 * drawing functions for later calls. script_create() makes a compile state that knows the
 * program's functions; run_source() joins the handle type, the script text and a wrapper around
 * main(), then compiles, links and runs them. After that script_call_draw() can reach the hooks
 * until script_free(). A package's script takes the same path through script_dlc_load(), once
 * script_consent() has agreed. Printed text gathers in one buffer shared by all scripts and is
 * logged when flushed.
 */
#include "content/script.h"

#include <libtcc.h>

#include <optional>
#include <string_view>
#include <vector>

#include "content/dlc.h"
#include "content/script_api.h"
#include "content/script_consent.h"
#include "content/script_platform.h"
#include "frame/log.h"

namespace {

// A handle as the scripts' OBJ_HANDLE passes it by value: bytes 0 type, 2-3 index, 4 check byte.
struct tSCRIPT_HANDLE {
  // Must be as large as the scripts' OBJ_HANDLE, since hooks get it by value: there the three
  // members take 6 bytes, and the union with an unsigned int rounds them up to 8.
  unsigned char bytes[8];
};
static_assert(sizeof(tSCRIPT_HANDLE) == 8);

using tDRAW_HOOK = void (*)(tSCRIPT_HANDLE window, tSCRIPT_HANDLE canvas, int view_mode, int selected,
                            tSCRIPT_HANDLE item, int x, int y, int pan_x, int pan_y);
using tMAIN = int (*)();

}  // namespace

// Owns the compile state. The draw pointers lead into code held by that state and end with it;
// they are null until run_source() has linked a script, and stay null for a function the script
// does not define.
struct tSCRIPT {
  TCCState* state = nullptr;
  // The compile state is created with the address of this vector, so a tSCRIPT must stay where it
  // was allocated and outlive its state.
  std::vector<std::string> errors;  // compiler messages of the current step
  std::string name;
  // Set before compiling, so a tSCRIPT takes one program in its life, even when that one fails.
  bool compiled = false;
  bool msvc_header = false;  // the script includes "picoc_msvc.h"
  tDRAW_HOOK draw_note = nullptr;
  tDRAW_HOOK draw_book = nullptr;
  tDRAW_HOOK draw_folder = nullptr;
};

namespace {

// The handle type and handle(), which every script gets. handle() fills the whole union, so the
// check byte of a handle a script builds covers the zero byte 1 the program expects.
const char* const HANDLE_TEXT =
    "typedef struct __OBJ_HANDLE { unsigned char typ; unsigned short idx; unsigned char chk; } _OBJ_HANDLE; "
    "typedef union OBJ_HANDLE { _OBJ_HANDLE h; unsigned int v; } OBJ_HANDLE; "
    "OBJ_HANDLE handle(int t, int i, unsigned char c) { /* print_str(\"Make handle: {\"); print_int(t); "
    "print_str(\",\"); print_int(i); print_str(\",\"); print_int(c); println(\"}\"); */ "
    "OBJ_HANDLE o = {0}; o.h.typ = t; o.h.idx = i; o.h.chk = c; return o; };\n"
    "_Static_assert(sizeof(OBJ_HANDLE) == 8 && (unsigned long)&((OBJ_HANDLE *)0)->h.idx == 2 && "
    "(unsigned long)&((OBJ_HANDLE *)0)->h.chk == 4, \"OBJ_HANDLE layout\");\n"
    // The drawing hooks the canvas calls: a definition with other parameters is a compile error
    // rather than a call with the wrong arguments.
    "void draw_note(OBJ_HANDLE hWindow, OBJ_HANDLE hDC, int viewMode, int selected, OBJ_HANDLE hItem, "
    "int x, int y, int panX, int panY);\n"
    "void draw_book(OBJ_HANDLE hWindow, OBJ_HANDLE hDC, int viewMode, int selected, OBJ_HANDLE hItem, "
    "int x, int y, int panX, int panY);\n"
    "void draw_folder(OBJ_HANDLE hWindow, OBJ_HANDLE hDC, int viewMode, int selected, OBJ_HANDLE hItem, "
    "int x, int y, int panX, int panY);\n";

// Runs main() whether it is declared void or int: the result is main's for int, 0 for void.
// The compiler tells the two apart by the type of a call, so a main that takes parameters needs
// the second form, which compares whole prototypes.
const char* const MAIN_TEXT =
    "\n#line 1 \"<quillhaven>\"\n"
    "int __qh_run_main(void) { if (__builtin_types_compatible_p(__typeof__(main()), void)) { "
    "((void (*)(void))main)(); return 0; } return ((int (*)(void))main)(); }\n";
const char* const MAIN_ARGS_TEXT =
    "\n#line 1 \"<quillhaven>\"\n"
    "int __qh_run_main(void) { if (__builtin_types_compatible_p(__typeof__(main), void(int, char **))) { "
    "((void (*)(int, char **))main)(0, 0); return 0; } return ((int (*)(int, char **))main)(0, 0); }\n";

template <typename F>
const void* fn_address(F* fn) {
  return reinterpret_cast<const void*>(fn);
}

// Scripts are compiled against the prototype but call the address; nothing compares the two, so
// change them together. A prototype must hold no line break, because api_prototypes() puts them
// all on the line of one #include.
struct tAPI_ENTRY {
  const char* name;
  const char* prototype;
  const void* address;
};

// The functions of "quillhaven.h".
const tAPI_ENTRY api_table[] = {
    {"print_str", "void print_str(char * msg);", fn_address(script_print_str)},
    {"print_short", "void print_short(short n);", fn_address(script_print_short)},
    {"print_int", "void print_int(int n);", fn_address(script_print_int)},
    {"print_long", "void print_long(long n);", fn_address(script_print_long)},
    {"println", "void println(char * msg);", fn_address(script_println)},
    {"NoteCreateFromTemplate", "OBJ_HANDLE *NoteCreateFromTemplate(char *dlcKey, char *templateFile);",
     fn_address(script_NoteCreateFromTemplate)},
    {"NoteSave", "void NoteSave(OBJ_HANDLE *hNote);", fn_address(script_NoteSave)},
    {"NoteID", "int NoteID(OBJ_HANDLE *hNote);", fn_address(script_NoteID)},
    {"NoteTitle", "char *NoteTitle(OBJ_HANDLE *hNote, char *newTitle);", fn_address(script_NoteTitle)},
    {"NoteMemo", "char *NoteMemo(OBJ_HANDLE *hNote, char *newMemo);", fn_address(script_NoteMemo)},
    {"NoteWidth", "int NoteWidth(OBJ_HANDLE *hNote);", fn_address(script_NoteWidth)},
    {"NoteHeight", "int NoteHeight(OBJ_HANDLE *hNote);", fn_address(script_NoteHeight)},
    {"NoteX", "int NoteX(OBJ_HANDLE *hNote, int newX);", fn_address(script_NoteX)},
    {"NoteY", "int NoteY(OBJ_HANDLE *hNote, int newY);", fn_address(script_NoteY)},
    {"WinOffsetX", "int WinOffsetX(OBJ_HANDLE *hWindow);", fn_address(script_WinOffsetX)},
    {"WinOffsetY", "int WinOffsetY(OBJ_HANDLE *hWindow);", fn_address(script_WinOffsetY)},
    {"WinRefresh", "int WinRefresh(OBJ_HANDLE *hWindow);", fn_address(script_WinRefresh)},
    {"DrawSetForeColor", "void DrawSetForeColor(OBJ_HANDLE *hDC, int color);", fn_address(script_DrawSetForeColor)},
    {"DrawSetFont", "void DrawSetFont(OBJ_HANDLE *hDC, char *fontFamily, int style, int size);",
     fn_address(script_DrawSetFont)},
    {"DrawBox", "void DrawBox(OBJ_HANDLE *hDC, int x, int y, int w, int h);", fn_address(script_DrawBox)},
    {"DrawRect", "void DrawRect(OBJ_HANDLE *hDC, int x, int y, int w, int h);", fn_address(script_DrawRect)},
    {"DrawWrappedText", "void DrawWrappedText(OBJ_HANDLE *hDC, int x, int y, char *text, int w, int h);",
     fn_address(script_DrawWrappedText)},
    {"ColorNew", "int ColorNew(unsigned char r, unsigned char g, unsigned char b);", fn_address(script_ColorNew)},
    {"OffsetX", "int OffsetX(OBJ_HANDLE *hWin);", fn_address(script_OffsetX)},
    {"OffsetY", "int OffsetY(OBJ_HANDLE *hWin);", fn_address(script_OffsetY)},
    {"IntToStr", "char *IntToStr(int i);", fn_address(script_IntToStr)},
    {"StrFree", "void StrFree(char *str);", fn_address(script_StrFree)},
};

// Beyond this length each further append logs a warning; the text is neither cut nor flushed.
constexpr size_t PENDING_WARN_LENGTH = 1024;
std::string pending_line;
// A count instead of a flag: when a hook leads to another script_call_draw(), the end of the inner
// call still leaves it above 0.
int draw_depth = 0;

// What an #include line names, or none for any other line.
std::optional<std::string> include_name(std::string_view line) {
  // Blanks may surround '#' and follow the word: "  # include <stdio.h>" gives "stdio.h". Text
  // behind the closing mark, such as a '\r', is ignored.
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  skip_blanks();
  if (i >= line.size() || line[i] != '#') return std::nullopt;
  ++i;
  skip_blanks();
  if (line.substr(i, 7) != "include") return std::nullopt;
  i += 7;
  skip_blanks();
  if (i >= line.size() || (line[i] != '"' && line[i] != '<')) return std::nullopt;
  char close = line[i] == '"' ? '"' : '>';
  size_t end = line.find(close, i + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(line.substr(i + 1, end - i - 1));
}

// The result is a C string literal for a #line directive, so C:\a.c becomes "C:\\a.c".
std::string quoted_file_name(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string api_prototypes() {
  std::string out;
  for (const tAPI_ENTRY& entry : api_table) {
    if (!out.empty()) out += ' ';
    out += entry.prototype;
  }
  return out;
}

// Replaces the includes of "quillhaven.h", "picoc_msvc.h" and of the standard headers by their
// declarations, keeping every other line, and the line numbers, as they were.
std::string expand_includes(const std::string& text, const std::string& file_name, bool* msvc_header) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  int line_no = 1;
  while (true) {
    size_t eol = text.find('\n', pos);
    size_t end = eol == std::string::npos ? text.size() : eol;
    std::string_view line(text.data() + pos, end - pos);
    std::optional<std::string> name = include_name(line);
    const char* std_header = name ? script_platform_std_header(*name) : nullptr;
    if (name && *name == SCRIPT_MSVC_HEADER_NAME) {
      std_header = script_platform_msvc_header();
      *msvc_header = true;
    }
    if (name && *name == "quillhaven.h") {
      out += api_prototypes();
    } else if (std_header) {
      out += std_header;
      out += "\n#line " + std::to_string(line_no + 1) + " " + quoted_file_name(file_name);
    } else {
      out.append(line);
    }
    if (eol == std::string::npos) break;
    out += '\n';
    pos = eol + 1;
    ++line_no;
  }
  return out;
}

// Compiler messages, with the one for a missing main() in words a script author knows.
std::vector<std::string> error_report(const tSCRIPT* script) {
  // A missing main() can show up as a linker message or as a complaint about the "<quillhaven>"
  // line. The returned list is never empty, as a general message fills in when there was none.
  std::vector<std::string> messages;
  for (const std::string& error : script->errors) {
    bool no_main = error.find("undefined symbol 'main'") != std::string::npos ||
                   (error.find("<quillhaven>") != std::string::npos && error.find("'main'") != std::string::npos);
    messages.push_back(no_main ? "main() is not defined" : error);
  }
  if (messages.empty()) messages.push_back("the script could not be compiled");
  return messages;
}

// The only error is the call of main() without arguments in the first form of the main call.
bool main_takes_parameters(const tSCRIPT* script) {
  // Depends on the compiler's wording and on the "<quillhaven>" name set by the #line in
  // MAIN_TEXT; if either changes, run_source() no longer gets to MAIN_ARGS_TEXT.
  return script->errors.size() == 1 && script->errors[0].find("<quillhaven>") != std::string::npos &&
         script->errors[0].find("too few arguments") != std::string::npos;
}

// The header flag is known only once the includes are expanded. For the first state it is still
// false, and run_source() adds those symbols itself; for the state of a second try it is already
// set, and they are added here.
void add_api_symbols(tSCRIPT* script) {
  if (!script->state) return;
  for (const tAPI_ENTRY& entry : api_table) script_platform_add_symbol(script->state, entry.name, entry.address);
  if (script->msvc_header) script_platform_add_msvc_symbols(script->state);
}

void reset_state(tSCRIPT* script) {
  if (script->state) tcc_delete(script->state);
  script->errors.clear();
  script->state = script_platform_new_state(&script->errors);
  add_api_symbols(script);
}

struct tMAIN_CALL {
  tMAIN fn;
  int result;
};

void call_main(void* context) {
  auto* call = static_cast<tMAIN_CALL*>(context);
  call->result = call->fn();
}

// Compiles and links the text, then runs main(); returns the exit value.
int run_source(tSCRIPT* script, std::string& text, const std::string& file_name) {
  if (!script || !script->state) return 0;
  if (script->compiled) {
    log_linef(" !! script %s already holds a program; %s not run", script->name.c_str(), file_name.c_str());
    return 0;
  }
  script->compiled = true;
  // Changes the caller's string in place; one character replaces one, so line numbers hold.
  for (char& c : text)
    if (c == 26) c = ' ';
  // The handle text comes first because the API prototypes use OBJ_HANDLE; the #line after it
  // makes messages count from the script's own first line.
  std::string source = HANDLE_TEXT;
  source += "#line 1 " + quoted_file_name(file_name) + "\n";
  source += expand_includes(text, file_name, &script->msvc_header);
  if (script->msvc_header) script_platform_add_msvc_symbols(script->state);

  script->errors.clear();
  // The first try assumes a main() without parameters. A single "too few arguments" error from the
  // wrapper leads to the second form; other errors are reported at once.
  if (tcc_compile_string(script->state, (source + MAIN_TEXT).c_str()) < 0) {
    if (!main_takes_parameters(script)) script_platform_fail(error_report(script));
    // A failed compile leaves the state unusable: start again with the other form of the call.
    reset_state(script);
    if (!script->state || tcc_compile_string(script->state, (source + MAIN_ARGS_TEXT).c_str()) < 0)
      script_platform_fail(error_report(script));
  }
  // Helpers the compiler's generated code calls (conversions, variable arguments).
  std::string runtime = std::string(script_platform_tcc_dir()) + "/libtcc1.a";
  // Comes after the compile, because an archive is searched for symbols still undefined at that
  // point.
  if (tcc_add_file(script->state, runtime.c_str()) < 0) script_platform_fail(error_report(script));
  // Places the code in memory that the state owns. Symbols have their final addresses from here
  // on, so the lookups below must follow.
  if (tcc_relocate(script->state, TCC_RELOCATE_AUTO) < 0) script_platform_fail(error_report(script));

  script->draw_note = reinterpret_cast<tDRAW_HOOK>(tcc_get_symbol(script->state, "draw_note"));
  script->draw_book = reinterpret_cast<tDRAW_HOOK>(tcc_get_symbol(script->state, "draw_book"));
  script->draw_folder = reinterpret_cast<tDRAW_HOOK>(tcc_get_symbol(script->state, "draw_folder"));
  // Looks up the wrapper, not the script's main(), so that a void main() also yields a defined
  // result.
  tMAIN_CALL call{reinterpret_cast<tMAIN>(tcc_get_symbol(script->state, "__qh_run_main")), 0};
  if (!call.fn) script_platform_fail("main() is not defined");

  int exit_value = 0;
  std::string what = "main() of " + script->name;
  // A non-zero return means the result is in exit_value; call.result counts only otherwise.
  if (script_platform_guarded_call(what.c_str(), call_main, &call, &exit_value)) return exit_value;
  return call.result;
}

// Takes the low five bytes, lowest first, and leaves the rest 0: 0x0500020001 becomes 01 00 02 00
// 05, that is type 1, index 2 and check byte 5.
tSCRIPT_HANDLE script_handle(uint64_t value) {
  tSCRIPT_HANDLE handle{};
  for (int i = 0; i < 5; ++i) handle.bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return handle;
}

// Filled by position in script_call_draw(), so a new order of the fields must be followed there.
struct tDRAW_CALL {
  tDRAW_HOOK fn;
  tSCRIPT_HANDLE window, canvas;
  int view_mode, selected;
  tSCRIPT_HANDLE item;
  int x, y, pan_x, pan_y;
};

void call_draw(void* context) {
  auto* c = static_cast<tDRAW_CALL*>(context);
  c->fn(c->window, c->canvas, c->view_mode, c->selected, c->item, c->x, c->y, c->pan_x, c->pan_y);
}

void pending_append(const std::string& text) {
  pending_line += text;
  if (pending_line.size() > PENDING_WARN_LENGTH)
    log_line("Warning: output buffer is getting pretty long, call println to flush");
}

}  // namespace

void script_init() { dlc_set_script_hooks({script_dlc_load, script_dlc_release}); }

// The caller owns the result and ends it with script_free(). When no compile state could be made,
// *slot is still set, and running a text then returns 0.
void script_create(tSCRIPT** slot, const std::string& name) {
  auto* script = new tSCRIPT;
  script->name = name;
  reset_state(script);
  *slot = script;
}

int script_run_text(tSCRIPT* script, std::string& text) { return run_source(script, text, "nofile"); }

int script_run_file(tSCRIPT* script, const std::string& path) {
  log_linef("run script=%s", path.c_str());
  std::optional<std::string> text = script_platform_read_file(path);
  if (!text) return 0;
  return run_source(script, *text, path);
}

// Returns 1 once a hook was called, however the guarded call ended, and 0 when the script is null
// or has no such hook.
int script_call_draw(tSCRIPT* script, const std::string& name, uint64_t window, uint64_t canvas,
                     int view_mode, int selected, uint64_t item, int x, int y, int pan_x, int pan_y) {
  if (!script) {
    log_linef(" !! Script not loaded trying to call %s", name.c_str());
    return 0;
  }
  tDRAW_HOOK fn = name == "draw_note"     ? script->draw_note
                  : name == "draw_book"   ? script->draw_book
                  : name == "draw_folder" ? script->draw_folder
                                          : nullptr;
  if (!fn) {
    log_linef(" !! Error calling script function %s", name.c_str());
    return 0;
  }
  tDRAW_CALL call{fn,        script_handle(window), script_handle(canvas), view_mode, selected, script_handle(item),
                  x,         y,                     pan_x,                 pan_y};
  std::string what = name + " of " + script->name;
  // Raised around the call so that functions the hook calls can ask script_in_draw_hook().
  ++draw_depth;
  script_platform_guarded_call(what.c_str(), call_draw, &call, nullptr);
  --draw_depth;
  return 1;
}

void script_free(tSCRIPT* script) {
  if (!script) return;
  // Deleting the state releases the compiled code, so no function of this script may be running or
  // be called later. It goes before the struct that holds its error list.
  if (script->state) tcc_delete(script->state);
  delete script;
}

int script_in_draw_hook() { return draw_depth > 0; }

void script_out_append(const std::string& text) { pending_append(text); }

void script_out_flush() {
  log_line(pending_line);
  pending_line.clear();
}

void script_print_str(char* msg) { pending_append(msg ? msg : ""); }
void script_print_short(short n) { pending_append(std::to_string(n)); }
void script_print_int(int n) { pending_append(std::to_string(n)); }
void script_print_long(long n) { pending_append(std::to_string(n)); }

// Ends the line that earlier prints began: print_str("a"), print_int(5) and println("b") log
// "a5b".
void script_println(char* msg) {
  pending_append(msg ? msg : "");
  script_out_flush();
}

tSCRIPT* script_dlc_load(tDLC& package) {
  if (!package.script_path) return nullptr;
  const std::string& path = *package.script_path;
  log_linef("run script=%s", path.c_str());
  std::optional<std::string> text = script_platform_read_file(path);
  if (!text) return nullptr;
  // Consent is asked for the text already read, and that same string is run below without reading
  // the file again. A refusal gives null, as do a package without a script and an unreadable file.
  if (!script_consent(package, *text)) {
    log_linef(" -- DLC %s loads without its script", package.path.c_str());
    return nullptr;
  }
  tSCRIPT* script = nullptr;
  script_create(&script, path);
  // The result of main() is dropped; the tSCRIPT is kept for its drawing hooks.
  run_source(script, *text, path);
  return script;
}

void script_dlc_release(tSCRIPT* script) { script_free(script); }
