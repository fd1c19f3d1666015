// The package scripts' platform layer on libtcc: compiler set-up, reading script files, the
// library a script may call, error reports, the guard around every call into script code and the
// script's exit().
#pragma once
#include <optional>
#include <string>
#include <vector>

struct TCCState;

// Folder of the compiler's run-time files (its headers and libtcc1.a).
const char* script_platform_tcc_dir();

// A new compiler state for compiling in memory, with the run-time files, the library symbols and
// the error callback that collects messages into *errors (warnings are logged at once).
// NULL when libtcc cannot make one.
TCCState* script_platform_new_state(std::vector<std::string>* errors);

// Registers one host function as a symbol the script links against.
void script_platform_add_symbol(TCCState* state, const char* name, const void* address);

// The declarations of a standard header a script may include (stdio.h, stdlib.h, string.h,
// math.h, ctype.h), or NULL for any other name.
const char* script_platform_std_header(const std::string& name);

// "picoc_msvc.h": Test(int), which prints "test(%d)", and LineNo(), the line the script calls it
// from. Its declarations, and the symbols behind them, which a script gets only when it includes
// the header (a script of its own may define functions of those names).
extern const char* const SCRIPT_MSVC_HEADER_NAME;
const char* script_platform_msvc_header();
void script_platform_add_msvc_symbols(TCCState* state);

// The text of a script file, or none when it is missing, unreadable or empty (a missing or
// unreadable file is logged). A first line beginning with "#!" becomes blanks.
std::optional<std::string> script_platform_read_file(const std::string& path);

// Logs "Script error: " and the message as two lines, then ends the process with exit code 9.
[[noreturn]] void script_platform_fail(const std::string& message);
// The same with each of several messages on its own line.
[[noreturn]] void script_platform_fail(const std::vector<std::string>& messages);

// Runs fn(context), which calls into script code, under the guard: an invalid memory access,
// a division by zero or another fault while it runs ends the process through
// script_platform_fail, naming `what`; an exit() of the script returns here. Returns 1 when the
// script called exit() (its value in *exit_value), 0 when fn returned.
int script_platform_guarded_call(const char* what, void (*fn)(void* context), void* context,
                                 int* exit_value);

// The "script int = %d %s" ... lines of the start-up size check: the sizes of this compiler's
// types, "OK" when each equals the program's own type of that name and "BAD" when it does not.
void script_log_type_sizes();
