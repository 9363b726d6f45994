#include "database/customer_search.h"

#include "database/sql.h"

namespace velmora::database {
namespace {

// lower() folds ASCII letters only, exactly as LIKE compares them.
#define VELMORA_SEARCH_ROW(row)                                                                                    \
  "SELECT " row ".id, " row ".owner_user_id, " row ".is_delete, " row ".type, " row ".level, lower(" row           \
  ".name) || char(31) || lower(" row ".contact_name) || char(31) || lower(" row ".phone)"

constexpr const char* kTable =
    "CREATE TABLE IF NOT EXISTS customer_search (id INTEGER PRIMARY KEY, owner_user_id INTEGER NOT NULL, "
    "is_delete INTEGER NOT NULL, type TEXT NOT NULL, level TEXT NOT NULL, hay TEXT NOT NULL)";

constexpr const char* kTriggersAndIndex =
    "CREATE INDEX IF NOT EXISTS idx_customer_search_owner ON customer_search(owner_user_id, is_delete);"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_insert AFTER INSERT ON customer BEGIN "
    "INSERT OR REPLACE INTO customer_search " VELMORA_SEARCH_ROW("new") "; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_update AFTER UPDATE ON customer BEGIN "
    "DELETE FROM customer_search WHERE id = old.id; "
    "INSERT OR REPLACE INTO customer_search " VELMORA_SEARCH_ROW("new") "; END;"
    "CREATE TRIGGER IF NOT EXISTS customer_search_after_delete AFTER DELETE ON customer BEGIN "
    "DELETE FROM customer_search WHERE id = old.id; END;";

constexpr const char* kFill = "INSERT OR REPLACE INTO customer_search " VELMORA_SEARCH_ROW("c") " FROM customer c";

#undef VELMORA_SEARCH_ROW

}  // namespace

void ensureCustomerSearch(ConnectionLock& conn) {
  bool present = false;
  {
    Statement probe(conn, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'customer_search'");
    present = probe.step();
  }
  Transaction transaction(conn);
  execute(conn, kTable);
  execute(conn, kTriggersAndIndex);
  if (!present) execute(conn, kFill);
  transaction.commit();
}

bool searchableInJoinedText(std::string_view keyword) {
  return keyword.find_first_of(std::string_view("%_\x1f", 3)) == std::string_view::npos;
}

std::string foldAsciiCase(std::string_view keyword) {
  std::string out(keyword);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

}  // namespace velmora::database
