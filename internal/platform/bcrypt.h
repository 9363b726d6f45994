#pragma once
// bcrypt password hashes: version "2a", cost 10, a fresh random salt each time.
#include <string>
#include <string_view>

namespace velmora::platform {

// The 60-character hash text of the password. Throws velmora::Error with the cause when the
// password cannot be hashed: longer than 72 bytes (bcrypt would silently drop the rest),
// holding a NUL byte, or the system's random source failing.
std::string bcryptHash(std::string_view password);

// True when the password matches the hash. A hash that is not valid bcrypt text, or a password
// that could never have been hashed, never matches.
bool bcryptVerify(std::string_view password, std::string_view hash);

}  // namespace velmora::platform
