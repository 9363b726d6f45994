// The journal names are the files SQLite itself makes beside a database, in both journal modes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "database/journal_files.h"
#include "testing/temp_dir.h"

namespace velmora::database {
namespace {

namespace fs = std::filesystem;

// The names beside the database while a write is open on it in the given journal mode.
std::set<std::string> filesDuringAWrite(const fs::path& dir, const char* journalMode) {
  const fs::path db = dir / (std::string(journalMode) + ".db");
  sqlite3* conn = nullptr;
  EXPECT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  const std::string sql = std::string("PRAGMA journal_mode = ") + journalMode +
                          "; CREATE TABLE t (x); BEGIN; INSERT INTO t VALUES (zeroblob(100000));";
  EXPECT_EQ(sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != db.filename().string() && name.rfind(db.filename().string(), 0) == 0) names.insert(name);
  }
  sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(conn);
  return names;
}

TEST(JournalFiles, NameWhatSqliteKeepsBesideTheDatabase) {
  velmora::testing::TempDir dir;
  const auto wal = filesDuringAWrite(dir.path(), "wal");
  const auto rollback = filesDuringAWrite(dir.path(), "delete");
  EXPECT_FALSE(wal.empty());
  EXPECT_FALSE(rollback.empty());
  for (const auto& [mode, seen] : {std::pair{"wal", wal}, std::pair{"delete", rollback}}) {
    const auto named = journalFileNames(std::string(mode) + ".db");
    for (const auto& name : seen) {
      EXPECT_NE(std::find(named.begin(), named.end(), name), named.end()) << name << " is not named";
    }
  }
  // A path keeps its folders.
  EXPECT_EQ(journalFileNames("/data/velmora.db")[0], "/data/velmora.db-wal");
}

}  // namespace
}  // namespace velmora::database
