#pragma once
// Internal to the database layer: the connection behind the process-wide handle.
#include <mutex>
#include <string>

struct sqlite3;

namespace velmora::database {

class Handle {
 public:
  explicit Handle(std::string path) : path(std::move(path)) {}
  ~Handle();
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  std::recursive_mutex mutex;  // one user of the connection at a time; re-entrant per thread
  sqlite3* db = nullptr;       // null until opened, and again once closed
  std::string path;
};

}  // namespace velmora::database
