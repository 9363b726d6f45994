#include "platform/app_directory.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/os_cause.h"
#include "platform/fs.h"

namespace velmora::platform {
namespace {

bool isAbsoluteText(const char* value) { return value != nullptr && value[0] == '/'; }

// Makes each missing folder on the way; the last one is the user's own (0700), as the data in it is.
void makeDataFolder(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return;
  const auto parent = dir.parent_path();
  if (!parent.empty() && parent != dir) std::filesystem::create_directories(parent, ec);
  if (ec) throw Error::wrap("创建数据目录失败 " + pathToUtf8(dir), osErrorCause(ec.value()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Error::wrap("创建数据目录失败 " + pathToUtf8(dir), osErrorCause(errno));
  }
  if (!std::filesystem::is_directory(dir, ec)) {
    throw Error::wrap("创建数据目录失败 " + pathToUtf8(dir), osErrorCause(ENOTDIR));
  }
}

}  // namespace

std::string applicationDirectory() {
  std::error_code ec;
  // Linux: the kernel's link to the running image. A Windows host uses GetModuleFileNameW here.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) return pathToUtf8(exe.parent_path());
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) return pathToUtf8(cwd);
  return {};
}

bool canCreateFilesIn(const std::string& dir) {
  std::string name = pathToUtf8(pathFromUtf8(dir.empty() ? "." : dir) / ".velmora-write-check-XXXXXX");
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(name.c_str());
  return true;
}

std::string userDataDirectory(const char* xdgDataHome, const char* home) {
  // A relative XDG_DATA_HOME is to be ignored, so that the folder never depends on where the
  // program was started from.
  if (isAbsoluteText(xdgDataHome)) return pathToUtf8(pathFromUtf8(xdgDataHome) / "velmora");
  if (home == nullptr || home[0] == '\0') throw Error("无法确定用户数据目录: 没有设置 HOME");
  return pathToUtf8(pathFromUtf8(home) / ".local" / "share" / "velmora");
}

std::string chooseDataDirectory(const std::string& executableDir, const char* xdgDataHome, const char* home) {
  if (canCreateFilesIn(executableDir)) return executableDir;
  const std::string dir = userDataDirectory(xdgDataHome, home);
  makeDataFolder(pathFromUtf8(dir));
  return dir;
}

std::string dataDirectory() {
  return chooseDataDirectory(applicationDirectory(), ::getenv("XDG_DATA_HOME"), ::getenv("HOME"));
}

}  // namespace velmora::platform
