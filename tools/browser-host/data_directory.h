#pragma once
// The browser host's data directory, checked before anything is written into it.
#include <string>

namespace velmora::browser_host {

// The directory as an absolute path. It must exist already, so a mistyped name fails plainly
// instead of leaving a stray database behind, and be writable. Throws velmora::Error naming the
// path and the cause: "数据目录不存在: PATH", "数据目录不是目录: PATH", "数据目录不可写: PATH（cause）".
std::string usableDataDirectory(const std::string& dir);

}  // namespace velmora::browser_host
