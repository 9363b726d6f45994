#pragma once
// A narrow row per project, kept current by triggers on the project, its payment records, its
// payment plans and its customer: owner, voided flag, the contract and the received money in
// whole cents, the earliest instalment date, and the searched texts lower-cased. The home
// screen's counters then read fifty thousand short rows instead of summing every payment record
// per project, and the search box reads a few megabytes instead of joining every project with
// its customer.
// It is derived data: created and filled from the ledger rows when a file lacks it (an older
// file, a restored package), never the only place anything is kept.
#include "database/database.h"

namespace velmora::database {

// Creates the table, its indexes and triggers if missing, and fills it from the ledger when it
// was missing or of an older layout. Throws velmora::Error with SQLite's text.
void ensureProjectSummary(ConnectionLock& conn);

}  // namespace velmora::database
