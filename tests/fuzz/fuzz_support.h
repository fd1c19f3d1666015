// Shared pieces of the fuzz targets: quiet logging, a private application-data folder, and
// the abort that turns a broken invariant into a finding.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qh_fuzz {

// Once per process: the log's copy on standard output goes nowhere (it would slow every run),
// APPDATA points into a fresh temporary folder, and TZ is fixed so runs repeat exactly.
// Returns the application-data folder ("<tmp>/QuillQX").
const std::string& setup();

// Writes the bytes to a file, replacing it; aborts when that fails (the harness is broken).
void write_file(const std::string& path, const uint8_t* data, size_t size);

// A broken invariant: reported on standard error, then abort() so every fuzzer and the replay
// programs count it as a crash.
[[noreturn]] void fail(const char* what);

}  // namespace qh_fuzz
