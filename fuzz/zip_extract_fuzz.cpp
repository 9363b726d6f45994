// ZIP extraction of an archive from outside: any bytes either unpack below the target or are
// refused with the extractor's own errors; nothing lands outside and no link is made. The same bytes
// read through for the one database entry write that entry's file and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "fuzz_home.h"
#include "archive/zip_extract.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& dir = velmora::fuzz::scratch();
  const fs::path archive = dir / "input.zip";
  const fs::path target = dir / "out";
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::remove_all(target);
  fs::create_directory(target);
  try {
    velmora::archive::extractArchive(archive, target, [](std::uint64_t bytes) {
      // What a restore would refuse for want of space; keeps a declared bomb off the disk.
      if (bytes > (std::uint64_t{64} << 20)) throw velmora::Error("磁盘空间不足，无法恢复备份");
    });
  } catch (const velmora::Error& e) {
    if (e.text().empty()) std::abort();
  }
  // Whatever was written is plain files and directories below the target.
  for (const fs::path& outside : {dir / "escaped", dir.parent_path() / "escaped"})
    if (fs::exists(fs::symlink_status(outside))) std::abort();
  for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_symlink()) std::abort();

  // The automatic backup's read-through: every entry read, only the database entry written, to
  // the one file named, whatever the names inside say.
  const fs::path kept = dir / "kept.db";
  fs::remove(kept);
  fs::remove_all(target);
  bool found = false;
  try {
    found = velmora::archive::readArchiveThrough(archive, "db/velmora.db", kept);
  } catch (const velmora::Error& e) {
    if (e.text().empty()) std::abort();
  }
  if (found && !fs::is_regular_file(kept)) std::abort();
  if (fs::exists(fs::symlink_status(target))) std::abort();
  for (const fs::path& outside : {dir / "escaped", dir.parent_path() / "escaped"})
    if (fs::exists(fs::symlink_status(outside))) std::abort();
  return 0;
}
