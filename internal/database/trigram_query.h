#pragma once
// The question put to a trigram index (database/search_index) for a keyword: the rows holding
// every three-character piece of it, as an FTS5 query ("abc" AND "bcd" …, each piece quoted).
// The index keeps no positions, so this answers a superset of the rows holding the keyword; the
// caller narrows it with the exact test.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::database {

// The query for `keyword` as the index holds text (already case-folded as the index's texts
// are); nullopt when the index cannot answer it: fewer than three characters (no piece to look
// up), or not valid UTF-8 or holding NUL (the index would cut it into other characters than the
// exact test compares).
std::optional<std::string> trigramQuery(std::string_view keyword);

}  // namespace velmora::database
