#pragma once
// Writing a file so that it is either the old one or the complete new one, never a part: a
// temporary file beside the target is written, flushed to the disk and renamed over the target.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_ops.h"

namespace velmora::platform {

// A file being written in chunks (uploads, exports and backups stream into it). The target
// appears only on commit(); a writer that ends without commit removes its temporary and leaves
// the target untouched. Every failure throws "PREFIX TARGET: cause" (prefix "写入文件失败" unless
// given) and removes the temporary at once. Opening a writer also removes the temporaries that
// writers killed before they finished left in that directory (only ours: ".zvr_" + 8 letters or
// digits + ".tmp", and only those no live writer holds).
class AtomicFileWriter {
 public:
  // Opens a temporary file in target's directory (which must exist). A target that exists keeps
  // its permission bits; a new one gets rw-rw-rw- less the umask. A symbolic link as target is
  // followed. A directory as target is refused here, before anything is written.
  explicit AtomicFileWriter(const std::filesystem::path& target, std::string_view failurePrefix = "写入文件失败");
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void write(const void* data, std::size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

  // Appends the rest of the open file in (from its offset): a whole file into an empty writer as a
  // reflink where the file system shares blocks; else with the room reserved first (a full disk
  // fails here, before a byte is copied), chunk by chunk inside the kernel where the file systems
  // allow it, else through a buffer. A failure to read throws "PREFIX SOURCE:
  // cause" naming source; either way the temporary is gone.
  void append(int in, const std::filesystem::path& source);

  // Flushes the data to the disk and renames the temporary over the target. After a failure the
  // old target is intact and the temporary gone.
  void commit();

  // As commit(), but never replaces a file: the bytes take target(), or when a file (or link)
  // already holds that name at the moment of the rename, the first free one of alternative(1),
  // alternative(2), … (each in target()'s directory), so writers racing for one name each keep
  // their own file. Answers the path the bytes took. Gives up with EEXIST after `attempts` names.
  std::filesystem::path commitAsNew(const std::function<std::filesystem::path(int)>& alternative,
                                    int attempts = 1000);

  // Where the bytes land (the link's destination when the target given was a symbolic link).
  const std::filesystem::path& target() const { return target_; }

 private:
  // append's first step: true when the rest of in was shared as a whole; else the room for it is
  // reserved where the file system can.
  bool shareOrReserve(int in);
  void flushAndClose();
  [[noreturn]] void failAndDiscard(int errnum);
  void discard() noexcept;

  std::string prefix_;
  std::filesystem::path target_;
  std::filesystem::path temp_;
  file_ops::Fd fd_;
  file_ops::Fd lock_;  // holds the temporary's lock until it is renamed or removed
  bool done_ = false;
  off_t reservedEnd_ = 0;  // the end of the room reserve() set aside, 0 for none
};

// The whole contents at once through an AtomicFileWriter. Throws "写入文件失败 PATH: cause".
void writeFileAtomically(const std::filesystem::path& target, std::string_view contents);

}  // namespace velmora::platform
