/*
 * Streams plain bytes through AES-256-GCM into a package file and back again, about one chunk in
 * memory at a time. On the writing side the constructor readies the cipher and the file, write()
 * gathers bytes in pending_, flush() encrypts them through sealed_, and finish() ends the stream,
 * so nothing may be written after it. One cipher context carries the running state through these
 * calls. unsealPackage() does the reverse in a single call; GCM's verdict comes last, so plain
 * bytes reach the disk before it and are truncated away if it is bad.
 */
#include "archive/sealed_package.h"

#include "base/work.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "base/error.h"
#include "base/os_cause.h"
#include "platform/file_ops.h"
#include "platform/fs.h"

namespace velmora::archive {

namespace file_ops = platform::file_ops;
using platform::AtomicFileWriter;
namespace {

namespace fs = std::filesystem;

// 1,048,576 bytes, which fits the int that EVP takes as a length. The package does not record this
// size, so changing it leaves existing packages readable.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

std::string opensslCause() {
  // Takes the oldest queued error, then empties the queue so that a later failure does not report
  // a stale cause.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "加密库内部错误";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

}  // namespace

PackageKey packageKey(std::string_view passphrase) {
  PackageKey key{};
  SHA256(reinterpret_cast<const unsigned char*>(passphrase.data()), passphrase.size(), key.data());
  return key;
}

struct SealedPackageWriter::Cipher {
  Ctx ctx;
};

SealedPackageWriter::SealedPackageWriter(const fs::path& target, const PackageKey& key)
    : cipher_(std::make_unique<Cipher>()) {
  cipher_->ctx.reset(EVP_CIPHER_CTX_new());
  if (!cipher_->ctx || EVP_EncryptInit_ex(cipher_->ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) {
    throw SealError(SealError::Step::cipher, opensslCause());
  }
  // Must come before the call that passes the nonce, which reads as many bytes as are set here.
  if (EVP_CIPHER_CTX_ctrl(cipher_->ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kPackageNonceBytes, nullptr) != 1) {
    throw SealError(SealError::Step::gcm, opensslCause());
  }
  unsigned char nonce[kPackageNonceBytes];
  // One pass phrase gives the same key for each package, so the nonce must differ: GCM loses its
  // protection when a key and nonce pair repeats.
  if (RAND_bytes(nonce, sizeof nonce) != 1) throw SealError(SealError::Step::random, opensslCause());
  if (EVP_EncryptInit_ex(cipher_->ctx.get(), nullptr, nullptr, key.data(), nonce) != 1) {
    throw SealError(SealError::Step::gcm, opensslCause());
  }
  try {
    // Opened after the cipher is ready, so a cipher or random failure does not touch the target.
    file_ = std::make_unique<AtomicFileWriter>(target);
  } catch (const Error& e) {
    throw SealError(SealError::Step::create, e.text());
  }
  try {
    file_->write(kPackageMagic);
    file_->write(nonce, sizeof nonce);
  } catch (const Error& e) {
    throw SealError(SealError::Step::write, e.text());
  }
  pending_.reserve(kChunkBytes);
  // One AES block of slack beyond a full chunk. Sized once, because flush() writes through data()
  // and never resizes it.
  sealed_.resize(kChunkBytes + 16);
}

// Defaulted here, since unique_ptr can destroy a Cipher only where the type is complete.
SealedPackageWriter::~SealedPackageWriter() = default;

void SealedPackageWriter::write(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  plainBytes_ += size;
  while (size > 0) {
    // With 1,000,000 bytes pending, a write of 100,000 finds room for 48,576; those fill the chunk
    // and flush it, and the other 51,424 wait for the next call or finish().
    const std::size_t room = kChunkBytes - pending_.size();
    const std::size_t n = size < room ? size : room;
    pending_.insert(pending_.end(), p, p + n);
    p += n;
    size -= n;
    if (pending_.size() == kChunkBytes) flush();
  }
}

void SealedPackageWriter::flush() {
  if (pending_.empty()) return;
  int out = 0;
  if (EVP_EncryptUpdate(cipher_->ctx.get(), sealed_.data(), &out, pending_.data(), static_cast<int>(pending_.size())) !=
      1) {
    throw SealError(SealError::Step::gcm, opensslCause());
  }
  // Cleared before the file write: these bytes have already advanced the cipher, and feeding them
  // in again would change the keystream position and the tag.
  pending_.clear();
  try {
    file_->write(sealed_.data(), static_cast<std::size_t>(out));
  } catch (const Error& e) {
    throw SealError(SealError::Step::write, e.text());
  }
}

void SealedPackageWriter::finish() {
  // Pushes out the last, partly filled chunk. With nothing written the package is just 8 + 12 + 16
  // = 36 bytes, which unsealPackage() still accepts.
  flush();
  int out = 0;
  unsigned char tail[16];
  unsigned char tag[kPackageTagBytes];
  // The tag exists only once Final has run, so the order of these two calls matters.
  if (EVP_EncryptFinal_ex(cipher_->ctx.get(), tail, &out) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher_->ctx.get(), EVP_CTRL_GCM_GET_TAG, sizeof tag, tag) != 1) {
    throw SealError(SealError::Step::gcm, opensslCause());
  }
  try {
    if (out > 0) file_->write(tail, static_cast<std::size_t>(out));
    file_->write(tag, sizeof tag);
    file_->commit();
  } catch (const Error& e) {
    throw SealError(SealError::Step::write, e.text());
  }
}

UnsealResult unsealPackage(const fs::path& package, const PackageKey& key, const fs::path& plainOut) {
  static constexpr std::string_view kRead = "读取备份包失败";
  auto readFailed = [&](int errnum) { return Error::wrap(kRead, osErrorCause(errnum)); };

  const int fd = file_ops::open(package, O_RDONLY);
  if (fd < 0) throw readFailed(errno);
  file_ops::Fd in(fd);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw readFailed(errno);
  // Opening a directory read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) throw readFailed(EISDIR);
  const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
  // Also keeps the subtraction that sets left from wrapping below zero.
  if (total < kPackageOverheadBytes) return UnsealResult::tooShort;

  // Reads exactly n bytes (the file's size is known, so fewer means it changed under us).
  auto readExactly = [&](unsigned char* buf, std::size_t n) {
    work::checkCancel();
    while (n > 0) {
      const ssize_t got = file_ops::read(in.get(), buf, n);
      if (got < 0) throw readFailed(errno);
      if (got == 0) throw readFailed(EIO);
      buf += got;
      n -= static_cast<std::size_t>(got);
    }
  };

  unsigned char head[kPackageMagic.size() + kPackageNonceBytes];
  readExactly(head, sizeof head);
  if (std::memcmp(head, kPackageMagic.data(), kPackageMagic.size()) != 0) return UnsealResult::wrongMagic;

  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kPackageNonceBytes, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), head + kPackageMagic.size()) != 1) {
    throw Error(opensslCause());
  }

  const int outFd = file_ops::open(plainOut, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (outFd < 0) file_ops::fail("写入文件失败", plainOut, errno);
  file_ops::Fd out(outFd);
  // Whatever happens short of a matching tag, the plain file is emptied again.
  struct Wipe {
    file_ops::Fd& fd;
    bool keep = false;
    // wipe is declared after out and so is destroyed before it, while the descriptor can still be
    // truncated.
    ~Wipe() {
      if (!keep && fd.valid()) (void)::ftruncate(fd.get(), 0);
    }
  } wipe{out};

  std::vector<unsigned char> sealed(kChunkBytes);
  std::vector<unsigned char> plain(kChunkBytes + 16);
  // For a package of 1,048,700 bytes, less 20 of head and 16 of tag, 1,048,664 remain: one full
  // chunk, then 88 bytes.
  std::uint64_t left = total - sizeof head - kPackageTagBytes;
  while (left > 0) {
    const std::size_t n = left < kChunkBytes ? static_cast<std::size_t>(left) : kChunkBytes;
    readExactly(sealed.data(), n);
    int got = 0;
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &got, sealed.data(), static_cast<int>(n)) != 1) {
      throw Error(opensslCause());
    }
    if (!file_ops::writeAll(out.get(), plain.data(), static_cast<std::size_t>(got))) {
      file_ops::fail("写入文件失败", plainOut, errno);
    }
    left -= n;
  }
  unsigned char tag[kPackageTagBytes];
  readExactly(tag, sizeof tag);
  // GCM compares against this tag inside Final, so it must be set first.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, sizeof tag, tag) != 1) throw Error(opensslCause());
  int got = 0;
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data(), &got) != 1) {
    // A mismatch is an ordinary answer here, not an exception; its queued errors must not surface
    // in a later opensslCause().
    ERR_clear_error();
    return UnsealResult::refused;
  }
  if (got > 0 && !file_ops::writeAll(out.get(), plain.data(), static_cast<std::size_t>(got))) {
    file_ops::fail("写入文件失败", plainOut, errno);
  }
  // Closed before keep is set, because a delayed write error may show up only at close.
  if (out.close() != 0) file_ops::fail("写入文件失败", plainOut, errno);
  wipe.keep = true;
  return UnsealResult::ok;
}

}  // namespace velmora::archive
