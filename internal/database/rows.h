#pragma once
// Rows into records in one place. A record's field list names the SQL expression of each member
// it reads from a row; selectList<T>() joins them into the select list and readRecord<T>() reads
// them back in the same order, so a query names a record's columns once and cannot get an index
// wrong. Members without a column (values the service derives) keep their zero value.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/timestamp.h"
#include "database/sql.h"
#include "model/record.h"

namespace velmora::database {

// Replaces the expression of one field for one query (a derived value that only one query fills).
struct ColumnOverride {
  std::string_view key;
  std::string_view expression;
};

// "c.id, c.name, …": the expressions of the record's read columns, in declaration order.
template <model::Record T>
std::string selectList(std::initializer_list<ColumnOverride> overrides = {}) {
  std::string list;
  model::forEachField<T>([&](const auto& f) {
    if (f.column.empty()) return;
    std::string_view expression = f.column;
    for (const auto& o : overrides) {
      if (o.key == f.key) expression = o.expression;
    }
    if (!list.empty()) list += ", ";
    list += expression;
  });
  return list;
}

// The number of columns selectList<T>() yields, for reading what follows them in a row.
template <model::Record T>
constexpr int columnCount() {
  int n = 0;
  model::forEachField<T>([&](const auto& f) {
    if (!f.column.empty()) ++n;
  });
  return n;
}

template <class Member>
void readColumn(const Statement& row, int column, Member& out) {
  if constexpr (std::is_same_v<Member, std::string>) {
    out = row.columnText(column);
  } else if constexpr (std::is_same_v<Member, std::int64_t>) {
    out = row.columnInt(column);
  } else if constexpr (std::is_same_v<Member, int>) {
    out = static_cast<int>(row.columnInt(column));
  } else if constexpr (std::is_same_v<Member, bool>) {
    out = row.columnInt(column) != 0;
  } else if constexpr (std::is_same_v<Member, double>) {
    out = row.columnDouble(column);
  } else if constexpr (std::is_same_v<Member, Timestamp>) {
    out = row.columnTime(column);
  } else {
    static_assert(sizeof(Member) == 0, "no column reading for this member type");
  }
}

// Reads the record's columns starting at column `first` of the current row.
template <model::Record T>
T readRecord(const Statement& row, int first = 0) {
  T record{};
  int column = first;
  model::forEachField<T>([&](const auto& f) {
    if (!f.column.empty()) readColumn(row, column++, record.*(f.member));
  });
  return record;
}

// A WHERE clause built from parts, with its values kept beside it to be bound in order. The SQL
// text only ever holds placeholders, so no value can change what a statement does.
class Conditions {
 public:
  using Value = std::variant<std::int64_t, double, std::string>;

  // Adds "AND (sql)" with the values for its placeholders.
  template <class... Values>
  Conditions& add(std::string_view sql, Values&&... values) {
    where_ += where_.empty() ? " WHERE (" : " AND (";
    where_ += sql;
    where_ += ")";
    (values_.emplace_back(std::forward<Values>(values)), ...);
    return *this;
  }

  // Adds "AND (sql)" with the one value for each of its `times` placeholders.
  Conditions& addRepeated(std::string_view sql, const Value& value, int times) {
    add(sql);
    values_.insert(values_.end(), static_cast<std::size_t>(times), value);
    return *this;
  }

  // " WHERE (…) AND (…)", or empty when there is no condition.
  const std::string& where() const { return where_; }
  const std::vector<Value>& values() const { return values_; }

 private:
  std::string where_;
  std::vector<Value> values_;
};

template <class V>
void bindOne(Statement& statement, int& index, const V& value) {
  statement.bind(++index, value);
}

inline void bindOne(Statement& statement, int& index, const Conditions& conditions) {
  for (const auto& value : conditions.values()) {
    std::visit([&](const auto& v) { statement.bind(++index, v); }, value);
  }
}

// Binds values in order; a Conditions argument binds all of its values at that place.
template <class... Values>
void bindEach(Statement& statement, const Values&... values) {
  [[maybe_unused]] int index = 0;
  (bindOne(statement, index, values), ...);
}

// A query whose preparation, binding and first step fail with "PREFIX: cause", while a failure on
// a later row is passed on unchanged, as the reads of a list report them.
class Query {
 public:
  template <class... Values>
  Query(ConnectionLock& conn, std::string_view failurePrefix, std::string_view sql, const Values&... values)
      : prefix_(failurePrefix) {
    try {
      statement_.emplace(conn, sql);
      bindEach(*statement_, values...);
      hasRow_ = statement_->step();
    } catch (const Error& e) {
      throw Error::wrap(prefix_, e.text());
    }
  }

  // True while there is a row to read; the first call answers the step taken on construction.
  bool next() {
    if (first_) {
      first_ = false;
      return hasRow_;
    }
    return hasRow_ = statement_->step();
  }

  const Statement& row() const { return *statement_; }

 private:
  std::string_view prefix_;
  std::optional<Statement> statement_;
  bool first_ = true;
  bool hasRow_ = false;
};

// Every row the query yields as a record, in its order; failures as Query reports them.
template <model::Record T, class... Values>
std::vector<T> readRecords(ConnectionLock& conn, std::string_view failurePrefix, std::string_view sql,
                           const Values&... values) {
  Query query(conn, failurePrefix, sql, values...);
  std::vector<T> records;
  while (query.next()) records.push_back(readRecord<T>(query.row()));
  return records;
}

// The first column of the first row as an integer (0 when there is no row), failing with the prefix.
template <class... Values>
std::int64_t scalarInt(ConnectionLock& conn, std::string_view failurePrefix, std::string_view sql,
                       const Values&... values) {
  return withPrefix(failurePrefix, [&] {
    Statement query(conn, sql);
    bindEach(query, values...);
    return query.step() ? query.columnInt(0) : std::int64_t{0};
  });
}

}  // namespace velmora::database
