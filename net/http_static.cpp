/*
 * Turns a decoded request path into the real path of a regular file below a web root, and picks a
 * content type from a file name. Resolving has two stages: the text of the path is cleaned first,
 * then realpath follows symbolic links and the result is compared with the root's own real path.
 * The second stage is needed because the text alone cannot show where a link leads. The type
 * lookup reads only the name, not the file.
 */
#include "net/http_static.h"

#include <limits.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>

#include "frame/log.h"

namespace {

std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return std::nullopt;
  return std::string(buf);
}

// The '/' after the prefix keeps siblings out: with root /srv/web, /srv/web/a.css passes, while
// /srv/website/a.css fails because its next character is 's'.
bool inside(const std::string& real, const std::string& root_real) {
  return real.size() > root_real.size() && real.compare(0, root_real.size(), root_real) == 0 &&
         real[root_real.size()] == '/';
}

// The path's segments joined with '/', or nullopt when a segment would leave the folder.
std::optional<std::string> clean_relative(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  std::string out;
  size_t pos = 1;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

}  // namespace

std::optional<std::string> http_static_resolve(const std::string& root, const std::string& path) {
  const auto relative = clean_relative(path);
  if (!relative) {
    log_line(" !! static request refused: the path leaves the web folder");
    return std::nullopt;
  }
  const auto root_real = real_path(root);
  if (!root_real) return std::nullopt;
  std::string candidate = *root_real + "/" + *relative;
  auto real = real_path(candidate);
  if (real && *real == *root_real) real = real_path(*root_real + "/index.html");
  if (!real) return std::nullopt;
  struct stat st {};
  // A folder is swapped for its index.html through real_path again, since that file may itself be
  // a link. This stays ahead of the inside check, which must judge the final target.
  if (stat(real->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) real = real_path(*real + "/index.html");
  if (!real || !inside(*real, *root_real)) {
    if (real) log_line(" !! static request refused: the file lies outside the web folder");
    return std::nullopt;
  }
  if (stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return real;
}

const char* http_static_mime(const std::string& file_name) {
  static const struct {
    const char* ext;
    const char* type;
  } TYPES[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},   {"js", "text/javascript; charset=utf-8"},
      {"json", "application/json"},         {"txt", "text/plain; charset=utf-8"},
      {"png", "image/png"},                 {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},               {"gif", "image/gif"},
      {"svg", "image/svg+xml"},             {"ico", "image/x-icon"},
      {"webp", "image/webp"},               {"woff", "font/woff"},
      {"woff2", "font/woff2"},              {"map", "application/json"},
  };
  const size_t slash = file_name.rfind('/');
  const size_t dot = file_name.rfind('.');
  // A dot before the last slash belongs to a folder: a.d/readme gets the fallback type, while
  // app.min.js is looked up as js.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    const char* ext = file_name.c_str() + dot + 1;
    for (const auto& t : TYPES) {
      if (strcasecmp(ext, t.ext) == 0) return t.type;
    }
  }
  return "application/octet-stream";
}
