#pragma once
// The files SQLite keeps beside a database file. Whatever moves, replaces or guards a database
// file does the same with these: a journal left beside another database would be read into it.
#include <array>
#include <string>
#include <string_view>

namespace velmora::database {

// "NAME-wal", "NAME-shm" and "NAME-journal" for the database file NAME (a name or a path).
inline std::array<std::string, 3> journalFileNames(std::string_view databaseFile) {
  const std::string name(databaseFile);
  return {name + "-wal", name + "-shm", name + "-journal"};
}

}  // namespace velmora::database
