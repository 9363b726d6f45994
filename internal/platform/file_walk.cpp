/*
 * Lists a directory completely, sorts the names, then visits files and descends into folders in
 * that order, building each relative path from the prefix handed down.
 */
#include "platform/file_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/fs.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

void walk(const fs::path& dir, const std::string& prefix,
          const std::function<void(const fs::path&, const std::string&)>& visit) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // An error halfway through the listing drops the names already read, so a directory is visited
  // from a full listing or not at all.
  if (ec) return;
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned char
  for (const auto& name : names) {
    const fs::path path = dir / name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      walk(path, relative, visit);
    } else if (S_ISREG(st.st_mode)) {
      visit(path, relative);
    }
  }
}

}  // namespace

void walkRegularFiles(const fs::path& root,
                      const std::function<void(const fs::path& file, const std::string& relative)>& visit) {
  // stat follows links, so root itself may be one; entries below it are judged by lstat instead.
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  walk(root, "", visit);
}

}  // namespace velmora::platform
