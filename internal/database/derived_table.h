#pragma once
// A table derived from the ledger's own rows and kept current by triggers (a search copy, running
// sums). It never holds anything the ledger tables do not, so it can be built afresh from them at
// any time. A layout, once a step has made it, never changes: a new layout is a new definition and
// a new step, and the old definition stays for the step that made it.
#include <vector>

#include "database/database.h"
#include "database/schema_objects.h"

namespace velmora::database {

class DerivedTable {
 public:
  struct Statements {
    const char* drop;                // removes the tables and every trigger of this or an older layout
    const char* create;              // the tables
    const char* fill;                // fills the empty tables from the ledger tables
    const char* triggersAndIndexes;  // made after the fill
  };
  // Builds the layout once in a database in memory to learn the tables, indexes and triggers it
  // makes, as SQLite keeps them. `beneath` is the derived table this one is derived from and
  // whose triggers it sits on, built first there; it is built before this one wherever both are.
  explicit DerivedTable(Statements statements, const DerivedTable* beneath = nullptr);

  // True when the file holds every object of this layout, each with its text.
  bool presentIn(ConnectionLock& conn) const;

  // Unless presentIn: removes what there is of it and builds it afresh from the ledger rows, in
  // the caller's transaction. Throws velmora::Error with SQLite's text.
  void ensureIn(ConnectionLock& conn) const;

  // Removes the layout's tables and triggers, in the caller's transaction: for a bulk fill whose
  // rows would make its triggers walk whole tables; ensureIn builds it again afterwards.
  void dropFrom(ConnectionLock& conn) const;

 private:
  Statements statements_;
  std::vector<SchemaObject> objects_;
};

}  // namespace velmora::database
