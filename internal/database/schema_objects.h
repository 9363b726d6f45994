#pragma once
// Internal to the database layer: the tables, indexes and triggers of a file as SQLite records
// them, so that a file can be compared with what the schema's own statements make.
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/handle.h"

namespace velmora::database {

struct SchemaObject {
  std::string type;  // "table", "index", "trigger" or "view"
  std::string name;
  std::string sql;  // the CREATE text as SQLite keeps it ("IF NOT EXISTS" left out)
  bool operator==(const SchemaObject&) const = default;
};

// Every object of the file but SQLite's own (sqlite_*), in the order they were made.
std::vector<SchemaObject> schemaObjects(ConnectionLock& conn);

// The objects of `after` that `before` lacks, or holds with another text.
std::vector<SchemaObject> objectsAdded(const std::vector<SchemaObject>& before, const std::vector<SchemaObject>& after);

// True when the file holds every one of objects under its name, of its type and with its text.
bool holdsAll(ConnectionLock& conn, const std::vector<SchemaObject>& objects);

// A new, empty database in memory, to build a schema in and read it back.
std::shared_ptr<Handle> openInMemory();

}  // namespace velmora::database
