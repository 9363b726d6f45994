#pragma once
// How a record crosses the bridge: each record type lists its fields once, with the JSON key
// and the member. A field with an empty key is never sent and never read (a password hash).
#include <string_view>
#include <tuple>

namespace velmora::model {

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

// Specialised per record: static constexpr auto fields = std::make_tuple(field(...), ...);
template <class T>
struct RecordFields;

template <class T>
concept Record = requires { RecordFields<T>::fields; };

}  // namespace velmora::model
