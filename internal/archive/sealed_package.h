#pragma once
// The sealed form of a backup package: "ZVRBAK01", a 12-byte random nonce, then the plain bytes
// encrypted with AES-256-GCM under that nonce, the 16-byte tag last, no additional data. Both
// directions stream in chunks, so memory stays flat whatever the package's size.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"

namespace velmora::archive {

inline constexpr std::string_view kPackageMagic = "ZVRBAK01";
inline constexpr std::size_t kPackageNonceBytes = 12;
inline constexpr std::size_t kPackageTagBytes = 16;
// Magic, nonce and tag: what a package adds to the archive it carries.
inline constexpr std::size_t kPackageOverheadBytes = kPackageMagic.size() + kPackageNonceBytes + kPackageTagBytes;

using PackageKey = std::array<unsigned char, 32>;

// SHA-256 of the pass phrase's bytes, used directly as the AES-256 key.
PackageKey packageKey(std::string_view passphrase);

// The failing step of sealing, so the caller can put its own words in front of the cause.
class SealError : public std::exception {
 public:
  enum class Step { cipher, gcm, random, create, write };
  SealError(Step step, std::string cause) : step_(step), cause_(std::move(cause)) {}
  Step step() const { return step_; }
  const std::string& cause() const { return cause_; }
  const char* what() const noexcept override { return cause_.c_str(); }

 private:
  Step step_;
  std::string cause_;
};

// Writes a package to target: the magic and a fresh nonce at once, then whatever is written,
// encrypted chunk by chunk, and the tag on finish(). The file appears only when finish()
// succeeds (written beside the target and renamed); a writer dropped before that leaves nothing.
// Throws SealError.
class SealedPackageWriter {
 public:
  SealedPackageWriter(const std::filesystem::path& target, const PackageKey& key);
  ~SealedPackageWriter();
  SealedPackageWriter(const SealedPackageWriter&) = delete;
  SealedPackageWriter& operator=(const SealedPackageWriter&) = delete;

  void write(const void* data, std::size_t size);
  void finish();
  // Plain bytes written so far.
  std::uint64_t plainBytes() const { return plainBytes_; }

 private:
  void flush();
  struct Cipher;
  std::unique_ptr<Cipher> cipher_;
  std::unique_ptr<platform::AtomicFileWriter> file_;
  std::vector<unsigned char> pending_;  // plain bytes gathered into one chunk
  std::vector<unsigned char> sealed_;
  std::uint64_t plainBytes_ = 0;
};

enum class UnsealResult {
  ok,
  tooShort,    // fewer bytes than magic, nonce and tag
  wrongMagic,  // not a package of ours
  refused,     // the tag does not match: another pass phrase, or bytes altered or cut
};

// Decrypts the package into plainOut (created or truncated), chunk by chunk, and checks the tag
// at the end. Anything but ok leaves plainOut empty: no byte of an unauthenticated archive is
// left for anyone to use. Throws velmora::Error "读取备份包失败: cause" when the package cannot be
// read, and the files seam's "写入文件失败 PATH: cause" when plainOut cannot be written.
UnsealResult unsealPackage(const std::filesystem::path& package, const PackageKey& key,
                           const std::filesystem::path& plainOut);

}  // namespace velmora::archive
