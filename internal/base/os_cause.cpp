#include "base/os_cause.h"

#include <cerrno>
#include <cstring>

namespace velmora {

std::string osErrorCause(int errnum) {
  switch (errnum) {
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case EROFS:
      return "磁盘为只读状态，无法写入";
    case EACCES:
    case EPERM:
      return "没有访问权限";
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:  // what a refused lock answers
      return "文件正被其他程序占用";
    case ENOENT:
    case ENOTDIR:
      return "文件或文件夹不存在";
    case EISDIR:
      return "这是一个文件夹，不是文件";
    case EFBIG:
      return "文件过大";
    case ENAMETOOLONG:
      return "文件名或路径过长";
    case EMFILE:
    case ENFILE:
      return "打开的文件过多";
    case EIO:
      return "磁盘读写错误";
    default:
      break;
  }
  char buf[256];
  // GNU strerror_r answers a pointer that may or may not be buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  return std::string("系统错误（") + text + "）";
}

std::string sqliteCause(int resultCode) {
  // The primary result codes of SQLite's C interface; their values are fixed by its stable ABI, and
  // the base layer stays free of the sqlite3 header. The test checks them against the header.
  enum : int {
    kPerm = 3,
    kBusy = 5,
    kLocked = 6,
    kNoMem = 7,
    kReadOnly = 8,
    kIoErr = 10,
    kCorrupt = 11,
    kFull = 13,
    kCantOpen = 14,
    kAuth = 23,
    kNotADb = 26,
  };
  switch (resultCode & 0xff) {
    case kFull:
      return "磁盘空间不足";
    case kReadOnly:
      return "数据库为只读状态，无法写入";
    case kBusy:
    case kLocked:
      return "数据库正被占用，请稍后再试";
    case kCorrupt:
    case kNotADb:
      return "数据库文件已损坏";
    case kPerm:
    case kAuth:
      return "没有访问数据库的权限";
    case kCantOpen:
      return "无法打开数据库文件";
    case kIoErr:
      return "磁盘读写错误";
    case kNoMem:
      return "内存不足";
    default:
      return {};
  }
}

}  // namespace velmora
