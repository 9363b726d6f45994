#pragma once
// The one cookie the team server reads, from the Cookie headers a browser sends.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::server {

inline constexpr std::string_view kSessionCookie = "velmora_session";

// The value of the cookie `name` in "a=1; b=2" headers, the first one that names it; nothing
// when no header does. Pairs without "=" and spaces around them are skipped.
std::optional<std::string> cookieValue(const std::vector<std::string_view>& headers, std::string_view name);

// The Set-Cookie value for the session token: HttpOnly, Secure, SameSite=Strict, Path=/.
std::string sessionCookie(std::string_view token);

}  // namespace velmora::server
