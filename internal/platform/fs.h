#pragma once
// Paths cross the program as UTF-8 text; this turns them into the platform's path type.
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::platform {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string pathToUtf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace velmora::platform
