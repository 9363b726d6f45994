/*
 * Prepares storage at start-up by creating a directory and the first administrator. seedAdmin
 * holds a connection for the count, gives it up at the end of that block, hashes, then takes one
 * again to insert. An error from a step is rethrown with a prefix naming that step.
 */
#include "database/seed.h"

#include "base/error.h"
#include "database/sql.h"
#include "platform/bcrypt.h"
#include "platform/fs.h"

namespace velmora::database {

void ensureDir(const std::string& dir) { platform::ensureDir(platform::pathFromUtf8(dir)); }

void seedAdmin(const std::string& initialPassword) {
  std::int64_t admins = 0;
  try {
    auto conn = connect();
    Statement count(conn, "SELECT COUNT(*) FROM sys_user WHERE role = 'admin'");
    if (count.step()) admins = count.columnInt(0);
  } catch (const Error& e) {
    throw Error::wrap("查询管理员账号失败", e.text());
  }
  if (admins > 0) return;

  // Hash outside the connection lock: bcrypt takes tens of milliseconds.
  std::string hash;
  try {
    hash = platform::bcryptHash(initialPassword);
  } catch (const Error& e) {
    throw Error::wrap("生成密码哈希失败", e.text());
  }

  try {
    auto conn = connect();
    Statement insert(conn,
                     "INSERT INTO sys_user (username, password_hash, role, enable, create_time) "
                     "VALUES (?, ?, 'admin', 1, CURRENT_TIMESTAMP)");
    // Values bind in argument order from 1: "admin" fills username, the hash password_hash; role
    // and enable are literals in the SQL.
    insert.bindAll("admin", hash).run();
  } catch (const Error& e) {
    throw Error::wrap("创建默认管理员失败", e.text());
  }
}

}  // namespace velmora::database
