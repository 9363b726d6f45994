#include "platform/inside_root.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/beneath.h"
#include "platform/file_ops.h"
#include "platform/fs.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

ResolvedPath resolveInside(const fs::path& root, std::string_view relative) {
  std::vector<std::string> parts;
  if (!relativeElements(relative, parts)) return {Resolution::refused, {}};

  std::error_code ec;
  if (!file_ops::allowed()) file_ops::fail("解析路径失败", root, errno);
  const fs::path realRoot = fs::canonical(root, ec);
  if (ec) file_ops::fail("解析路径失败", root, ec.value());

  // Walk one element at a time, following each link by hand, so that no step leaves the root
  // (a link out to a place whose own link leads back in would pass a check of the end alone).
  fs::path here = realRoot;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    fs::path next = here / pathFromUtf8(parts[i]);
    struct stat st {};
    if (file_ops::lstat(next, st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR) file_ops::fail("解析路径失败", next, errno);
      // Nothing there: the rest are plain names under a real directory inside the root.
      for (std::size_t j = i + 1; j < parts.size(); ++j) next /= pathFromUtf8(parts[j]);
      return {Resolution::missing, next};
    }
    if (S_ISLNK(st.st_mode)) {
      const fs::path linked = fs::canonical(next, ec);
      if (ec || !within(linked, realRoot)) return {Resolution::refused, {}};
      next = linked;
    }
    here = std::move(next);
  }
  return {Resolution::found, here};
}

}  // namespace velmora::platform
