#pragma once
// A narrow copy of what the customer list filters on, one row per customer, kept current by
// triggers: owner, voided flag, type, level and the three searched texts in one lower-cased
// column. A keyword search then reads a few megabytes instead of the whole customer table.
// It is derived data: created and filled from the customer rows when a file lacks it (an older
// file, a restored package), never the only place anything is kept.
#include "database/database.h"

namespace velmora::database {

// Creates the table and its triggers if missing and fills it from the customer table when it
// was missing. Throws velmora::Error with SQLite's text.
void ensureCustomerSearch(ConnectionLock& conn);

// The separator between the texts in a searched column (char(31) in the SQL). A keyword holding
// it, or a LIKE wildcard, cannot be matched against the joined column and is searched the plain
// way instead (database/keyword_filter).
inline constexpr char kSearchSeparator = '\x1f';

}  // namespace velmora::database
