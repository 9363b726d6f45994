#pragma once
// The one process-wide database handle. It keeps a single SQLite connection; every call
// takes it through a ConnectionLock, so statements of concurrent calls run one after another
// and no call ever sees "database is locked". The lock is re-entrant on one thread, so an
// operation can never wait on itself.
#include <functional>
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

  // Counts the locks this thread holds, so a nested connect() never waits at a swap's gate for
  // the very connection it holds.
  struct HeldMark {
    HeldMark();
    HeldMark(HeldMark&& other) noexcept;
    ~HeldMark();
    bool active = true;
  };

  std::shared_ptr<Handle> handle_;
  std::unique_lock<std::recursive_mutex> guard_;
  HeldMark held_;
};

// Opens the database at dbPath, brings its schema to the newest version (schema_steps.h; a new
// file runs every step), sets the write-ahead journal, creates the attachment root and makes sure
// an administrator exists. A file of a version this program does not know is closed again
// unchanged. Throws velmora::Error:
//   "打开数据库失败: …", "设置数据库参数失败: …", "数据库来自更新版本的本软件，请先升级本软件",
//   "不是本软件的数据库（版本号 N 无效）", "初始化表结构失败: …", "创建目录失败 DIR: …",
//   "查询管理员账号失败: …", "生成密码哈希失败: …", "创建默认管理员失败: …".
// A failing schema step leaves the file as the step before it left it.
// The initial administrator password comes from the installation settings.
void Init(const std::string& dbPath, const std::string& attachmentRoot);

// Closes the connection if one is open. The handle stays in place, closed: every later call fails
// with "数据库已关闭" until Reopen succeeds. Throws velmora::Error with SQLite's text on failure.
void Close();

// Closes the current connection and opens dbPath as it is (its journal mode travels with it),
// bringing an older schema to the newest version as Init does. The new handle replaces the old
// only when it is fully set up. Throws velmora::Error "重新打开数据库失败: …", with the reason of
// Init for a file of a version this program does not know, which is then left unchanged.
void Reopen(const std::string& dbPath);

// The connection, locked for the caller. While ReplaceOpenFile runs it waits, then answers the
// connection to whichever file is open afterwards. Throws velmora::Error when no database is open.
ConnectionLock connect();

// Puts another database file in place of the open one while every other call waits at a gate:
// new calls to connect() wait, calls holding the connection finish first, then the connection is
// closed, moveIntoPlace runs (renames of the files on the disk) and the same path is opened again,
// its schema brought to the newest version as by Reopen.
// If moveIntoPlace or the opening fails, moveBack runs and the old file is opened again before the
// error is thrown; if moveBack fails too, the connection stays closed and every later call fails
// with "数据库已关闭" (the files are then left to the next start). Held calls go on afterwards with
// whichever file is open. Must not be called while this thread holds a ConnectionLock.
// Throws "关闭数据库失败: …", "重新打开数据库失败: …", or what moveIntoPlace throws.
void ReplaceOpenFile(const std::function<void()>& moveIntoPlace, const std::function<void()>& moveBack);

// Copies the database at sourcePath as it stands at one moment into a new file at target with
// SQLite's online backup, read through a read-only connection of its own, so other calls keep
// reading and writing meanwhile. The copy keeps the write-ahead journal mode and has no journal
// files beside it. Throws velmora::Error with the cause.
void snapshotTo(const std::string& sourcePath, const std::string& target);

// Checks that the file at path is a readable SQLite database whose pages pass SQLite's quick
// check. The file is opened read-only on a connection of its own, as it stands (journal files
// beside it are neither read nor made), and closed again. Throws velmora::Error with the cause
// ("数据库文件已损坏", or the first finding of the check).
void verifyDatabaseFile(const std::string& path);

// The path last opened by Init or Reopen.
std::string databasePath();

}  // namespace velmora::database
