#pragma once
// Writes an operation's result as JSON text straight into one string, without building a JSON
// tree first: a detail with thousands of rows is answered several times faster, and its text is
// what encodeValue() followed by dumpJson() would give (records keep their key order, text that is
// not valid UTF-8 has each broken sequence replaced by U+FFFD, non-finite numbers are null).
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bridge/codec.h"

namespace velmora::bridge {

// Appends text as a JSON string, escaping what JSON needs and replacing broken UTF-8.
void appendJsonString(std::string& out, std::string_view text);
// Appends a double the way the JSON library writes it (shortest form that reads back the same).
void appendJsonNumber(std::string& out, double value);

template <class T>
void appendJson(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    appendJsonString(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, int>) {
    out += std::to_string(value);
  } else if constexpr (std::is_same_v<T, double>) {
    appendJsonNumber(out, value);
  } else if constexpr (std::is_same_v<T, Timestamp>) {
    if (!value.valid) {
      out += "null";
    } else {
      appendJsonString(out, formatRfc3339(value.value));
    }
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!value) {
      out += "null";
    } else {
      appendJson(out, *value);
    }
  } else if constexpr (detail::IsVector<T>::value) {
    out += '[';
    for (size_t i = 0; i < value.size(); ++i) {
      if (i > 0) out += ',';
      appendJson(out, value[i]);
    }
    out += ']';
  } else if constexpr (model::Record<T>) {
    out += '{';
    bool first = true;
    model::forEachField<T>([&](const auto& f) {
      if (f.key.empty()) return;
      if (!first) out += ',';
      first = false;
      appendJsonString(out, f.key);
      out += ':';
      appendJson(out, value.*(f.member));
    });
    out += '}';
  } else {
    static_assert(sizeof(T) == 0, "no JSON writing for this result type");
  }
}

template <class T>
std::string toJsonText(const T& value) {
  std::string out;
  appendJson(out, value);
  return out;
}

}  // namespace velmora::bridge
