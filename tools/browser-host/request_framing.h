#pragma once
// How a request says where its body ends, checked before any of the body is read. A request whose
// framing could be read two ways (two different Content-Length values, a Content-Length beside a
// Transfer-Encoding) is refused, so the host and anything between it and the client can never
// disagree on where one request ends and the next begins.
#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>

namespace velmora::browser_host {

struct FramingFault {
  int status;
  std::string text;
};

// Nothing when the framing is sound and the body, if announced, is at most maxBodyBytes.
std::optional<FramingFault> framingFault(const httplib::Request& req, std::size_t maxBodyBytes);

}  // namespace velmora::browser_host
