#include "database/schema_upgrade.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "database/schema.h"
#include "database/schema_objects.h"
#include "database/sql.h"

namespace velmora::database {
namespace {

std::function<void(int)> gStepHook;

// What the steps leave in a new file, built once in a database in memory: the tables of version 1,
// and for each later version up to the newest unversioned one the objects beyond version 1
// (element i for version i + 2). The ledger's own tables count by name alone: they may have grown
// columns elsewhere, which the schema check allows.
struct UnversionedShapes {
  std::vector<std::string> ledgerTables;
  std::vector<std::vector<SchemaObject>> beyondVersion1;
};

const UnversionedShapes& unversionedShapes() {
  static const UnversionedShapes shapes = [] {
    auto handle = openInMemory();
    ConnectionLock conn(handle);
    const auto steps = schemaSteps();
    steps[0].apply(conn);
    UnversionedShapes built;
    const auto version1 = schemaObjects(conn);
    for (const auto& object : version1) {
      if (object.type == "table") built.ledgerTables.push_back(object.name);
    }
    for (int version = 2; version <= kNewestUnversionedSchema; ++version) {
      steps[version - 1].apply(conn);
      built.beyondVersion1.push_back(objectsAdded(version1, schemaObjects(conn)));
    }
    return built;
  }();
  return shapes;
}

bool hasLedgerTables(ConnectionLock& conn) {
  for (const auto& name : unversionedShapes().ledgerTables) {
    Statement find(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    find.bind(1, name);
    if (!find.step()) return false;
  }
  return true;
}

// A file of the programs that kept no version: they made the objects of one version after
// another at every start, so the newest version whose objects are all there is the file's.
int unversionedFileVersion(ConnectionLock& conn) {
  const auto& beyond = unversionedShapes().beyondVersion1;
  for (int version = kNewestUnversionedSchema; version >= 2; --version) {
    if (holdsAll(conn, beyond[version - 2])) return version;
  }
  return 1;
}

void setVersion(ConnectionLock& conn, int version) {
  // A pragma takes no bound value; the number is the program's own.
  execute(conn, ("PRAGMA user_version = " + std::to_string(version)).c_str());
}

}  // namespace

std::string unknownVersionReason(int version) {
  // A newer program may have reshaped anything, so its file is refused before anything is read.
  if (version > kSchemaVersion) return "数据库来自更新版本的本软件，请先升级本软件";
  if (version < 0) return "不是本软件的数据库（版本号 " + std::to_string(version) + " 无效）";
  return {};
}

int storedSchemaVersion(ConnectionLock& conn) {
  Statement read(conn, "PRAGMA user_version");
  return read.step() ? static_cast<int>(read.columnInt(0)) : 0;
}

int schemaVersionOf(ConnectionLock& conn) {
  const int stored = storedSchemaVersion(conn);
  if (std::string reason = unknownVersionReason(stored); !reason.empty()) throw Error(std::move(reason));
  if (stored > 0 || !hasLedgerTables(conn)) return stored;
  return unversionedFileVersion(conn);
}

void upgradeSchema(ConnectionLock& conn, int target) {
  if (target < 0 || target > kSchemaVersion) throw std::invalid_argument("no schema version " + std::to_string(target));
  const int found = schemaVersionOf(conn);
  const auto steps = schemaSteps();
  if (found >= target) {
    if (found > 0 && storedSchemaVersion(conn) == 0) {
      Transaction transaction(conn);
      setVersion(conn, found);
      transaction.commit();
    }
    return;
  }
  for (int version = found; version < target; ++version) {
    Transaction transaction(conn);
    steps[version].apply(conn);
    if (gStepHook) gStepHook(version + 1);
    setVersion(conn, version + 1);
    transaction.commit();
  }
}

void rebuildIncompleteDerivedTables(ConnectionLock& conn) {
  for (const DerivedTable* table : currentDerivedTables()) {
    if (table->presentIn(conn)) continue;
    Transaction transaction(conn);
    table->ensureIn(conn);
    transaction.commit();
  }
}

StepHookForTests::StepHookForTests(std::function<void(int)> fn) { gStepHook = std::move(fn); }
StepHookForTests::~StepHookForTests() { gStepHook = nullptr; }

}  // namespace velmora::database
