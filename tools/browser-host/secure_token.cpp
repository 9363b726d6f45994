#include "secure_token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

#include "base/error.h"

namespace velmora::browser_host {

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) throw Error("无法取得安全随机数");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes * 2);
  for (unsigned char b : raw) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

bool tokenMatches(std::string_view presented, std::string_view expected) {
  // The length is no secret (every token has the same one); the content is compared in full.
  if (presented.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(presented.data(), expected.data(), expected.size()) == 0;
}

}  // namespace velmora::browser_host
