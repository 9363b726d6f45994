/*
 * Pins the wording given for errno values and SQLite result codes, and what becomes of codes
 * without a text of their own. The SQLite cases use the constants of the real header, so a wrong
 * number in the hand-written list of sqliteCause shows up here.
 */
#include "base/os_cause.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

namespace velmora {
namespace {

TEST(OsErrorCause, NamesTheCommonCausesInChinese) {
  const struct {
    int errnum;
    const char* cause;
  } cases[] = {
      {ENOSPC, "磁盘空间不足"},         {EDQUOT, "磁盘空间不足"},
      {EROFS, "磁盘为只读状态，无法写入"}, {EACCES, "没有访问权限"},
      {EPERM, "没有访问权限"},          {EBUSY, "文件正被其他程序占用"},
      {ETXTBSY, "文件正被其他程序占用"}, {EAGAIN, "文件正被其他程序占用"},
      {ENOENT, "文件或文件夹不存在"},   {ENOTDIR, "文件或文件夹不存在"},
      {EFBIG, "文件过大"},              {ENAMETOOLONG, "文件名或路径过长"},
      {EMFILE, "打开的文件过多"},       {ENFILE, "打开的文件过多"},
      {EIO, "磁盘读写错误"},            {EISDIR, "这是一个文件夹，不是文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errnum);
    EXPECT_EQ(osErrorCause(c.errnum), c.cause);
  }
}

// EXDEV stands for a real error without its own text, 123456 for a number the system does not
// know; both must still give the wrapped form.
TEST(OsErrorCause, KeepsTheSystemTextForTheRareRest) {
  const std::string cause = osErrorCause(EXDEV);
  // rfind limited to position 0 is a starts-with test.
  EXPECT_EQ(cause.rfind("系统错误（", 0), 0u) << cause;
  EXPECT_NE(cause.find(strerror(EXDEV)), std::string::npos) << cause;
  EXPECT_NE(osErrorCause(123456).find("系统错误（"), std::string::npos);
}

// The extended codes prove the low-byte mask: SQLITE_BUSY_SNAPSHOT is 517, or 0x205, and reduces
// to 5, SQLITE_BUSY. SQLITE_CONSTRAINT_UNIQUE, 2067, reduces to 19, which has no text.
TEST(SqliteCause, NamesWhatAUserCanActOnAndKeepsSqliteTextOtherwise) {
  const struct {
    int code;
    const char* cause;  // "" keeps SQLite's own message
  } cases[] = {
      {SQLITE_FULL, "磁盘空间不足"},
      {SQLITE_READONLY, "数据库为只读状态，无法写入"},
      {SQLITE_READONLY_DBMOVED, "数据库为只读状态，无法写入"},
      {SQLITE_BUSY, "数据库正被占用，请稍后再试"},
      {SQLITE_BUSY_SNAPSHOT, "数据库正被占用，请稍后再试"},
      {SQLITE_LOCKED, "数据库正被占用，请稍后再试"},
      {SQLITE_CORRUPT, "数据库文件已损坏"},
      {SQLITE_NOTADB, "数据库文件已损坏"},
      {SQLITE_PERM, "没有访问数据库的权限"},
      {SQLITE_AUTH, "没有访问数据库的权限"},
      {SQLITE_CANTOPEN, "无法打开数据库文件"},
      {SQLITE_IOERR, "磁盘读写错误"},
      {SQLITE_IOERR_WRITE, "磁盘读写错误"},
      {SQLITE_NOMEM, "内存不足"},
      {SQLITE_OK, ""},
      {SQLITE_ERROR, ""},
      {SQLITE_CONSTRAINT, ""},
      {SQLITE_CONSTRAINT_UNIQUE, ""},
      {SQLITE_MISMATCH, ""},
      {SQLITE_TOOBIG, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(sqliteCause(c.code), c.cause);
  }
}

}  // namespace
}  // namespace velmora
