#pragma once
// The one process-wide database handle. It keeps a single SQLite connection; every call
// takes it through a ConnectionLock, so statements of concurrent calls run one after another
// and no call ever sees "database is locked". The lock is re-entrant on one thread, so an
// operation can never wait on itself.
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace velmora::database {

class Handle;
class Statement;
class Transaction;
class Savepoint;
class ConnectionLock;
void execute(ConnectionLock& conn, const char* sql);

// Exclusive use of the connection for as long as it lives. Statements and transactions are made
// from it; read the rows to the end before slow work, then let the lock go.
class ConnectionLock {
 public:
  explicit ConnectionLock(std::shared_ptr<Handle> handle);
  ConnectionLock(ConnectionLock&&) = default;
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;

  // The connection's last error text, read while the lock is held.
  std::string lastError() const;

 private:
  // The raw connection stays inside the database layer: everything above it goes through
  // Statement, Transaction and Savepoint, so every value is bound and every statement finalised.
  friend class Statement;
  friend class Transaction;
  friend class Savepoint;
  friend void execute(ConnectionLock& conn, const char* sql);
  friend ConnectionLock connect();
  sqlite3* raw() const;
  Handle& handle() const;

  std::shared_ptr<Handle> handle_;
  std::unique_lock<std::recursive_mutex> guard_;
};

// Opens the database at dbPath, configures it, creates the schema that is missing, creates the
// attachment root and makes sure an administrator exists. Throws velmora::Error:
//   "打开数据库失败: …", "设置数据库参数失败: …", "初始化表结构失败: …", "创建目录失败 DIR: …",
//   "查询管理员账号失败: …", "生成密码哈希失败: …", "创建默认管理员失败: …".
// The initial administrator password comes from the installation settings.
void Init(const std::string& dbPath, const std::string& attachmentRoot);

// Closes the connection if one is open. The handle stays in place, closed: every later call fails
// with "数据库已关闭" until Reopen succeeds. Throws velmora::Error with SQLite's text on failure.
void Close();

// Closes the current connection and opens dbPath without touching its schema (a restored file is
// used as it is). The new handle replaces the old only when it is fully set up.
// Throws velmora::Error "重新打开数据库失败: …".
void Reopen(const std::string& dbPath);

// The connection, locked for the caller. Throws velmora::Error when no database is open.
ConnectionLock connect();

// The path last opened by Init or Reopen.
std::string databasePath();

}  // namespace velmora::database
