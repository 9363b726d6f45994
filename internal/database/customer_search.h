#pragma once
// A narrow copy of what the customer list filters on, one row per customer, kept current by
// triggers: owner, voided flag, type, level and the three searched texts in one lower-cased
// column. A keyword search then reads a few megabytes instead of the whole customer table.
// It is derived data, built from the customer rows by the schema step that made its layout (and
// again when a file lacks it), never the only place anything is kept.
#include <string>
#include <string_view>

#include "database/derived_table.h"

namespace velmora::database {

// The first layout (schema version 3): owner, voided flag, type, level and the searched texts.
const DerivedTable& customerSearchOfVersion3();
// The layout of schema version 4: with each customer's earliest next visit date, and
// customer_tally, the count of customers by owner, voided flag and that date.
const DerivedTable& customerSearchOfVersion4();

// The separator between the texts in a searched column (char(31) in the SQL). A keyword holding
// it, or a LIKE wildcard, cannot be matched against the joined column and is searched the plain
// way instead (database/keyword_filter).
inline constexpr char kSearchSeparator = '\x1f';

}  // namespace velmora::database
