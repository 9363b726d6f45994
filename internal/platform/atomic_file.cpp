#include "platform/atomic_file.h"

#include <cerrno>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "platform/fs.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string randomName() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  std::string s = ".zvr_";
  for (int i = 0; i < 8; ++i) s += kChars[pick(engine)];
  s += ".tmp";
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

// Flushes the directory too, so a new name survives a power cut. The file is in place by then: a
// failure here changes nothing the caller could act on, so it is not reported.
void syncDirectory(const fs::path& file) {
  fs::path dir = file.parent_path();
  if (dir.empty()) dir = ".";
  file_ops::Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.valid()) ::fsync(dirFd.get());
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
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = dir / randomName();
    const int fd = file_ops::open(candidate, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      fd_ = file_ops::Fd(fd);
      temp_ = std::move(candidate);
      break;
    }
    if (errno != EEXIST) file_ops::fail(prefix_, target_, errno);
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

void AtomicFileWriter::append(int in, const fs::path& source) {
  if (done_) file_ops::fail(prefix_, target_, EBADF);
  bool inKernel = true;
  std::unique_ptr<char[]> buffer;
  for (;;) {
    if (inKernel) {
      const ssize_t moved = file_ops::copyRange(in, fd_.get(), kCopyChunkBytes);
      if (moved > 0) continue;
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
  }
}

void AtomicFileWriter::flushAndClose() {
  if (done_) file_ops::fail(prefix_, target_, EBADF);
  if (file_ops::fsync(fd_.get()) != 0) failAndDiscard(errno);
  if (fd_.close() != 0) failAndDiscard(errno);
}

void AtomicFileWriter::commit() {
  flushAndClose();
  if (file_ops::rename(temp_, target_) != 0) failAndDiscard(errno);
  done_ = true;
  syncDirectory(target_);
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
}

void writeFileAtomically(const fs::path& target, std::string_view contents) {
  AtomicFileWriter writer(target);
  writer.write(contents);
  writer.commit();
}

}  // namespace velmora::platform
