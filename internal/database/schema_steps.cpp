#include "database/schema_steps.h"

#include <array>

#include "database/customer_next_visit.h"
#include "database/customer_search.h"
#include "database/project_summary.h"
#include "database/receivable_tally.h"
#include "database/schema.h"
#include "database/search_index.h"
#include "database/sql.h"

namespace velmora::database {
namespace {

// 0 → 1: the nine tables of the ledger and their eleven indexes. Its statements carry
// IF NOT EXISTS, the one step that does: a first start cut short left some of them in a file
// that has no version yet.
void ledgerTables(ConnectionLock& conn) {
  for (const char* statement : kVersion1Statements) execute(conn, statement);
}

// 1 → 2: for the home screen, due visits by customer, instalments by date and by project, and
// the received sum of a project read from the index alone. IF NOT EXISTS because files that kept
// no version may hold some of them already.
void dashboardIndexes(ConnectionLock& conn) {
  execute(conn,
          "CREATE INDEX IF NOT EXISTS idx_follow_customer_next_visit ON customer_follow(customer_id, next_visit_time);"
          "CREATE INDEX IF NOT EXISTS idx_plan_date ON project_payment_plan(plan_date);"
          "CREATE INDEX IF NOT EXISTS idx_plan_project_date ON project_payment_plan(project_id, plan_date);"
          "CREATE INDEX IF NOT EXISTS idx_record_project_amount ON project_payment_record(project_id, real_amount);");
}

// 2 → 3: a staff user's customers, live or voided, without walking the voided flag that nearly
// all share; the customer search table in its first layout, filled from the customers.
void customerSearch(ConnectionLock& conn) {
  execute(conn, "CREATE INDEX IF NOT EXISTS idx_customer_owner_delete ON customer(owner_user_id, is_delete)");
  customerSearchOfVersion3().ensureIn(conn);
}

// 3 → 4: the customer search table with the next visit date and the tally of customers; the
// project summary with the tally of money owed. Both filled from the ledger.
void homeScreenTallies(ConnectionLock& conn) {
  customerSearchOfVersion4().ensureIn(conn);
  projectSummaryOfVersion4().ensureIn(conn);
}

// 4 → 5: the trigram indexes over the searched texts of both search tables, filled from them.
void searchIndexes(ConnectionLock& conn) {
  customerSearchIndexOfVersion5().ensureIn(conn);
  projectSearchIndexOfVersion5().ensureIn(conn);
}

// 5 → 6: planned and received money by month, and each project's first unpaid instalment, for
// the home screen's receivables charts; filled from the ledger.
void receivableTallies(ConnectionLock& conn) { receivableTallyOfVersion6().ensureIn(conn); }

// 6 → 7: automatic backups. One row of settings (off, no folder, seven kept) with the outcome of
// the last run, and the packages the program wrote and verified, so that only those are ever
// removed to keep the number: a file of the same name put there by anyone else is left alone.
void autoBackupTables(ConnectionLock& conn) {
  execute(conn,
          "CREATE TABLE auto_backup_setting ("
          " id INTEGER PRIMARY KEY CHECK (id = 1),"
          " enabled INTEGER NOT NULL DEFAULT 0,"
          " folder TEXT NOT NULL DEFAULT '',"
          " keep_count INTEGER NOT NULL DEFAULT 7,"
          " last_run_time TEXT NOT NULL DEFAULT '',"
          " last_error TEXT NOT NULL DEFAULT '');"
          "INSERT INTO auto_backup_setting (id) VALUES (1);"
          "CREATE TABLE auto_backup_package ("
          " id INTEGER PRIMARY KEY AUTOINCREMENT,"
          " folder TEXT NOT NULL,"
          " file_name TEXT NOT NULL,"
          " create_time TEXT NOT NULL,"
          " file_size INTEGER NOT NULL,"
          " seal_tag TEXT NOT NULL,"
          " UNIQUE (folder, file_name));");
}

// 7 → 8: the lists sorted by their columns. Each index holds the row id after the sorted value,
// so "value, then id" is read in order from it and a page stops once it is full; the next visit
// the customer list shows is kept per customer for the same purpose.
void listSortIndexes(ConnectionLock& conn) {
  execute(conn,
          "CREATE INDEX idx_customer_name ON customer(name);"
          "CREATE INDEX idx_project_name ON project(project_name);"
          "CREATE INDEX idx_project_contract_amount ON project(contract_amount);");
  customerNextVisitOfVersion8().ensureIn(conn);
}

// 8 → 9: the team server's refused sign-ins, who tried from where, when and why; never a
// password. By time, so that the oldest are the ones let go.
void signInRefusals(ConnectionLock& conn) {
  execute(conn,
          "CREATE TABLE sign_in_refusal ("
          " id INTEGER PRIMARY KEY,"
          " username TEXT NOT NULL,"
          " address TEXT NOT NULL,"
          " reason TEXT NOT NULL,"
          " create_time TEXT NOT NULL);"
          "CREATE INDEX idx_sign_in_refusal_time ON sign_in_refusal(create_time);");
}

// 9 → 10: the trigram indexes rebuilt with the positions of their pieces and a column of each
// row's flags (voided, owner), so a keyword search takes its page and its total from the index
// without reading the rows.
void searchIndexesWithFlags(ConnectionLock& conn) {
  customerSearchIndexOfVersion10().ensureIn(conn);
  projectSearchIndexOfVersion10().ensureIn(conn);
}

// The steps up to version 4 are what the programs before versions made at every start; each
// makes only what is missing, since such a file may hold any of them already.
constexpr std::array<SchemaStep, 10> kSteps = {{
    {"the nine ledger tables and their eleven indexes", ledgerTables},
    {"four indexes for the home screen", dashboardIndexes},
    {"customers by owner and voided flag; the customer search table", customerSearch},
    {"next visits and the customer tally; the project summary and the owed tally", homeScreenTallies},
    {"trigram indexes over the searched texts of customers and projects", searchIndexes},
    {"money by month and each project's first unpaid instalment", receivableTallies},
    {"the automatic backup's settings and the packages it wrote", autoBackupTables},
    {"indexes for sorting the lists; the next visit per customer", listSortIndexes},
    {"the refused sign-ins of the team server", signInRefusals},
    {"positions and row flags in the trigram indexes", searchIndexesWithFlags},
}};
static_assert(kSteps.size() == kSchemaVersion, "kSchemaVersion is the number of steps");

}  // namespace

std::span<const SchemaStep> schemaSteps() { return kSteps; }

std::span<const DerivedTable* const> currentDerivedTables() {
  // Each after the table it is derived from, which a rebuild of that table leaves without it.
  static const std::array<const DerivedTable*, 6> tables = {
      &customerSearchOfVersion4(), &projectSummaryOfVersion4(), &customerSearchIndexOfVersion10(),
      &projectSearchIndexOfVersion10(), &receivableTallyOfVersion6(), &customerNextVisitOfVersion8()};
  return tables;
}

}  // namespace velmora::database
