#pragma once
// A trigram index over the searched texts of the two search tables (customer_search.hay;
// project_summary.hay and customer_name), so that a keyword search reads the few rows holding
// every three-character piece of the keyword instead of every row. SQLite's FTS5 with its trigram
// tokenizer, case-sensitive over texts already folded as LIKE folds them; external content, so
// the texts are not stored a second time; no positions (detail=none), so the index answers "holds
// all these pieces", a superset of "holds the keyword" that the exact test then narrows
// (database/keyword_filter). Kept by triggers on the search tables, which the ledger's triggers
// keep in turn; derived data like them, built afresh from them whenever a part is missing.
#include "database/derived_table.h"

namespace velmora::database {

// The index over customer_search (schema version 5): customer_search_fts.
const DerivedTable& customerSearchIndexOfVersion5();
// The index over project_summary (schema version 5): project_summary_fts.
const DerivedTable& projectSearchIndexOfVersion5();

}  // namespace velmora::database
