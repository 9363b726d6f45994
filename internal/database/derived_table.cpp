#include "database/derived_table.h"

#include "database/schema.h"
#include "database/sql.h"

namespace velmora::database {

DerivedTable::DerivedTable(Statements statements, const DerivedTable* beneath) : statements_(statements) {
  // The triggers name ledger tables, so the ledger's first version is built beneath them.
  auto handle = openInMemory();
  ConnectionLock conn(handle);
  for (const char* statement : kVersion1Statements) execute(conn, statement);
  if (beneath != nullptr) {
    execute(conn, beneath->statements_.create);
    execute(conn, beneath->statements_.triggersAndIndexes);
  }
  const auto ledger = schemaObjects(conn);
  execute(conn, statements_.create);
  execute(conn, statements_.triggersAndIndexes);
  objects_ = objectsAdded(ledger, schemaObjects(conn));
}

bool DerivedTable::presentIn(ConnectionLock& conn) const { return holdsAll(conn, objects_); }

void DerivedTable::ensureIn(ConnectionLock& conn) const {
  if (presentIn(conn)) return;
  execute(conn, statements_.drop);
  execute(conn, statements_.create);
  // Filled before the triggers exist, so the fill is counted once, and before the indexes, which
  // are then built over the finished table.
  execute(conn, statements_.fill);
  execute(conn, statements_.triggersAndIndexes);
}

void DerivedTable::dropFrom(ConnectionLock& conn) const { execute(conn, statements_.drop); }

}  // namespace velmora::database
