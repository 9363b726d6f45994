#pragma once
// The system calls of the files seam, each asking the fault injection first, and the one way a
// failed call becomes a message. For the platform layer and the file formats built on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmora::platform::file_ops {

// An open file descriptor, closed with the object.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and answers close's own verdict (0, or -1 with errno), for a file just written.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return fd >= 0 ? ::close(fd) : 0;
  }

 private:
  int fd_ = -1;
};

// Each answers like the system call it wraps (-1 and errno on failure), or the injected fault.
int open(const std::filesystem::path& path, int flags, mode_t mode = 0);
ssize_t read(int fd, void* buf, std::size_t n);              // retries EINTR
bool writeAll(int fd, const void* data, std::size_t n);      // false with errno set
// Moves up to n bytes from in to out at their current offsets inside the kernel (copy_file_range);
// 0 at the end of in. Retries EINTR.
ssize_t copyRange(int in, int out, std::size_t n);
// Sets aside room for n bytes from offset on, without changing the file's size (fallocate), so a
// disk without the room says so before a byte is copied. Retries EINTR.
int reserve(int fd, off_t offset, off_t n);
// Makes out share in's whole contents where the file system can (a reflink, FICLONE): no byte is
// moved. -1 with EOPNOTSUPP, EXDEV or EINVAL where it cannot.
int clone(int in, int out);
int fsync(int fd);
int fchmod(int fd, mode_t mode);
int stat(const std::filesystem::path& path, struct stat& st);   // follows links
int lstat(const std::filesystem::path& path, struct stat& st);  // does not
int mkdir(const std::filesystem::path& path, mode_t mode);
// The same relative to an open directory (name is one element; no link is followed where the
// flags say O_NOFOLLOW). Retry EINTR like open.
int openat(int dirFd, const char* name, int flags, mode_t mode = 0);
int mkdirat(int dirFd, const char* name, mode_t mode);
int unlinkat(int dirFd, const char* name);
int rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames only when no file (nor link) holds the name `to`; -1 with EEXIST when one does, so two
// writers racing for one name never replace each other's file.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Ask the fault injection for an operation done through the standard library; false with errno set.
bool allowed();

// Throws "what PATH: cause" with the Chinese cause of errnum.
[[noreturn]] void fail(std::string_view what, const std::filesystem::path& path, int errnum);

}  // namespace velmora::platform::file_ops
