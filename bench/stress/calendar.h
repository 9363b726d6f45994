#pragma once
// Dates and times of the stress set, counted from one fixed moment: the start of today, local
// time. Rows generated on the same day from the same seed are therefore the same.
#include <cstdint>
#include <string>

namespace velmora::stress {

inline constexpr std::int64_t kSecondsPerDay = 86400;

class Calendar {
 public:
  // Today as the local clock says, and the local zone's offset from UTC.
  static Calendar fromLocalClock();
  Calendar(std::int64_t todayDays, std::int64_t utcOffsetSeconds)
      : todayDays_(todayDays), utcOffsetSeconds_(utcOffsetSeconds) {}

  // Days since 1970-01-01 of the local date today.
  std::int64_t todayDays() const { return todayDays_; }
  // The UTC moment (seconds since the epoch) at which today began, local time.
  std::int64_t todayStartUtc() const { return todayDays_ * kSecondsPerDay - utcOffsetSeconds_; }

  // "YYYY-MM-DD" of a day number: the shape of the date columns the user types.
  static std::string date(std::int64_t days);
  // "YYYY-MM-DD HH:MM:SS" of a UTC moment: the shape CURRENT_TIMESTAMP writes.
  static std::string utcTime(std::int64_t utcSeconds);
  // The local date of a UTC moment, as a day number.
  std::int64_t localDay(std::int64_t utcSeconds) const;
  // "YYYYMMDDHHMMSS" of a UTC moment in local time: the stamp that leads stored file names.
  std::string localStamp(std::int64_t utcSeconds) const;

 private:
  std::int64_t todayDays_;
  std::int64_t utcOffsetSeconds_;
};

}  // namespace velmora::stress
