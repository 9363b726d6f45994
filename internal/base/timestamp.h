#pragma once
// A point in time as the database and the bridge see it: microseconds since the Unix epoch, UTC.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

using Microseconds = std::chrono::sys_time<std::chrono::microseconds>;

struct Timestamp {
  Microseconds value{};
  bool valid = false;

  static Timestamp at(Microseconds t) { return Timestamp{t, true}; }
  bool operator==(const Timestamp&) const = default;
};

// Reads a stored DATETIME text: one trailing "Z" is dropped, then these forms are tried in order
// (date YYYY-MM-DD, time HH:MM:SS with an optional fraction, offset +HH:MM/-HH:MM):
//   date time offset · dateTtime offset · date time · dateTtime · date HH:MM · dateTHH:MM · date
// A form without an offset is UTC. Answers nothing when no form fits.
std::optional<Microseconds> parseStoredTime(std::string_view text);

// RFC 3339 in UTC with "Z"; the fraction only when the seconds are not whole.
std::string formatRfc3339(Microseconds t);

// Accepts RFC 3339 text ("2025-03-01T08:30:00Z", "…+08:00", with or without a fraction).
std::optional<Microseconds> parseRfc3339(std::string_view text);

}  // namespace velmora
