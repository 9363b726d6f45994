#include "database/customer_next_visit.h"

namespace velmora::database {
namespace {

// Every text here is kept byte for byte: the layout is recognised by the texts of the objects it
// holds, as SQLite keeps them. A new layout is a new definition beside this one.

// The next visit, follow time and id of customer `id`'s latest follow-up that has a next visit,
// as the customer list picks it; no row (so NULLs) when none has. Read from
// idx_follow_customer, a handful of follow-ups per customer.
#define VELMORA_LATEST_VISIT(id)                                                                                 \
  "(SELECT f.next_visit_time, f.follow_time, f.id FROM customer_follow f WHERE f.customer_id = " id            \
  " AND f.next_visit_time <> '' ORDER BY f.follow_time DESC, f.id DESC LIMIT 1)"

// follow_time has the follow-ups' own column type, so it compares as their column does.
constexpr const char* kTable =
    "CREATE TABLE customer_next_visit (customer_id INTEGER PRIMARY KEY, next_visit_time TEXT, "
    "follow_time DATETIME, follow_id INTEGER)";

constexpr const char* kFill =
    "INSERT INTO customer_next_visit SELECT c.id, f.next_visit_time, f.follow_time, f.id FROM customer c "
    "LEFT JOIN (SELECT customer_id, next_visit_time, follow_time, id, ROW_NUMBER() OVER (PARTITION BY customer_id "
    "ORDER BY follow_time DESC, id DESC) AS n FROM customer_follow WHERE next_visit_time <> '') f "
    "ON f.customer_id = c.id AND f.n = 1";

// An added follow-up replaces the kept one only when it is later (the stress generator adds a
// million this way with the follow-up indexes dropped, so it must not look into the others); an
// edit or a removal of the kept one takes the figure again from the customer's follow-ups.
constexpr const char* kTriggersAndIndex =
    "CREATE INDEX idx_customer_next_visit ON customer_next_visit(next_visit_time);"
    "CREATE TRIGGER customer_next_visit_customer_insert AFTER INSERT ON customer BEGIN "
    "INSERT OR REPLACE INTO customer_next_visit (customer_id) VALUES (new.id); "
    "UPDATE customer_next_visit SET (next_visit_time, follow_time, follow_id) = " VELMORA_LATEST_VISIT("new.id")
    " WHERE customer_id = new.id; END;"
    "CREATE TRIGGER customer_next_visit_customer_delete AFTER DELETE ON customer BEGIN "
    "DELETE FROM customer_next_visit WHERE customer_id = old.id; END;"
    "CREATE TRIGGER customer_next_visit_follow_insert AFTER INSERT ON customer_follow "
    "WHEN new.next_visit_time <> '' BEGIN "
    "UPDATE customer_next_visit SET next_visit_time = new.next_visit_time, follow_time = new.follow_time, "
    "follow_id = new.id WHERE customer_id = new.customer_id AND (follow_id IS NULL OR follow_time < new.follow_time "
    "OR (follow_time = new.follow_time AND follow_id < new.id)); END;"
    "CREATE TRIGGER customer_next_visit_follow_update AFTER UPDATE OF customer_id, follow_time, next_visit_time "
    "ON customer_follow BEGIN "
    "UPDATE customer_next_visit SET (next_visit_time, follow_time, follow_id) = "
    VELMORA_LATEST_VISIT("customer_next_visit.customer_id")
    " WHERE customer_id IN (old.customer_id, new.customer_id); END;"
    "CREATE TRIGGER customer_next_visit_follow_delete AFTER DELETE ON customer_follow "
    "WHEN old.next_visit_time <> '' BEGIN "
    "UPDATE customer_next_visit SET (next_visit_time, follow_time, follow_id) = "
    VELMORA_LATEST_VISIT("old.customer_id") " WHERE customer_id = old.customer_id AND follow_id = old.id; END;";

constexpr const char* kDrop =
    "DROP TRIGGER IF EXISTS customer_next_visit_customer_insert;"
    "DROP TRIGGER IF EXISTS customer_next_visit_customer_delete;"
    "DROP TRIGGER IF EXISTS customer_next_visit_follow_insert;"
    "DROP TRIGGER IF EXISTS customer_next_visit_follow_update;"
    "DROP TRIGGER IF EXISTS customer_next_visit_follow_delete;"
    "DROP TABLE IF EXISTS customer_next_visit;";

#undef VELMORA_LATEST_VISIT

}  // namespace

const DerivedTable& customerNextVisitOfVersion8() {
  static const DerivedTable table({kDrop, kTable, kFill, kTriggersAndIndex});
  return table;
}

}  // namespace velmora::database
