#include "database/schema_check.h"

#include <set>
#include <vector>

#include "database/read_only_file.h"
#include "database/schema.h"
#include "database/schema_objects.h"
#include "database/schema_upgrade.h"
#include "database/sql.h"

namespace velmora::database {
namespace {

struct Table {
  std::string name;
  std::vector<std::string> columns;
};

// SQLite compares names without regard to ASCII case; so does the check.
std::string folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::vector<std::string> tableNames(ConnectionLock& conn) {
  std::vector<std::string> names;
  Statement list(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                       "ORDER BY rowid");
  while (list.step()) names.push_back(list.columnText(0));
  return names;
}

std::vector<std::string> columnNames(ConnectionLock& conn, const std::string& table) {
  std::vector<std::string> names;
  Statement info(conn, "SELECT name FROM pragma_table_info(?1)");
  info.bind(1, table);
  while (info.step()) names.push_back(info.columnText(0));
  return names;
}

// The ledger's tables and columns as the schema's first version makes them, read back from SQLite
// in a database in memory, so that the list cannot drift from the statements. What later versions
// add is derived or made by their steps when the file is opened.
std::vector<Table> knownTables() {
  auto handle = openInMemory();
  ConnectionLock conn(handle);
  for (const char* statement : kVersion1Statements) execute(conn, statement);
  std::vector<Table> tables;
  for (auto& name : tableNames(conn)) {
    std::vector<std::string> columns = columnNames(conn, name);
    tables.push_back({std::move(name), std::move(columns)});
  }
  return tables;
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const auto& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

std::string notOurs(const std::string& why) { return "不是本软件的数据库（" + why + "）"; }

std::string mismatchOf(ConnectionLock& conn, int version) {
  // A newer program may have reshaped anything, so its file is refused before its tables are read.
  if (std::string reason = unknownVersionReason(version); !reason.empty()) return reason;

  static const std::vector<Table> known = knownTables();
  std::set<std::string> present;
  for (const auto& name : tableNames(conn)) present.insert(folded(name));
  if (present.empty()) return notOurs("没有任何表");

  std::vector<std::string> missingTables;
  for (const auto& table : known) {
    if (!present.contains(folded(table.name))) missingTables.push_back(table.name);
  }
  if (missingTables.size() == known.size()) return notOurs("没有本软件的表");
  if (!missingTables.empty()) return notOurs("缺少表 " + joined(missingTables, "、"));

  std::vector<std::string> tablesShort;
  for (const auto& table : known) {
    std::set<std::string> columns;
    for (const auto& name : columnNames(conn, table.name)) columns.insert(folded(name));
    std::vector<std::string> missing;
    for (const auto& column : table.columns) {
      if (!columns.contains(folded(column))) missing.push_back(column);
    }
    if (!missing.empty()) tablesShort.push_back("表 " + table.name + " 缺少列 " + joined(missing, "、"));
  }
  if (!tablesShort.empty()) return notOurs(joined(tablesShort, "；"));
  return {};
}

}  // namespace

SchemaCheck checkSchema(const std::string& path) {
  ConnectionLock conn(openReadOnly(path));
  SchemaCheck check;
  {
    Statement version(conn, "PRAGMA user_version");
    if (version.step()) check.version = static_cast<int>(version.columnInt(0));
  }
  check.mismatch = mismatchOf(conn, check.version);
  return check;
}

}  // namespace velmora::database
