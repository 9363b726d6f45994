#include "platform/fs.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "platform/atomic_file.h"
#include "platform/file_ops.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kCreateDir = "创建目录失败";
constexpr std::string_view kCopyFile = "复制文件失败";
constexpr std::string_view kCopyTree = "复制目录失败";

bool isDirectory(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void notADirectory(const fs::path& dir) {
  throw Error::wrap(std::string(kCreateDir) + " " + pathToUtf8(dir), "不是目录");
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// dir is inside (or is) root; both absolute and free of links and dots.
bool within(const fs::path& dir, const fs::path& root) {
  auto d = dir.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++d) {
    if (d == dir.end() || *d != *r) return false;
  }
  return true;
}

// Copies source chunk by chunk into out, so memory stays flat whatever the file's size.
void streamInto(const fs::path& source, AtomicFileWriter& out) {
  const int fd = file_ops::open(source, O_RDONLY);
  if (fd < 0) file_ops::fail(kCopyFile, source, errno);
  file_ops::Fd in(fd);
  out.append(in.get(), source);
}

}  // namespace

void ensureDir(const fs::path& dir) {
  if (dir.empty()) file_ops::fail(kCreateDir, dir, ENOENT);
  // Climb to the nearest level that exists, then create the missing ones downwards, so that
  // every level the call touches is one it creates.
  std::vector<fs::path> missing;
  for (fs::path level = dir;; level = level.parent_path()) {
    if (level.filename().empty() && level.has_parent_path() && level != level.root_path()) {
      level = level.parent_path();  // "a/b/" names "a/b"
    }
    struct stat st {};
    if (file_ops::stat(level, st) == 0) {
      if (!S_ISDIR(st.st_mode)) notADirectory(dir);
      break;
    }
    // ENOTDIR: a file stands on a level above; the climb finds it and says so.
    if (errno != ENOENT && errno != ENOTDIR) file_ops::fail(kCreateDir, dir, errno);
    missing.push_back(level);
    if (!level.has_parent_path() || level.parent_path() == level) break;  // a relative first level
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (file_ops::mkdir(*level, 0755) == 0) continue;
    const int err = errno;
    if (err == EEXIST && isDirectory(*level)) continue;  // made by someone else meanwhile
    if (err == EEXIST) notADirectory(dir);
    file_ops::fail(kCreateDir, dir, err);
  }
}

void copyFile(const fs::path& source, const fs::path& target) {
  struct stat from {};
  if (file_ops::stat(source, from) != 0) file_ops::fail(kCopyFile, source, errno);
  if (S_ISDIR(from.st_mode)) file_ops::fail(kCopyFile, source, EISDIR);
  const int fd = file_ops::open(source, O_RDONLY);
  if (fd < 0) file_ops::fail(kCopyFile, source, errno);
  file_ops::Fd in(fd);
  copyOpenFile(in.get(), source, target);
}

void copyOpenFile(int sourceFd, const fs::path& source, const fs::path& target) {
  struct stat from {};
  if (::fstat(sourceFd, &from) != 0) file_ops::fail(kCopyFile, source, errno);
  if (S_ISDIR(from.st_mode)) file_ops::fail(kCopyFile, source, EISDIR);

  struct stat to {};
  if (file_ops::stat(target, to) == 0) {
    // Copying a file onto itself would read what it is overwriting; it already holds the bytes.
    if (sameFile(from, to)) return;
  } else if (errno != ENOENT) {
    file_ops::fail(kCopyFile, target, errno);
  }

  const fs::path parent = target.parent_path();
  if (!parent.empty()) ensureDir(parent);

  AtomicFileWriter out(target, kCopyFile);
  out.append(sourceFd, source);
  out.commit();
}

fs::path copyToNewFile(const fs::path& source, const fs::path& target,
                       const std::function<fs::path(int)>& alternative) {
  struct stat from {};
  if (file_ops::stat(source, from) != 0) file_ops::fail(kCopyFile, source, errno);
  if (S_ISDIR(from.st_mode)) file_ops::fail(kCopyFile, source, EISDIR);
  // Start from a name that nothing holds, so the writer has no link to follow out of the
  // directory; the rename claims the name for good and moves on should another copy take it first.
  fs::path first = target;
  for (int attempt = 1;; ++attempt) {
    struct stat st {};
    if (file_ops::lstat(first, st) != 0) {
      if (errno != ENOENT) file_ops::fail(kCopyFile, first, errno);
      break;
    }
    if (attempt >= 1000) file_ops::fail(kCopyFile, target, EEXIST);
    first = target.parent_path() / alternative(attempt).filename();
  }
  AtomicFileWriter out(first, kCopyFile);
  streamInto(source, out);
  return out.commitAsNew(alternative);
}

void copyTree(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  if (!file_ops::allowed()) file_ops::fail(kCopyTree, source, errno);
  const fs::path from = fs::canonical(source, ec);
  if (ec) file_ops::fail(kCopyTree, source, ec.value());
  if (!isDirectory(from)) file_ops::fail(kCopyTree, source, ENOTDIR);
  const fs::path to = fs::weakly_canonical(fs::absolute(target, ec), ec);
  if (ec) file_ops::fail(kCopyTree, target, ec.value());
  // A target inside the source would grow while it is being walked.
  if (within(to, from)) throw Error::wrap(std::string(kCopyTree) + " " + pathToUtf8(target), "目标文件夹位于源文件夹之内");

  ensureDir(to);
  if (!file_ops::allowed()) file_ops::fail(kCopyTree, from, errno);
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) file_ops::fail(kCopyTree, from, ec.value());
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });

  for (const auto& entry : entries) {
    const fs::path name = entry.path().filename();
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) file_ops::fail(kCopyTree, entry.path(), ec.value());
    if (fs::is_directory(status)) {
      copyTree(entry.path(), to / name);
    } else if (fs::is_regular_file(status)) {
      copyFile(entry.path(), to / name);
    }
  }
}

namespace {

EntryKind kindOf(int statResult, const struct stat& st, const fs::path& path) {
  if (statResult != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::missing;
    file_ops::fail("读取文件信息失败", path, errno);
  }
  if (S_ISREG(st.st_mode)) return EntryKind::regularFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::directory;
  return EntryKind::other;
}

}  // namespace

EntryKind entryKind(const fs::path& path) {
  struct stat st {};
  const int result = file_ops::lstat(path, st);
  return kindOf(result, st, path);
}

EntryKind targetKind(const fs::path& path) {
  struct stat st {};
  const int result = file_ops::stat(path, st);
  return kindOf(result, st, path);
}

bool isRegularFile(const fs::path& path) {
  struct stat st {};
  return file_ops::stat(path, st) == 0 && S_ISREG(st.st_mode);
}

std::uint64_t fileSize(const fs::path& path) {
  struct stat st {};
  if (file_ops::stat(path, st) != 0) file_ops::fail("读取文件大小失败", path, errno);
  return static_cast<std::uint64_t>(st.st_size);
}

bool removeFile(const fs::path& path) noexcept { return ::unlink(path.c_str()) == 0; }

std::uint64_t freeSpace(const fs::path& path) {
  struct statvfs vfs {};
  if (!file_ops::allowed() || ::statvfs(path.c_str(), &vfs) != 0) file_ops::fail("查询磁盘空间失败", path, errno);
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

}  // namespace velmora::platform
