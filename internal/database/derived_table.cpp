#include "database/derived_table.h"

#include "base/error.h"
#include "database/sql.h"

namespace velmora::database {
namespace {

bool currentLayout(ConnectionLock& conn, const DerivedTable& table) {
  {
    Statement present(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    present.bind(1, table.name);
    if (!present.step()) return false;
  }
  try {
    Statement probe(conn, table.probe);
    return true;
  } catch (const Error&) {
    return false;  // a column of the current layout is missing
  }
}

}  // namespace

void ensureDerivedTable(ConnectionLock& conn, const DerivedTable& table) {
  const bool current = currentLayout(conn, table);
  Transaction transaction(conn);
  if (!current) execute(conn, table.drop);
  execute(conn, table.create);
  // Filled before the triggers exist, so the fill is counted once, and before the indexes, which
  // are then built over the finished table.
  if (!current) execute(conn, table.fill);
  execute(conn, table.triggersAndIndexes);
  transaction.commit();
}

}  // namespace velmora::database
