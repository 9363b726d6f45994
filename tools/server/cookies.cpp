/*
 * Picks one cookie's value out of raw Cookie headers and builds the Set-Cookie text that hands the
 * session token to the browser.
 */
#include "cookies.h"

namespace velmora::server {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> cookieValue(const std::vector<std::string_view>& headers, std::string_view name) {
  for (std::string_view header : headers) {
    while (!header.empty()) {
      const auto end = header.find(';');
      const std::string_view pair = header.substr(0, end);
      // Moves past the pair before it is examined, so that each "continue" below goes on to the
      // next one. After the last pair the header is empty and the loop ends.
      header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      if (trimmed(pair.substr(0, eq)) != name) continue;
      std::string_view value = trimmed(pair.substr(eq + 1));
      // The length check keeps a lone quote from counting as both ends; a value of two quotes
      // becomes empty.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return std::string(value);
    }
  }
  return std::nullopt;
}

std::string sessionCookie(std::string_view token) {
  std::string out(kSessionCookie);
  out.append("=").append(token).append("; HttpOnly; Secure; SameSite=Strict; Path=/");
  return out;
}

}  // namespace velmora::server
