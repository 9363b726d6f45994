#pragma once
// The parts of an xlsx package (a ZIP archive), read with a cap on what each part may inflate
// to: the sizes an archive declares are not trusted, so a small entry that inflates without end is
// stopped at the cap, never held in memory.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace velmora::xlsx {

class ZipPackage {
 public:
  // Opens the archive and lists its entries. Throws velmora::Error with the cause when the file
  // is missing, is not a ZIP archive, or lists more entries than a workbook has.
  explicit ZipPackage(const std::filesystem::path& path);
  ~ZipPackage();
  ZipPackage(const ZipPackage&) = delete;
  ZipPackage& operator=(const ZipPackage&) = delete;

  // Part names are compared without regard to case, as the package format asks; no leading "/".
  bool has(std::string_view partName) const;

  // Feeds the inflated bytes of the part to sink chunk by chunk. Throws velmora::Error when the
  // part is missing, damaged (its checksum included) or would inflate past maxBytes.
  void read(std::string_view partName, std::size_t maxBytes,
            const std::function<void(const char*, std::size_t)>& sink) const;
  // The whole part, for the small ones.
  std::string readAll(std::string_view partName, std::size_t maxBytes) const;

 private:
  struct Entry {
    unsigned long long posInCentralDir = 0;
    unsigned long long fileNumber = 0;
  };
  void* zip_ = nullptr;
  std::unordered_map<std::string, Entry> entries_;  // by lower-case name
};

}  // namespace velmora::xlsx
