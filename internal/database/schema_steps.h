#pragma once
// The versions of the schema, as SQLite's user_version records them in the file: an ordered list
// of steps, the step at index N bringing a file of version N to version N + 1. Opening a file runs
// the steps it has not had yet, each in one transaction with the raise of its version.
//
// To change the schema, add a step at the end of the list in schema_steps.cpp and raise
// kSchemaVersion by one. A step that has shipped is never edited (files without a version are
// recognised by the texts of what steps 1 to 4 make), and no new step guesses with IF NOT EXISTS
// what a file holds: a file at version N holds what steps 1 to N made. A new layout of a derived
// table is a new DerivedTable definition built by the new step (the old definition stays for the
// step that made it); currentDerivedTables() then names the new one. schema_upgrade_test.cpp
// runs every step over a file of the version before it with rows in it; give it the plain
// statements of any derived table the step changes.
#include <span>

#include "database/database.h"
#include "database/derived_table.h"

namespace velmora::database {

// The newest version this program knows; the number of steps.
inline constexpr int kSchemaVersion = 10;

// Programs that kept no version wrote files of versions 1 to this one and left user_version at 0.
inline constexpr int kNewestUnversionedSchema = 4;

struct SchemaStep {
  const char* adds;                     // what the step brings, in a few words
  void (*apply)(ConnectionLock& conn);  // runs inside the step's transaction; throws velmora::Error
};

// Every step, in order.
std::span<const SchemaStep> schemaSteps();

// The derived tables in the layouts the newest step leaves.
std::span<const DerivedTable* const> currentDerivedTables();

}  // namespace velmora::database
