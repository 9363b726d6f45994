#pragma once
// Unpacking an archive that came from outside into a directory, with no way out of it: every name
// is checked before the first byte is written, links are never made or followed.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmora::archive {

// The file is no readable ZIP archive (or an entry's data is damaged); cause() in plain Chinese.
class ArchiveUnreadable : public CauseError {
 public:
  using CauseError::CauseError;
};

// An entry whose name would land outside the target (an absolute name, a ".." step, a name whose
// relative path begins with "..") or that is marked as a symbolic link.
class ArchiveEntryRefused : public Error {
 public:
  explicit ArchiveEntryRefused(std::string name) : Error("非法条目 " + name) {}
};

// Checks every entry of archive, then calls beforeWriting with the bytes the entries will take
// (it may throw to stop), then writes each entry below target in the archive's order: names ending
// in "/" as directories (0755), the rest as files (0666, both less the umask) with their parent
// directories. Throws ArchiveUnreadable, ArchiveEntryRefused, or the files seam's errors.
void extractArchive(const std::filesystem::path& archive, const std::filesystem::path& target,
                    const std::function<void(std::uint64_t plainBytes)>& beforeWriting);

// Reads every entry of archive to its end, so that each one's CRC is checked, and writes only the
// entry named `keep` to keepTarget (created or truncated). Answers whether that entry was found.
// Nothing else is written. Throws ArchiveUnreadable, or the files seam's errors for keepTarget.
bool readArchiveThrough(const std::filesystem::path& archive, std::string_view keep,
                        const std::filesystem::path& keepTarget);

}  // namespace velmora::archive
