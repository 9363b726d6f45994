#include "database/project_summary.h"

namespace velmora::database {
namespace {

// Every text here is kept byte for byte: a file without a version is recognised by the texts of
// the objects it holds, as SQLite keeps them. A new layout is a new definition beside this one.

// Received money of project `id` in whole cents, as the ledger's "paid in full" test takes it.
#define VELMORA_RECEIVED(id)                                                                                     \
  "COALESCE((SELECT SUM(ROUND(r.real_amount * 100)) FROM project_payment_record r WHERE r.project_id = " id \
  "), 0)"
// The earliest instalment date of project `id`, NULL without instalments. "Has an instalment dated
// at most today" is then first_plan_date <= today.
#define VELMORA_FIRST_PLAN(id) "(SELECT MIN(pl.plan_date) FROM project_payment_plan pl WHERE pl.project_id = " id ")"

// lower() folds ASCII letters only, exactly as LIKE compares them. customer_name is NULL when the
// project's customer row is gone: such a project drops out of every join with its customer.
#define VELMORA_SUMMARY_ROW(row)                                                                                  \
  "SELECT " row ".id, " row ".customer_id, " row ".owner_user_id, " row ".is_delete, ROUND(" row                  \
  ".contract_amount * 100), " VELMORA_RECEIVED(row ".id") ", " VELMORA_FIRST_PLAN(row ".id") ", lower(" row        \
  ".project_name) || char(31) || lower(" row ".contract_no), (SELECT lower(c.name) FROM customer c WHERE c.id = " \
  row ".customer_id)"

// project_due_tally adds up what is still owed (never below 0 per project, in cents) by owner and
// voided flag, so the total owed is a sum over a few dozen rows. Its triggers sit on
// project_summary, whose rows change only by an insert, a delete or an update of the money
// columns (never by INSERT OR REPLACE, whose removal of the old row would fire no trigger). The
// cents are whole numbers, which a double adds and subtracts exactly up to 2^53.
constexpr const char* kTable =
    "CREATE TABLE IF NOT EXISTS project_summary (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL, "
    "owner_user_id INTEGER NOT NULL, is_delete INTEGER NOT NULL, contract_cents REAL NOT NULL, "
    "received_cents REAL NOT NULL, first_plan_date TEXT, hay TEXT NOT NULL, customer_name TEXT);"
    "CREATE TABLE IF NOT EXISTS project_due_tally (owner_user_id INTEGER NOT NULL, is_delete INTEGER NOT NULL, "
    "due_cents REAL NOT NULL, PRIMARY KEY (owner_user_id, is_delete)) WITHOUT ROWID;";

#define VELMORA_DUE_CENTS(row) "MAX(0, " row ".contract_cents - " row ".received_cents)"
#define VELMORA_TALLY_ADD(row)                                                                                  \
  "INSERT INTO project_due_tally VALUES (" row ".owner_user_id, " row ".is_delete, " VELMORA_DUE_CENTS(row)       \
  ") ON CONFLICT DO UPDATE SET due_cents = due_cents + excluded.due_cents;"
#define VELMORA_TALLY_REMOVE(row)                                                                               \
  "UPDATE project_due_tally SET due_cents = due_cents - " VELMORA_DUE_CENTS(row) " WHERE owner_user_id = " row  \
  ".owner_user_id AND is_delete = " row ".is_delete;"

// An inserted receipt or instalment only adds to the running figures (the stress generator fills
// hundreds of thousands this way with the ledger's indexes dropped); an edit or a removal takes
// the project's figure again from its rows.
constexpr const char* kTriggersAndIndexes =
    "CREATE INDEX IF NOT EXISTS idx_project_summary_customer ON project_summary(customer_id);"
    "CREATE INDEX IF NOT EXISTS idx_project_summary_owner ON project_summary(owner_user_id, is_delete);"
    // The projects still owed money by the date of their first instalment: the overdue count is
    // a range on one of these.
    "CREATE INDEX IF NOT EXISTS idx_project_summary_owing ON project_summary(first_plan_date) "
    "WHERE is_delete = 0 AND contract_cents > received_cents;"
    "CREATE INDEX IF NOT EXISTS idx_project_summary_owner_owing ON project_summary(owner_user_id, first_plan_date) "
    "WHERE is_delete = 0 AND contract_cents > received_cents;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_after_insert AFTER INSERT ON project BEGIN "
    "DELETE FROM project_summary WHERE id = new.id; "
    "INSERT INTO project_summary " VELMORA_SUMMARY_ROW("new") "; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_after_update AFTER UPDATE ON project BEGIN "
    "DELETE FROM project_summary WHERE id IN (old.id, new.id); "
    "INSERT INTO project_summary " VELMORA_SUMMARY_ROW("new") "; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_after_delete AFTER DELETE ON project BEGIN "
    "DELETE FROM project_summary WHERE id = old.id; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_record_insert AFTER INSERT ON project_payment_record BEGIN "
    "UPDATE project_summary SET received_cents = received_cents + ROUND(new.real_amount * 100) "
    "WHERE id = new.project_id; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_record_update AFTER UPDATE OF project_id, real_amount "
    "ON project_payment_record BEGIN "
    "UPDATE project_summary SET received_cents = " VELMORA_RECEIVED("project_summary.id")
    " WHERE id IN (old.project_id, new.project_id); END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_record_delete AFTER DELETE ON project_payment_record BEGIN "
    "UPDATE project_summary SET received_cents = " VELMORA_RECEIVED("old.project_id")
    " WHERE id = old.project_id; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_plan_insert AFTER INSERT ON project_payment_plan BEGIN "
    "UPDATE project_summary SET first_plan_date = COALESCE(MIN(first_plan_date, new.plan_date), new.plan_date) "
    "WHERE id = new.project_id; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_plan_update AFTER UPDATE OF project_id, plan_date "
    "ON project_payment_plan BEGIN "
    "UPDATE project_summary SET first_plan_date = " VELMORA_FIRST_PLAN("project_summary.id")
    " WHERE id IN (old.project_id, new.project_id); END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_plan_delete AFTER DELETE ON project_payment_plan BEGIN "
    "UPDATE project_summary SET first_plan_date = " VELMORA_FIRST_PLAN("old.project_id")
    " WHERE id = old.project_id; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_customer_insert AFTER INSERT ON customer BEGIN "
    "UPDATE project_summary SET customer_name = lower(new.name) WHERE customer_id = new.id; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_customer_update AFTER UPDATE OF id, name ON customer BEGIN "
    "UPDATE project_summary SET customer_name = NULL WHERE customer_id = old.id; "
    "UPDATE project_summary SET customer_name = lower(new.name) WHERE customer_id = new.id; END;"
    "CREATE TRIGGER IF NOT EXISTS project_summary_customer_delete AFTER DELETE ON customer BEGIN "
    "UPDATE project_summary SET customer_name = NULL WHERE customer_id = old.id; END;"
    "CREATE TRIGGER IF NOT EXISTS project_due_tally_insert AFTER INSERT ON project_summary BEGIN "
    VELMORA_TALLY_ADD("new") " END;"
    "CREATE TRIGGER IF NOT EXISTS project_due_tally_delete AFTER DELETE ON project_summary BEGIN "
    VELMORA_TALLY_REMOVE("old") " END;"
    "CREATE TRIGGER IF NOT EXISTS project_due_tally_update AFTER UPDATE OF owner_user_id, is_delete, contract_cents, "
    "received_cents ON project_summary BEGIN " VELMORA_TALLY_REMOVE("old") VELMORA_TALLY_ADD("new") " END;";

constexpr const char* kFill =
    "INSERT INTO project_summary " VELMORA_SUMMARY_ROW("p") " FROM project p;"
    "INSERT INTO project_due_tally SELECT owner_user_id, is_delete, SUM(" VELMORA_DUE_CENTS("s") ") FROM "
    "project_summary s GROUP BY 1, 2;";

constexpr const char* kDrop =
    "DROP TRIGGER IF EXISTS project_summary_after_insert; DROP TRIGGER IF EXISTS project_summary_after_update;"
    "DROP TRIGGER IF EXISTS project_summary_after_delete; DROP TRIGGER IF EXISTS project_summary_record_insert;"
    "DROP TRIGGER IF EXISTS project_summary_record_update; DROP TRIGGER IF EXISTS project_summary_record_delete;"
    "DROP TRIGGER IF EXISTS project_summary_plan_insert; DROP TRIGGER IF EXISTS project_summary_plan_update;"
    "DROP TRIGGER IF EXISTS project_summary_plan_delete; DROP TRIGGER IF EXISTS project_summary_customer_insert;"
    "DROP TRIGGER IF EXISTS project_summary_customer_update; DROP TRIGGER IF EXISTS project_summary_customer_delete;"
    "DROP TRIGGER IF EXISTS project_due_tally_insert; DROP TRIGGER IF EXISTS project_due_tally_delete;"
    "DROP TRIGGER IF EXISTS project_due_tally_update; DROP TABLE IF EXISTS project_due_tally;"
    "DROP TABLE IF EXISTS project_summary;";

#undef VELMORA_TALLY_REMOVE
#undef VELMORA_TALLY_ADD
#undef VELMORA_DUE_CENTS
#undef VELMORA_SUMMARY_ROW
#undef VELMORA_FIRST_PLAN
#undef VELMORA_RECEIVED

}  // namespace

const DerivedTable& projectSummaryOfVersion4() {
  static const DerivedTable table({kDrop, kTable, kFill, kTriggersAndIndexes});
  return table;
}

}  // namespace velmora::database
