#pragma once
// Turning a relative path that came from outside (the page, a stored row, a backup package) into
// a real location that is certain to lie inside a root directory.
#include <filesystem>
#include <string_view>

namespace velmora::platform {

enum class Resolution {
  found,    // path names an existing file or directory inside the root
  missing,  // nothing there yet; path is where it would be, inside the root
  refused,  // the relative path leads out of the root; path is empty
};

struct ResolvedPath {
  Resolution resolution;
  std::filesystem::path path;  // real location: the root and every symbolic link resolved
};

// Both "\" and "/" separate elements (stored paths use backslashes). Refused: an absolute path
// ("/x", "\x", "C:…"), any ".." element, a NUL, and a path whose real location, symbolic links
// followed, lies outside the root's real location (a link inside the root pointing out of it, or
// a link that points nowhere, since a file created through it could land anywhere). "." and empty
// elements are skipped; the empty path is the root itself.
// Throws "解析路径失败 ROOT: cause" when the root itself cannot be resolved.
ResolvedPath resolveInside(const std::filesystem::path& root, std::string_view relative);

}  // namespace velmora::platform
