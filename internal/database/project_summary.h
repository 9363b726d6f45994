#pragma once
// A narrow row per project, kept current by triggers on the project, its payment records, its
// payment plans and its customer: owner, voided flag, the contract and the received money in
// whole cents, the earliest instalment date, and the searched texts lower-cased. The home
// screen's counters then read fifty thousand short rows instead of summing every payment record
// per project, and the search box reads a few megabytes instead of joining every project with
// its customer.
// It is derived data, built from the ledger rows by the schema step that made its layout (and
// again when a file lacks it), never the only place anything is kept.
#include "database/derived_table.h"

namespace velmora::database {

// The layout of schema version 4, with project_due_tally, the money still owed by owner and
// voided flag.
const DerivedTable& projectSummaryOfVersion4();

}  // namespace velmora::database
