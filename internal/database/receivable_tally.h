#pragma once
// Two tables for the home screen's receivables charts, kept current by triggers on the projects,
// their instalments and their receipts:
// - receivable_month: planned and received money in whole cents by owner, voided flag and month
//   ("YYYY-MM" of the instalment's or the receipt's date), so a year's trend is a few dozen rows;
// - project_unpaid_plan: per project, the date of its first instalment that the money received
//   does not cover, instalments being covered in date order (id breaking ties). A project whose
//   instalments are all covered, or that has none, has no row. How old a debt is then depends
//   only on that date and today.
// Both are derived data, built afresh from the ledger rows whenever a file lacks them.
#include "database/derived_table.h"

namespace velmora::database {

// The layout of schema version 6.
const DerivedTable& receivableTallyOfVersion6();

}  // namespace velmora::database
