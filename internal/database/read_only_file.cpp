#include "database/read_only_file.h"

#include <sqlite3.h>

#include "base/error.h"
#include "base/os_cause.h"
#include "platform/fault_injection.h"
#include "database/sqlite_setup.h"

namespace velmora::database {
namespace {

bool isAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The path as an SQLite URI file name: every byte other than letters, digits, "-._~/:" escaped, so
// that "?", "#" and "%" in a directory name stay part of the path.
std::string immutableUri(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const bool drive = path.size() >= 2 && isAsciiAlnum(static_cast<unsigned char>(path[0])) && path[1] == ':';
  std::string uri = drive ? "file:///" : (path.starts_with('/') ? "file://" : "file:");
#else
  std::string uri = path.starts_with('/') ? "file://" : "file:";
#endif
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xf];
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

std::shared_ptr<Handle> openReadOnly(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw Error("路径含有空字符");
  // Counted by the files seam like every other opening of a file, so the tests' faults reach it.
  if (const int injected = platform::injectedFileFault()) throw Error(osErrorCause(injected));
  auto handle = std::make_shared<Handle>(path);
  configureSqlite();
  const int rc = sqlite3_open_v2(immutableUri(path).c_str(), &handle->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                 nullptr);
  if (rc != SQLITE_OK) {
    std::string cause = sqliteCause(handle->db ? sqlite3_extended_errcode(handle->db) : rc);
    if (cause.empty()) cause = handle->db ? sqlite3_errmsg(handle->db) : sqlite3_errstr(rc);
    throw Error(cause);  // the handle closes what the failed opening left
  }
  return handle;
}

}  // namespace velmora::database
