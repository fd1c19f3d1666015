// The log file "quillqx.log" in the application-data folder; every line is echoed to standard output.
// The file is kept under a size cap: when the next line would pass it, the file becomes
// "quillqx.log.1" (replacing the older one) and a new file is begun.
#pragma once
#include <cstddef>
#include <string>

constexpr size_t LOG_MAX_BYTES = 4 * 1024 * 1024;

void log_open();
void log_close();
bool log_is_open();
void log_set_max_bytes(size_t bytes);  // the size cap (0: the default); tests use small caps
int log_fileno();  // the open log file's descriptor, -1 when closed (for the crash handler)
const std::string& log_line(const std::string& text);       // "[%c time] text\n"
const std::string& log_line_nonl(const std::string& text);  // the same without the line break
const std::string& log_raw(const std::string& text);        // the text unchanged
// printf-style convenience: formats and writes one line with log_line.
void log_linef(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
