/*
 * Connects scripts to the libtcc compiler: it creates compiler states with a fixed set of C
 * functions, supplies header texts, reads script files and runs compiled code under a guard. In
 * code run through script_platform_guarded_call, the script's exit() and hardware faults both jump
 * back to the innermost guard, which hands on the exit value or ends the process through
 * script_platform_fail. Guards form a chain on the stack, so guarded calls can nest. The head of
 * the chain, the depth count and the saved signal actions are globals without locks, so guarded
 * calls must not run on two threads at once.
 */
#include "content/script_platform.h"

#include <libtcc.h>
#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "content/script.h"
#include "frame/log.h"

#ifndef QH_TCC_DIR
#define QH_TCC_DIR "/usr/lib/x86_64-linux-gnu/tcc"
#endif

const char* script_platform_tcc_dir() { return QH_TCC_DIR; }

// ---- the library a script links against ----------------------------------------------------

namespace {

// Output of printf, puts and putchar goes to the pending line; each line break writes it out.
void print_through_pending_line(const char* text, size_t n) {
  const char* end = text + n;
  while (text < end) {
    const char* nl = static_cast<const char*>(memchr(text, '\n', static_cast<size_t>(end - text)));
    if (!nl) {
      script_out_append(std::string(text, end));
      return;
    }
    // For "a\nb", "a" completes the pending line, which is written out, and "b" stays pending
    // until a later break or flush.
    script_out_append(std::string(text, nl));
    script_out_flush();
    text = nl + 1;
  }
}

// Formats twice: the first pass only measures, the second fills a string of that size. The first
// pass works on a copy because vsnprintf uses up the argument list it is given.
int host_vprintf(const char* format, va_list args) {
  if (!format) return 0;
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A negative count is a formatting error and zero is empty output; both go back to the script
  // with nothing printed.
  if (n <= 0) return n;
  std::string text(static_cast<size_t>(n), '\0');
  // The extra byte is for the terminating null, which lands on the string's own terminator.
  vsnprintf(text.data(), text.size() + 1, format, args);
  print_through_pending_line(text.data(), text.size());
  return n;
}

int host_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = host_vprintf(format, args);
  va_end(args);
  return n;
}

int host_puts(const char* text) {
  if (!text) text = "";
  script_out_append(text);
  script_out_flush();
  return 1;
}

int host_putchar(int c) {
  char ch = static_cast<char>(c);
  print_through_pending_line(&ch, 1);
  return static_cast<unsigned char>(ch);
}

// Declared early because the symbol table below needs its address, while the body needs the guard
// defined further down.
[[noreturn]] void host_exit(int value);

struct tLIB_SYMBOL {
  const char* name;
  const void* address;
};

// The cast selects one overload by its exact type. C++ declares several versions of names such as
// abs, sin and strchr, and without the cast the address would be ambiguous.
#define QH_FN(type, name) {#name, reinterpret_cast<const void*>(static_cast<type>(::name))}

// What scripts may call besides the script API. Everything else (reading standard input, files,
// processes) fails to link, so a script cannot block the program on a console read.
const tLIB_SYMBOL lib_symbols[] = {
    {"printf", reinterpret_cast<const void*>(&host_printf)},
    {"puts", reinterpret_cast<const void*>(&host_puts)},
    {"putchar", reinterpret_cast<const void*>(&host_putchar)},
    {"exit", reinterpret_cast<const void*>(&host_exit)},
    QH_FN(int (*)(char*, const char*, ...), sprintf),
    QH_FN(int (*)(char*, size_t, const char*, ...), snprintf),
    QH_FN(void* (*)(size_t), malloc),
    QH_FN(void* (*)(size_t, size_t), calloc),
    QH_FN(void* (*)(void*, size_t), realloc),
    QH_FN(void (*)(void*), free),
    QH_FN(int (*)(const char*), atoi),
    QH_FN(long (*)(const char*), atol),
    QH_FN(double (*)(const char*), atof),
    QH_FN(long (*)(const char*, char**, int), strtol),
    QH_FN(unsigned long (*)(const char*, char**, int), strtoul),
    QH_FN(int (*)(int), abs),
    QH_FN(long (*)(long), labs),
    QH_FN(int (*)(), rand),
    QH_FN(void (*)(unsigned), srand),
    QH_FN(void (*)(void*, size_t, size_t, int (*)(const void*, const void*)), qsort),
    QH_FN(size_t (*)(const char*), strlen),
    QH_FN(char* (*)(char*, const char*), strcpy),
    QH_FN(char* (*)(char*, const char*, size_t), strncpy),
    QH_FN(char* (*)(char*, const char*), strcat),
    QH_FN(char* (*)(char*, const char*, size_t), strncat),
    QH_FN(int (*)(const char*, const char*), strcmp),
    QH_FN(int (*)(const char*, const char*, size_t), strncmp),
    QH_FN(const char* (*)(const char*, int), strchr),
    QH_FN(const char* (*)(const char*, int), strrchr),
    QH_FN(const char* (*)(const char*, const char*), strstr),
    QH_FN(char* (*)(const char*), strdup),
    QH_FN(void* (*)(void*, const void*, size_t), memcpy),
    QH_FN(void* (*)(void*, const void*, size_t), memmove),
    QH_FN(void* (*)(void*, int, size_t), memset),
    QH_FN(int (*)(const void*, const void*, size_t), memcmp),
    QH_FN(double (*)(double), sin),
    QH_FN(double (*)(double), cos),
    QH_FN(double (*)(double), tan),
    QH_FN(double (*)(double), asin),
    QH_FN(double (*)(double), acos),
    QH_FN(double (*)(double), atan),
    QH_FN(double (*)(double, double), atan2),
    QH_FN(double (*)(double), sqrt),
    QH_FN(double (*)(double, double), pow),
    QH_FN(double (*)(double), floor),
    QH_FN(double (*)(double), ceil),
    QH_FN(double (*)(double), fabs),
    QH_FN(double (*)(double, double), fmod),
    QH_FN(double (*)(double), exp),
    QH_FN(double (*)(double), log),
    QH_FN(double (*)(double), log10),
    QH_FN(double (*)(double), round),
    QH_FN(int (*)(int), isalnum),
    QH_FN(int (*)(int), isalpha),
    QH_FN(int (*)(int), isdigit),
    QH_FN(int (*)(int), islower),
    QH_FN(int (*)(int), isupper),
    QH_FN(int (*)(int), isspace),
    QH_FN(int (*)(int), ispunct),
    QH_FN(int (*)(int), isxdigit),
    QH_FN(int (*)(int), tolower),
    QH_FN(int (*)(int), toupper),
};

#undef QH_FN

// Called by the compiler for each message. Warnings are logged at once and do not count as
// failures; other messages are collected in the vector passed as opaque, for the caller to report.
void collect_message(void* opaque, const char* msg) {
  std::string text = msg ? msg : "";
  if (text.find("warning: ") != std::string::npos) {
    // The host's own call of main() is no concern of the script's author.
    if (text.find("<quillhaven>") == std::string::npos) log_line(" ?? " + text);
    return;
  }
  static_cast<std::vector<std::string>*>(opaque)->push_back(text);
}

}  // namespace

// The standard headers a script may include, declaring the library above.
const char* script_platform_std_header(const std::string& name) {
  // These prototypes and lib_symbols must be kept in step: a function declared here but absent
  // from the table compiles and then fails to link. The stddef.h they include comes from the
  // compiler's own include folder.
  if (name == "stdio.h")
    return "#ifndef __QH_STDIO_H\n#define __QH_STDIO_H\n#include <stddef.h>\n"
           "int printf(const char *format, ...); int puts(const char *s); int putchar(int c);\n"
           "int sprintf(char *s, const char *format, ...);\n"
           "int snprintf(char *s, size_t n, const char *format, ...);\n#endif";
  // RAND_MAX has to be the host library's value, since rand() is the host's function; 2147483647
  // is that of glibc.
  if (name == "stdlib.h")
    return "#ifndef __QH_STDLIB_H\n#define __QH_STDLIB_H\n#include <stddef.h>\n"
           "#define EXIT_SUCCESS 0\n#define EXIT_FAILURE 1\n#define RAND_MAX 2147483647\n"
           "void *malloc(size_t n); void *calloc(size_t n, size_t size); void *realloc(void *p, size_t n);\n"
           "void free(void *p); int atoi(const char *s); long atol(const char *s); double atof(const char *s);\n"
           "long strtol(const char *s, char **end, int base);\n"
           "unsigned long strtoul(const char *s, char **end, int base);\n"
           "int abs(int n); long labs(long n); int rand(void); void srand(unsigned seed);\n"
           "void exit(int status);\n"
           "void qsort(void *base, size_t n, size_t size, int (*cmp)(const void *, const void *));\n#endif";
  if (name == "string.h")
    return "#ifndef __QH_STRING_H\n#define __QH_STRING_H\n#include <stddef.h>\n"
           "size_t strlen(const char *s); char *strcpy(char *d, const char *s);\n"
           "char *strncpy(char *d, const char *s, size_t n); char *strcat(char *d, const char *s);\n"
           "char *strncat(char *d, const char *s, size_t n); int strcmp(const char *a, const char *b);\n"
           "int strncmp(const char *a, const char *b, size_t n); char *strchr(const char *s, int c);\n"
           "char *strrchr(const char *s, int c); char *strstr(const char *s, const char *t);\n"
           "char *strdup(const char *s); void *memcpy(void *d, const void *s, size_t n);\n"
           "void *memmove(void *d, const void *s, size_t n); void *memset(void *d, int c, size_t n);\n"
           "int memcmp(const void *a, const void *b, size_t n);\n#endif";
  if (name == "math.h")
    return "#ifndef __QH_MATH_H\n#define __QH_MATH_H\n#define M_PI 3.14159265358979323846\n"
           "double sin(double x); double cos(double x); double tan(double x); double asin(double x);\n"
           "double acos(double x); double atan(double x); double atan2(double y, double x);\n"
           "double sqrt(double x); double pow(double x, double y); double floor(double x);\n"
           "double ceil(double x); double fabs(double x); double fmod(double x, double y);\n"
           "double exp(double x); double log(double x); double log10(double x); double round(double x);\n#endif";
  if (name == "ctype.h")
    return "#ifndef __QH_CTYPE_H\n#define __QH_CTYPE_H\n"
           "int isalnum(int c); int isalpha(int c); int isdigit(int c); int islower(int c);\n"
           "int isupper(int c); int isspace(int c); int ispunct(int c); int isxdigit(int c);\n"
           "int tolower(int c); int toupper(int c);\n#endif";
  // NULL tells the caller that the name is not one of the headers provided here.
  return nullptr;
}

namespace {

void host_test(int value) { host_printf("test(%d)\n", value); }

// LineNo() is a macro that hands this the line it is written on.
int host_line_no(int line) { return line; }

}  // namespace

const char* const SCRIPT_MSVC_HEADER_NAME = "picoc_msvc.h";

// The prototype of LineNo has to come before the macro of the same name, or the preprocessor would
// expand the prototype too. A macro is needed because __LINE__ must be replaced at the place of
// the call.
const char* script_platform_msvc_header() {
  return "#ifndef __QH_PICOC_MSVC_H\n#define __QH_PICOC_MSVC_H\n"
         "void Test(int);\nint LineNo();\nint __qh_line_no(int line);\n"
         "#define LineNo() __qh_line_no(__LINE__)\n#endif";
}

void script_platform_add_msvc_symbols(TCCState* state) {
  if (!state) return;
  tcc_add_symbol(state, "Test", reinterpret_cast<const void*>(&host_test));
  tcc_add_symbol(state, "__qh_line_no", reinterpret_cast<const void*>(&host_line_no));
}

// The caller owns the returned state and releases it with tcc_delete. The errors vector is kept by
// address and must live as long as the state can report messages.
TCCState* script_platform_new_state(std::vector<std::string>* errors) {
  TCCState* state = tcc_new();
  if (!state) {
    log_line(" !! cannot create a script compiler state");
    return nullptr;
  }
  // Set first, so that messages from the following steps already reach the vector.
  tcc_set_error_func(state, errors, collect_message);
  tcc_set_lib_path(state, QH_TCC_DIR);
  // No C library and no system headers: scripts see the compiler's own headers, ours, and only
  // the symbols registered here.
  tcc_set_options(state, "-nostdlib -nostdinc");
  tcc_add_sysinclude_path(state, QH_TCC_DIR "/include");
  // Comes after the options because tcc looks at -nostdinc when the output type is set, and before
  // any source is compiled. Memory output means the code is run in this process, with no file
  // written.
  tcc_set_output_type(state, TCC_OUTPUT_MEMORY);
  for (const tLIB_SYMBOL& sym : lib_symbols) tcc_add_symbol(state, sym.name, sym.address);
  return state;
}

void script_platform_add_symbol(TCCState* state, const char* name, const void* address) {
  tcc_add_symbol(state, name, address);
}

// ---- reading script files --------------------------------------------------------------------

std::optional<std::string> script_platform_read_file(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    log_line("Script: ProgramFailNoParser");
    log_linef("can't read file %s (error no %d)", path.c_str(), errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // fread returns 0 at the end of the file and on an error alike, so the stream is asked before it
  // is closed. A partly read script is not handed on.
  bool failed = ferror(file) != 0;
  fclose(file);
  if (failed) {
    log_line("Script: ProgramFailNoParser");
    log_linef("can't read file %s", path.c_str());
    return std::nullopt;
  }
  // An empty file gives the same result as an unreadable one, but without a log entry.
  if (text.empty()) return std::nullopt;
  // The interpreter line is overwritten with spaces because it is not valid C. Its line break
  // stays, so line numbers in compiler messages still match the file.
  if (text.compare(0, 2, "#!") == 0) {
    for (size_t i = 0; i < text.size() && text[i] != '\r' && text[i] != '\n'; ++i) text[i] = ' ';
  }
  return text;
}

// ---- errors ------------------------------------------------------------------------------------

void script_platform_fail(const std::vector<std::string>& messages) {
  log_line("Script error: ");
  for (const std::string& message : messages) log_line(message);
  // The log and standard output are flushed line by line; nothing else may run on the way out
  // (the script may have left the program's state half changed).
  _exit(9);
}

void script_platform_fail(const std::string& message) {
  script_platform_fail(std::vector<std::string>{message});
}

// ---- the guard ----------------------------------------------------------------------------------

namespace {

// Lies above the Linux signal numbers, which end at 64, so one jump value can tell exit() from a
// fault.
constexpr int GUARD_EXIT = 1000;  // siglongjmp value of the script's exit(); faults pass the signal
const int guarded_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// One per running guarded call, living in that call's stack frame. `outer` links to the guard of
// the enclosing call, or is NULL at the outermost level.
struct tGUARD {
  sigjmp_buf jmp;
  tGUARD* outer = nullptr;
  int exit_value = 0;
};

tGUARD* current_guard = nullptr;
// Only the step from 0 to 1 installs the handlers and only the step back to 0 restores them. A
// nested install would save our own handler as the previous action and lose the program's.
int guard_depth = 0;
struct sigaction saved_actions[sizeof guarded_signals / sizeof guarded_signals[0]];

// The jump carries the signal number, which guarded_call turns into the error text. It abandons
// the faulting code, since returning would run the same instruction again.
void fault_handler(int sig) {
  if (current_guard) siglongjmp(current_guard->jmp, sig);
  // Not inside a script: take the default action when the instruction faults again.
  signal(sig, SIG_DFL);
}

// A stack for the handler, so a runaway recursion in a script is caught too. Kept when the
// program already has one (the crash reporter installs its own).
void ensure_signal_stack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  static char* stack_memory = nullptr;
  size_t size = 64 * 1024;
  // Allocated once and never freed, because the system keeps using this memory as the signal
  // stack.
  if (!stack_memory) stack_memory = static_cast<char*>(malloc(size));
  if (!stack_memory) return;
  stack_t ss{};
  ss.ss_sp = stack_memory;
  ss.ss_size = size;
  // Not fatal: without the alternate stack the handler runs on the ordinary one, so faults other
  // than a stack overflow are still caught.
  if (sigaltstack(&ss, nullptr) != 0) log_linef(" !! cannot set the script signal stack: error no %d", errno);
}

void install_fault_handlers() {
  ensure_signal_stack();
  struct sigaction sa{};
  sa.sa_handler = fault_handler;
  // SA_ONSTACK moves the handler to the alternate stack; SA_NODEFER leaves the signal unblocked
  // while the handler runs, as it may leave by a jump and not by returning.
  sa.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < sizeof guarded_signals / sizeof guarded_signals[0]; ++i)
    sigaction(guarded_signals[i], &sa, &saved_actions[i]);
}

void restore_fault_handlers() {
  for (size_t i = 0; i < sizeof guarded_signals / sizeof guarded_signals[0]; ++i)
    sigaction(guarded_signals[i], &saved_actions[i], nullptr);
}

const char* fault_text(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return "invalid memory access";
    // Integer division by zero arrives here. Floating-point division by zero normally yields
    // infinity or NaN and raises no signal.
    case SIGFPE:
      return "arithmetic fault (division by zero)";
    case SIGILL:
      return "illegal instruction";
    default:
      return "fault";
  }
}

// The script's exit(): returns to the guard of the running call with the value.
void host_exit(int value) {
  // Without a guard there is nowhere to jump back to, so this ends the process.
  if (!current_guard) script_platform_fail(text_format("exit(%d) called outside a script run", value));
  // The value travels in the guard, not in the jump: siglongjmp turns 0 into 1, so exit(0) and
  // exit(1) would look the same. The jump runs no C++ destructors, so host frames between the
  // guard and the script must not hold objects that need them.
  current_guard->exit_value = value;
  siglongjmp(current_guard->jmp, GUARD_EXIT);
}

}  // namespace

// Returns 0 when fn came back normally and 1 when the script called exit(), with its value in
// *exit_value if that is not NULL. After a fault it does not return. `what` names the call in the
// error message.
int script_platform_guarded_call(const char* what, void (*fn)(void* context), void* context,
                                 int* exit_value) {
  tGUARD guard;
  guard.outer = current_guard;
  if (guard_depth++ == 0) install_fault_handlers();
  current_guard = &guard;
  // Returns 0 at first, and a second time with the jump value when the script exits or faults. The
  // argument 1 saves the signal mask too, so the jump restores it.
  int jumped = sigsetjmp(guard.jmp, 1);
  if (jumped == 0) fn(context);
  // Reached on normal return, exit() and fault alike, so the chain and the depth stay balanced.
  // After a nested call, a later exit() in the outer script goes to the outer guard again.
  current_guard = guard.outer;
  if (--guard_depth == 0) restore_fault_handlers();
  if (jumped == 0) return 0;
  if (jumped == GUARD_EXIT) {
    if (exit_value) *exit_value = guard.exit_value;
    return 1;
  }
  script_platform_fail(text_format("%s (signal %d) in %s", fault_text(jumped), jumped, what));
}

// ---- start-up size check -------------------------------------------------------------------------

void script_log_type_sizes() {
  // Compares the type sizes of the script compiler with those of the host. They have to agree
  // because arguments and results pass directly between the two.
  struct tLINE {
    const char* format;
    int host_size;
  };
  const tLINE lines[] = {
      {"script int = %d %s", static_cast<int>(sizeof(int))},
      {"script long = %d %s", static_cast<int>(sizeof(long))},
      {"script long long (double) = %d %s", static_cast<int>(sizeof(long long))},
      {"script FP (double) = %d %s", static_cast<int>(sizeof(double))},
      {"script ptr = %d %s", static_cast<int>(sizeof(void*))},
  };
  // If the probe cannot be compiled, these values remain and the log shows lines such as "script
  // int = -1 BAD".
  int sizes[5] = {-1, -1, -1, -1, -1};
  std::vector<std::string> errors;
  TCCState* state = script_platform_new_state(&errors);
  if (state) {
    // The compiler under test evaluates these sizeof expressions itself. Their order must match
    // `lines`, since the results are paired by index.
    const char* probe =
        "int __qh_sizes[5] = {sizeof(int), sizeof(long), sizeof(long long), sizeof(double), sizeof(void *)};";
    // Symbols have usable addresses only after relocation, and relocation needs the compiled
    // probe, so the three steps depend on this order.
    if (tcc_compile_string(state, probe) == 0 && tcc_relocate(state, TCC_RELOCATE_AUTO) == 0) {
      if (auto* measured = static_cast<const int*>(tcc_get_symbol(state, "__qh_sizes")))
        memcpy(sizes, measured, sizeof sizes);
    }
    // Releases the memory that `measured` points into, which is why the sizes are copied out
    // before.
    tcc_delete(state);
  }
  // Errors here are only logged, so a failing probe does not stop the program.
  for (const std::string& error : errors) log_line(" !! " + error);
  for (int i = 0; i < 5; ++i)
    log_linef(lines[i].format, sizes[i], sizes[i] == lines[i].host_size ? "OK" : "BAD");
}
