/*
 * Creates uniquely named temporary files and directories and ties their removal to an object's
 * lifetime. The constructors build a template with pattern(), have the C library fill it in, and
 * store the path only once creation has succeeded. From then on a non-empty path_ means ownership:
 * destructors and move assignment delete what it names, and a move empties the source.
 */
#include "platform/temp_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "base/os_cause.h"
#include "platform/file_ops.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string pattern(std::string_view what, std::string_view name, std::string_view suffix,
                    const fs::path& directory = {}) {
  std::error_code ec;
  // ec can only be set when no directory was given; a given one is used unchecked here.
  fs::path dir = directory.empty() ? fs::temp_directory_path(ec) : directory;
  if (ec) throw Error::wrap(what, osErrorCause(ec.value()));
  std::string leaf = "zvr_";
  leaf += name;
  leaf += "XXXXXX";
  leaf += suffix;
  return (dir / leaf).string();
}

}  // namespace

TempFile::TempFile(std::string_view name, std::string_view suffix, const fs::path& directory) {
  static constexpr std::string_view kWhat = "创建临时文件失败";
  std::string p = pattern(kWhat, name, suffix, directory);
  if (!file_ops::allowed()) throw Error::wrap(kWhat, osErrorCause(errno));
  // Replaces the six X's inside p itself; the suffix length, 4 for ".zip", tells it where they
  // end.
  const int fd = mkostemps(p.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd < 0) throw Error::wrap(kWhat, osErrorCause(errno));
  ::close(fd);
  path_ = std::move(p);
}

TempFile::~TempFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  // Without this test a self-move would delete the file the object still names.
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

TempDir::TempDir(std::string_view name) {
  static constexpr std::string_view kWhat = "创建临时目录失败";
  std::string p = pattern(kWhat, name, {});
  if (!file_ops::allowed()) throw Error::wrap(kWhat, osErrorCause(errno));
  if (mkdtemp(p.data()) == nullptr) throw Error::wrap(kWhat, osErrorCause(errno));
  path_ = std::move(p);
}

namespace {
void removeTree(const fs::path& path) noexcept {
  if (path.empty()) return;
  // Failures land in ec instead of being thrown, as destructors call this.
  std::error_code ec;
  fs::remove_all(path, ec);
}
}  // namespace

TempDir::~TempDir() { removeTree(path_); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    removeTree(path_);
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

}  // namespace velmora::platform
