#pragma once
// One row per customer with the next visit the customer list shows: the next visit date of the
// customer's latest follow-up that has one (latest by follow time, then by id), NULL when none
// has. Kept current by triggers, indexed by that date, so the list can be sorted by it without
// looking into a million follow-ups. The follow-up it was taken from is kept beside it, so an
// added follow-up only has to be compared with that one.
// It is derived data, built from the ledger rows by the schema step that made its layout (and
// again when a file lacks it), never the only place anything is kept.
#include "database/derived_table.h"

namespace velmora::database {

// The layout of schema version 8.
const DerivedTable& customerNextVisitOfVersion8();

}  // namespace velmora::database
