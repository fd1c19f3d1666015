/*
 * Decides whether a package's script may run by comparing a remembered answer with the script's
 * present text. Shipped packages pass at once; for others script_consent hashes the text and looks
 * up the stored verdict under the package's folder name. If the stored value fits neither verdict
 * for this hash, the user is asked and the new answer replaces the old one. A hash that cannot be
 * computed counts as a refusal.
 */
#include "content/script_consent.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include <cctype>

#include "content/dlc.h"
#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/sys.h"

namespace {

const char* const CONSENT_GROUP = "scripts";

std::string folder_name(const tDLC& package) {
  size_t slash = package.path.find_last_of('/');
  return slash == std::string::npos ? package.path : package.path.substr(slash + 1);
}

// Shipped packages lie in the folders "core" and "user" of the dlc folder.
bool is_shipped(const tDLC& package) {
  if (package.path.size() >= 2 && package.path.compare(package.path.size() - 2, 2, "::") == 0) return false;
  std::string folder = folder_name(package);
  return folder == "core" || folder == "user";
}

// The configuration key of a package: its folder name with every byte outside [A-Za-z0-9._-]
// written as %XX, so no name can break the file's "key=value" lines.
std::string consent_key(const tDLC& package) {
  static const char hex[] = "0123456789ABCDEF";
  std::string key;
  for (unsigned char c : folder_name(package)) {
    if (isalnum(c) || c == '.' || c == '_' || c == '-') {
      key += static_cast<char>(c);
    } else {
      // "My Pack" becomes "My%20Pack". A percent sign is itself escaped, as %25, so two different
      // folder names cannot end up with the same key.
      key += '%';
      key += hex[c >> 4];
      key += hex[c & 15];
    }
  }
  return key;
}

// Removes one pair of quotes, and only when both are there; a lone quote character stays.
std::string unquoted(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

std::string display_name(const tDLC& package) {
  std::string name = unquoted(package.name);
  if (name.empty()) name = unquoted(package.key);
  if (name.empty()) name = folder_name(package);
  return name;
}

}  // namespace

// The 32 digest bytes become 64 digits, high half of each byte first.
std::string script_sha256_hex(const std::string& text) {
  unsigned char digest[32];
  if (gnutls_hash_fast(GNUTLS_DIG_SHA256, text.data(), text.size(), digest) != 0) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : digest) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

int script_consent(const tDLC& package, const std::string& text) {
  if (is_shipped(package)) return 1;
  std::string sha = script_sha256_hex(text);
  if (sha.empty()) {
    log_linef(" !! cannot compute the SHA-256 of the script of DLC %s; it does not run", package.path.c_str());
    return 0;
  }
  tCONFIG* cfg = prefs_get();
  std::string key = consent_key(package);
  const char* kept = cfg ? config_get_str(cfg, CONSENT_GROUP, key) : nullptr;
  std::string kept_text = kept ? kept : "";
  // Verdict and hash are stored as one value, so a changed text matches neither comparison and
  // falls through to the question, which then mentions the change.
  if (kept_text == "allow " + sha) return 1;
  if (kept_text == "deny " + sha) {
    log_linef(" -- script of DLC %s not allowed by the user", package.path.c_str());
    return 0;
  }

  std::string name = display_name(package);
  std::string question = text_format(
      "The DLC \"%s\" comes with a script%s. A script runs as a program on this computer, with "
      "access to all your notes and files.\n\nAllow the script of DLC \"%s\" to run? Choose this "
      "only when you trust where the DLC came from; without its script the DLC's items are drawn "
      "the default way.",
      name.c_str(), kept_text.empty() ? "" : " that has changed since you last answered", name.c_str());
  int allowed = sys_confirm("Quillhaven", question);
  log_linef(" -- script of DLC %s %s by the user (sha256 %s)", package.path.c_str(),
            allowed ? "allowed" : "not allowed", sha.c_str());
  // Without a configuration the answer serves this call only. A failed save does not alter the
  // result either, since the answer is already set in memory.
  if (cfg) {
    config_set_str(cfg, CONSENT_GROUP, key, (allowed ? "allow " : "deny ") + sha);
    if (!cfg->app_filename.empty() && config_save(cfg) != 0)
      log_linef(" !! cannot save the configuration file %s", cfg->app_filename.c_str());
  }
  return allowed;
}
