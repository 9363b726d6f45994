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

// Version 9: positions, and the flags of each row in a column of their own. Each searched column
// ends with the separator, so every character of a text is followed by another and starts a
// piece: the pieces beginning with a two-character keyword are then every place it is held. Its words match
// kLiveFlag, kVoidedFlag, ownerFlag and kNulFlag; a row whose owner is not a whole number has no
// owner word (no staff user reaches it, as "owner_user_id = ?" with a whole number never holds).
#define VELMORA_FLAGS(row)                                                                                     \
  "CASE WHEN " row ".is_delete = 0 THEN 'live' ELSE 'void' END || CASE WHEN typeof(" row                        \
  ".owner_user_id) = 'integer' THEN ' u' || " row ".owner_user_id || '.' ELSE '' END || CASE WHEN instr(CAST(" row \
  ".hay AS BLOB), X'00') > 0 THEN ' zero' ELSE '' END"

constexpr const char* kCustomerTableV9 =
    "CREATE VIRTUAL TABLE customer_search_fts USING fts5(hay, tags, content='', tokenize='trigram case_sensitive 1', "
    "detail='full', columnsize=0)";

#define VELMORA_CUSTOMER_ADD(row)                                                                             \
  "INSERT INTO customer_search_fts(rowid, hay, tags) VALUES (" row ".id, " row ".hay || char(31), "              \
  VELMORA_FLAGS(row) ");"
#define VELMORA_CUSTOMER_FORGET(row)                                                                          \
  "INSERT INTO customer_search_fts(customer_search_fts, rowid, hay, tags) VALUES ('delete', " row ".id, " row \
  ".hay || char(31), " VELMORA_FLAGS(row) ");"

constexpr const char* kCustomerTriggersV9 =
    "CREATE TRIGGER customer_search_fts_insert AFTER INSERT ON customer_search BEGIN " VELMORA_CUSTOMER_ADD("new")
    " END;"
    "CREATE TRIGGER customer_search_fts_delete AFTER DELETE ON customer_search BEGIN " VELMORA_CUSTOMER_FORGET("old")
    " END;"
    "CREATE TRIGGER customer_search_fts_update AFTER UPDATE OF id, hay, is_delete, owner_user_id ON customer_search "
    "BEGIN " VELMORA_CUSTOMER_FORGET("old") " " VELMORA_CUSTOMER_ADD("new") " END;";

constexpr const char* kCustomerFillV9 =
    "INSERT INTO customer_search_fts(rowid, hay, tags) SELECT s.id, s.hay || char(31), " VELMORA_FLAGS("s")
    " FROM customer_search s";

constexpr const char* kProjectTableV9 =
    "CREATE VIRTUAL TABLE project_summary_fts USING fts5(hay, customer_name, tags, content='', "
    "tokenize='trigram case_sensitive 1', detail='full', columnsize=0)";

#define VELMORA_PROJECT_ADD(row)                                                                              \
  "INSERT INTO project_summary_fts(rowid, hay, customer_name, tags) SELECT " row ".id, " row ".hay || char(31), " \
  row ".customer_name || char(31), " VELMORA_FLAGS(row) " WHERE " row ".customer_name IS NOT NULL;"
#define VELMORA_PROJECT_FORGET(row)                                                                           \
  "INSERT INTO project_summary_fts(project_summary_fts, rowid, hay, customer_name, tags) SELECT 'delete', " row \
  ".id, " row ".hay || char(31), " row ".customer_name || char(31), " VELMORA_FLAGS(row) " WHERE " row          \
  ".customer_name IS NOT NULL;"

constexpr const char* kProjectTriggersV9 =
    "CREATE TRIGGER project_summary_fts_insert AFTER INSERT ON project_summary BEGIN " VELMORA_PROJECT_ADD("new")
    " END;"
    "CREATE TRIGGER project_summary_fts_delete AFTER DELETE ON project_summary BEGIN " VELMORA_PROJECT_FORGET("old")
    " END;"
    "CREATE TRIGGER project_summary_fts_update AFTER UPDATE OF id, hay, customer_name, is_delete, owner_user_id ON "
    "project_summary BEGIN " VELMORA_PROJECT_FORGET("old") " " VELMORA_PROJECT_ADD("new") " END;";

constexpr const char* kProjectFillV9 =
    "INSERT INTO project_summary_fts(rowid, hay, customer_name, tags) SELECT s.id, s.hay || char(31), "
    "s.customer_name || char(31), " VELMORA_FLAGS("s") " FROM project_summary s WHERE s.customer_name IS NOT NULL";

#undef VELMORA_PROJECT_FORGET
#undef VELMORA_PROJECT_ADD
#undef VELMORA_CUSTOMER_FORGET
#undef VELMORA_CUSTOMER_ADD
#undef VELMORA_FLAGS

}  // namespace

std::string ownerFlag(std::int64_t owner) { return "u" + std::to_string(owner) + "."; }

const DerivedTable& customerSearchIndexOfVersion10() {
  // The drop of version 5 names the same table and triggers.
  static const DerivedTable table({kCustomerDrop, kCustomerTableV9, kCustomerFillV9, kCustomerTriggersV9},
                                  &customerSearchOfVersion4());
  return table;
}

const DerivedTable& projectSearchIndexOfVersion10() {
  static const DerivedTable table({kProjectDrop, kProjectTableV9, kProjectFillV9, kProjectTriggersV9},
                                  &projectSummaryOfVersion4());
  return table;
}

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
