#pragma once
// What the ledger benchmarks share: the median of timed rounds, and a read-only SQLite connection
// of its own on the same file, apart from the program's, that runs a statement to its end the way
// a plain reader would (every column of every row read).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace velmora::bench {

// One untimed round to warm the caches, then the median of `rounds` timed ones, in ms.
inline double medianMs(const std::function<void()>& fn, int rounds) {
  fn();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

class PlainSqlite {
 public:
  explicit PlainSqlite(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) std::abort();
  }
  ~PlainSqlite() { sqlite3_close(db_); }
  PlainSqlite(const PlainSqlite&) = delete;
  PlainSqlite& operator=(const PlainSqlite&) = delete;

  // Runs the statement to its end, binding the texts in order; a statement that does not prepare
  // ends the benchmark with SQLite's message.
  void run(const std::string& sql, const std::vector<std::string>& args = {}) const {
    sqlite3_stmt* stmt = prepare(sql);
    for (size_t i = 0; i < args.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) sqlite3_column_text(stmt, c);
    }
    sqlite3_finalize(stmt);
  }
  // The first column of the first row, 0 (or "") when there is none.
  std::int64_t scalar(const std::string& sql) const {
    sqlite3_stmt* stmt = prepare(sql);
    const std::int64_t v = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return v;
  }
  std::string text(const std::string& sql) const {
    sqlite3_stmt* stmt = prepare(sql);
    const auto* v = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
    std::string out = v ? reinterpret_cast<const char*>(v) : "";
    sqlite3_finalize(stmt);
    return out;
  }

 private:
  sqlite3_stmt* prepare(const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n%s\n", sqlite3_errmsg(db_), sql.c_str());
      std::abort();
    }
    return stmt;
  }

  sqlite3* db_ = nullptr;
};

}  // namespace velmora::bench
