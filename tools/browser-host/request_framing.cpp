#include "request_framing.h"

#include <strings.h>

#include <charconv>
#include <cstdint>

namespace velmora::browser_host {
namespace {

// The methods whose body the HTTP library reads even when no length is given (a DELETE only has
// one when it gives its length).
bool carriesBody(const std::string& method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI";
}

// A decimal length, digits only; nothing for anything else (a sign, a list, spaces, an overflow).
std::optional<std::uint64_t> decimalLength(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<FramingFault> framingFault(const httplib::Request& req, std::size_t maxBodyBytes) {
  const auto [lengthsBegin, lengthsEnd] = req.headers.equal_range("Content-Length");
  const auto [codingsBegin, codingsEnd] = req.headers.equal_range("Transfer-Encoding");
  const bool hasLength = lengthsBegin != lengthsEnd;
  const bool hasCoding = codingsBegin != codingsEnd;

  std::optional<std::uint64_t> length;
  for (auto it = lengthsBegin; it != lengthsEnd; ++it) {
    const auto value = decimalLength(it->second);
    if (!value || (length && *length != *value)) return FramingFault{400, "请求的 Content-Length 无效或互相矛盾"};
    length = value;
  }
  if (hasCoding) {
    if (hasLength) return FramingFault{400, "请求不能同时带 Content-Length 与 Transfer-Encoding"};
    if (std::next(codingsBegin) != codingsEnd || strcasecmp(codingsBegin->second.c_str(), "chunked") != 0) {
      return FramingFault{501, "只接受 chunked 传输编码"};
    }
  }
  if (length && *length > maxBodyBytes) return FramingFault{413, "请求内容过大"};
  // Without either the library would read until the client closes the connection.
  if (!hasLength && !hasCoding && carriesBody(req.method)) return FramingFault{411, "请求缺少 Content-Length"};
  return std::nullopt;
}

}  // namespace velmora::browser_host
