#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/error.h"
#include "platform/fs.h"

namespace velmora::platform {
namespace {

// The usual causes in the user's language; anything rarer as the system words it.
std::string causeText(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return "没有权限";
    case EROFS:
      return "文件系统只读";
    case ENOENT:
      return "目录不存在";
    case ENOTDIR:
      return "路径不是目录";
    case EISDIR:
      return "同名的目录已存在";
    case ENOSPC:
      return "磁盘空间不足";
    default:
      return std::strerror(err);
  }
}

// The holder writes its process id into the file, so a refused start can say who has the data.
std::string holderOf(int fd) {
  char buf[32] = {};
  const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  std::string text = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

void recordHolder(int fd) {
  const std::string pid = std::to_string(getpid()) + "\n";
  // Only informative: a failure here does not weaken the lock itself.
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
}

}  // namespace

InstanceLock::InstanceLock(const std::string& dataDir) {
  const std::string path = pathToUtf8(pathFromUtf8(dataDir) / kFileName);
  // Close-on-exec: a child that outlives the program (a web view helper) must not keep the lock.
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    // A lock file made while the directory was writable still locks when read-only.
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // No lock file and no way to make one: nothing can be written here, so no second copy could
    // change the data either; the database's own refusal then tells the user what is wrong.
    if (fd_ < 0 && errno == ENOENT) return;
  }
  if (fd_ < 0) throw Error::wrap("无法打开锁文件 " + path, causeText(errno));
  int rc;
  do {
    rc = flock(fd_, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int cause = errno;
    const std::string holder = holderOf(fd_);
    close(fd_);
    fd_ = -1;
    if (cause == EWOULDBLOCK) {
      throw InstanceBusy("另一个墨衡簿程序" + (holder.empty() ? std::string() : "（进程号 " + holder + "）") +
                  "正在使用数据目录 " + dataDir + "，请先关闭它再启动");
    }
    throw Error::wrap("无法锁定锁文件 " + path, causeText(cause));
  }
  recordHolder(fd_);
}

bool InstanceLock::held() const { return fd_ >= 0; }

InstanceLock::~InstanceLock() {
  // Closing the only descriptor releases the lock; the file stays for the next start.
  if (fd_ >= 0) close(fd_);
}

}  // namespace velmora::platform
