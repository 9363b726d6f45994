/*
 * Walks a relative path down from a root directory, opening each element from the handle of the
 * directory before it, so a link swapped in on the way is refused rather than followed. Both
 * opening functions share one walk and differ only in whether missing directories are made.
 * Removal reaches the parent by that walk, then unlinks the last name from the parent's handle.
 */
#include "platform/beneath.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

file_ops::Fd open(const fs::path& root, std::string_view relative, int flags, mode_t mode, bool create) {
  std::vector<std::string> parts;
  if (!relativeElements(relative, parts) || parts.empty()) {
    errno = EINVAL;
    return {};
  }
  file_ops::Fd dir(file_ops::open(root, O_RDONLY | O_DIRECTORY));
  if (!dir.valid()) return {};
  // Stops one short of the end: for "a/b/c" the loop opens a, then b, and c is left for the final
  // openat with the caller's flags.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const char* name = parts[i].c_str();
    int next = file_ops::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means someone else made the name first; the second openat then decides whether it
      // is a real directory or a link to refuse.
      if (file_ops::mkdirat(dir.get(), name, 0755) != 0 && errno != EEXIST) return {};
      next = file_ops::openat(dir.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    }
    if (next < 0) return {};
    dir = file_ops::Fd(next);
  }
  const char* last = parts.back().c_str();
  if (create && (flags & O_DIRECTORY) != 0 && file_ops::mkdirat(dir.get(), last, 0755) != 0 && errno != EEXIST) return {};
  return file_ops::Fd(file_ops::openat(dir.get(), last, flags | O_NOFOLLOW, mode));
}

}  // namespace

bool relativeElements(std::string_view relative, std::vector<std::string>& out) {
  if (relative.empty()) return true;
  if (relative.front() == '/' || relative.front() == '\\') return false;
  // A drive ("C:", "C:\x", "C:x") is absolute on the system these paths are written on.
  if (relative.size() >= 2 && relative[1] == ':') return false;
  std::string part;
  // Ends one element: "a//./b" yields only a and b, while ".." is refused instead of being
  // resolved.
  auto take = [&] {
    if (part == "..") return false;
    if (!part.empty() && part != ".") out.push_back(part);
    part.clear();
    return true;
  };
  for (char c : relative) {
    if (c == '\0') return false;
    if (c == '/' || c == '\\') {
      if (!take()) return false;
    } else {
      part += c;
    }
  }
  // No separator follows the last element, so it is taken here; after "a/" it is empty and adds
  // nothing.
  return take();
}

file_ops::Fd openBeneath(const fs::path& root, std::string_view relative, int flags, mode_t mode) {
  return open(root, relative, flags, mode, false);
}

file_ops::Fd openBeneathCreating(const fs::path& root, std::string_view relative, int flags, mode_t mode) {
  return open(root, relative, flags, mode, true);
}

int removeBeneath(const fs::path& root, std::string_view relative) {
  std::string parent(relative);
  std::string name;
  // "a/b/c.txt" splits into parent "a/b" and name "c.txt"; a trailing separator leaves the name
  // empty, which fails with EINVAL.
  const auto cut = parent.find_last_of("/\\");
  if (cut == std::string::npos) {
    name = parent;
    parent.clear();
  } else {
    name = parent.substr(cut + 1);
    parent.resize(cut);
  }
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  file_ops::Fd dir = parent.empty() ? file_ops::Fd(file_ops::open(root, O_RDONLY | O_DIRECTORY))
                                    : openBeneath(root, parent, O_RDONLY | O_DIRECTORY);
  if (!dir.valid()) return -1;
  // The name itself must not hold a NUL or a separator; relativeElements refused those in the parent.
  if (name.find('\0') != std::string::npos || name.find_first_of("/\\") != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  return file_ops::unlinkat(dir.get(), name.c_str());
}

fs::path pathOfOpenFile(int fd) {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  return ec ? fs::path() : path;
}

}  // namespace velmora::platform
