#pragma once
// A trigram index over the searched texts of the two search tables (customer_search.hay;
// project_summary.hay and customer_name), so that a keyword search reads the few rows holding
// every three-character piece of the keyword instead of every row. SQLite's FTS5 with its trigram
// tokenizer, case-sensitive over texts already folded as LIKE folds them; external content, so
// the texts are not stored a second time; no positions (detail=none), so the index answers "holds
// all these pieces", a superset of "holds the keyword" that the exact test then narrows
// (database/keyword_filter). Kept by triggers on the search tables, which the ledger's triggers
// keep in turn; derived data like them, built afresh from them whenever a part is missing.
#include <cstdint>
#include <string>
#include <string_view>

#include "database/derived_table.h"

namespace velmora::database {

// The index over customer_search (schema version 5): customer_search_fts.
const DerivedTable& customerSearchIndexOfVersion5();
// The index over project_summary (schema version 5): project_summary_fts.
const DerivedTable& projectSearchIndexOfVersion5();

// The layout of schema version 9. The indexes keep the positions of the pieces (detail=full), so
// a phrase query asks "holds these characters in a row" and answers what LIKE answers, and a
// column of flags beside the texts: whether the row is voided, its owner, and whether a searched
// text holds NUL. A list then takes its page and its total from the index alone, reading no row.
// Contentless: the index keeps no copy of the texts; its triggers tell it the values it was given
// whenever a row goes. A project whose customer row is gone is not in it, as the join with the
// customer leaves it out of every search.
//
// Each searched column ends with the separator, so a keyword of two characters begins a piece at
// every place a text holds it: the rows holding any piece that begins with it, found through the
// index's vocabulary, are the rows holding it.
//
// Its answer differs from LIKE's in one place: a text holding NUL is cut there by the tokenizer
// for the whole joined column, by LIKE for that one text. Such a row carries kNulFlag, and a
// search over a table holding one goes without the index (database/keyword_filter).
const DerivedTable& customerSearchIndexOfVersion10();
const DerivedTable& projectSearchIndexOfVersion10();

// The flags column's words, as FTS5 phrases for the column "tags".
inline constexpr std::string_view kLiveFlag = "live";
inline constexpr std::string_view kVoidedFlag = "void";
inline constexpr std::string_view kNulFlag = "zero";
// A word no flags column holds (none has an "n"): the query of a keyword no piece begins with.
inline constexpr std::string_view kNoFlag = "none";
// The owner's word: "u" and the id and a full stop, so no id is a piece of another's word.
std::string ownerFlag(std::int64_t owner);

}  // namespace velmora::database
