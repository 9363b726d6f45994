#include "platform/bcrypt.h"

#include <crypt.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/error.h"

namespace velmora::platform {
namespace {

constexpr size_t kMaxPasswordBytes = 72;
constexpr int kCost = 10;

// crypt_r works on C strings and bcrypt reads only 72 bytes, so anything longer or with an
// embedded NUL would be hashed as a different, shorter password.
const char* unhashableReason(std::string_view password) {
  if (password.size() > kMaxPasswordBytes) return "密码超过 72 字节，无法计算哈希";
  if (password.find('\0') != std::string_view::npos) return "密码含有空字符，无法计算哈希";
  return nullptr;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string bcryptHash(std::string_view password) {
  if (const char* reason = unhashableReason(password)) throw Error(reason);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // A null random source makes libxcrypt draw the salt from the system's secure generator.
  if (crypt_gensalt_rn("$2a$", kCost, nullptr, 0, setting, sizeof setting) == nullptr) {
    throw Error(std::string("生成盐值失败: ") + std::strerror(errno));
  }
  auto data = std::make_unique<crypt_data>();
  const std::string pw(password);
  const char* hash = crypt_r(pw.c_str(), setting, data.get());
  if (hash == nullptr || hash[0] == '*') throw Error("bcrypt 计算失败");
  return hash;
}

bool bcryptVerify(std::string_view password, std::string_view hash) {
  if (unhashableReason(password) != nullptr) return false;
  if (hash.size() != 60 || hash.substr(0, 1) != "$" || hash.find('\0') != std::string_view::npos) return false;
  const std::string prefix(hash.substr(0, 4));
  if (prefix != "$2a$" && prefix != "$2b$" && prefix != "$2y$") return false;
  auto data = std::make_unique<crypt_data>();
  const std::string pw(password), stored(hash);
  const char* computed = crypt_r(pw.c_str(), stored.c_str(), data.get());
  if (computed == nullptr || computed[0] == '*') return false;
  return constantTimeEquals(computed, stored);
}

}  // namespace velmora::platform
