#pragma once
// Where a list filtered by a keyword picks its ids. The derived tables (customer_search,
// project_summary) hold the searched texts lower-cased, as LIKE compares them, and joined by a
// separator, so "contains the keyword" is one substring test on a narrow row there. That answers
// exactly what LIKE '%keyword%' on each ledger text answers unless the keyword holds a LIKE
// wildcard (the user's % and _ keep their meaning) or the separator: such a keyword is matched
// with LIKE on the ledger tables. Either way the values are bound, never pasted.
// On the derived table a keyword of three characters or more first asks the trigram index
// (database/search_index) for its candidates, the rows holding every piece of it; the substring
// test then runs on those rows only, so the answer is the same and the scan is gone. The page and
// its total are both taken from those candidates. A keyword that nearly every row holds is the
// exception: each candidate then costs a lookup of its row, more than testing the row in a scan,
// so before counting the filter asks the index how many of the newest rows it would hand over and,
// when that share is large, counts with a scan instead (see kDenseShare); so does a count of one
// owner's rows, which their own index reads.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "database/database.h"
#include "database/rows.h"

namespace velmora::database {

// One of the two places a list can pick its ids from.
struct KeywordSource {
  std::string_view from;   // " FROM customer_search s"
  std::string_view alias;  // "s"; the columns both places share are named on it
  std::array<std::string_view, 3> texts;  // the searched texts; unused ones empty
  // With the trigram index: its rows joined with the table's, and the index's match with one
  // placeholder for the query; empty for a place without an index. The ids are then taken in the
  // index's own order, newest first, so a page stops reading once it is full.
  std::string_view indexedFrom = {};
  std::string_view indexMatch = {};
  // Two counts among the newest ?2 rows: the index's candidates for the query ?1, and the rows
  // (NULL when there is no candidate, which needs no more).
  std::string_view indexSample = {};
  // Columns with an index of their own on the derived table ("owner_user_id"): a condition
  // "s.column = ?" reads the rows of one value through it, fewer than the table, while the index's
  // candidates are those of every value. SQLite then also runs the match once for each such row.
  std::array<std::string_view, 2> narrowing = {};
};

struct KeywordSources {
  KeywordSource derived;  // texts searched with velmora_contains
  KeywordSource ledger;   // texts searched with LIKE
  // What the ledger's joins ask of a row, said on the derived table; empty for nothing.
  std::string_view derivedCondition;
};

// Name, contact and phone of a customer; shared columns: id, owner_user_id, is_delete, type, level.
inline constexpr KeywordSources kCustomerKeyword{
    {" FROM customer_search s", "s", {"s.hay"}, " FROM customer_search_fts x JOIN customer_search s ON s.id = x.rowid",
     "x.customer_search_fts MATCH ?",
     "SELECT n, CASE WHEN n > 0 THEN (SELECT COUNT(*) FROM customer_search WHERE id > floor) END FROM (SELECT "
     "(SELECT COUNT(*) FROM customer_search_fts WHERE customer_search_fts MATCH ?1 AND rowid > f.floor) AS n, floor "
     "FROM (SELECT COALESCE(MAX(id), 0) - ?2 AS floor FROM customer_search) f)",
     {"owner_user_id"}},
    {" FROM customer c", "c", {"c.name", "c.contact_name", "c.phone"}},
    {}};

// Name and contract number of a project, and its customer's name; a project whose customer row is
// gone is left out, as the join with the customer leaves it out. Shared columns: id,
// customer_id, owner_user_id, is_delete.
inline constexpr KeywordSources kProjectKeyword{
    {" FROM project_summary s", "s", {"s.hay", "s.customer_name"},
     " FROM project_summary_fts x JOIN project_summary s ON s.id = x.rowid", "x.project_summary_fts MATCH ?",
     "SELECT n, CASE WHEN n > 0 THEN (SELECT COUNT(*) FROM project_summary WHERE id > floor) END FROM (SELECT "
     "(SELECT COUNT(*) FROM project_summary_fts WHERE project_summary_fts MATCH ?1 AND rowid > f.floor) AS n, floor "
     "FROM (SELECT COALESCE(MAX(id), 0) - ?2 AS floor FROM project_summary) f)",
     {"owner_user_id", "customer_id"}},
    {" FROM project p JOIN customer c ON c.id = p.customer_id", "p", {"p.project_name", "p.contract_no", "c.name"}},
    "s.customer_name IS NOT NULL"};

// How many of the newest rows the density sample looks at, and the share of them holding every
// piece of the keyword from which a scan counts faster than the index: measured on the stress set,
// a count through the index costs about what the scan costs when a third to a half of the rows are
// candidates, and the scan's cost hardly moves with the keyword, so the share errs on its side.
inline constexpr std::int64_t kDenseSample = 1000;
inline constexpr double kDenseShare = 1.0 / 3.0;

class KeywordFilter {
 public:
  // keyword is the trimmed text the user typed; empty filters nothing and reads the derived table.
  KeywordFilter(const KeywordSources& sources, std::string_view keyword);

  bool onDerivedTable() const { return derived_; }
  // True when the trigram index picks the candidates.
  bool throughIndex() const { return indexQuery_.has_value(); }
  // "s" or "c": the table the shared columns are named on.
  std::string_view alias() const { return source().alias; }
  // "s.owner_user_id" or "c.owner_user_id": a column both places have.
  std::string column(std::string_view name) const;
  // Adds what the chosen place asks of every row and the keyword's match (nothing more for an
  // empty keyword).
  void addMatch(Conditions& where) const;
  // "SELECT s.id FROM … WHERE … ORDER BY s.id DESC": the matching ids, newest first. joins
  // follow the chosen place's FROM, for a condition on a column only the ledger holds. Through the
  // index for any keyword it serves: a page stops once full, and a keyword held by no row, or
  // held by none of one owner's, needs no row read.
  std::string newestIds(const Conditions& where, std::string_view joins = {}) const;
  // "SELECT COUNT(*) FROM … WHERE …": how many rows match.
  std::string count(const Conditions& where, std::string_view joins = {}) const;
  // The same count for `where` as bound, but a scan of the derived table when that reads fewer
  // rows than the index would hand over: when `where` narrows to one value of a narrowing column
  // (the staff user's own rows), or when the index's candidates would cover a large share of the
  // rows (kDenseShare of a sample of the newest, read on `conn`). The page never needs this: it
  // stops once full either way.
  std::string count(ConnectionLock& conn, const Conditions& where, std::string_view joins = {}) const;

 private:
  const KeywordSource& source() const { return derived_ ? sources_.derived : sources_.ledger; }
  std::string_view from() const { return indexQuery_ ? sources_.derived.indexedFrom : source().from; }
  // `where` with the index's match made a test that always holds, for a scan of the derived table.
  std::string withoutIndex(const Conditions& where) const;
  // True when `where` asks for one value of a narrowing column.
  bool narrowed(const Conditions& where) const;
  // True when the index's candidates cover kDenseShare or more of the newest rows.
  bool dense(ConnectionLock& conn) const;

  const KeywordSources& sources_;
  std::string keyword_;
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
