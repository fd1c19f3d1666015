// The user's consent to package scripts: a script runs as native code with the user's rights, so
// the script of any package but the shipped core and user packages runs only once the user has
// allowed that package. The answer is kept in the configuration (group "scripts") with the
// script's SHA-256; a changed script asks again.
#pragma once
#include <string>

struct tDLC;

// 1 when the package's script text may run, asking the user when there is no kept answer for
// this text.
int script_consent(const tDLC& package, const std::string& text);

// Lower-case hexadecimal SHA-256 of the text; empty when it cannot be computed.
std::string script_sha256_hex(const std::string& text);
