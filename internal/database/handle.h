#pragma once
// Internal to the database layer: the connection behind the process-wide handle.
#include <mutex>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace velmora::database {

class Handle {
 public:
  explicit Handle(std::string path) : path(std::move(path)) {}
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // Prepared statements by SQL text, kept between calls: parsing the SQL costs more than running
  // a small query. A statement is taken out while in use, so the same text can be nested.
  sqlite3_stmt* takeCached(const std::string& sql);
  void giveBack(std::string sql, sqlite3_stmt* stmt);
  // Finalises every cached statement; the connection can only close once they are gone.
  void clearCache();

  std::recursive_mutex mutex;  // one user of the connection at a time; re-entrant per thread
  sqlite3* db = nullptr;       // null until opened, and again once closed
  std::string path;

 private:
  std::unordered_multimap<std::string, sqlite3_stmt*> cache_;
};

}  // namespace velmora::database
