/*
 * Reads a database's objects from sqlite_master and compares them by type, name and CREATE text. A
 * list taken before some statements and one taken after give the difference, which can then be
 * looked up in another file.
 */
#include "database/schema_objects.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/error.h"
#include "database/sql.h"
#include "database/sqlite_setup.h"

namespace velmora::database {

std::vector<SchemaObject> schemaObjects(ConnectionLock& conn) {
  std::vector<SchemaObject> objects;
  // The underscore is escaped because LIKE would otherwise take it for any character.
  Statement list(conn,
                 "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                 "ORDER BY rowid");
  while (list.step()) objects.push_back({list.columnText(0), list.columnText(1), list.columnText(2)});
  return objects;
}

std::vector<SchemaObject> objectsAdded(const std::vector<SchemaObject>& before,
                                       const std::vector<SchemaObject>& after) {
  std::vector<SchemaObject> added;
  for (const auto& object : after) {
    if (std::find(before.begin(), before.end(), object) == before.end()) added.push_back(object);
  }
  return added;
}

bool holdsAll(ConnectionLock& conn, const std::vector<SchemaObject>& objects) {
  for (const auto& object : objects) {
    Statement find(conn, "SELECT type, sql FROM sqlite_master WHERE name = ?1");
    find.bind(1, object.name);
    // Texts must match to the letter, even in spacing; an empty list holds trivially.
    if (!find.step() || find.columnText(0) != object.type || find.columnText(1) != object.sql) return false;
  }
  return true;
}

std::shared_ptr<Handle> openInMemory() {
  auto handle = std::make_shared<Handle>(":memory:");
  configureSqlite();
  if (sqlite3_open_v2(":memory:", &handle->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) != SQLITE_OK) {
    // SQLite leaves the handle null only when it cannot allocate one, so there is no message to
    // ask for.
    throw Error(handle->db ? sqlite3_errmsg(handle->db) : "内存不足");
  }
  return handle;
}

}  // namespace velmora::database
