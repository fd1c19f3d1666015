// The web API key: derived once at start-up from the seed setting "api_key_seed" and the build stamp.
#pragma once
#include <string>

constexpr size_t HTTP_KEY_DIGEST_BYTES = 128;
constexpr size_t HTTP_KEY_SEED_CHARS = 82;

// The digest of a text: SHA-512 blocks over a counter and the text, stretched to `length` bytes.
// Zero bytes are skipped while stretching, so the result holds no zero byte.
std::string http_key_digest(const std::string& text, size_t length);
// The key from the seed and a digest of the seed text: the digest up to its first zero byte (the
// seed itself when that is empty), base64-encoded, with '+', '&', '/', '=', CR and LF turned to '*'.
std::string http_key_from_digest(const std::string& seed, const std::string& digest);
// The key for a seed in this build.
std::string http_key_derive(const std::string& seed);
// The seed setting; when it is missing or empty a random seed is made and stored in the preferences.
std::string http_key_seed();
// A random text of letters and digits from the system's key-grade generator.
std::string http_key_random_text(size_t length);
// Compares two keys in time that depends only on their lengths.
bool http_key_equal(const std::string& a, const std::string& b);
