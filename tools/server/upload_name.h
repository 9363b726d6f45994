#pragma once
// The file name a browser sends with an upload, made safe to use as one name in a folder: the
// service keeps it in the stored attachment's name, so it is kept as far as it is harmless.
#include <string>
#include <string_view>

namespace velmora::server {

// The last part after any "/" or "\", without control characters, trimmed of spaces and dots at
// its ends, at most 120 code points (the extension kept when it is cut). "" when nothing usable
// is left ("", ".", "..", only separators), and for invalid UTF-8.
std::string safeUploadName(std::string_view name);

}  // namespace velmora::server
