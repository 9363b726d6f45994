#pragma once
// Secrets of one run: the bridge token and the page's script nonces.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::browser_host {

// `bytes` bytes from OpenSSL's secure random source, as lower-case hex.
// Throws velmora::Error when the source cannot deliver.
std::string randomHex(std::size_t bytes);

// Compares a presented token with the expected one in time that does not depend on where they differ.
bool tokenMatches(std::string_view presented, std::string_view expected);

}  // namespace velmora::browser_host
