#pragma once
// One program per data directory: an advisory lock (flock) on "velmora.lock" beside the database,
// held for the life of the object. The kernel drops it when the process ends in any way, so a crash
// never leaves a stale lock behind that would refuse the next start.
#include <string>

#include "base/error.h"

namespace velmora::platform {

// The refusal when another process holds the lock: the one a second start can do something about.
class InstanceBusy : public Error {
 public:
  using Error::Error;
};

class InstanceLock {
 public:
  // The lock file's name inside the data directory.
  static constexpr const char* kFileName = "velmora.lock";

  // Takes the lock on dataDir's lock file, creating the file when missing. Throws InstanceBusy
  // "另一个墨衡簿程序正在使用数据目录 DIR…" when another process holds it, and velmora::Error
  // "无法打开锁文件 PATH: cause" / "无法锁定锁文件 PATH: cause" when the file cannot be used.
  // In a directory that refuses writes and has no lock file yet, it holds nothing (held() is
  // false): nothing can be kept there, and the database's open is what reports it.
  explicit InstanceLock(const std::string& dataDir);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool held() const;

 private:
  int fd_ = -1;
};

}  // namespace velmora::platform
