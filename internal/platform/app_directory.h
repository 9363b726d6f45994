#pragma once
#include <string>

namespace velmora::platform {

// The directory of the running executable; when that cannot be found, the working directory;
// when even that cannot be read, the empty path (names then resolve against the current directory).
std::string applicationDirectory();

}  // namespace velmora::platform
