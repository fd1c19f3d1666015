// Static files of the web folder: request paths are mapped to files that lie inside the folder only.
#pragma once
#include <optional>
#include <string>

// The file that a decoded request path names inside `root`: empty segments and "." are dropped, a
// folder means its "index.html". Refused (nullopt) for "..", back-slashes, NUL bytes, paths that do
// not start with '/', and anything whose real path (symbolic links followed) leaves the folder.
std::optional<std::string> http_static_resolve(const std::string& root, const std::string& path);
// The Content-Type for a file name by its extension.
const char* http_static_mime(const std::string& file_name);
