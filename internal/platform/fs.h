#pragma once
// The files seam: paths as UTF-8 text, directories, copies and free space. Every failure is one
// velmora::Error "what PATH: cause" with the cause in plain Chinese ("复制文件失败 /d/a.pdf:
// 磁盘空间不足"); nothing of the standard library's English text passes through.
// Atomic writes: atomic_file.h. Temporary files: temp_file.h. Paths inside a root: inside_root.h.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::platform {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string pathToUtf8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

// Creates the directory with its missing parents (rwxr-xr-x, less the umask); an existing
// directory is fine. Throws "创建目录失败 DIR: cause" ("不是目录" when a file is in the way).
void ensureDir(const std::filesystem::path& dir);

// Bytes a copy moves at a time: memory stays flat whatever the file's size.
inline constexpr std::size_t kCopyChunkBytes = std::size_t{1} << 20;

// Copies the file's bytes to target, creating target's directory with its parents first. The
// target is written beside itself under a temporary name and renamed into place, so a failed copy
// leaves an existing target as it was and no partial file. A target that is the source itself
// (the same path, a hard link, a symbolic link to it) is left intact and the call succeeds.
// A target that is a symbolic link is written where the link points.
// Throws "复制文件失败 PATH: cause", PATH being the file at fault, or ensureDir's message.
void copyFile(const std::filesystem::path& source, const std::filesystem::path& target);

// As copyFile, from a file already open for reading at its start (opened by the caller where a
// name could have been swapped for a link); shownSource names it in messages.
void copyOpenFile(int sourceFd, const std::filesystem::path& shownSource, const std::filesystem::path& target);

// As copyFile, into a new file that never replaces one: target, or when a file already holds that
// name, the first free one of alternative(1), alternative(2), … in target's directory, claimed
// at the moment of the rename (two copies racing for one name each keep their own file). The
// directory must exist. Answers the path written. Throws "复制文件失败 PATH: cause".
std::filesystem::path copyToNewFile(const std::filesystem::path& source, const std::filesystem::path& target,
                                    const std::function<std::filesystem::path(int)>& alternative);

// Copies the directory tree, entries in name order, files with copyFile; only directories and
// regular files are copied, symbolic links and special files are left out (a link could bring in
// a file from outside the tree). Target may exist; files in it are replaced, others kept.
// Throws "复制目录失败 PATH: cause" (also when target lies inside source), or copyFile's and
// ensureDir's messages.
void copyTree(const std::filesystem::path& source, const std::filesystem::path& target);

// What stands at a path.
enum class EntryKind { missing, regularFile, directory, other };

// What the path's last element is: a symbolic link itself (`other`), not where it points.
// `missing` when nothing has the name or a level above is not a directory. Throws
// "读取文件信息失败 PATH: cause" when the system cannot say.
EntryKind entryKind(const std::filesystem::path& path);
// As entryKind with links followed: a link to nowhere is `missing`.
EntryKind targetKind(const std::filesystem::path& path);
inline bool entryExists(const std::filesystem::path& path) { return entryKind(path) != EntryKind::missing; }

// Whether path names a regular file, symbolic links followed (not a directory, device or pipe,
// which a copy could never finish reading).
bool isRegularFile(const std::filesystem::path& path);

// The size in bytes of the file, links followed. Throws "读取文件大小失败 PATH: cause".
std::uint64_t fileSize(const std::filesystem::path& path);

// Removes the file (never a directory); false when it could not be removed or was not there.
bool removeFile(const std::filesystem::path& path) noexcept;

// Bytes an unprivileged program may still write on the file system that holds path.
// Throws "查询磁盘空间失败 PATH: cause".
std::uint64_t freeSpace(const std::filesystem::path& path);

}  // namespace velmora::platform
