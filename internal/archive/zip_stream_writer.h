#pragma once
// A ZIP archive written front to back into a byte sink that cannot seek (a file being written
// through AtomicFileWriter): each entry's header goes out first with its sizes left to a data
// descriptor after its data (general purpose bit 3), the central directory last. Entries are raw
// Deflate made by a DeflateStream, so a large entry is compressed on several cores as it is
// written and never held whole. DOS date 1980-01-01, no extra field, no comment, bit 11 for names
// outside ASCII; no ZIP64, so an archive stays under 4 GiB (Error "文件过大" past that).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/parallel_deflate.h"

namespace velmora::archive {

class ZipStreamWriter {
 public:
  using Sink = std::function<void(const void* data, std::size_t size)>;

  // level: zlib's 1..9 for every entry; threads: cores used to deflate one entry.
  ZipStreamWriter(Sink sink, int level, unsigned threads);
  ~ZipStreamWriter();
  ZipStreamWriter(const ZipStreamWriter&) = delete;
  ZipStreamWriter& operator=(const ZipStreamWriter&) = delete;

  // Starts an entry (closing the one before). Its bytes follow through write().
  void beginEntry(std::string_view name);
  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  // A whole entry at once.
  void addEntry(std::string_view name, std::string_view bytes);

  // Closes the last entry, writes the central directory and hands the sink the last bytes.
  void finish();

 private:
  struct Entry {
    std::string name;
    std::uint64_t offset = 0;
    DeflateSummary summary;
  };
  void endEntry();
  void emit(const void* data, std::size_t size);
  void flush();

  Sink sink_;
  int level_;
  unsigned threads_;
  std::vector<Entry> entries_;
  std::unique_ptr<DeflateStream> deflating_;
  std::vector<unsigned char> pending_;  // bytes gathered for the sink
  std::uint64_t written_ = 0;           // bytes of the archive so far
};

}  // namespace velmora::archive
