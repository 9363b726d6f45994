/*
 * Reads ZIP archives through minizip, either unpacking them below a directory or decompressing
 * them just to verify them. extractArchive() walks the archive twice: checkedEntries() vets the
 * whole list and adds up the sizes, then the second walk writes each entry, matched to the first
 * by its index. readArchiveThrough() needs a single walk. The minizip handle holds the current
 * entry, so the helpers that read one depend on their caller having moved there first.
 */
#include "archive/zip_extract.h"

#include "base/work.h"

#include <minizip/unzip.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "platform/beneath.h"
#include "platform/file_ops.h"
#include "platform/fs.h"

namespace velmora::archive {

namespace file_ops = platform::file_ops;
using platform::openBeneathCreating;
using platform::pathFromUtf8;
using platform::kCopyChunkBytes;
namespace {

namespace fs = std::filesystem;

struct UnzCloser {
  void operator()(void* z) const { unzClose(z); }
};
using Unz = std::unique_ptr<void, UnzCloser>;

// What the first walk learned about an entry, kept for the second. relative is not empty in a
// stored Entry, since checkedEntries() throws on that.
struct Entry {
  std::string name;
  fs::path relative;
  bool directory = false;
};

// The entry's place relative to target, lexically (nothing on the disk is consulted), or empty
// when it would not be inside.
fs::path placeInside(const fs::path& target, const std::string& name) {
  // C path calls stop at a NUL, so such a name could be checked as one path and opened as another.
  if (name.empty() || name.find('\0') != std::string::npos) return {};
  // An absolute name replaces target in the join: "/etc/x" against "/data/out" becomes
  // "../../etc/x" and is refused below. "a/../b" collapses to "b" and passes.
  const fs::path joined = (target / pathFromUtf8(name)).lexically_normal();
  const fs::path relative = joined.lexically_relative(target);
  const std::string text = relative.generic_string();
  // "." is the target itself. The prefix test also turns away a plain name such as "..notes".
  if (relative.empty() || text == "." || text.rfind("..", 0) == 0) return {};
  return relative;
}

bool markedAsLink(const unz_file_info64& info) {
  // The upper 16 bits carry the Unix mode: 0xA1FF0000 gives 0120777, a symbolic link. Zero there
  // means no mode was recorded, so the entry counts as no link.
  const unsigned long mode = info.external_fa >> 16;
  return mode != 0 && S_ISLNK(static_cast<mode_t>(mode));
}

std::vector<Entry> checkedEntries(void* zip, const fs::path& target, std::uint64_t& plainBytes) {
  std::vector<Entry> entries;
  plainBytes = 0;
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    // A ZIP name length is a 16-bit field, at most 65,535, so a name and its terminator fit.
    char name[65536];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      throw ArchiveUnreadable("条目目录已损坏");
    }
    Entry entry;
    // Built from the recorded length rather than up to the first NUL, so that placeInside() gets
    // to see an embedded one.
    entry.name.assign(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    entry.relative = placeInside(target, entry.name);
    if (entry.relative.empty() || markedAsLink(info)) throw ArchiveEntryRefused(entry.name);
    // Sums the sizes the directory declares; nothing has been decompressed at this point.
    plainBytes += info.uncompressed_size;
    entries.push_back(std::move(entry));
    rc = unzGoToNextFile(zip);
  }
  // The loop stops on any code but UNZ_OK, and just this one means the list was walked to its end.
  if (rc != UNZ_END_OF_LIST_OF_FILE) throw ArchiveUnreadable("条目目录已损坏");
  return entries;
}

void writeEntry(void* zip, const Entry& entry, const fs::path& root, const fs::path& path) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) throw ArchiveUnreadable("无法读取条目 " + entry.name);
  struct CloseEntry {
    void* zip;
    bool open = true;
    // Covers the throwing paths. The normal path closes the entry itself, because a destructor
    // could not report the result.
    ~CloseEntry() {
      if (open) unzCloseCurrentFile(zip);
    }
  } closer{zip};

  // Walked from the target's handle without following links: nothing in a fresh target is a link,
  // and one swapped in while the archive is written out must not carry an entry elsewhere.
  file_ops::Fd out = openBeneathCreating(root, entry.relative.string(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (!out.valid()) file_ops::fail("写入文件失败", path, errno);
  std::vector<char> buffer(kCopyChunkBytes);
  for (;;) {
    const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) throw ArchiveUnreadable("条目数据已损坏 " + entry.name);
    if (got == 0) break;
    if (!file_ops::writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
      file_ops::fail("写入文件失败", path, errno);
    }
    work::checkCancel();  // what was written waits in the staging directory, which goes with it
  }
  if (out.close() != 0) file_ops::fail("写入文件失败", path, errno);
  // Set before the close, so that a failing close is not repeated by the destructor during the
  // throw.
  closer.open = false;
  // minizip compares the CRC here, and only if the entry was read to its end, which the loop above
  // has done.
  if (unzCloseCurrentFile(zip) != UNZ_OK) throw ArchiveUnreadable("条目校验失败 " + entry.name);
}

// Reads the current entry to its end into out, or only through when out is not valid.
void readEntryInto(void* zip, const std::string& name, const file_ops::Fd& out, const fs::path& path) {
  if (unzOpenCurrentFile(zip) != UNZ_OK) throw ArchiveUnreadable("无法读取条目 " + name);
  struct CloseEntry {
    void* zip;
    bool open = true;
    ~CloseEntry() {
      if (open) unzCloseCurrentFile(zip);
    }
  } closer{zip};
  std::vector<char> buffer(kCopyChunkBytes);
  for (;;) {
    const int got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got < 0) throw ArchiveUnreadable("条目数据已损坏 " + name);
    if (got == 0) break;
    // Without a valid out the data is still decompressed, since the CRC check needs all of it.
    if (out.valid() && !file_ops::writeAll(out.get(), buffer.data(), static_cast<std::size_t>(got))) {
      file_ops::fail("写入文件失败", path, errno);
    }
  }
  closer.open = false;
  if (unzCloseCurrentFile(zip) != UNZ_OK) throw ArchiveUnreadable("条目校验失败 " + name);
}

}  // namespace

bool readArchiveThrough(const fs::path& archive, std::string_view keep, const fs::path& keepTarget) {
  // unzOpen64 opens the file itself, outside file_ops, so permission is asked for here.
  if (!file_ops::allowed()) file_ops::fail("读取文件失败", archive, errno);
  Unz zip(unzOpen64(archive.c_str()));
  if (!zip) throw ArchiveUnreadable("不是有效的 ZIP 文件");
  bool found = false;
  int rc = unzGoToFirstFile(zip.get());
  for (; rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
    unz_file_info64 info{};
    char name[65536];
    if (unzGetCurrentFileInfo64(zip.get(), &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      throw ArchiveUnreadable("条目目录已损坏");
    }
    const std::string entry(name, info.size_filename < sizeof name ? info.size_filename : sizeof name - 1);
    file_ops::Fd out;
    // The first entry of this name wins. A duplicate is read for its CRC but does not truncate
    // what was kept.
    if (entry == keep && !found) {
      found = true;
      out = file_ops::Fd(file_ops::open(keepTarget, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      if (!out.valid()) file_ops::fail("写入文件失败", keepTarget, errno);
    }
    readEntryInto(zip.get(), entry, out, keepTarget);
    if (out.valid() && out.close() != 0) file_ops::fail("写入文件失败", keepTarget, errno);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) throw ArchiveUnreadable("条目目录已损坏");
  return found;
}

void extractArchive(const fs::path& archive, const fs::path& target,
                    const std::function<void(std::uint64_t)>& beforeWriting) {
  if (!file_ops::allowed()) file_ops::fail("读取文件失败", archive, errno);
  Unz zip(unzOpen64(archive.c_str()));
  if (!zip) throw ArchiveUnreadable("不是有效的 ZIP 文件");
  // placeInside() compares paths as text, so the target must be normalised too: against
  // "/data/./out" an entry "a" would come out as "../out/a" and be refused.
  const fs::path root = target.lexically_normal();
  std::uint64_t plainBytes = 0;
  const std::vector<Entry> entries = checkedEntries(zip.get(), root, plainBytes);
  // All names have passed and nothing is written yet, so a throw from the callback leaves the
  // target untouched.
  beforeWriting(plainBytes);

  std::size_t index = 0;
  int rc = unzGoToFirstFile(zip.get());
  for (; rc == UNZ_OK && index < entries.size(); rc = unzGoToNextFile(zip.get()), ++index) {
    const Entry& entry = entries[index];
    const fs::path path = root / entry.relative;
    if (entry.directory) {
      // The returned handle is needed just to learn whether the directory could be made or opened,
      // and closes at once.
      if (!openBeneathCreating(root, entry.relative.string(), O_RDONLY | O_DIRECTORY).valid()) {
        file_ops::fail("创建目录失败", path, errno);
      }
    } else {
      writeEntry(zip.get(), entry, root, path);
    }
  }
  // The second walk must cover the same entries as the first. If it breaks off after two of three,
  // index is 2 and this throws.
  if (index != entries.size()) throw ArchiveUnreadable("条目目录已损坏");
}

}  // namespace velmora::archive
