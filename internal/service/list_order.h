#pragma once
// The order a paged list is read in: today's (newest first) or one of the list's columns, chosen
// by name from the list's own table of columns. Only the table's texts ever reach the SQL; the
// names the page sends are compared with them and never pasted.
#include <span>
#include <string>
#include <string_view>

namespace velmora::service {

// One column a list can be sorted by. The page's ids are picked from `from` (alias k), read in
// the order of `value` and then of `id`, which an index on the value holds as they are; the
// page's rows are then read again in the same order through `rowJoin` and `rowValue`.
struct SortColumn {
  std::string_view key;       // what the page sends: "name"
  std::string_view from;      // " FROM customer k"
  std::string_view id;        // "k.id"
  std::string_view value;     // "k.name"
  std::string_view rowJoin;   // joined to the row query for rowValue; empty when it needs none
  std::string_view rowValue;  // "c.name"
};

class ListOrder {
 public:
  // Throws velmora::Error "排序字段不正确" for a key not in `columns` and "排序方向只能是 asc 或
  // desc" for any other order; an empty key is today's order, an empty order ascending.
  ListOrder(std::span<const SortColumn> columns, std::string_view sortBy, std::string_view sortOrder);

  // False for today's order, which the lists read their own way.
  bool byColumn() const { return column_ != nullptr; }

  // "SELECT k.id FROM … WHERE condition ORDER BY … LIMIT ? OFFSET ?": the page in this order of
  // the rows that meet `condition`, which names their id as id().
  std::string pageIds(const std::string& condition) const;
  // "k.id": the sorted rows' id, for the condition.
  std::string_view id() const { return column_->id; }
  // Of the ids the statement `ids` yields. With `fewIds` (the trigram index picked them) they are
  // read first and sorted; otherwise `ids` ties its id to id() (a condition "<its id> = k.id")
  // and each entry of the value's index is tested with it in order, so a page stops reading once
  // it is full instead of gathering every id first.
  std::string ofIds(const std::string& ids, bool fewIds) const;
  // The row query's joins and its ORDER BY, the page's rows in this order; rowId names their id.
  std::string_view rowJoin() const { return column_->rowJoin; }
  std::string rowOrder(std::string_view rowId) const;

 private:
  const SortColumn* column_ = nullptr;
  bool descending_ = false;
};

}  // namespace velmora::service
