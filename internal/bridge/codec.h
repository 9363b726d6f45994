#pragma once
// JSON to and from the operations' parameter and result types. Decoding follows the page's
// calling convention: null leaves a zero value; record keys match without regard to case (an
// exact match wins); unknown keys are ignored; missing keys leave zero values; a time field must
// be absent, null or RFC 3339 text. A value that does not fit its type is refused, and so is a
// number that is not finite. Results keep each record's own key order.
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/text.h"
#include "base/timestamp.h"
#include "model/record.h"

namespace velmora::bridge {

using Json = nlohmann::ordered_json;

// A value that does not fit: `expected` names the type ("整数"), `where` the field path inside
// the argument ("filters[0].name"), empty for the argument itself.
struct DecodeFailure {
  std::string expected;
  std::string where;
};

template <class T>
void decodeValue(const Json& in, T& out);

namespace detail {

inline void prependPath(DecodeFailure& failure, const std::string& step) {
  if (failure.where.empty()) {
    failure.where = step;
  } else if (failure.where.front() == '[') {
    failure.where = step + failure.where;
  } else {
    failure.where = step + "." + failure.where;
  }
}

inline const Json* findKey(const Json& object, std::string_view key) {
  if (auto exact = object.find(key); exact != object.end()) return &*exact;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (equalsIgnoringCase(it.key(), key)) return &it.value();
  }
  return nullptr;
}

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <class T>
void decodeValue(const Json& in, T& out) {
  if (in.is_null()) {
    out = T{};
    return;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (!in.is_string()) throw DecodeFailure{"文本", {}};
    out = in.get_ref<const std::string&>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!in.is_boolean()) throw DecodeFailure{"真或假", {}};
    out = in.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (in.is_number_unsigned()) {
      if (in.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw DecodeFailure{"整数", {}};
      }
      out = static_cast<std::int64_t>(in.get<std::uint64_t>());
    } else if (in.is_number_integer()) {
      out = in.get<std::int64_t>();
    } else {
      throw DecodeFailure{"整数", {}};
    }
  } else if constexpr (std::is_same_v<T, int>) {
    std::int64_t wide = 0;
    decodeValue(in, wide);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
      throw DecodeFailure{"整数", {}};
    }
    out = static_cast<int>(wide);
  } else if constexpr (std::is_same_v<T, double>) {
    if (!in.is_number()) throw DecodeFailure{"数字", {}};
    const double value = in.get<double>();
    // JSON has no NaN or infinity, but a number too large for a double parses as infinity.
    if (!std::isfinite(value)) throw DecodeFailure{"数字", {}};
    out = value;
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    if (!in.is_string()) throw DecodeFailure{"RFC 3339 时间文本", {}};
    auto t = parseRfc3339(in.get_ref<const std::string&>());
    if (!t) throw DecodeFailure{"RFC 3339 时间文本", {}};
    out = Timestamp::at(*t);
  } else if constexpr (detail::IsOptional<T>::value) {
    typename T::value_type inner{};
    decodeValue(in, inner);
    out = std::move(inner);
  } else if constexpr (detail::IsVector<T>::value) {
    if (!in.is_array()) throw DecodeFailure{"数组", {}};
    T list;
    list.resize(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      try {
        decodeValue(in[i], list[i]);
      } catch (DecodeFailure& failure) {
        detail::prependPath(failure, "[" + std::to_string(i) + "]");
        throw;
      }
    }
    out = std::move(list);
  } else if constexpr (model::Record<T>) {
    if (!in.is_object()) throw DecodeFailure{"对象", {}};
    T record{};
    model::forEachField<T>([&](const auto& f) {
      if (f.key.empty()) return;
      const Json* value = detail::findKey(in, f.key);
      if (value == nullptr) return;
      try {
        decodeValue(*value, record.*(f.member));
      } catch (DecodeFailure& failure) {
        detail::prependPath(failure, std::string(f.key));
        throw;
      }
    });
    out = std::move(record);
  } else {
    static_assert(sizeof(T) == 0, "no JSON decoding for this parameter type");
  }
}

template <class T>
Json encodeValue(const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    // A stored amount that is not finite (a damaged row) would make the whole answer invalid JSON.
    return std::isfinite(value) ? Json(value) : Json(nullptr);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                       std::is_same_v<T, int>) {
    return Json(value);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    if (!value.valid) return Json(nullptr);
    return Json(formatRfc3339(value.value));
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!value) return Json(nullptr);
    return encodeValue(*value);
  } else if constexpr (detail::IsVector<T>::value) {
    Json list = Json::array();
    for (const auto& item : value) list.push_back(encodeValue(item));
    return list;
  } else if constexpr (model::Record<T>) {
    Json object = Json::object();
    model::forEachField<T>([&](const auto& f) {
      if (!f.key.empty()) object.emplace(std::string(f.key), encodeValue(value.*(f.member)));
    });
    return object;
  } else {
    static_assert(sizeof(T) == 0, "no JSON encoding for this result type");
  }
}

// Text that is not valid UTF-8 (from a file or the database) is replaced, never thrown.
inline std::string dumpJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmora::bridge
