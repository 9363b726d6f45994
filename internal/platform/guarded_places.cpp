#include "platform/guarded_places.h"

#include <sys/stat.h>

#include <optional>
#include <system_error>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithFolded(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lowerAscii(text[i]) != lowerAscii(prefix[i])) return false;
  }
  return true;
}

bool equalFolded(const std::string& a, const std::string& b) { return a.size() == b.size() && startsWithFolded(a, b); }

}  // namespace

bool reachesGuarded(const fs::path& target, const GuardedPlaces& guarded) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  if (ec) return false;
  // Physical resolution, as the kernel does it: a link in the existing part is followed before a
  // ".." after it is applied.
  const fs::path real = fs::weakly_canonical(absolute, ec);
  if (ec) return false;

  std::vector<Identity> places;
  for (const auto& place : guarded.places) {
    if (const auto id = identityOf(place)) places.push_back(*id);
  }
  const std::optional<Identity> directory =
      guarded.directory.empty() ? std::nullopt : identityOf(guarded.directory);

  // The target and each folder above it: one of them being a guarded place, or a guarded name in
  // the guarded directory, means the write lands inside it. The path is canonical, so every level
  // is a real directory and its identity is that of the place the write goes through.
  for (fs::path level = real; !level.empty(); level = level.parent_path()) {
    if (const auto id = identityOf(level)) {
      for (const auto& place : places) {
        if (*id == place) return true;
      }
    }
    const fs::path parent = level.parent_path();
    if (directory && !level.filename().empty()) {
      const auto parentId = identityOf(parent);
      if (parentId && *parentId == *directory) {
        const std::string name = level.filename().string();
        for (const auto& guardedName : guarded.names) {
          if (equalFolded(name, guardedName)) return true;
        }
        for (const auto& prefix : guarded.prefixes) {
          if (startsWithFolded(name, prefix)) return true;
        }
      }
    }
    if (parent == level) break;
  }
  return false;
}

}  // namespace velmora::platform
