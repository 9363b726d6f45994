#include "database/search_index.h"

#include "database/customer_search.h"
#include "database/project_summary.h"

namespace velmora::database {
namespace {

// Every text here is kept byte for byte: a file holds the layout when it holds these texts.

// columnsize=0: no per-row token counts, which only ranking reads.
constexpr const char* kCustomerTable =
    "CREATE VIRTUAL TABLE customer_search_fts USING fts5(hay, content='customer_search', content_rowid='id', "
    "tokenize='trigram case_sensitive 1', detail='none', columnsize=0)";

// An external-content index forgets a row only when told the texts it was given for it.
constexpr const char* kCustomerTriggers =
    "CREATE TRIGGER customer_search_fts_insert AFTER INSERT ON customer_search BEGIN "
    "INSERT INTO customer_search_fts(rowid, hay) VALUES (new.id, new.hay); END;"
    "CREATE TRIGGER customer_search_fts_delete AFTER DELETE ON customer_search BEGIN "
    "INSERT INTO customer_search_fts(customer_search_fts, rowid, hay) VALUES ('delete', old.id, old.hay); END;"
    "CREATE TRIGGER customer_search_fts_update AFTER UPDATE OF id, hay ON customer_search BEGIN "
    "INSERT INTO customer_search_fts(customer_search_fts, rowid, hay) VALUES ('delete', old.id, old.hay); "
    "INSERT INTO customer_search_fts(rowid, hay) VALUES (new.id, new.hay); END;";

constexpr const char* kCustomerFill = "INSERT INTO customer_search_fts(customer_search_fts) VALUES ('rebuild')";

constexpr const char* kCustomerDrop =
    "DROP TRIGGER IF EXISTS customer_search_fts_insert; DROP TRIGGER IF EXISTS customer_search_fts_delete;"
    "DROP TRIGGER IF EXISTS customer_search_fts_update; DROP TABLE IF EXISTS customer_search_fts;";

// customer_name is NULL for a project whose customer is gone; the index takes it as no text.
constexpr const char* kProjectTable =
    "CREATE VIRTUAL TABLE project_summary_fts USING fts5(hay, customer_name, content='project_summary', "
    "content_rowid='id', tokenize='trigram case_sensitive 1', detail='none', columnsize=0)";

constexpr const char* kProjectTriggers =
    "CREATE TRIGGER project_summary_fts_insert AFTER INSERT ON project_summary BEGIN "
    "INSERT INTO project_summary_fts(rowid, hay, customer_name) VALUES (new.id, new.hay, new.customer_name); END;"
    "CREATE TRIGGER project_summary_fts_delete AFTER DELETE ON project_summary BEGIN "
    "INSERT INTO project_summary_fts(project_summary_fts, rowid, hay, customer_name) "
    "VALUES ('delete', old.id, old.hay, old.customer_name); END;"
    "CREATE TRIGGER project_summary_fts_update AFTER UPDATE OF id, hay, customer_name ON project_summary BEGIN "
    "INSERT INTO project_summary_fts(project_summary_fts, rowid, hay, customer_name) "
    "VALUES ('delete', old.id, old.hay, old.customer_name); "
    "INSERT INTO project_summary_fts(rowid, hay, customer_name) VALUES (new.id, new.hay, new.customer_name); END;";

constexpr const char* kProjectFill = "INSERT INTO project_summary_fts(project_summary_fts) VALUES ('rebuild')";

constexpr const char* kProjectDrop =
    "DROP TRIGGER IF EXISTS project_summary_fts_insert; DROP TRIGGER IF EXISTS project_summary_fts_delete;"
    "DROP TRIGGER IF EXISTS project_summary_fts_update; DROP TABLE IF EXISTS project_summary_fts;";

}  // namespace

const DerivedTable& customerSearchIndexOfVersion5() {
  static const DerivedTable table({kCustomerDrop, kCustomerTable, kCustomerFill, kCustomerTriggers},
                                  &customerSearchOfVersion4());
  return table;
}

const DerivedTable& projectSearchIndexOfVersion5() {
  static const DerivedTable table({kProjectDrop, kProjectTable, kProjectFill, kProjectTriggers},
                                  &projectSummaryOfVersion4());
  return table;
}

}  // namespace velmora::database
