/*
 * Resolves a directory name to a normalized absolute path, then checks in turn that it exists, can
 * be examined, is a directory and takes a new file, throwing at the first check that fails.
 */
#include "data_directory.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/error.h"
#include "platform/fs.h"

namespace velmora::browser_host {
namespace {

std::string writeFaultText(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "没有写入权限";
    case EROFS:
      return "文件系统只读";
    case ENOSPC:
      return "磁盘空间不足";
    case EDQUOT:
      return "超出磁盘配额";
    default:
      return std::strerror(err);
  }
}

// Permission bits do not tell (root writes anywhere, a read-only mount refuses everyone): a file
// created and removed again does.
int writeProbe(const std::filesystem::path& dir) {
  // mkstemp fills in the X's inside name itself, so the same string then names the file to unlink.
  std::string name = platform::pathToUtf8(dir / ".velmora-write-check-XXXXXX");
  const int fd = mkstemp(name.data());
  if (fd < 0) return errno;
  close(fd);
  unlink(name.c_str());
  return 0;
}

}  // namespace

std::string usableDataDirectory(const std::string& dir) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(platform::pathFromUtf8(dir), ec);
  if (ec) throw Error::wrap("数据目录无效: " + dir, ec.message());
  // Resolved by text alone: "/srv/./db/" becomes "/srv/db/" here and "/srv/db" in the step after.
  absolute = absolute.lexically_normal();
  // "dir/" names dir; the root stays as it is.
  if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
  const std::string path = platform::pathToUtf8(absolute);
  const auto status = std::filesystem::status(absolute, ec);
  // Tested before ec, which a missing path may set too; the other way round it would be reported
  // as inaccessible.
  if (status.type() == std::filesystem::file_type::not_found) throw Error("数据目录不存在: " + path);
  if (ec) throw Error::wrap("数据目录无法访问: " + path, ec.message());
  if (status.type() != std::filesystem::file_type::directory) throw Error("数据目录不是目录: " + path);
  if (const int err = writeProbe(absolute); err != 0) {
    throw Error("数据目录不可写: " + path + "（" + writeFaultText(err) + "）");
  }
  return path;
}

}  // namespace velmora::browser_host
