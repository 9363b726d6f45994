#include "database/database.h"

#include <sqlite3.h>

#include <condition_variable>

#include "base/error.h"
#include "base/os_cause.h"
#include "base/installation_settings.h"
#include "database/read_only_file.h"
#include "database/text_contains.h"
#include "database/handle.h"
#include "database/schema_upgrade.h"
#include "database/seed.h"
#include "database/sql.h"
#include "platform/fault_injection.h"

namespace velmora::database {
namespace {

// The slot holding the current handle. Only the pointer swap is guarded here; use of the
// connection is serialised by the handle's own mutex.
std::mutex gSlotMutex;
std::shared_ptr<Handle> gHandle;
std::string gPath;
// The gate of ReplaceOpenFile: while a swap runs, connect() waits here.
bool gSwapping = false;
std::condition_variable gSwapEnded;
thread_local int tLocksHeld = 0;

std::shared_ptr<Handle> currentHandle() {
  std::lock_guard lock(gSlotMutex);
  return gHandle;
}

void storeHandle(std::shared_ptr<Handle> handle) {
  std::lock_guard lock(gSlotMutex);
  gPath = handle->path;
  gHandle = std::move(handle);
}

// The user's words for a failed call on db (or on no connection at all), SQLite's own otherwise.
std::string causeOf(sqlite3* db, int rc) {
  std::string cause = sqliteCause(db ? sqlite3_extended_errcode(db) : rc);
  if (!cause.empty()) return cause;
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Opens the file and applies the connection settings every handle needs.
// Answers SQLite's error text, or empty on success.
std::string openConnection(Handle& handle, const char* pragmas) {
  if (handle.path.find('\0') != std::string::npos) return "路径含有空字符";
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(handle.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string text = causeOf(db, rc);
    sqlite3_close(db);
    return text;
  }
  // Another copy of the program may hold the file for a moment; wait rather than fail.
  sqlite3_busy_timeout(db, 5000);
  // A page cache big enough for the lists' joins on a large ledger, and the file mapped so that
  // reads do not copy pages through the system's cache. Measured on the stress set: a project
  // count joined to its customers goes from 140 ms to 70 ms. Temporary data (a statement's undo of
  // a write the trigram index's triggers made large, a sort) in memory: a file the process was
  // killed with open would stay behind in the temporary directory.
  sqlite3_exec(db, "PRAGMA cache_size = -32768; PRAGMA mmap_size = 1073741824; PRAGMA temp_store = MEMORY;", nullptr,
               nullptr, nullptr);
  if (rc = registerTextContains(db); rc != SQLITE_OK) {
    std::string text = causeOf(db, rc);
    sqlite3_close(db);
    return text;
  }
  char* err = nullptr;
  rc = sqlite3_exec(db, pragmas, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string text = sqliteCause(sqlite3_extended_errcode(db));
    if (text.empty()) text = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    sqlite3_close(db);
    return text;
  }
  handle.db = db;
  return {};
}

void closeHandle(Handle& handle) {
  std::lock_guard lock(handle.mutex);
  if (handle.db == nullptr) return;
  handle.clearCache();
  if (sqlite3_close(handle.db) != SQLITE_OK) throw Error(sqlite3_errmsg(handle.db));
  handle.db = nullptr;
}

}  // namespace

Handle::~Handle() {
  clearCache();
  if (db != nullptr) sqlite3_close_v2(db);
}

sqlite3_stmt* Handle::takeCached(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) return nullptr;
  sqlite3_stmt* stmt = it->second;
  cache_.erase(it);
  return stmt;
}

void Handle::giveBack(std::string sql, sqlite3_stmt* stmt) {
  constexpr size_t kMaxCached = 256;
  if (cache_.size() >= kMaxCached) {
    sqlite3_finalize(stmt);
    return;
  }
  cache_.emplace(std::move(sql), stmt);
}

void Handle::clearCache() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
}

ConnectionLock::ConnectionLock(std::shared_ptr<Handle> handle) : handle_(std::move(handle)), guard_(handle_->mutex) {}

ConnectionLock::HeldMark::HeldMark() { ++tLocksHeld; }
ConnectionLock::HeldMark::HeldMark(HeldMark&& other) noexcept : active(other.active) { other.active = false; }
ConnectionLock::HeldMark::~HeldMark() {
  if (active) --tLocksHeld;
}

sqlite3* ConnectionLock::raw() const { return handle_->db; }

Handle& ConnectionLock::handle() const { return *handle_; }

std::string ConnectionLock::lastError() const {
  if (handle_->db == nullptr) return "数据库已关闭";
  // A disk that is full, a file that is read-only or damaged reads in the user's words; SQLite's
  // own text stays for what only it can say (a constraint, a statement's error).
  std::string cause = sqliteCause(sqlite3_extended_errcode(handle_->db));
  return cause.empty() ? sqlite3_errmsg(handle_->db) : cause;
}

ConnectionLock connect() {
  for (;;) {
    std::shared_ptr<Handle> handle;
    {
      std::unique_lock lock(gSlotMutex);
      // A thread that already holds the connection goes on with it: the swap waits for it.
      if (tLocksHeld == 0) gSwapEnded.wait(lock, [] { return !gSwapping; });
      handle = gHandle;
    }
    if (!handle) throw Error("数据库未打开");
    ConnectionLock conn(handle);
    if (conn.raw() != nullptr) return conn;
    // Closed under us by a swap that began after the handle was taken: wait for it and take the
    // handle it leaves. Closed for good only when no swap runs and the handle is still current.
    std::lock_guard lock(gSlotMutex);
    if (!gSwapping && gHandle == handle) throw Error("数据库已关闭");
  }
}

std::string databasePath() {
  std::lock_guard lock(gSlotMutex);
  return gPath;
}

void Init(const std::string& dbPath, const std::string& attachmentRoot) {
  if (auto old = currentHandle()) {
    try {
      closeHandle(*old);
    } catch (const Error&) {
      // The old connection is dropped either way; the new one does not depend on it.
    }
    std::lock_guard lock(gSlotMutex);
    gHandle.reset();
  }

  auto handle = std::make_shared<Handle>(dbPath);
  storeHandle(handle);

  if (auto err = openConnection(*handle, "PRAGMA foreign_keys = ON;"); !err.empty()) {
    throw Error::wrap("设置数据库参数失败", err);
  }

  {
    ConnectionLock conn(handle);
    // Reading the version is the first touch of the disk, so a file that cannot be created, is
    // locked or is no database is reported here.
    const int version = withPrefix("设置数据库参数失败", [&] { return storedSchemaVersion(conn); });
    // A file of a version this program does not know is left exactly as it is: not even its
    // journal mode changes, and the connection goes before the error, taking its journal files.
    if (std::string reason = unknownVersionReason(version); !reason.empty()) {
      try {
        closeHandle(*handle);
      } catch (const Error&) {
        // Still open: its journal files go when the process ends. The refusal is the news.
      }
      throw Error(std::move(reason));
    }
    withPrefix("初始化表结构失败", [&] {
      upgradeSchema(conn);
      rebuildIncompleteDerivedTables(conn);
    });
    // After the steps, so that a failed one leaves the file as it was, journal mode included.
    withPrefix("设置数据库参数失败", [&] { execute(conn, "PRAGMA journal_mode = WAL;"); });
  }

  ensureDir(attachmentRoot);
  seedAdmin(installationSettings().initialAdminPassword);
}

void Close() {
  if (auto handle = currentHandle()) closeHandle(*handle);
}

// Opens a file as it is (a restored file keeps its journal mode), brought to the schema this
// program knows. Throws "重新打开数据库失败: …", with unknownVersionReason for a file of a version
// it does not know, which is then left as it was.
static std::shared_ptr<Handle> openExisting(const std::string& path) {
  auto handle = std::make_shared<Handle>(path);
  // The read of the schema makes a file that is no database fail here, not in the next call.
  if (auto err = openConnection(*handle, "PRAGMA foreign_keys = ON; SELECT COUNT(*) FROM sqlite_master;");
      !err.empty()) {
    throw Error::wrap("重新打开数据库失败", err);
  }
  ConnectionLock conn(handle);
  withPrefix("重新打开数据库失败", [&] {
    upgradeSchema(conn);
    rebuildIncompleteDerivedTables(conn);
  });
  return handle;
}

void Reopen(const std::string& dbPath) {
  if (auto old = currentHandle()) {
    try {
      closeHandle(*old);
    } catch (const Error&) {
      // As with Init: a failed close of the old connection does not stop the new one.
    }
  }
  storeHandle(openExisting(dbPath));
}

void ReplaceOpenFile(const std::function<void()>& moveIntoPlace, const std::function<void()>& moveBack) {
  if (tLocksHeld > 0) throw Error("数据库正在使用中，无法替换");
  {
    std::unique_lock lock(gSlotMutex);
    gSwapEnded.wait(lock, [] { return !gSwapping; });  // one swap at a time
    gSwapping = true;
  }
  struct OpenGate {
    ~OpenGate() {
      {
        std::lock_guard lock(gSlotMutex);
        gSwapping = false;
      }
      gSwapEnded.notify_all();
    }
  } openGate;

  auto old = currentHandle();
  if (!old) throw Error("数据库未打开");
  const std::string path = old->path;
  try {
    closeHandle(*old);  // waits for the calls that hold the connection
  } catch (const Error& e) {
    throw Error::wrap("关闭数据库失败", e.text());
  }

  auto open = [&] {
    if (const int injected = platform::injectedFileFault()) {
      throw Error::wrap("重新打开数据库失败", osErrorCause(injected));
    }
    auto handle = openExisting(path);
    storeHandle(std::move(handle));
  };
  try {
    moveIntoPlace();
    open();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    try {
      moveBack();
    } catch (...) {
      std::rethrow_exception(failure);  // the files are mixed: better closed than open on them
    }
    try {
      open();
    } catch (...) {
      // The old file would not open again; the calls that follow report the closed database.
    }
    std::rethrow_exception(failure);
  }
}

void snapshotTo(const std::string& sourcePath, const std::string& target) {
  struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
  } source, copy;
  auto fail = [](sqlite3* db, int rc) -> Error { return Error(causeOf(db, rc)); };
  if (sourcePath.find('\0') != std::string::npos || target.find('\0') != std::string::npos) {
    throw Error("路径含有空字符");
  }
  int rc = sqlite3_open_v2(sourcePath.c_str(), &source.db, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) throw fail(source.db, rc);
  sqlite3_busy_timeout(source.db, 5000);
  rc = sqlite3_open_v2(target.c_str(), &copy.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) throw fail(copy.db, rc);
  sqlite3_busy_timeout(copy.db, 5000);

  // One step for all pages: the source's read transaction spans the whole copy, so the copy is
  // one moment of the data, whatever is written meanwhile.
  sqlite3_backup* backup = sqlite3_backup_init(copy.db, "main", source.db, "main");
  if (backup == nullptr) throw fail(copy.db, sqlite3_errcode(copy.db));
  rc = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) throw fail(copy.db, rc);
  if (finished != SQLITE_OK) throw fail(copy.db, finished);

  char* err = nullptr;
  rc = sqlite3_exec(copy.db, "PRAGMA journal_mode = WAL;", nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) throw fail(copy.db, rc);
  // The last connection to close folds the journal in and removes it.
  rc = sqlite3_close(copy.db);
  if (rc != SQLITE_OK) throw fail(copy.db, rc);
  copy.db = nullptr;
}

void verifyDatabaseFile(const std::string& path) {
  ConnectionLock conn(openReadOnly(path));
  Statement check(conn, "PRAGMA quick_check(1)");
  if (!check.step()) throw Error("数据库检查没有结果");
  if (std::string verdict = check.columnText(0); verdict != "ok") throw Error(std::move(verdict));
}

}  // namespace velmora::database
