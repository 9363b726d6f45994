#pragma once
// Temporary files and directories in the system's temporary directory (or the one given), named
// "zvr_" + a name + six random characters (+ suffix), removed with the object on every way out,
// thrown errors included. Move one out of a function to hand it on. A process killed outright
// leaves them behind: what holds a copy of the data goes in a directory the next start clears.
#include <filesystem>
#include <string_view>

namespace velmora::platform {

// An empty file, e.g. TempFile("backup_", ".zip") -> /tmp/zvr_backup_Ab3xYz.zip.
// Throws "创建临时文件失败: cause".
class TempFile {
 public:
  explicit TempFile(std::string_view name, std::string_view suffix = {}, const std::filesystem::path& directory = {});
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An empty directory, removed with everything in it, e.g. TempDir("restore_").
// Throws "创建临时目录失败: cause".
class TempDir {
 public:
  explicit TempDir(std::string_view name);
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::platform
