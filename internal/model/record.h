#pragma once
// How a record crosses the bridge and leaves the database: each record type lists its members once,
// each with its JSON key and, when it is read from a row, the SQL expression that yields it.
//   field("name", &Customer::name, "c.name")
// An empty key is never sent and never read from the page (a password hash); an empty column is
// not read from a row (a value the service derives itself). The list must name every member of
// the aggregate: a member left out would be silently dropped in both directions, so using the
// list (recordFields<T>()) does not compile until it is complete.
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

namespace velmora::model {

template <class Record, class Member>
struct Field {
  using MemberType = Member;
  std::string_view key;
  Member Record::*member;
  std::string_view column;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member, std::string_view column = {}) {
  return {key, member, column};
}

// Specialised per record: static constexpr auto fields = std::make_tuple(field(...), ...);
template <class T>
struct RecordFields;

template <class T>
concept Record = requires { RecordFields<T>::fields; };

namespace detail {

// Converts to any member type, so T{AnyMember, …} tells how many members an aggregate has.
struct AnyMember {
  template <class U>
  operator U() const;  // never defined: only used in unevaluated contexts
};

template <class T, class... Args>
concept BraceInitialisable = requires { T{std::declval<Args>()...}; };

template <class T, class... Args>
constexpr std::size_t countMembers() {
  if constexpr (BraceInitialisable<T, Args..., AnyMember>) {
    return countMembers<T, Args..., AnyMember>();
  } else {
    return sizeof...(Args);
  }
}

}  // namespace detail

// The number of members of an aggregate without base classes.
template <class T>
inline constexpr std::size_t memberCount = detail::countMembers<T>();

// The field list of a record, checked to cover every member. Every user of the list goes
// through here, so an incomplete list fails to build wherever the record is used.
template <Record T>
constexpr const auto& recordFields() {
  static_assert(std::tuple_size_v<std::decay_t<decltype(RecordFields<T>::fields)>> == memberCount<T>,
                "RecordFields<T>::fields must list every member of T, in declaration order");
  return RecordFields<T>::fields;
}

// Calls fn(field) for each field in declaration order.
template <Record T, class Fn>
constexpr void forEachField(Fn&& fn) {
  std::apply([&](const auto&... f) { (fn(f), ...); }, recordFields<T>());
}

}  // namespace velmora::model
