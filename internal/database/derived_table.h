#pragma once
// A table derived from the ledger's own rows and kept current by triggers (a search copy, running
// sums). It never holds anything the ledger tables do not, so a file that lacks it, or holds an
// older layout of it, gets it built afresh from those tables.
#include <string>

#include "database/database.h"

namespace velmora::database {

struct DerivedTable {
  const char* name;
  // A statement that prepares only on the current layout (it names every column).
  const char* probe;
  // Removes the table and every trigger of this or an older layout.
  const char* drop;
  // The tables, CREATE TABLE IF NOT EXISTS.
  const char* create;
  // Indexes and triggers, all CREATE ... IF NOT EXISTS.
  const char* triggersAndIndexes;
  // Fills the empty tables from the ledger tables; it runs before the triggers are created.
  const char* fill;
};

// Creates what is missing in one transaction, rebuilding the table when it is absent or of an
// older layout. Throws velmora::Error with SQLite's text.
void ensureDerivedTable(ConnectionLock& conn, const DerivedTable& table);

}  // namespace velmora::database
