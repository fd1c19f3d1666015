/*
 * Turns a seed text into the web API key and makes a random seed when the preferences hold none.
 * The seed from http_key_seed goes to http_key_derive, which joins it with the build stamp,
 * stretches the result through SHA-512 and rewrites the digest as printable text. The preferences
 * entry is the only state kept between runs, so within one build the same seed gives the same key.
 * GnuTLS failures are logged and yield an empty string.
 */
#include "net/http_key.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

#include "frame/config.h"
#include "frame/log.h"
#include "frame/prefs.h"
#include "frame/text.h"

namespace {

// Joins the seed and the build stamp; the same in every build of the same day and time.
const char KEY_SEPARATOR = '#';
// Fixed when this source is compiled: recompiling it changes the derived key though the seed stays
// the same.
const char BUILD_DATE[] = __DATE__;  // "Mmm dd yyyy"
const char BUILD_TIME[] = __TIME__;  // "hh:mm:ss"

}  // namespace

std::string http_key_digest(const std::string& text, size_t length) {
  std::string out;
  out.reserve(length);
  for (uint32_t counter = 1; out.size() < length; ++counter) {
    std::string block(4, '\0');
    // Big-endian counter, so block 1 starts with the bytes 00 00 00 01; it makes each block's hash
    // differ.
    for (int i = 0; i < 4; ++i) block[i] = static_cast<char>((counter >> (24 - 8 * i)) & 0xff);
    block += text;
    unsigned char hash[64];
    if (gnutls_hash_fast(GNUTLS_DIG_SHA512, block.data(), block.size(), hash) < 0) {
      log_line(" !! http_key_digest: SHA-512 failed");
      return {};
    }
    // A block gives at most 64 bytes: 128 need two blocks, or more when zero bytes were skipped.
    for (unsigned char byte : hash) {
      if (byte != 0 && out.size() < length) out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

std::string http_key_from_digest(const std::string& seed, const std::string& digest) {
  // Without a zero byte find gives npos, and substr keeps the whole digest.
  std::string material = digest.substr(0, digest.find('\0'));
  if (material.empty()) material = seed;
  std::string key = text_base64_encode(material);
  // One character replaces one, so the length stays, but the key can no longer be decoded.
  for (char& c : key) {
    if (c == '+' || c == '&' || c == '/' || c == '=' || c == '\n' || c == '\r') c = '*';
  }
  return key;
}

std::string http_key_derive(const std::string& seed) {
  std::string text = seed + KEY_SEPARATOR + BUILD_DATE + BUILD_TIME;
  return http_key_from_digest(seed, http_key_digest(text, HTTP_KEY_DIGEST_BYTES));
}

std::string http_key_random_text(size_t length) {
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const unsigned alphabet_size = sizeof(ALPHABET) - 1;  // 62
  std::string out;
  while (out.size() < length) {
    unsigned char bytes[64];
    if (gnutls_rnd(GNUTLS_RND_KEY, bytes, sizeof bytes) < 0) {
      log_line(" !! http_key_random_text: no random bytes");
      return {};
    }
    for (unsigned char byte : bytes) {
      // 248 = 4 * 62: bytes above it are dropped so every character is equally likely.
      if (byte < 248 && out.size() < length) out.push_back(ALPHABET[byte % alphabet_size]);
    }
  }
  return out;
}

std::string http_key_seed() {
  tCONFIG* cfg = prefs_get();
  const char* stored = cfg ? config_get_str(cfg, "prefs", "api_key_seed") : nullptr;
  if (stored && *stored) return stored;
  std::string seed = http_key_random_text(HTTP_KEY_SEED_CHARS);
  if (!cfg) {
    log_line(" ?? http_key_seed: no preferences, the API key lasts for this run only");
    return seed;
  }
  config_set_str(cfg, "prefs", "api_key_seed", seed);
  // A failed save is only logged; the new seed is still returned and used.
  if (config_save(cfg) != 0) log_line(" !! http_key_seed: could not save the new API key seed");
  else log_line(" -- made a new API key seed");
  return seed;
}

bool http_key_equal(const std::string& a, const std::string& b) {
  // Unequal lengths are flagged here because the loop reads missing bytes as 0, which would match
  // a real zero byte.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}
