#pragma once
// The question put to a trigram index (database/search_index) for a keyword: the keyword as one
// FTS5 phrase ("abcd", a " inside it doubled), which the tokenizer cuts into its three-character
// pieces; an index that keeps their positions answers the rows holding them one after another,
// which is the rows holding the keyword.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::database {

// The query for `keyword` as the index holds text (already case-folded as the index's texts
// are); nullopt when the index cannot answer it: fewer than three characters (no piece to look
// up), or not valid UTF-8 or holding NUL (the index would cut it into other characters than the
// exact test compares).
std::optional<std::string> trigramPhrase(std::string_view keyword);

// For a keyword of exactly two well-formed characters: the two as the index spells them, U+FFFE
// and U+FFFF read as U+FFFD as SQLite reads them; the index's pieces that begin with these are the
// places the keyword is held (database/search_index). nullopt for any other keyword.
std::optional<std::string> twoCharacterPrefix(std::string_view keyword);

// `text` as a string of an FTS5 query: quoted with ", a " inside it doubled.
std::string quotedForQuery(std::string_view text);

}  // namespace velmora::database
