#include "database/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/os_cause.h"
#include "base/installation_settings.h"
#include "database/read_only_file.h"
#include "database/text_contains.h"
#include "database/handle.h"
#include "database/schema_upgrade.h"
#include "database/seed.h"
#include "database/sql.h"
#include "database/sqlite_setup.h"
#include "platform/fault_injection.h"

namespace velmora::database {
namespace {

// The slot holding the current writer and the readers of the same file. Only the pointers and
// the pool's bookkeeping are guarded here; use of each connection is serialised by its own mutex.
std::mutex gSlotMutex;
std::shared_ptr<Handle> gHandle;
std::string gPath;
std::vector<std::shared_ptr<Handle>> gReaders;      // every reader of the open file
std::vector<std::shared_ptr<Handle>> gFreeReaders;  // those no call holds
std::vector<std::shared_ptr<Handle>> gOwnReaders;  // opened for one long read each
int gReadersBusy = 0;                               // pooled readers in use and own ones
// The gate of ReplaceOpenFile: while a swap runs, connect() waits here.
bool gSwapping = false;
std::condition_variable gSwapEnded;
// read() waits here for a free reader (and for a swap's end); one returned reader wakes one
// waiter, so many callers do not all wake for each reader given back.
std::condition_variable gReaderFreed;
// A swap waits here for the last reader in use to come back.
std::condition_variable gReadersIdle;
thread_local int tLocksHeld = 0;
thread_local int tWritersHeld = 0;
thread_local std::shared_ptr<Handle> tReader;  // the reader this thread's outermost read holds

std::shared_ptr<Handle> currentHandle() {
  std::lock_guard lock(gSlotMutex);
  return gHandle;
}

void storeHandle(std::shared_ptr<Handle> handle, std::vector<std::shared_ptr<Handle>> readers = {}) {
  {
    std::lock_guard lock(gSlotMutex);
    gPath = handle->path;
    gHandle = std::move(handle);
    gFreeReaders = readers;
    gReaders = std::move(readers);
    gOwnReaders.clear();
    gReadersBusy = 0;
  }
  gReaderFreed.notify_all();
}

// Short reads share these. With a team's callers beside running exports, four readers kept a
// 1 ms customer read waiting 37 ms at the median in the soak, and seven brought it to 2 ms; past
// half the cores they only add page caches.
unsigned readerCount() { return std::clamp(std::thread::hardware_concurrency() / 2, 2u, 8u); }

// Long reads at once: each keeps a core busy for seconds, and more of them only take the cores the
// short calls need. The others wait their turn without using any.
size_t longReadLimit() { return std::max(2u, std::thread::hardware_concurrency() / 4); }

// The user's words for a failed call on db (or on no connection at all), SQLite's own otherwise.
std::string causeOf(sqlite3* db, int rc) {
  std::string cause = sqliteCause(db ? sqlite3_extended_errcode(db) : rc);
  if (!cause.empty()) return cause;
  return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// A reader is used by one call at a time, under its handle's lock (ConnectionLock), so SQLite's
// own lock around every call on it is not needed: it cost an export's row walk a tenth of its time.
constexpr int kReaderFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

// Opens the file and applies the connection settings every handle needs, writer and readers
// alike. Answers SQLite's error text, or empty on success.
std::string openConnection(Handle& handle, const char* pragmas, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
  if (handle.path.find('\0') != std::string::npos) return "路径含有空字符";
  sqlite3* db = nullptr;
  configureSqlite();
  int rc = sqlite3_open_v2(handle.path.c_str(), &db, flags, nullptr);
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

// Closes every reader and takes them out of the pool, so later reads go to the writer (and fail
// as it does once it is closed). The first failure is thrown after all were tried.
void closeReaders() {
  std::vector<std::shared_ptr<Handle>> readers;
  {
    std::lock_guard lock(gSlotMutex);
    readers.swap(gReaders);
    readers.insert(readers.end(), gOwnReaders.begin(), gOwnReaders.end());
    gOwnReaders.clear();
    gFreeReaders.clear();
    gReadersBusy = 0;
  }
  gReaderFreed.notify_all();  // a waiting read() goes to the writer now
  std::exception_ptr failure;
  for (auto& reader : readers) {
    try {
      closeHandle(*reader);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Readers beside the writer on a file in write-ahead mode; none otherwise, since a reader of a
// rollback journal would block the writer's commit for as long as it reads.
std::vector<std::shared_ptr<Handle>> openReaders(ConnectionLock& writer, const std::string& path) {
  std::vector<std::shared_ptr<Handle>> readers;
  Statement mode(writer, "PRAGMA journal_mode");
  if (!mode.step() || mode.columnText(0) != "wal") return readers;
  for (unsigned i = 0; i < readerCount(); ++i) {
    auto reader = std::make_shared<Handle>(path);
    if (auto err = openConnection(*reader, "PRAGMA foreign_keys = ON;", kReaderFlags); !err.empty()) {
      throw Error(err);
    }
    readers.push_back(std::move(reader));
  }
  return readers;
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

ConnectionLock::ConnectionLock(std::shared_ptr<Handle> handle) : ConnectionLock(std::move(handle), false) {}

ConnectionLock::ConnectionLock(std::shared_ptr<Handle> handle, bool writer)
    : handle_(std::move(handle)), guard_(handle_->mutex), held_(writer) {}

ConnectionLock::HeldMark::HeldMark(bool writer) : writer(writer) {
  ++tLocksHeld;
  if (writer) ++tWritersHeld;
}
ConnectionLock::HeldMark::HeldMark(HeldMark&& other) noexcept : writer(other.writer), active(other.active) {
  other.active = false;
}
ConnectionLock::HeldMark::~HeldMark() {
  if (!active) return;
  --tLocksHeld;
  if (writer) --tWritersHeld;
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
    ConnectionLock conn(handle, true);
    if (conn.raw() != nullptr) return conn;
    // Closed under us by a swap that began after the handle was taken: wait for it and take the
    // handle it leaves. Closed for good only when no swap runs and the handle is still current.
    std::lock_guard lock(gSlotMutex);
    if (!gSwapping && gHandle == handle) throw Error("数据库已关闭");
  }
}

ReadLock::ReadLock(ConnectionLock lock, Kind kind)
    : ConnectionLock(std::move(lock)), kind_(kind), return_(kind == Kind::pooled ? handle_ : nullptr) {
  if (kind_ != Kind::pooled) return;
  // Deferred: the snapshot is taken at the first read and kept until the lock goes.
  execute(*this, "BEGIN");
  open_ = true;
  tReader = handle_;
}

ReadLock::ReadLock(ReadLock&& other) noexcept
    : ConnectionLock(std::move(other)),
      kind_(other.kind_),
      open_(std::exchange(other.open_, false)),
      return_(std::move(other.return_)) {}

ReadLock::~ReadLock() {
  if (!open_) return;
  if (raw() != nullptr && sqlite3_exec(raw(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(raw(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  tReader.reset();
}

ReadLock::PoolReturn::~PoolReturn() {
  if (!handle) return;
  bool pooled = false;
  bool own = false;
  {
    std::lock_guard lock(gSlotMutex);
    // A reader of a file closed meanwhile is not given back to the pool of the next one.
    if (std::find(gReaders.begin(), gReaders.end(), handle) != gReaders.end()) {
      gFreeReaders.push_back(std::move(handle));
      pooled = true;
    } else if (auto it = std::find(gOwnReaders.begin(), gOwnReaders.end(), handle); it != gOwnReaders.end()) {
      gOwnReaders.erase(it);  // closed when its last holder lets it go
      own = true;
    } else {
      return;
    }
    if (--gReadersBusy == 0 && gSwapping) gReadersIdle.notify_all();
  }
  if (pooled) gReaderFreed.notify_one();
  // The woken one must be a long read waiting for its turn, not a short one: wake them all.
  if (own) gReaderFreed.notify_all();
}

ReadLock takeReader(bool own) {
  if (tWritersHeld > 0) return ReadLock(connect(), ReadLock::Kind::writer);
  if (tReader) return ReadLock(ConnectionLock(tReader), ReadLock::Kind::nested);
  std::shared_ptr<Handle> reader;
  {
    std::unique_lock lock(gSlotMutex);
    gReaderFreed.wait(lock, [own] {
      return (tLocksHeld > 0 || !gSwapping) &&
             (gReaders.empty() || (own ? gOwnReaders.size() < longReadLimit() : !gFreeReaders.empty()));
    });
    if (gHandle && !gReaders.empty()) {
      if (own) {
        reader = std::make_shared<Handle>(gPath);
        gOwnReaders.push_back(reader);
      } else {
        reader = std::move(gFreeReaders.back());
        gFreeReaders.pop_back();
      }
      ++gReadersBusy;
    }
  }
  // No readers: a file without the write-ahead log, or none open; the writer answers either.
  if (!reader) return ReadLock(connect(), ReadLock::Kind::writer);
  if (own && reader->db == nullptr) {
    // Counted as in use already, so a swap waits for it; given back if it cannot be opened.
    ReadLock::PoolReturn giveBack(reader);
    if (auto err = openConnection(*reader, "PRAGMA foreign_keys = ON;", kReaderFlags); !err.empty()) {
      throw Error(err);
    }
    giveBack.handle.reset();
  }
  return ReadLock(ConnectionLock(std::move(reader)), ReadLock::Kind::pooled);
}

ReadLock read() { return takeReader(false); }

ReadLock longRead() { return takeReader(true); }

std::string databasePath() {
  std::lock_guard lock(gSlotMutex);
  return gPath;
}

void Init(const std::string& dbPath, const std::string& attachmentRoot) {
  try {
    closeReaders();
  } catch (const Error&) {
    // Dropped either way, as the writer below.
  }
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
    withPrefix("设置数据库参数失败", [&] {
      execute(conn, "PRAGMA journal_mode = WAL;");
      storeHandle(handle, openReaders(conn, dbPath));
    });
  }

  ensureDir(attachmentRoot);
  seedAdmin(installationSettings().initialAdminPassword);
}

void CloseReaders() { closeReaders(); }

void Close() {
  std::exception_ptr failure;
  try {
    closeReaders();
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto handle = currentHandle()) closeHandle(*handle);
  if (failure) std::rethrow_exception(failure);
}

// Opens a file as it is (a restored file keeps its journal mode), brought to the schema this
// program knows. Throws "重新打开数据库失败: …", with unknownVersionReason for a file of a version
// it does not know, which is then left as it was.
struct OpenedFile {
  std::shared_ptr<Handle> writer;
  std::vector<std::shared_ptr<Handle>> readers;
};

static OpenedFile openExisting(const std::string& path) {
  auto handle = std::make_shared<Handle>(path);
  // The read of the schema makes a file that is no database fail here, not in the next call.
  if (auto err = openConnection(*handle, "PRAGMA foreign_keys = ON; SELECT COUNT(*) FROM sqlite_master;");
      !err.empty()) {
    throw Error::wrap("重新打开数据库失败", err);
  }
  ConnectionLock conn(handle);
  OpenedFile opened{handle, {}};
  withPrefix("重新打开数据库失败", [&] {
    upgradeSchema(conn);
    rebuildIncompleteDerivedTables(conn);
    opened.readers = openReaders(conn, path);
  });
  return opened;
}

void Reopen(const std::string& dbPath) {
  try {
    closeReaders();
  } catch (const Error&) {
    // As with Init: the readers are dropped either way.
  }
  if (auto old = currentHandle()) {
    try {
      closeHandle(*old);
    } catch (const Error&) {
      // As with Init: a failed close of the old connection does not stop the new one.
    }
  }
  auto opened = openExisting(dbPath);
  storeHandle(std::move(opened.writer), std::move(opened.readers));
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
      gReaderFreed.notify_all();
    }
  } openGate;

  auto old = currentHandle();
  if (!old) throw Error("数据库未打开");
  const std::string path = old->path;
  try {
    {
      // The readers first: a call holding one may still take the writer before it ends.
      std::unique_lock lock(gSlotMutex);
      gReadersIdle.wait(lock, [] { return gReadersBusy == 0; });
    }
    closeReaders();
    closeHandle(*old);  // waits for the calls that hold the writer
  } catch (const Error& e) {
    throw Error::wrap("关闭数据库失败", e.text());
  }

  auto open = [&] {
    if (const int injected = platform::injectedFileFault()) {
      throw Error::wrap("重新打开数据库失败", osErrorCause(injected));
    }
    auto opened = openExisting(path);
    storeHandle(std::move(opened.writer), std::move(opened.readers));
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
  configureSqlite();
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
