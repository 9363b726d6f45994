#pragma once
// Where a list filtered by a keyword picks its ids. The derived tables (customer_search,
// project_summary) hold the searched texts lower-cased, as LIKE compares them, and joined by a
// separator, so "contains the keyword" is one substring test on a narrow row there. That answers
// exactly what LIKE '%keyword%' on each ledger text answers unless the keyword holds a LIKE
// wildcard (the user's % and _ keep their meaning) or the separator: such a keyword is matched
// with LIKE on the ledger tables. Either way the values are bound, never pasted.
// A keyword of three characters or more is answered by the trigram index (database/search_index)
// instead: a phrase query over its texts, which holds the keyword where LIKE finds it, with the
// rows' flags (live or voided, owner) asked in the same query. A keyword of two characters asks
// for any of the index's pieces that begin with it, read from its vocabulary. The page and its total then come
// from the index alone; only a condition the index does not hold (type, level, status, …) joins
// the derived table's rows. A table whose index holds a text with NUL, where the index would cut
// the joined texts otherwise than LIKE cuts each one, is searched on the ledger tables.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/database.h"
#include "database/rows.h"

namespace velmora::database {

// One of the two places a list can pick its ids from.
struct KeywordSource {
  std::string_view from;   // " FROM customer_search s"
  std::string_view alias;  // "s"; the columns both places share are named on it
  std::array<std::string_view, 3> texts;  // the searched texts; unused ones empty
  // With the trigram index: the index alone, its rows joined with the table's, its match with one
  // placeholder for the query, the columns holding the texts, and a statement answering whether a
  // row's text holds NUL; empty for a place without an index. The ids are taken in the index's own
  // order, newest first, so a page stops reading once it is full.
  std::string_view indexFrom = {};
  std::string_view indexedFrom = {};
  std::string_view indexMatch = {};
  std::string_view indexTexts = {};
  std::string_view indexHoldsNul = {};
  // The index's vocabulary, for the connection alone, and its pieces from ?1 up to ?2.
  std::string_view indexTerms = {};
  std::string_view indexTermsBetween = {};
};

struct KeywordSources {
  KeywordSource derived;  // texts searched with velmora_contains, or through the index
  KeywordSource ledger;   // texts searched with LIKE
  // What the ledger's joins ask of a row, said on the derived table; empty for nothing. The index
  // holds no row the joins would leave out.
  std::string_view derivedCondition;
};

// Name, contact and phone of a customer; shared columns: id, owner_user_id, is_delete, type, level.
inline constexpr KeywordSources kCustomerKeyword{
    {" FROM customer_search s", "s", {"s.hay"}, " FROM customer_search_fts x",
     " FROM customer_search_fts x JOIN customer_search s ON s.id = x.rowid", "x.customer_search_fts MATCH ?", "{hay}",
     "SELECT EXISTS (SELECT 1 FROM customer_search_fts WHERE customer_search_fts MATCH 'tags : zero')",
     "CREATE VIRTUAL TABLE IF NOT EXISTS temp.customer_search_terms USING fts5vocab(main, customer_search_fts, row)",
     "SELECT term FROM temp.customer_search_terms WHERE term >= ?1 AND term < ?2"},
    {" FROM customer c", "c", {"c.name", "c.contact_name", "c.phone"}},
    {}};

// Name and contract number of a project, and its customer's name; a project whose customer row is
// gone is left out, as the join with the customer leaves it out. Shared columns: id,
// customer_id, owner_user_id, is_delete.
inline constexpr KeywordSources kProjectKeyword{
    {" FROM project_summary s", "s", {"s.hay", "s.customer_name"}, " FROM project_summary_fts x",
     " FROM project_summary_fts x JOIN project_summary s ON s.id = x.rowid", "x.project_summary_fts MATCH ?",
     "{hay customer_name}",
     "SELECT EXISTS (SELECT 1 FROM project_summary_fts WHERE project_summary_fts MATCH 'tags : zero')",
     "CREATE VIRTUAL TABLE IF NOT EXISTS temp.project_summary_terms USING fts5vocab(main, project_summary_fts, row)",
     "SELECT term FROM temp.project_summary_terms WHERE term >= ?1 AND term < ?2"},
    {" FROM project p JOIN customer c ON c.id = p.customer_id", "p", {"p.project_name", "p.contract_no", "c.name"}},
    "s.customer_name IS NOT NULL"};

// What the index was found to hold for the keyword at hand (see KeywordFilter::on).
struct IndexFindings {
  bool holdsNul = false;  // a row whose searched text holds NUL
  // For a keyword of two characters, the index's pieces that begin with it; nullopt when not read.
  std::optional<std::vector<std::string>> piecesBeginningWithKeyword;
};

// More pieces beginning with a two-character keyword than this, and the keyword is tested on every
// row instead: a query of that many pieces costs more to merge than the scan.
inline constexpr std::size_t kMostPiecesForTwoCharacters = 2000;

// The rows a list or the search reaches besides the keyword: live ones only or voided ones too,
// and one owner's (a staff user's) or everyone's.
struct KeywordReach {
  bool liveOnly = false;
  std::optional<std::int64_t> owner;
};

class KeywordFilter {
 public:
  // keyword is the trimmed text the user typed; empty filters by the reach alone on the derived
  // table. When the index would serve, asks it on `conn` whether it holds a text with NUL and, for
  // a keyword of two characters, which of its pieces begin with the keyword.
  static KeywordFilter on(ConnectionLock& conn, const KeywordSources& sources, std::string_view keyword,
                          KeywordReach reach);
  // The same with the findings given: a text with NUL sends what the index would serve to the
  // ledger; a two-character keyword without its pieces is tested on every row.
  KeywordFilter(const KeywordSources& sources, std::string_view keyword, KeywordReach reach,
                const IndexFindings& findings);

  bool onDerivedTable() const { return derived_; }
  // True when the trigram index answers the keyword.
  bool throughIndex() const { return indexQuery_.has_value(); }
  // "s" or "c": the table the shared columns are named on.
  std::string_view alias() const { return source().alias; }
  // "s.owner_user_id" or "c.owner_user_id": a column both places have.
  std::string column(std::string_view name) const;
  // Adds the reach and the keyword's match: through the index one condition, the index's query.
  void addMatch(Conditions& where) const;
  // "SELECT s.id FROM … WHERE … ORDER BY s.id DESC": the matching ids, newest first. joins
  // follow the chosen place's FROM, for a condition on a column only the ledger holds. Through the
  // index and with no condition besides addMatch's, the index alone: a page stops once full and a
  // keyword held by no row reads nothing.
  std::string newestIds(const Conditions& where, std::string_view joins = {}) const;
  // "SELECT COUNT(*) FROM … WHERE …": how many rows match, from the same place as newestIds.
  std::string count(const Conditions& where, std::string_view joins = {}) const;

 private:
  const KeywordSource& source() const { return derived_ ? sources_.derived : sources_.ledger; }
  // The FROM for `where` and `joins`: the index alone when they ask nothing of a row.
  std::string from(const Conditions& where, std::string_view joins) const;

  const KeywordSources& sources_;
  std::string keyword_;
  KeywordReach reach_;
  bool derived_;
  std::optional<std::string> indexQuery_;
};

// While one lives, keyword filters leave the trigram index aside and test every row of the
// derived table, as before the index: for benchmarks that time both ways in one run.
class TrigramIndexSetAside {
 public:
  TrigramIndexSetAside();
  ~TrigramIndexSetAside();
  TrigramIndexSetAside(const TrigramIndexSetAside&) = delete;
  TrigramIndexSetAside& operator=(const TrigramIndexSetAside&) = delete;
};

}  // namespace velmora::database
