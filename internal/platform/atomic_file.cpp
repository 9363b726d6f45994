#include "platform/atomic_file.h"

#include "base/work.h"

#include <dirent.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/fs.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kTempPrefix = ".zvr_";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandom = 8;

bool isOwnTempName(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandom + kTempSuffix.size()) return false;
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix || name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) {
    return false;
  }
  for (char c : name.substr(kTempPrefix.size(), kTempRandom)) {
    if (std::string_view(kChars).find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Removes the temporaries that writers killed before they could finish left in dir. A live writer
// holds a lock on its temporary for as long as it writes, so only the abandoned ones can be locked
// here; the kernel drops the lock of a process that dies, however it dies. Clean-up, not a step of
// the write: it uses the system directly and never fails the caller.
void sweepAbandonedTemporaries(const fs::path& dir) {
  file_ops::Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.valid()) return;
  DIR* stream = ::fdopendir(::dup(dirFd.get()));
  if (stream == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    if (isOwnTempName(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  for (const auto& name : names) {
    file_ops::Fd fd(::openat(dirFd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat opened {};
    struct stat named {};
    // Still the file that was locked under that name, and an ordinary one.
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::fstatat(dirFd.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
      continue;
    }
    ::unlinkat(dirFd.get(), name.c_str(), 0);
  }
}

std::string randomName() {
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string s(kTempPrefix);
  for (std::size_t i = 0; i < kTempRandom; ++i) s += kChars[pick(engine)];
  s += kTempSuffix;
  return s;
}

// Where the bytes of target really go: through a symbolic link, to its destination, so that the
// rename replaces the linked file rather than the link.
fs::path realTarget(const fs::path& target) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(target, ec))) return target;
  fs::path real = fs::weakly_canonical(target, ec);
  return ec ? target : real;
}

// Giving a large file's blocks back to the file system takes a while (a few tenths of a second a
// GiB on ext4), and a rename over the old target would do it before answering. Holding the old
// file open across the rename moves that to the last close, which a thread of its own makes after
// the caller has its answer. Only for large ones; smaller files go with the rename as before.
constexpr off_t kReleaseLaterBytes = off_t{64} << 20;

file_ops::Fd holdLargeOldFile(const fs::path& target) {
  file_ops::Fd old(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!old.valid() || ::fstat(old.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_size < kReleaseLaterBytes) {
    return {};
  }
  return old;
}

void releaseInTheBackground(file_ops::Fd old) {
  if (!old.valid()) return;
  try {
    std::thread([held = std::move(old)]() mutable { held.reset(); }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: old closes here, on the way out, as the rename would have done.
  }
}

// Flushes the directory too, so a new name survives a power cut. The file is in place by then: a
// failure here changes nothing the caller could act on, so it is not reported.
void syncDirectory(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  file_ops::Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.valid()) ::fsync(dirFd.get());
}

// Errors that only say these two files cannot share or reserve this way; the copy goes on the next.
bool notSupportedHere(int errnum) {
  return errnum == EOPNOTSUPP || errnum == ENOTTY || errnum == EXDEV || errnum == EINVAL || errnum == ENOSYS ||
         errnum == EBADF || errnum == EPERM;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const fs::path& target, std::string_view failurePrefix)
    : prefix_(failurePrefix), target_(realTarget(target)) {
  struct stat st {};
  bool exists = false;
  if (file_ops::stat(target_, st) == 0) {
    exists = true;
    if (S_ISDIR(st.st_mode)) file_ops::fail(prefix_, target_, EISDIR);
  } else if (errno != ENOENT) {
    file_ops::fail(prefix_, target_, errno);
  }

  fs::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  sweepAbandonedTemporaries(dir);
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = dir / randomName();
    const int fd = file_ops::open(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) {
      if (errno != EEXIST) file_ops::fail(prefix_, target_, errno);
      continue;
    }
    file_ops::Fd opened(fd);
    // Locked for the writer's life, so that a sweep never takes it. Between the create and the lock
    // another sweep may have taken the file: then it is locked by that sweep or already unlinked,
    // and the writer moves on to a fresh name.
    struct stat own {};
    if (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(opened.get(), &own) != 0 || own.st_nlink == 0) {
      continue;
    }
    // A second handle on the same open file keeps the lock after the data handle is closed, up to
    // the rename: a temporary closed but not yet renamed is not abandoned.
    lock_ = file_ops::Fd(::fcntl(opened.get(), F_DUPFD_CLOEXEC, 0));
    if (!lock_.valid()) {
      ::unlink(candidate.c_str());
      file_ops::fail(prefix_, target_, errno);
    }
    fd_ = std::move(opened);
    temp_ = std::move(candidate);
    break;
  }
  if (!fd_.valid()) file_ops::fail(prefix_, target_, EEXIST);
  if (exists && file_ops::fchmod(fd_.get(), st.st_mode & 07777) != 0) failAndDiscard(errno);
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::write(const void* data, std::size_t size) {
  if (done_) file_ops::fail(prefix_, target_, EBADF);
  const char* p = static_cast<const char*>(data);
  // One system call per chunk, so a disk that fills up is noticed on the chunk that fills it.
  while (size > 0) {
    const std::size_t n = size < kCopyChunkBytes ? size : kCopyChunkBytes;
    if (!file_ops::writeAll(fd_.get(), p, n)) failAndDiscard(errno);
    p += n;
    size -= n;
  }
}

bool AtomicFileWriter::shareOrReserve(int in) {
  struct stat from {};
  const off_t inAt = ::lseek(in, 0, SEEK_CUR);
  const off_t outAt = ::lseek(fd_.get(), 0, SEEK_CUR);
  if (inAt < 0 || outAt < 0 || ::fstat(in, &from) != 0 || !S_ISREG(from.st_mode) || from.st_size <= inAt) {
    return false;
  }
  // A whole file into an empty one: where the file system shares blocks between files, the copy
  // takes no time and no room.
  if (inAt == 0 && outAt == 0) {
    if (file_ops::clone(in, fd_.get()) == 0) {
      ::lseek(in, 0, SEEK_END);
      ::lseek(fd_.get(), 0, SEEK_END);
      return true;
    }
    if (!notSupportedHere(errno)) failAndDiscard(errno);
  }
  // The room for the rest first: a full disk is told before the copy starts, not after it has
  // filled the disk and slowed everything else writing there.
  if (file_ops::reserve(fd_.get(), outAt, from.st_size - inAt) == 0) {
    reservedEnd_ = std::max(reservedEnd_, outAt + (from.st_size - inAt));
  } else if (!notSupportedHere(errno)) {
    failAndDiscard(errno);
  }
  return false;
}

void AtomicFileWriter::append(int in, const fs::path& source) {
  if (done_) file_ops::fail(prefix_, target_, EBADF);
  if (shareOrReserve(in)) return;
  bool inKernel = true;
  std::unique_ptr<char[]> buffer;
  for (;;) {
    if (inKernel) {
      const ssize_t moved = file_ops::copyRange(in, fd_.get(), kCopyChunkBytes);
      if (moved > 0) {
        work::advance(static_cast<std::uint64_t>(moved));  // a cancel throws: the temporary goes with us
        continue;
      }
      if (moved == 0) return;
      // Not between these two files (other file systems, special files): copy through memory.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
        failAndDiscard(errno);
      }
      inKernel = false;
    }
    if (!buffer) buffer = std::make_unique<char[]>(kCopyChunkBytes);
    const ssize_t got = file_ops::read(in, buffer.get(), kCopyChunkBytes);
    if (got < 0) {
      const int err = errno;
      discard();
      file_ops::fail(prefix_, source, err);
    }
    if (got == 0) return;
    write(buffer.get(), static_cast<std::size_t>(got));
    work::advance(static_cast<std::uint64_t>(got));
  }
}

void AtomicFileWriter::flushAndClose() {
  if (done_) file_ops::fail(prefix_, target_, EBADF);
  // A source that shrank while it was copied leaves room set aside past the end: give it back.
  struct stat written {};
  if (reservedEnd_ > 0 && ::fstat(fd_.get(), &written) == 0 && written.st_size < reservedEnd_ &&
      ::ftruncate(fd_.get(), written.st_size) != 0) {
    failAndDiscard(errno);
  }
  if (file_ops::fsync(fd_.get()) != 0) failAndDiscard(errno);
  if (fd_.close() != 0) failAndDiscard(errno);
}

void AtomicFileWriter::commit() {
  flushAndClose();
  file_ops::Fd replaced = holdLargeOldFile(target_);
  if (file_ops::rename(temp_, target_) != 0) failAndDiscard(errno);
  done_ = true;
  lock_.reset();
  syncDirectory(target_);
  releaseInTheBackground(std::move(replaced));
}

fs::path AtomicFileWriter::commitAsNew(const std::function<fs::path(int)>& alternative, int attempts) {
  flushAndClose();
  const fs::path dir = target_.parent_path();
  fs::path name = target_;
  for (int attempt = 1;; ++attempt) {
    if (file_ops::renameNoReplace(temp_, name) == 0) break;
    if (errno != EEXIST || attempt >= attempts) failAndDiscard(errno);
    name = dir / alternative(attempt).filename();
  }
  done_ = true;
  lock_.reset();
  target_ = name;
  syncDirectory(target_);
  return target_;
}

void AtomicFileWriter::failAndDiscard(int errnum) {
  discard();
  file_ops::fail(prefix_, target_, errnum);
}

void AtomicFileWriter::discard() noexcept {
  if (done_) return;
  done_ = true;
  fd_.reset();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  lock_.reset();
}

void writeFileAtomically(const fs::path& target, std::string_view contents) {
  AtomicFileWriter writer(target);
  writer.write(contents);
  writer.commit();
}

}  // namespace velmora::platform
