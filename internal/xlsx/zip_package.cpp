/*
 * Indexes the directory of a ZIP archive once, then inflates single entries on demand through
 * minizip. The constructor maps each lower-cased name to its directory position; has() only
 * consults that map, while read() jumps to the position and hands the bytes to a sink in pieces of
 * at most 64 KB. Reads share one handle with one current entry, so they must not overlap, and a
 * sink must not start another read on the same package.
 */
#include "xlsx/zip_package.h"

#include <minizip/unzip.h>

#include <string>
#include <vector>

#include "base/error.h"

namespace velmora::xlsx {
namespace {

constexpr unsigned long long kMaxEntries = 10000;

// Changes A to Z only, whatever the locale; bytes of multi-byte characters pass through as they
// are.
std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// Closes the entry opened for reading on every way out.
class OpenEntry {
 public:
  explicit OpenEntry(unzFile zip) : zip_(zip) {}
  ~OpenEntry() {
    if (zip_ != nullptr) unzCloseCurrentFile(zip_);
  }
  // unzCloseCurrentFile checks the CRC of an entry read to its end.
  int close() {
    unzFile zip = zip_;
    // Cleared first, so the destructor does not close the entry a second time.
    zip_ = nullptr;
    return unzCloseCurrentFile(zip);
  }

 private:
  unzFile zip_;
};

}  // namespace

ZipPackage::ZipPackage(const std::filesystem::path& path) {
  const std::string name = path.string();
  zip_ = unzOpen64(name.c_str());
  if (zip_ == nullptr) throw Error("文件不存在或不是 xlsx 格式的压缩包");
  unz_global_info64 info{};
  if (unzGetGlobalInfo64(zip_, &info) != UNZ_OK || info.number_entry > kMaxEntries) {
    // A constructor that throws gets no destructor call, so the handle is closed by hand here.
    unzClose(zip_);
    zip_ = nullptr;
    throw Error("压缩包目录无法读取");
  }
  for (int rc = unzGoToFirstFile(zip_); rc == UNZ_OK; rc = unzGoToNextFile(zip_)) {
    char entryName[1024];
    unz_file_info64 fileInfo{};
    if (unzGetCurrentFileInfo64(zip_, &fileInfo, entryName, sizeof entryName, nullptr, 0, nullptr, 0) != UNZ_OK) {
      continue;
    }
    unz64_file_pos pos{};
    if (unzGetFilePos64(zip_, &pos) != UNZ_OK) continue;
    // emplace keeps the first of several entries whose names differ at most in case.
    entries_.emplace(lowerAscii(entryName), Entry{pos.pos_in_zip_directory, pos.num_of_file});
  }
  if (entries_.empty()) {
    unzClose(zip_);
    zip_ = nullptr;
    throw Error("压缩包中没有内容");
  }
}

ZipPackage::~ZipPackage() {
  if (zip_ != nullptr) unzClose(zip_);
}

bool ZipPackage::has(std::string_view partName) const { return entries_.count(lowerAscii(partName)) > 0; }

void ZipPackage::read(std::string_view partName, std::size_t maxBytes,
                      const std::function<void(const char*, std::size_t)>& sink) const {
  const std::string shown(partName);
  const auto it = entries_.find(lowerAscii(partName));
  if (it == entries_.end()) throw Error("缺少部件 " + shown);
  unz64_file_pos pos{it->second.posInCentralDir, it->second.fileNumber};
  if (unzGoToFilePos64(zip_, &pos) != UNZ_OK || unzOpenCurrentFile(zip_) != UNZ_OK) {
    throw Error("部件 " + shown + " 无法解压");
  }
  OpenEntry entry(zip_);
  std::vector<char> chunk(64 * 1024);
  std::size_t total = 0;
  for (;;) {
    const int n = unzReadCurrentFile(zip_, chunk.data(), static_cast<unsigned>(chunk.size()));
    if (n < 0) throw Error("部件 " + shown + " 已损坏");
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    // Tested before the sink sees the chunk, so it never receives more than maxBytes; exactly
    // maxBytes still passes.
    if (total > maxBytes) {
      throw Error("部件 " + shown + " 解压后超过 " + std::to_string(maxBytes / (1024 * 1024)) + " MB 上限");
    }
    sink(chunk.data(), static_cast<std::size_t>(n));
  }
  // The checksum is known only now, after the sink has had everything: its data counts as good
  // only once read() returns.
  if (entry.close() != UNZ_OK) throw Error("部件 " + shown + " 校验失败");
}

std::string ZipPackage::readAll(std::string_view partName, std::size_t maxBytes) const {
  std::string out;
  read(partName, maxBytes, [&](const char* data, std::size_t n) { out.append(data, n); });
  return out;
}

}  // namespace velmora::xlsx
