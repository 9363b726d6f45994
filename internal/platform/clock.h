#pragma once
// Local wall-clock time, the one place the program reads it, with one override so tests can
// name the moment ("uploaded at 08:30:00 on 1 March 2025") instead of racing the clock.
#include <string>

namespace velmora::platform {

struct LocalDateTime {
  int year = 1970;
  int month = 1;   // 1-12
  int day = 1;     // 1-31
  int hour = 0;    // 0-23
  int minute = 0;  // 0-59
  int second = 0;  // 0-60 (a leap second is passed on as the system reports it)
  bool operator==(const LocalDateTime&) const = default;
};

// Now, in the local time zone (or the fixed time of a LocalTimeOverride). Thread safe.
LocalDateTime localNow();

// "YYYY-MM-DD" of localNow(): the date that "due today" is compared with.
std::string today();

// "YYYYMMDDHHMMSS", the stamp that leads stored file names.
std::string formatStamp(const LocalDateTime& t);
// "YYYY-MM-DD HH:MM:SS" (24-hour clock), the local time answered to the page.
std::string formatDateTime(const LocalDateTime& t);
// "YYYY-MM-DD".
std::string formatDate(const LocalDateTime& t);

// For tests: while it lives, localNow() answers the given time, standing still. The one it
// replaces (another override, or the real clock) comes back when it ends.
class LocalTimeOverride {
 public:
  explicit LocalTimeOverride(const LocalDateTime& fixed);
  ~LocalTimeOverride();
  LocalTimeOverride(const LocalTimeOverride&) = delete;
  LocalTimeOverride& operator=(const LocalTimeOverride&) = delete;

 private:
  bool hadPrevious_;
  LocalDateTime previous_;
};

}  // namespace velmora::platform
