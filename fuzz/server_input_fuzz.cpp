// What the team server reads from a browser before any operation runs: the Cookie headers and an
// upload's file name. The cookie found is always a piece of what was sent; a safe name is never
// a path, never a control character, never more than its limit, and stays as it is when made
// safe again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cookies.h"
#include "upload_name.h"

namespace {

std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xc0) != 0x80;
  return n;
}

void checkName(std::string_view given) {
  const std::string safe = velmora::server::safeUploadName(given);
  if (safe.empty()) return;
  if (safe == "." || safe == ".." || safe.find_first_of("/\\") != std::string::npos) std::abort();
  for (unsigned char c : safe) {
    if (c < 0x20 || c == 0x7f) std::abort();
  }
  if (codePoints(safe) > 120 || safe.front() == ' ' || safe.back() == '.') std::abort();
  if (velmora::server::safeUploadName(safe) != safe) std::abort();
}

void checkCookies(std::string_view input) {
  std::vector<std::string_view> headers;
  while (!input.empty()) {
    const auto at = input.find('\n');
    headers.push_back(input.substr(0, at));
    if (at == std::string_view::npos) break;
    input.remove_prefix(at + 1);
  }
  const auto value = velmora::server::cookieValue(headers, velmora::server::kSessionCookie);
  if (!value) return;
  bool inside = false;
  for (auto header : headers) inside = inside || header.find(*value) != std::string_view::npos;
  if (!inside || value->find(';') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkName(input);
  checkCookies(input);
  return 0;
}
