#include "database/receivable_tally.h"

#include "database/project_summary.h"

namespace velmora::database {
namespace {

// Every text here is kept byte for byte: a file holds the layout when it holds these texts.

constexpr const char* kTables =
    "CREATE TABLE IF NOT EXISTS receivable_month (owner_user_id INTEGER NOT NULL, is_delete INTEGER NOT NULL, "
    "month TEXT NOT NULL, planned_cents REAL NOT NULL, received_cents REAL NOT NULL, "
    "PRIMARY KEY (owner_user_id, is_delete, month)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS project_receivable (id INTEGER PRIMARY KEY, owner_user_id INTEGER NOT NULL, "
    "customer_id INTEGER NOT NULL, due_cents REAL NOT NULL, has_plan INTEGER NOT NULL, unpaid_date TEXT);";

// The money of one row in whole cents, as the ledger's "paid in full" test takes it.
#define VELMORA_PLAN_CENTS(row) "ROUND(" row ".plan_amount * 100)"
#define VELMORA_RECORD_CENTS(row) "ROUND(" row ".real_amount * 100)"

// One instalment's or receipt's cents added to, or taken from, the month of its date under its
// project's owner and voided flag. A row whose project is gone counts nowhere: the project's own
// removal took its money out. The cents are whole numbers, which a double adds exactly.
#define VELMORA_ADD_PLAN(row)                                                                                  \
  "INSERT INTO receivable_month SELECT p.owner_user_id, p.is_delete, substr(" row ".plan_date, 1, 7), "        \
  VELMORA_PLAN_CENTS(row) ", 0 FROM project p WHERE p.id = " row ".project_id "                                \
  "ON CONFLICT DO UPDATE SET planned_cents = planned_cents + excluded.planned_cents;"
#define VELMORA_REMOVE_PLAN(row)                                                                               \
  "UPDATE receivable_month SET planned_cents = planned_cents - " VELMORA_PLAN_CENTS(row)                       \
  " WHERE (owner_user_id, is_delete, month) = (SELECT p.owner_user_id, p.is_delete, substr(" row               \
  ".plan_date, 1, 7) FROM project p WHERE p.id = " row ".project_id);"
#define VELMORA_ADD_RECORD(row)                                                                                \
  "INSERT INTO receivable_month SELECT p.owner_user_id, p.is_delete, substr(" row ".real_date, 1, 7), 0, "     \
  VELMORA_RECORD_CENTS(row) " FROM project p WHERE p.id = " row ".project_id "                                 \
  "ON CONFLICT DO UPDATE SET received_cents = received_cents + excluded.received_cents;"
#define VELMORA_REMOVE_RECORD(row)                                                                             \
  "UPDATE receivable_month SET received_cents = received_cents - " VELMORA_RECORD_CENTS(row)                   \
  " WHERE (owner_user_id, is_delete, month) = (SELECT p.owner_user_id, p.is_delete, substr(" row               \
  ".real_date, 1, 7) FROM project p WHERE p.id = " row ".project_id);"

// All of one project's money, moved out of (old) or into (new) its owner's and flag's months.
#define VELMORA_REMOVE_PROJECT(row)                                                                            \
  "UPDATE receivable_month SET planned_cents = planned_cents - x.cents FROM (SELECT substr(pl.plan_date, 1, 7) " \
  "AS m, SUM(" VELMORA_PLAN_CENTS("pl") ") AS cents FROM project_payment_plan pl WHERE pl.project_id = " row     \
  ".id GROUP BY 1) AS x WHERE owner_user_id = " row ".owner_user_id AND is_delete = " row                       \
  ".is_delete AND month = x.m;"                                                                                 \
  "UPDATE receivable_month SET received_cents = received_cents - x.cents FROM (SELECT substr(r.real_date, 1, 7) " \
  "AS m, SUM(" VELMORA_RECORD_CENTS("r") ") AS cents FROM project_payment_record r WHERE r.project_id = " row    \
  ".id GROUP BY 1) AS x WHERE owner_user_id = " row ".owner_user_id AND is_delete = " row                       \
  ".is_delete AND month = x.m;"
#define VELMORA_ADD_PROJECT(row)                                                                               \
  "INSERT INTO receivable_month SELECT " row ".owner_user_id, " row ".is_delete, substr(pl.plan_date, 1, 7), "  \
  "SUM(" VELMORA_PLAN_CENTS("pl") "), 0 FROM project_payment_plan pl WHERE pl.project_id = " row                \
  ".id GROUP BY 3 ON CONFLICT DO UPDATE SET planned_cents = planned_cents + excluded.planned_cents;"            \
  "INSERT INTO receivable_month SELECT " row ".owner_user_id, " row ".is_delete, substr(r.real_date, 1, 7), 0, " \
  "SUM(" VELMORA_RECORD_CENTS("r") ") FROM project_payment_record r WHERE r.project_id = " row                  \
  ".id GROUP BY 3 ON CONFLICT DO UPDATE SET received_cents = received_cents + excluded.received_cents;"

// The first instalment of project `id` that `received` cents do not cover, instalments taken in
// date order (id breaking ties); NULL when all are covered or there are none. Taken afresh from
// the project's few rows (on the plan index by project) rather than adjusted: an early
// instalment or a removed receipt can move it anywhere.
#define VELMORA_UNPAID(id, received)                                                                          \
  "(SELECT MIN(c.plan_date) FROM (SELECT pl.plan_date, SUM(" VELMORA_PLAN_CENTS("pl") ") OVER (ORDER BY "     \
  "pl.plan_date, pl.id) AS covered FROM project_payment_plan pl WHERE pl.project_id = " id ") AS c WHERE "    \
  "c.covered > " received ")"

// A project_receivable row from a project_summary row: what it still owes (0 when voided or paid
// in full, so "due_cents > 0" is one test for both), whether it has instalments, the unpaid one.
#define VELMORA_RECEIVABLE_VALUES(row)                                                                       \
  row ".owner_user_id, " row ".customer_id, CASE WHEN " row ".is_delete = 0 THEN MAX(0, " row                 \
  ".contract_cents - " row ".received_cents) ELSE 0 END, " row ".first_plan_date IS NOT NULL, "               \
  VELMORA_UNPAID(row ".id", row ".received_cents")

// The money by month follows the ledger rows themselves. project_receivable follows
// project_summary, which changes whenever a project, its receipts, its instalments' dates or its
// customer do; only an instalment's new amount passes it by.
constexpr const char* kTriggersAndIndexes =
    "CREATE TRIGGER IF NOT EXISTS receivable_plan_insert AFTER INSERT ON project_payment_plan BEGIN "
    VELMORA_ADD_PLAN("new") " END;"
    "CREATE TRIGGER IF NOT EXISTS receivable_plan_update AFTER UPDATE OF project_id, plan_date, plan_amount "
    "ON project_payment_plan BEGIN " VELMORA_REMOVE_PLAN("old") VELMORA_ADD_PLAN("new")
    "UPDATE project_receivable SET unpaid_date = " VELMORA_UNPAID("project_receivable.id",
                                                                 "(SELECT s.received_cents FROM project_summary s "
                                                                 "WHERE s.id = project_receivable.id)")
    " WHERE id IN (old.project_id, new.project_id); END;"
    "CREATE TRIGGER IF NOT EXISTS receivable_plan_delete AFTER DELETE ON project_payment_plan BEGIN "
    VELMORA_REMOVE_PLAN("old") " END;"
    "CREATE TRIGGER IF NOT EXISTS receivable_record_insert AFTER INSERT ON project_payment_record BEGIN "
    VELMORA_ADD_RECORD("new") " END;"
    "CREATE TRIGGER IF NOT EXISTS receivable_record_update AFTER UPDATE OF project_id, real_date, real_amount "
    "ON project_payment_record BEGIN " VELMORA_REMOVE_RECORD("old") VELMORA_ADD_RECORD("new") " END;"
    "CREATE TRIGGER IF NOT EXISTS receivable_record_delete AFTER DELETE ON project_payment_record BEGIN "
    VELMORA_REMOVE_RECORD("old") " END;"
    "CREATE TRIGGER IF NOT EXISTS receivable_project_insert AFTER INSERT ON project BEGIN "
    VELMORA_ADD_PROJECT("new") " END;"
    // An edit writes every column; only a new owner or voided flag moves the project's money.
    "CREATE TRIGGER IF NOT EXISTS receivable_project_update AFTER UPDATE OF id, owner_user_id, is_delete ON project "
    "WHEN old.id IS NOT new.id OR old.owner_user_id IS NOT new.owner_user_id OR old.is_delete IS NOT new.is_delete "
    "BEGIN " VELMORA_REMOVE_PROJECT("old") VELMORA_ADD_PROJECT("new") " END;"
    "CREATE TRIGGER IF NOT EXISTS receivable_project_delete AFTER DELETE ON project BEGIN "
    VELMORA_REMOVE_PROJECT("old") " END;"
    "CREATE TRIGGER IF NOT EXISTS project_receivable_insert AFTER INSERT ON project_summary BEGIN "
    "INSERT INTO project_receivable VALUES (new.id, " VELMORA_RECEIVABLE_VALUES("new") "); END;"
    "CREATE TRIGGER IF NOT EXISTS project_receivable_update AFTER UPDATE ON project_summary BEGIN "
    "DELETE FROM project_receivable WHERE id IN (old.id, new.id); "
    "INSERT INTO project_receivable VALUES (new.id, " VELMORA_RECEIVABLE_VALUES("new") "); END;"
    "CREATE TRIGGER IF NOT EXISTS project_receivable_delete AFTER DELETE ON project_summary BEGIN "
    "DELETE FROM project_receivable WHERE id = old.id; END;"
    // The projects owing money, narrow enough that each age (a range of dates, for everyone or one
    // owner) and the customers owing most are short walks of an index.
    "CREATE INDEX IF NOT EXISTS idx_project_receivable_dates ON project_receivable(unpaid_date, has_plan, due_cents) "
    "WHERE due_cents > 0;"
    "CREATE INDEX IF NOT EXISTS idx_project_receivable_age ON project_receivable(owner_user_id, unpaid_date, "
    "has_plan, due_cents) WHERE due_cents > 0;"
    "CREATE INDEX IF NOT EXISTS idx_project_receivable_customer ON project_receivable(customer_id, owner_user_id, "
    "due_cents) WHERE due_cents > 0;";

constexpr const char* kFill =
    "INSERT INTO receivable_month SELECT p.owner_user_id, p.is_delete, x.m, SUM(x.planned), SUM(x.received) FROM ("
    "SELECT pl.project_id, substr(pl.plan_date, 1, 7) AS m, " VELMORA_PLAN_CENTS("pl") " AS planned, 0 AS received "
    "FROM project_payment_plan pl UNION ALL SELECT r.project_id, substr(r.real_date, 1, 7), 0, "
    VELMORA_RECORD_CENTS("r") " FROM project_payment_record r) AS x JOIN project p ON p.id = x.project_id "
    "GROUP BY 1, 2, 3;"
    "INSERT INTO project_receivable SELECT s.id, " VELMORA_RECEIVABLE_VALUES("s") " FROM project_summary s;";

constexpr const char* kDrop =
    "DROP TRIGGER IF EXISTS receivable_plan_insert; DROP TRIGGER IF EXISTS receivable_plan_update;"
    "DROP TRIGGER IF EXISTS receivable_plan_delete; DROP TRIGGER IF EXISTS receivable_record_insert;"
    "DROP TRIGGER IF EXISTS receivable_record_update; DROP TRIGGER IF EXISTS receivable_record_delete;"
    "DROP TRIGGER IF EXISTS receivable_project_insert; DROP TRIGGER IF EXISTS receivable_project_update;"
    "DROP TRIGGER IF EXISTS receivable_project_delete; DROP TRIGGER IF EXISTS project_receivable_insert;"
    "DROP TRIGGER IF EXISTS project_receivable_update; DROP TRIGGER IF EXISTS project_receivable_delete;"
    "DROP TABLE IF EXISTS receivable_month; DROP TABLE IF EXISTS project_receivable;";

#undef VELMORA_RECEIVABLE_VALUES
#undef VELMORA_UNPAID
#undef VELMORA_ADD_PROJECT
#undef VELMORA_REMOVE_PROJECT
#undef VELMORA_REMOVE_RECORD
#undef VELMORA_ADD_RECORD
#undef VELMORA_REMOVE_PLAN
#undef VELMORA_ADD_PLAN
#undef VELMORA_RECORD_CENTS
#undef VELMORA_PLAN_CENTS

}  // namespace

const DerivedTable& receivableTallyOfVersion6() {
  static const DerivedTable table({kDrop, kTables, kFill, kTriggersAndIndexes}, &projectSummaryOfVersion4());
  return table;
}

}  // namespace velmora::database
