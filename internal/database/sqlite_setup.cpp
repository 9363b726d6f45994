#include "database/sqlite_setup.h"

#include <sqlite3.h>

#include <mutex>

namespace velmora::database {

void configureSqlite() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    // No count of the library's memory: keeping it takes one lock around every allocation of every
    // connection, and with several readers at work that lock was where their threads waited most.
    // Refused (and then harmless) when something in the process started SQLite before us.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

}  // namespace velmora::database
