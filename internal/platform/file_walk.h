#pragma once
// Walking a directory tree in a fixed order: depth first, the entries of each directory in
// ascending byte order of their names, so the same tree always yields the same sequence.
#include <filesystem>
#include <functional>
#include <string>

namespace velmora::platform {

// Calls visit for every regular file below root with its full path and its path relative to root
// with "/" separators. A root that does not exist or cannot be read yields nothing; entries that
// cannot be examined, symbolic links and special files are passed over. What visit throws ends
// the walk and passes on.
void walkRegularFiles(const std::filesystem::path& root,
                      const std::function<void(const std::filesystem::path& file, const std::string& relative)>& visit);

}  // namespace velmora::platform
