/*
 * Asks the fault injection before a system call is made, so a test can have a chosen one fail with
 * a chosen errno and the kernel never sees it. Real and injected failures look alike to the
 * caller: -1 or false with errno set, to be read before another call changes it, and fail() turns
 * it into an exception. Loops that repeat a call after EINTR sit behind a single question, so a
 * retry is not a new operation to the injection.
 */
#include "platform/file_ops.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <string>

#include "base/error.h"
#include "base/os_cause.h"
#include "platform/fault_injection.h"
#include "platform/fs.h"

namespace velmora::platform::file_ops {

bool allowed() {
  if (const int e = injectedFileFault()) {
    errno = e;
    return false;
  }
  return true;
}

int open(const std::filesystem::path& path, int flags, mode_t mode) {
  if (!allowed()) return -1;
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t read(int fd, void* buf, std::size_t n) {
  if (!allowed()) return -1;
  ssize_t got;
  do {
    got = ::read(fd, buf, n);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool writeAll(int fd, const void* data, std::size_t n) {
  if (!allowed()) return false;
  const char* p = static_cast<const char*>(data);
  // write may take fewer bytes than asked: of 10 bytes, a put of 4 moves p on by 4 and leaves n at
  // 6. With n at 0 nothing is written and the answer is true.
  while (n > 0) {
    const ssize_t put = ::write(fd, p, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

ssize_t copyRange(int in, int out, std::size_t n) {
  if (!allowed()) return -1;
  ssize_t moved;
  do {
    moved = ::copy_file_range(in, nullptr, out, nullptr, n, 0);
  } while (moved < 0 && errno == EINTR);
  return moved;
}

int reserve(int fd, off_t offset, off_t n) {
  if (!allowed()) return -1;
  int done;
  do {
    done = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, n);
  } while (done != 0 && errno == EINTR);
  return done;
}

// The request goes to the destination descriptor with the source as its argument, hence out before
// in.
int clone(int in, int out) { return allowed() ? ::ioctl(out, FICLONE, in) : -1; }

int fsync(int fd) { return allowed() ? ::fsync(fd) : -1; }
int fchmod(int fd, mode_t mode) { return allowed() ? ::fchmod(fd, mode) : -1; }
int stat(const std::filesystem::path& path, struct stat& st) { return allowed() ? ::stat(path.c_str(), &st) : -1; }
int lstat(const std::filesystem::path& path, struct stat& st) {
  return allowed() ? ::lstat(path.c_str(), &st) : -1;
}
int mkdir(const std::filesystem::path& path, mode_t mode) { return allowed() ? ::mkdir(path.c_str(), mode) : -1; }
int openat(int dirFd, const char* name, int flags, mode_t mode) {
  if (!allowed()) return -1;
  int fd;
  do {
    fd = ::openat(dirFd, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
int mkdirat(int dirFd, const char* name, mode_t mode) { return allowed() ? ::mkdirat(dirFd, name, mode) : -1; }
int unlinkat(int dirFd, const char* name) { return allowed() ? ::unlinkat(dirFd, name, 0) : -1; }
int rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return allowed() ? std::rename(from.c_str(), to.c_str()) : -1;
}

int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!allowed()) return -1;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS lead to the hard link; other errors, EEXIST among them, go straight back.
  // link also refuses a taken name with EEXIST.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link claims the name just as atomically.
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

void fail(std::string_view what, const std::filesystem::path& path, int errnum) {
  std::string prefix(what);
  prefix += ' ';
  prefix += pathToUtf8(path);
  throw Error::wrap(prefix, osErrorCause(errnum));
}

}  // namespace velmora::platform::file_ops
