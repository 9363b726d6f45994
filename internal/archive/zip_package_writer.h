#pragma once
// A ZIP archive written through minizip straight into a sealed package, with no plain archive on
// the disk: every entry Deflate, DOS date and time 0, no extra field and no comment, bit 11 only
// for names outside ASCII.
//
// minizip writes an entry's local header before its data and, when the entry closes, seeks back to
// fill in the CRC and the sizes. A sealed stream cannot be rewritten, so each entry is compressed
// first (in memory, or through a temporary file when it is large), its header is completed with
// the known values before it goes out, and minizip's later rewrite is checked to carry exactly
// those bytes.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "archive/sealed_package.h"

namespace velmora::archive {

// A source file that cannot be opened; cause() is the reason in plain Chinese.
class SourceOpenError : public CauseError {
 public:
  using CauseError::CauseError;
};

class ZipPackageWriter {
 public:
  // level: zlib's 1..9; threads: cores used to deflate one file; spillDirectory: where a large
  // entry's compressed bytes wait for their header (the system's temporary directory if empty).
  ZipPackageWriter(SealedPackageWriter& out, int level, unsigned threads,
                   const std::filesystem::path& spillDirectory = {});
  ~ZipPackageWriter();
  ZipPackageWriter(const ZipPackageWriter&) = delete;
  ZipPackageWriter& operator=(const ZipPackageWriter&) = delete;

  // Adds the file's bytes under entryName ("/" separators). Throws SourceOpenError when the file
  // cannot be opened, SealError when the package cannot be written, Error otherwise.
  void addFile(std::string_view entryName, const std::filesystem::path& source);
  // The same for a file the caller has opened (read from its offset on), where opening it by name
  // again could reach another file.
  void addOpenFile(std::string_view entryName, int fd);

  // Writes the central directory. Throws SealError or Error.
  void finish();

  struct State;  // the byte stream minizip writes into; defined with the writer

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velmora::archive
