#include "database/customer_search.h"

namespace velmora::database {
namespace {

// Every text here is kept byte for byte: a file without a version is recognised by the texts of
// the objects it holds, as SQLite keeps them.
//
// Version 3: the first layout, without the next visit date, kept for the step that made it.
#define VELMORA_SEARCH_ROW_V3(row)                                                                                 \
  "SELECT " row ".id, " row ".owner_user_id, " row ".is_delete, " row ".type, " row ".level, lower(" row           \
  ".name) || char(31) || lower(" row ".contact_name) || char(31) || lower(" row ".phone)"

constexpr const char* kTableV3 =
    "CREATE TABLE IF NOT EXISTS customer_search (id INTEGER PRIMARY KEY, owner_user_id INTEGER NOT NULL, "
    "is_delete INTEGER NOT NULL, type TEXT NOT NULL, level TEXT NOT NULL, hay TEXT NOT NULL)";

constexpr const char* kTriggersAndIndexV3 =
    "CREATE INDEX IF NOT EXISTS idx_customer_search_owner ON customer_search(owner_user_id, is_delete);"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_insert AFTER INSERT ON customer BEGIN "
    "INSERT OR REPLACE INTO customer_search " VELMORA_SEARCH_ROW_V3("new") "; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_update AFTER UPDATE ON customer BEGIN "
    "DELETE FROM customer_search WHERE id = old.id; "
    "INSERT OR REPLACE INTO customer_search " VELMORA_SEARCH_ROW_V3("new") "; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_delete AFTER DELETE ON customer BEGIN "
    "DELETE FROM customer_search WHERE id = old.id; END;";

constexpr const char* kFillV3 = "INSERT OR REPLACE INTO customer_search " VELMORA_SEARCH_ROW_V3("c") " FROM customer c";

constexpr const char* kDropV3 =
    "DROP TRIGGER IF EXISTS customer_search_after_insert; DROP TRIGGER IF EXISTS customer_search_after_update;"
    "DROP TRIGGER IF EXISTS customer_search_after_delete; DROP TABLE IF EXISTS customer_search;";

#undef VELMORA_SEARCH_ROW_V3

// Version 4: the next visit date and the tally of customers by owner, voided flag and that date.

// The earliest next visit date set on customer `id`'s follow-ups, NULL when none is set: read from
// idx_follow_customer_next_visit, whose entries for a customer are in date order.
#define VELMORA_NEXT_DUE(id)                                                                                      \
  "(SELECT MIN(f.next_visit_time) FROM customer_follow f WHERE f.customer_id = " id " AND f.next_visit_time > '')"

// lower() folds ASCII letters only, exactly as LIKE compares them.
#define VELMORA_SEARCH_ROW(row)                                                                                    \
  "SELECT " row ".id, " row ".owner_user_id, " row ".is_delete, " row ".type, " row ".level, lower(" row           \
  ".name) || char(31) || lower(" row ".contact_name) || char(31) || lower(" row ".phone), " VELMORA_NEXT_DUE(row ".id")

// next_due: "is this customer due for a visit" is next_due <= today, a range on an index. A set
// date sorts after '' and NULL matches no range, so a customer without one is never due.
//
// customer_tally counts those rows by owner, voided flag and next_due ('' for none): the home
// screen's two customer counters add up a few thousand tally rows instead of counting two hundred
// thousand customers. Its triggers sit on customer_search, whose rows change only by an insert, a
// delete or an update of next_due (never by INSERT OR REPLACE, whose removal of the old row would
// fire no trigger).
constexpr const char* kTable =
    "CREATE TABLE IF NOT EXISTS customer_search (id INTEGER PRIMARY KEY, owner_user_id INTEGER NOT NULL, "
    "is_delete INTEGER NOT NULL, type TEXT NOT NULL, level TEXT NOT NULL, hay TEXT NOT NULL, next_due TEXT);"
    "CREATE TABLE IF NOT EXISTS customer_tally (owner_user_id INTEGER NOT NULL, is_delete INTEGER NOT NULL, "
    "next_due TEXT NOT NULL, n INTEGER NOT NULL, PRIMARY KEY (owner_user_id, is_delete, next_due)) WITHOUT ROWID;";

#define VELMORA_TALLY_ADD(row)                                                                                  \
  "INSERT INTO customer_tally VALUES (" row ".owner_user_id, " row ".is_delete, COALESCE(" row ".next_due, ''), 1) " \
  "ON CONFLICT DO UPDATE SET n = n + 1;"
#define VELMORA_TALLY_REMOVE(row)                                                                               \
  "UPDATE customer_tally SET n = n - 1 WHERE owner_user_id = " row ".owner_user_id AND is_delete = " row         \
  ".is_delete AND next_due = COALESCE(" row ".next_due, '');"                                                  \
  "DELETE FROM customer_tally WHERE owner_user_id = " row ".owner_user_id AND is_delete = " row                  \
  ".is_delete AND next_due = COALESCE(" row ".next_due, '') AND n = 0;"

// The follow-up triggers keep next_due: an insert can only bring the date forward (the stress
// generator fills a million follow-ups this way with the follow-up indexes dropped), an edit or a
// removal takes it again from the customer's follow-ups.
constexpr const char* kTriggersAndIndex =
    "CREATE INDEX IF NOT EXISTS idx_customer_search_owner ON customer_search(owner_user_id, is_delete);"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_insert AFTER INSERT ON customer BEGIN "
    "DELETE FROM customer_search WHERE id = new.id; "
    "INSERT INTO customer_search " VELMORA_SEARCH_ROW("new") "; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_update AFTER UPDATE ON customer BEGIN "
    "DELETE FROM customer_search WHERE id IN (old.id, new.id); "
    "INSERT INTO customer_search " VELMORA_SEARCH_ROW("new") "; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_delete AFTER DELETE ON customer BEGIN "
    "DELETE FROM customer_search WHERE id = old.id; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_follow_insert AFTER INSERT ON customer_follow "
    "WHEN new.next_visit_time > '' BEGIN "
    "UPDATE customer_search SET next_due = COALESCE(MIN(next_due, new.next_visit_time), new.next_visit_time) "
    "WHERE id = new.customer_id; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_follow_update AFTER UPDATE OF customer_id, next_visit_time "
    "ON customer_follow BEGIN "
    "UPDATE customer_search SET next_due = " VELMORA_NEXT_DUE("customer_search.id")
    " WHERE id IN (old.customer_id, new.customer_id); END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_follow_delete AFTER DELETE ON customer_follow "
    "WHEN old.next_visit_time > '' BEGIN "
    "UPDATE customer_search SET next_due = " VELMORA_NEXT_DUE("old.customer_id") " WHERE id = old.customer_id; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_tally_insert AFTER INSERT ON customer_search BEGIN "
    VELMORA_TALLY_ADD("new") " END;"
    "CREATE TRIGGER IF NOT EXISTS customer_tally_delete AFTER DELETE ON customer_search BEGIN "
    VELMORA_TALLY_REMOVE("old") " END;"
    "CREATE TRIGGER IF NOT EXISTS customer_tally_update AFTER UPDATE OF owner_user_id, is_delete, next_due "
    "ON customer_search WHEN old.owner_user_id IS NOT new.owner_user_id OR old.is_delete IS NOT new.is_delete "
    "OR old.next_due IS NOT new.next_due BEGIN " VELMORA_TALLY_REMOVE("old") VELMORA_TALLY_ADD("new") " END;";

constexpr const char* kFill =
    "INSERT INTO customer_search " VELMORA_SEARCH_ROW("c") " FROM customer c;"
    "INSERT INTO customer_tally SELECT owner_user_id, is_delete, COALESCE(next_due, ''), COUNT(*) FROM customer_search "
    "GROUP BY 1, 2, 3;";

// What an older file may hold: the table without next_due and the three customer triggers.
constexpr const char* kDrop =
    "DROP TRIGGER IF EXISTS customer_search_after_insert; DROP TRIGGER IF EXISTS customer_search_after_update;"
    "DROP TRIGGER IF EXISTS customer_search_after_delete; DROP TRIGGER IF EXISTS customer_search_follow_insert;"
    "DROP TRIGGER IF EXISTS customer_search_follow_update; DROP TRIGGER IF EXISTS customer_search_follow_delete;"
    "DROP TRIGGER IF EXISTS customer_tally_insert; DROP TRIGGER IF EXISTS customer_tally_delete;"
    "DROP TRIGGER IF EXISTS customer_tally_update; DROP TABLE IF EXISTS customer_tally;"
    "DROP TABLE IF EXISTS customer_search;";

#undef VELMORA_TALLY_REMOVE
#undef VELMORA_TALLY_ADD
#undef VELMORA_SEARCH_ROW
#undef VELMORA_NEXT_DUE

}  // namespace

const DerivedTable& customerSearchOfVersion3() {
  static const DerivedTable table({kDropV3, kTableV3, kFillV3, kTriggersAndIndexV3});
  return table;
}

const DerivedTable& customerSearchOfVersion4() {
  static const DerivedTable table({kDrop, kTable, kFill, kTriggersAndIndex});
  return table;
}

}  // namespace velmora::database
