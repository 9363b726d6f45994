#pragma once
// The process-wide database: one write connection and a small pool of read-only connections on
// the same file. Every write takes the writer through a ConnectionLock (connect()), so writes run
// one after another and no call ever sees "database is locked". Reads take a reader (read()) with
// one read transaction open, so a long read never waits behind a write or another read, and all
// statements of one read see one state of the ledger. Both locks are re-entrant on one thread, so
// an operation can never wait on itself.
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
  ~ConnectionLock() = default;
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
  friend class ReadLock;
  sqlite3* raw() const;
  Handle& handle() const;

  // Counts the locks this thread holds, so a nested connect() never waits at a swap's gate for
  // the very connection it holds.
  // A writer's mark also tells a read() on the same thread to read on the writer, so a read
  // inside a write sees that write's own changes.
  struct HeldMark {
    explicit HeldMark(bool writer);
    HeldMark(HeldMark&& other) noexcept;
    ~HeldMark();
    bool writer = false;
    bool active = true;
  };
  ConnectionLock(std::shared_ptr<Handle> handle, bool writer);

  std::shared_ptr<Handle> handle_;
  std::unique_lock<std::recursive_mutex> guard_;
  HeldMark held_;
};

// A read connection with one read transaction open for as long as it lives: every statement made
// from it sees the ledger as it stood at its first read, whatever is written meanwhile. The
// transaction ends and the connection goes back to the pool when the lock goes. Made by read();
// it is a ConnectionLock, so Statement and every read helper take it as they take the writer.
// Never keep one across a call: a restore waits for every reader to come back.
class ReadLock : public ConnectionLock {
 public:
  ReadLock(ReadLock&& other) noexcept;
  ~ReadLock();

 private:
  // read() and longRead() hand them out.
  friend ReadLock takeReader(bool own);
  enum class Kind { pooled, nested, writer };
  ReadLock(ConnectionLock lock, Kind kind);
  struct PoolReturn {
    std::shared_ptr<Handle> handle;
    PoolReturn(PoolReturn&& other) noexcept : handle(std::move(other.handle)) {}
    explicit PoolReturn(std::shared_ptr<Handle> h) : handle(std::move(h)) {}
    ~PoolReturn();
  };
  Kind kind_;
  bool open_ = false;
  PoolReturn return_;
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

// Closes the connections if they are open. The handle stays in place, closed: every later call fails
// with "数据库已关闭" until Reopen succeeds. Throws velmora::Error with SQLite's text on failure.
void Close();

// Closes the readers and leaves the writer open, for work that needs the file to itself (a change
// of journal mode, as a bulk fill makes). Reads take the writer until the next Init, Reopen or
// ReplaceOpenFile. Must not be called while this thread holds a reader.
void CloseReaders();

// Closes the current connection and opens dbPath as it is (its journal mode travels with it),
// bringing an older schema to the newest version as Init does. The new handle replaces the old
// only when it is fully set up. Throws velmora::Error "重新打开数据库失败: …", with the reason of
// Init for a file of a version this program does not know, which is then left unchanged.
void Reopen(const std::string& dbPath);

// The connection, locked for the caller. While ReplaceOpenFile runs it waits, then answers the
// connection to whichever file is open afterwards. Throws velmora::Error when no database is open.
ConnectionLock connect();

// A reader, with its read transaction begun. A thread that holds the writer reads on the writer
// (it sees its own uncommitted changes); a thread that already holds a reader goes on with it
// (one read, one state). A database whose journal is not the write-ahead log has no readers
// beside the writer, and reads there take the writer as connect() does. Waits at a swap's gate
// and for a free reader. Throws velmora::Error when no database is open or it is closed.
ReadLock read();

// A reader of its own for a read that runs long (an export's walk over every row): opened for it
// and closed after it, so the pool stays free for the short reads however many run. Otherwise as
// read(): the same snapshot, the same gate, the writer or the caller's reader when the thread
// holds one.
ReadLock longRead();

// Puts another database file in place of the open one while every other call waits at a gate:
// new calls to connect() and read() wait, calls holding the writer or a reader finish first, then
// every connection is closed, moveIntoPlace runs (renames of the files on the disk) and the same path is opened again,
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
