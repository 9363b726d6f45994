/*
 * Adds a substring test to SQL as a function on one connection. registerTextContains must run on a
 * connection before its SQL can name the function; SQLite then calls textContains with the two
 * arguments.
 */
#include "database/text_contains.h"

#include <sqlite3.h>
#include <string.h>

namespace velmora::database {
namespace {

void textContains(sqlite3_context* context, int, sqlite3_value** args) {
  // NULL is sorted out first because sqlite3_value_text answers a null pointer for it too, which
  // below is taken as memory running out.
  if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  // Text first, then its length, as SQLite asks: the conversion may change the byte count.
  const auto* hay = sqlite3_value_text(args[0]);
  const int hayBytes = sqlite3_value_bytes(args[0]);
  const auto* needle = sqlite3_value_text(args[1]);
  const int needleBytes = sqlite3_value_bytes(args[1]);
  if (hay == nullptr || needle == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  // An empty needle is found in every text, the empty one included.
  const bool found = needleBytes == 0 || memmem(hay, static_cast<size_t>(hayBytes), needle,
                                                static_cast<size_t>(needleBytes)) != nullptr;
  sqlite3_result_int(context, found ? 1 : 0);
}

}  // namespace

int registerTextContains(sqlite3* db) {
  return sqlite3_create_function_v2(db, "velmora_contains", 2,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, textContains,
                                    nullptr, nullptr, nullptr);
}

}  // namespace velmora::database
