#pragma once
// A thin RAII layer over the SQLite C API. Every value is bound, never pasted into SQL text.
// Errors throw velmora::Error carrying SQLite's own message.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/timestamp.h"
#include "database/database.h"

struct sqlite3_stmt;

namespace velmora::database {

class Statement {
 public:
  Statement(ConnectionLock& conn, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in SQLite.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Statement& bindNull(int index);

  template <class... Values>
  Statement& bindAll(const Values&... values) {
    [[maybe_unused]] int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // Moves to the next row: true when there is one, false when the statement is done.
  bool step();
  // Runs a statement that answers no rows.
  void run();

  // Columns are numbered from 0. Text that is not valid UTF-8 is passed on as it is; the
  // result encoder replaces broken sequences.
  bool isNull(int column) const;
  std::int64_t columnInt(int column) const;
  double columnDouble(int column) const;
  std::string columnText(int column) const;
  // A DATETIME column, read by the stored-time forms. Throws when the stored text fits none.
  Timestamp columnTime(int column) const;

  // The id of the row the last INSERT on this connection made.
  std::int64_t lastInsertId() const;
  // Rows changed by the last statement on this connection.
  int changes() const;

 private:
  [[noreturn]] void fail() const;
  ConnectionLock& conn_;
  std::string sql_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs SQL text that may hold several statements and binds nothing (pragmas, schema).
void execute(ConnectionLock& conn, const char* sql);

// BEGIN IMMEDIATE on construction; rolls back on destruction unless commit() ran.
class Transaction {
 public:
  explicit Transaction(ConnectionLock& conn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  ConnectionLock& conn_;
  bool done_ = false;
};

// A savepoint inside the open transaction: released by release(), rolled back to and released on
// destruction otherwise, so one failing step is undone alone and the transaction goes on.
class Savepoint {
 public:
  explicit Savepoint(ConnectionLock& conn);
  ~Savepoint();
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;
  void release();

 private:
  ConnectionLock& conn_;
  bool done_ = false;
};

}  // namespace velmora::database
