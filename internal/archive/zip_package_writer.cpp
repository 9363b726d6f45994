#include "archive/zip_package_writer.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "base/os_cause.h"
#include "platform/file_ops.h"
#include "platform/fs.h"
#include "archive/parallel_deflate.h"
#include "platform/temp_file.h"

namespace velmora::archive {

namespace file_ops = platform::file_ops;
using platform::kCopyChunkBytes;
using platform::TempFile;
namespace {

namespace fs = std::filesystem;

// Compressed entries up to this size stay in memory; larger ones go through a temporary file.
constexpr std::size_t kInMemoryDeflated = std::size_t{4} << 20;
constexpr std::uint64_t kZip32Limit = 0xffffffffULL;

// The compressed bytes of one entry, gathered before its header is written.
class DeflatedBytes {
 public:
  explicit DeflatedBytes(const fs::path& spillDirectory) : spillDirectory_(spillDirectory) {}
  void append(const unsigned char* data, std::size_t size) {
    if (!spill_ && memory_.size() + size <= kInMemoryDeflated) {
      memory_.insert(memory_.end(), data, data + size);
      return;
    }
    if (!spill_) {
      spill_.emplace("deflate_", "", spillDirectory_);
      const int fd = file_ops::open(spill_->path(), O_WRONLY | O_TRUNC);
      if (fd < 0) file_ops::fail("写入文件失败", spill_->path(), errno);
      spillFd_ = file_ops::Fd(fd);
      write(memory_.data(), memory_.size());
      memory_.clear();
      memory_.shrink_to_fit();
    }
    write(data, size);
  }

  // Hands the bytes to out in pieces, in order.
  template <class Out>
  void replay(Out&& out) {
    if (!spill_) {
      out(memory_.data(), memory_.size());
      return;
    }
    spillFd_.reset();
    const int fd = file_ops::open(spill_->path(), O_RDONLY);
    if (fd < 0) file_ops::fail("读取文件失败", spill_->path(), errno);
    file_ops::Fd in(fd);
    std::vector<unsigned char> buffer(kCopyChunkBytes);
    for (;;) {
      const ssize_t got = file_ops::read(in.get(), buffer.data(), buffer.size());
      if (got < 0) file_ops::fail("读取文件失败", spill_->path(), errno);
      if (got == 0) break;
      out(buffer.data(), static_cast<std::size_t>(got));
    }
  }

 private:
  void write(const unsigned char* data, std::size_t size) {
    if (!file_ops::writeAll(spillFd_.get(), data, size)) file_ops::fail("写入文件失败", spill_->path(), errno);
  }
  fs::path spillDirectory_;
  std::vector<unsigned char> memory_;
  std::optional<TempFile> spill_;
  file_ops::Fd spillFd_;
};

void putLe(unsigned char* p, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

// The byte stream minizip sees: positions it may seek to, bytes held back while an entry's header
// is being completed, and the sealed writer behind it.
struct ZipPackageWriter::State {
  SealedPackageWriter& out;
  int level;
  unsigned threads;
  fs::path spillDirectory;
  zipFile zip = nullptr;

  std::uint64_t pos = 0;      // minizip's position
  std::uint64_t emitted = 0;  // bytes already sealed
  std::vector<unsigned char> held;  // plain bytes from `emitted` on, not yet sealed
  bool holding = false;
  struct Fixed {
    std::uint64_t at;
    std::vector<unsigned char> bytes;
  };
  std::vector<Fixed> fixed;  // header bytes already sealed that minizip will write once more
  std::exception_ptr failure;
  bool discarding = false;  // the archive is being dropped: bytes go nowhere

  State(SealedPackageWriter& o, int l, unsigned t) : out(o), level(l), threads(t) {}

  void release() {
    if (!held.empty()) out.write(held.data(), held.size());
    emitted += held.size();
    held.clear();
  }

  // minizip's rewrite of bytes already sealed: accepted only when they are the ones sealed.
  bool rewriteMatches(std::uint64_t at, const unsigned char* data, std::size_t size) const {
    for (const auto& f : fixed) {
      if (at >= f.at && at + size <= f.at + f.bytes.size()) {
        return std::memcmp(f.bytes.data() + (at - f.at), data, size) == 0;
      }
    }
    return false;
  }

  std::size_t write(const void* buf, std::size_t size) {
    const auto* data = static_cast<const unsigned char*>(buf);
    if (discarding) return size;
    if (pos < emitted) {
      if (!rewriteMatches(pos, data, size)) throw Error("归档写入位置无效");
      pos += size;
      return size;
    }
    const std::uint64_t offset = pos - emitted;
    if (offset > held.size()) throw Error("归档写入位置无效");
    if (!holding && held.empty()) {
      out.write(data, size);
      emitted += size;
      pos += size;
      return size;
    }
    const std::size_t overlap = std::min<std::size_t>(size, held.size() - offset);
    // Nothing held yet means held.data() may be null, which memcpy must not get even for 0 bytes.
    if (overlap > 0) std::memcpy(held.data() + offset, data, overlap);
    held.insert(held.end(), data + overlap, data + size);
    pos += size;
    if (!holding) release();
    return size;
  }

  std::uint64_t end() const { return emitted + held.size(); }

  // Runs a minizip call; an exception our callbacks caught is thrown again here.
  void check(int rc, std::string_view what) {
    if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
    if (rc != ZIP_OK) throw Error::wrap(what, "ZIP 写入错误 " + std::to_string(rc));
  }
};

namespace {

using State = ZipPackageWriter::State;

voidpf openStream(voidpf opaque, const void*, int) { return opaque; }
uLong readStream(voidpf, voidpf, void*, uLong) { return 0; }
uLong writeStream(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* s = static_cast<State*>(stream);
  try {
    return static_cast<uLong>(s->write(buf, size));
  } catch (...) {
    s->failure = std::current_exception();
    return 0;
  }
}
ZPOS64_T tellStream(voidpf, voidpf stream) { return static_cast<State*>(stream)->pos; }
long seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<State*>(stream);
  std::uint64_t target = offset;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) target = s->pos + offset;
  if (origin == ZLIB_FILEFUNC_SEEK_END) target = s->end() + offset;
  if (target > s->end()) return -1;
  s->pos = target;
  return 0;
}
int closeStream(voidpf, voidpf) { return 0; }
int errorStream(voidpf, voidpf stream) { return static_cast<State*>(stream)->failure ? 1 : 0; }

}  // namespace

ZipPackageWriter::ZipPackageWriter(SealedPackageWriter& out, int level, unsigned threads,
                                   const fs::path& spillDirectory)
    : state_(std::make_unique<State>(out, level, threads)) {
  state_->spillDirectory = spillDirectory;
  zlib_filefunc64_def io{};
  io.zopen64_file = openStream;
  io.zread_file = readStream;
  io.zwrite_file = writeStream;
  io.ztell64_file = tellStream;
  io.zseek64_file = seekStream;
  io.zclose_file = closeStream;
  io.zerror_file = errorStream;
  io.opaque = state_.get();
  state_->zip = zipOpen2_64("package", APPEND_STATUS_CREATE, nullptr, &io);
  if (state_->zip == nullptr) state_->check(ZIP_INTERNALERROR, "创建归档失败");
}

ZipPackageWriter::~ZipPackageWriter() {
  // An archive left unfinished is dropped with the package writer behind it; minizip's memory is
  // freed without writing anything more.
  if (state_->zip != nullptr) {
    state_->discarding = true;
    zipClose(state_->zip, nullptr);
  }
}

void ZipPackageWriter::addFile(std::string_view entryName, const fs::path& source) {
  const int fd = file_ops::open(source, O_RDONLY);
  if (fd < 0) throw SourceOpenError(osErrorCause(errno));
  file_ops::Fd in(fd);
  addOpenFile(entryName, in.get());
}

void ZipPackageWriter::addOpenFile(std::string_view entryName, int fd) {
  State& s = *state_;
  file_ops::Fd in(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!in.valid()) throw SourceOpenError(osErrorCause(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw SourceOpenError(osErrorCause(errno));
  if (S_ISDIR(st.st_mode)) throw SourceOpenError(osErrorCause(EISDIR));

  DeflatedBytes deflated(s.spillDirectory);
  const DeflateSummary summary = deflateFile(in.get(), s.level, s.threads,
                                             [&](const unsigned char* d, std::size_t n) { deflated.append(d, n); });

  const std::string name(entryName);
  const bool utf8 = std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const bool zip64 = summary.plainBytes >= kZip32Limit || summary.deflatedBytes >= kZip32Limit;

  const std::uint64_t header = s.pos;
  s.holding = true;
  s.fixed.clear();
  // zipfi null: DOS date and time 0, no attributes. The level given to minizip only sets the
  // "compression option" flag bits, so it is left at the default that sets none.
  s.check(zipOpenNewFileInZip4_64(s.zip, name.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                  utf8 ? 0x800 : 0, zip64 ? 1 : 0),
          "创建归档条目失败");

  // Complete the local header with the values minizip writes there when the entry closes.
  const std::size_t nameEnd = 30 + name.size();
  if (s.held.size() < nameEnd || std::memcmp(s.held.data(), "PK\x03\x04", 4) != 0) throw Error("归档条目头无效");
  auto fix = [&](std::size_t at, std::uint64_t value, int bytes) {
    putLe(s.held.data() + at, value, bytes);
    s.fixed.push_back({header + at, std::vector<unsigned char>(s.held.begin() + at, s.held.begin() + at + bytes)});
  };
  fix(14, summary.crc, 4);
  if (zip64) {
    if (s.held.size() < nameEnd + 20 || s.held[nameEnd] != 0x01 || s.held[nameEnd + 1] != 0x00) {
      throw Error("归档条目头无效");
    }
    fix(nameEnd + 4, summary.plainBytes, 8);
    fix(nameEnd + 12, summary.deflatedBytes, 8);
  } else {
    fix(18, summary.deflatedBytes, 4);
    fix(22, summary.plainBytes, 4);
    // minizip writes the three fields in one go; keep them as one region.
    std::vector<unsigned char> all(s.held.begin() + 14, s.held.begin() + 26);
    s.fixed = {{header + 14, std::move(all)}};
  }
  s.holding = false;
  s.release();

  deflated.replay([&](const unsigned char* d, std::size_t n) {
    s.check(zipWriteInFileInZip(s.zip, d, static_cast<unsigned>(n)), "写入归档条目失败");
  });
  s.check(zipCloseFileInZipRaw64(s.zip, summary.plainBytes, summary.crc), "写入归档条目失败");
  if (s.pos != s.end()) throw Error("归档写入位置无效");
}

void ZipPackageWriter::finish() {
  State& s = *state_;
  zipFile zip = std::exchange(s.zip, nullptr);
  s.check(zipClose(zip, nullptr), "写入归档目录失败");
}

}  // namespace velmora::archive
