/*
 * Turns a requested sort into SQL text. The constructor matches the key to an entry of the column
 * table, and the other methods splice that entry's texts into their statements. They read through
 * column_, so byColumn() must be true first.
 */
#include "service/list_order.h"

#include "base/error.h"

namespace velmora::service {

ListOrder::ListOrder(std::span<const SortColumn> columns, std::string_view sortBy, std::string_view sortOrder) {
  if (!sortBy.empty()) {
    for (const auto& column : columns) {
      // Points into the caller's table, which must outlive this object; of duplicate keys the last
      // wins.
      if (column.key == sortBy) column_ = &column;
    }
    if (column_ == nullptr) throw Error("排序字段不正确");
  }
  if (sortOrder == "desc") {
    descending_ = true;
  } else if (!sortOrder.empty() && sortOrder != "asc") {
    throw Error("排序方向只能是 asc 或 desc");
  }
}

std::string ListOrder::pageIds(const std::string& condition) const {
  const std::string_view direction = descending_ ? " DESC" : " ASC";
  std::string sql = "SELECT ";
  sql += column_->id;
  sql += column_->from;
  sql += " WHERE " + condition + " ORDER BY ";
  sql += column_->value;
  sql += direction;
  // The id breaks ties, so rows with equal values keep one order from page to page.
  sql += ", ";
  sql += column_->id;
  sql += direction;
  // Bound after any placeholders in condition.
  sql += " LIMIT ? OFFSET ?";
  return sql;
}

std::string ListOrder::ofIds(const std::string& ids, bool fewIds) const {
  return pageIds(fewIds ? std::string(column_->id) + " IN (" + ids + ")" : "EXISTS (" + ids + ")");
}

std::string ListOrder::rowOrder(std::string_view rowId) const {
  const std::string_view direction = descending_ ? " DESC" : " ASC";
  std::string sql = " ORDER BY ";
  sql += column_->rowValue;
  sql += direction;
  // Must break ties as pageIds does, or the rows leave the order of their ids.
  sql += ", ";
  sql += rowId;
  sql += direction;
  return sql;
}

}  // namespace velmora::service
