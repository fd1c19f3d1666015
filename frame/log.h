// The log file "quillqx.log" in the application-data folder; every line is echoed to standard output.
#pragma once
#include <string>

void log_open();
void log_close();
bool log_is_open();
int log_fileno();  // the open log file's descriptor, -1 when closed (for the crash handler)
const std::string& log_line(const std::string& text);       // "[%c time] text\n"
const std::string& log_line_nonl(const std::string& text);  // the same without the line break
const std::string& log_raw(const std::string& text);        // the text unchanged
// printf-style convenience: formats and writes one line with log_line.
void log_linef(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
