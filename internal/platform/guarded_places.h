#pragma once
// Whether a path the user chose to write to reaches a place that must never be written that way:
// a file named by any spelling (a link, "..", a hard link, a case the file system folds), or
// anything inside a guarded directory.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::platform {

struct GuardedPlaces {
  // Files and directory trees guarded wherever and however they are reached, by their identity
  // on the disk (device and inode), so another spelling of their path cannot pass. A place that
  // does not exist is skipped.
  std::vector<std::filesystem::path> places;
  // A directory whose entries of these names (compared without regard to ASCII case, as on the
  // systems that fold it) and of names beginning with these prefixes are guarded, with everything
  // inside them, also while they do not exist yet (a journal file the database has yet to create).
  std::filesystem::path directory;
  std::vector<std::string> names;
  std::vector<std::string> prefixes;
};

// Whether writing target, or anything inside it when it is a folder, would touch a guarded place.
// target is resolved as the system would resolve it (links in the part that exists followed,
// ".." applied after them); a target that cannot be resolved at all is reported as not guarded,
// and the write itself then fails on it with its own message.
bool reachesGuarded(const std::filesystem::path& target, const GuardedPlaces& guarded);

}  // namespace velmora::platform
