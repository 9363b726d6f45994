/*
 * Turns moments and day numbers into the text and dates of the generated rows. The local clock is
 * read once, in fromLocalClock, to fix today's day number and the zone offset; all later
 * conversions are plain arithmetic on those two values. A moment is split by floorDiv into a day
 * number and the seconds within that day, and civil turns the day number into year, month and day.
 * The local variants add the offset before the split, while date and utcTime need no Calendar
 * object.
 */
#include "calendar.h"

#include <chrono>
#include <cstdio>

#include "platform/clock.h"

namespace velmora::stress {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

std::int64_t dayNumber(int year, int month, int day) {
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  return sys_days{ymd}.time_since_epoch().count();
}

year_month_day civil(std::int64_t dayNum) { return year_month_day{sys_days{days{dayNum}}}; }

// Rounds down where C++ division rounds toward zero, so moments before 1970 fall on the right day:
// floorDiv(-1, 86400) is -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Calendar Calendar::fromLocalClock() {
  const auto local = platform::localNow();
  const std::int64_t utcNow =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t localNowSeconds = dayNumber(local.year, local.month, local.day) * kSecondsPerDay +
                                       local.hour * 3600 + local.minute * 60 + local.second;
  // Zone offsets are whole quarter hours; rounding absorbs the moment between the two readings.
  const std::int64_t quarter = 900;
  // Adding half a quarter before rounding down gives the nearest quarter hour. At UTC+8 with the
  // second reading one second late, 28799 + 450 = 29249 holds 32 quarters, which is 28800 again.
  const std::int64_t offset = floorDiv(localNowSeconds - utcNow + quarter / 2, quarter) * quarter;
  return Calendar(dayNumber(local.year, local.month, local.day), offset);
}

std::string Calendar::date(std::int64_t dayNum) {
  const auto ymd = civil(dayNum);
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                              static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return std::string(buf, n);
}

std::string Calendar::utcTime(std::int64_t utcSeconds) {
  const std::int64_t dayNum = floorDiv(utcSeconds, kSecondsPerDay);
  // Lies in 0 to 86399 even for negative moments, thanks to the floor. For 90061 the day is 1 and
  // 3661 seconds remain, printed as 1970-01-02 01:01:01.
  const std::int64_t secs = utcSeconds - dayNum * kSecondsPerDay;
  const auto ymd = civil(dayNum);
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                              static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                              static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                              static_cast<int>(secs % 60));
  return std::string(buf, n);
}

std::int64_t Calendar::localDay(std::int64_t utcSeconds) const {
  return floorDiv(utcSeconds + utcOffsetSeconds_, kSecondsPerDay);
}

std::string Calendar::localStamp(std::int64_t utcSeconds) const {
  const std::int64_t local = utcSeconds + utcOffsetSeconds_;
  const std::int64_t dayNum = floorDiv(local, kSecondsPerDay);
  const std::int64_t secs = local - dayNum * kSecondsPerDay;
  const auto ymd = civil(dayNum);
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%04d%02u%02u%02d%02d%02d", static_cast<int>(ymd.year()),
                              static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                              static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                              static_cast<int>(secs % 60));
  return std::string(buf, n);
}

}  // namespace velmora::stress
