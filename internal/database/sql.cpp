/*
 * Wraps SQLite statements, transactions and savepoints so that leaving a scope cleans up, on the
 * error path too. A Statement takes a prepared statement from the connection's cache or compiles
 * one, is bound and stepped, and is handed back on destruction. Transaction and Savepoint undo
 * their work on destruction unless commit() or release() succeeded. They all keep a reference to
 * the ConnectionLock, which must outlive them.
 */
#include "database/sql.h"

#include <sqlite3.h>

#include "base/error.h"
#include "base/os_cause.h"
#include "database/handle.h"

namespace velmora::database {

Statement::Statement(ConnectionLock& conn, std::string_view sql) : conn_(conn), sql_(sql) {
  if (conn.raw() == nullptr) throw Error("数据库已关闭");
  stmt_ = conn.handle().takeCached(sql_);
  if (stmt_ != nullptr) return;
  // The persistent flag tells SQLite the statement will be kept for long. On failure SQLite leaves
  // stmt_ null, so throwing here, where the destructor will not run, leaks nothing.
  if (sqlite3_prepare_v3(conn.raw(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt_,
                         nullptr) != SQLITE_OK) {
    fail();
  }
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  // A statement that was reset cleanly is kept for the next call with the same SQL.
  if (conn_.raw() != nullptr && sqlite3_reset(stmt_) == SQLITE_OK && sqlite3_clear_bindings(stmt_) == SQLITE_OK) {
    // sqlite3_reset repeats the error of a failed step, so a statement that failed is finalized
    // below instead of cached. sql_ is the key the constructor looks up.
    conn_.handle().giveBack(std::move(sql_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

void Statement::fail() const { throw Error(conn_.lastError()); }

Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail();
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go before step() runs.
  // A view whose data() is null binds NULL, not empty text.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
    fail();
  }
  return *this;
}

Statement& Statement::bindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail();
  return *this;
}

bool Statement::step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      fail();
  }
}

void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::columnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::columnText(int column) const {
  // The text must be fetched before its byte count, since fetching may convert the value. NULL
  // comes back as an empty string; isNull tells the two apart.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Timestamp Statement::columnTime(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      return {};
    case SQLITE_INTEGER:
      // An integer counts whole seconds: 60 becomes 60,000,000 microseconds.
      return Timestamp::at(Microseconds{std::chrono::seconds{sqlite3_column_int64(stmt_, column)}});
    default: {
      const std::string text = columnText(column);
      if (auto t = parseStoredTime(text)) return Timestamp::at(*t);
      const char* name = sqlite3_column_name(stmt_, column);
      throw Error("读取时间失败: 列 " + std::string(name ? name : "?") + " 的值 \"" + text + "\" 不是可识别的时间");
    }
  }
}

std::int64_t Statement::lastInsertId() const { return sqlite3_last_insert_rowid(conn_.raw()); }

int Statement::changes() const { return sqlite3_changes(conn_.raw()); }

void execute(ConnectionLock& conn, const char* sql) {
  if (conn.raw() == nullptr) throw Error("数据库已关闭");
  char* err = nullptr;
  if (sqlite3_exec(conn.raw(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string text = sqliteCause(sqlite3_extended_errcode(conn.raw()));
    // The text is copied before err is freed, and freeing comes before the throw.
    if (text.empty()) text = err ? err : conn.lastError();
    sqlite3_free(err);
    throw Error(text);
  }
}

// IMMEDIATE takes the write lock now, so a busy database fails here and not at a later write.
Transaction::Transaction(ConnectionLock& conn) : conn_(conn) { execute(conn_, "BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!done_ && conn_.raw() != nullptr) sqlite3_exec(conn_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  execute(conn_, "COMMIT");
  // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
  done_ = true;
}

Savepoint::Savepoint(ConnectionLock& conn) : conn_(conn) { execute(conn_, "SAVEPOINT row_step"); }

Savepoint::~Savepoint() {
  if (done_ || conn_.raw() == nullptr) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow to remove
  // it.
  sqlite3_exec(conn_.raw(), "ROLLBACK TO row_step", nullptr, nullptr, nullptr);
  sqlite3_exec(conn_.raw(), "RELEASE row_step", nullptr, nullptr, nullptr);
}

void Savepoint::release() {
  execute(conn_, "RELEASE row_step");
  done_ = true;
}

}  // namespace velmora::database
