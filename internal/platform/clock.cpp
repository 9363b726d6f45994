/*
 * Turns the system clock into local calendar fields and formats such fields as fixed-width text.
 * One optional value behind a mutex can stand in for the clock: localNow() returns it while it is
 * set, and today() follows because it goes through localNow(). LocalTimeOverride saves the value
 * it replaces and puts it back at its end, so nested overrides must end in reverse order.
 */
#include "platform/clock.h"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

namespace velmora::platform {
namespace {

std::mutex gOverrideMutex;
std::optional<LocalDateTime> gOverride;

}  // namespace

LocalDateTime localNow() {
  {
    std::lock_guard lock(gOverrideMutex);
    if (gOverride) return *gOverride;
  }
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r, unlike localtime, keeps no shared buffer.
  if (localtime_r(&now, &tm) == nullptr) return {};
  // tm counts years from 1900 and months from 0: tm_year 125 with tm_mon 2 becomes 2025 and 3.
  return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string today() { return formatDate(localNow()); }

std::string formatStamp(const LocalDateTime& t) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                              t.minute, t.second);
  return std::string(buf, n);
}

std::string formatDateTime(const LocalDateTime& t) {
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                              t.minute, t.second);
  return std::string(buf, n);
}

std::string formatDate(const LocalDateTime& t) {
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  return std::string(buf, n);
}

LocalTimeOverride::LocalTimeOverride(const LocalDateTime& fixed) {
  std::lock_guard lock(gOverrideMutex);
  // Saving and replacing under one lock keeps another thread's override from slipping in between.
  hadPrevious_ = gOverride.has_value();
  if (hadPrevious_) previous_ = *gOverride;
  gOverride = fixed;
}

LocalTimeOverride::~LocalTimeOverride() {
  std::lock_guard lock(gOverrideMutex);
  if (hadPrevious_) {
    gOverride = previous_;
  } else {
    gOverride.reset();
  }
}

}  // namespace velmora::platform
