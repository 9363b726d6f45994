#pragma once
// Bringing a file to the schema this program knows, each time one is opened.
#include <functional>
#include <string>

#include "database/database.h"
#include "database/schema_steps.h"

namespace velmora::database {

// A file whose version this program cannot use: empty when it can, otherwise why not, in the
// user's words: "数据库来自更新版本的本软件，请先升级本软件" above kSchemaVersion,
// "不是本软件的数据库（版本号 N 无效）" below 0.
std::string unknownVersionReason(int version);

// The file's user_version. Throws velmora::Error with the cause when the file cannot be read.
int storedSchemaVersion(ConnectionLock& conn);

// The version the file holds: its user_version, except for a file that kept none (user_version 0)
// and has the nine ledger tables: the highest version up to kNewestUnversionedSchema whose objects
// it holds with their texts, at least 1. A file at 0 without them, new or cut short at its first
// start, is at 0. Throws velmora::Error with unknownVersionReason or the cause.
int schemaVersionOf(ConnectionLock& conn);

// Runs the steps from the file's version up to target, each in one transaction with the raise of
// user_version, and records the version found in a file that kept none. A failing step leaves the
// file as the step before it left it. Must not be called inside a transaction. Throws
// velmora::Error with unknownVersionReason, or the failing step's cause; std::invalid_argument for
// a target outside 0 to kSchemaVersion.
void upgradeSchema(ConnectionLock& conn, int target = kSchemaVersion);

// Builds afresh, from the ledger, every derived table of the current layout that the file does
// not hold in full (one dropped by hand, or half of one). Derived data only: no ledger row changes.
void rebuildIncompleteDerivedTables(ConnectionLock& conn);

// For tests: while it lives, fn runs inside each step's transaction after the step's statements
// and before the version is raised, with the version the step brings; what it throws fails the
// step there. One at a time, on the thread that opens.
class StepHookForTests {
 public:
  explicit StepHookForTests(std::function<void(int newVersion)> fn);
  ~StepHookForTests();
  StepHookForTests(const StepHookForTests&) = delete;
  StepHookForTests& operator=(const StepHookForTests&) = delete;
};

}  // namespace velmora::database
