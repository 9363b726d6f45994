#include "platform/app_directory.h"

#include <filesystem>
#include <system_error>

#include "platform/fs.h"

namespace velmora::platform {

std::string applicationDirectory() {
  std::error_code ec;
  // Linux: the kernel's link to the running image. A Windows host uses GetModuleFileNameW here.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) return pathToUtf8(exe.parent_path());
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) return pathToUtf8(cwd);
  return {};
}

}  // namespace velmora::platform
