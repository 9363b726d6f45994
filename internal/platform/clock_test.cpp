/*
 * Checks localNow() against the real clock in a chosen time zone, and checks that overrides freeze
 * it, nest and unwind. TimeZone changes TZ for the whole process, so these tests must not run
 * beside other threads that use the environment. The expected local time is worked out separately,
 * by shifting UTC by whole hours.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace velmora::platform {
namespace {

// Sets TZ for the test and puts the old value back.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // localtime_r need not look at TZ again by itself, so tzset() makes the change take effect.
    tzset();
  }
  ~TimeZone() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

LocalDateTime utcPlus(std::time_t t, int hours) {
  // Shifting before gmtime_r carries into the date: 20:00 UTC plus 8 hours gives 04:00 on the next
  // day.
  t += hours * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TEST(Clock, ReadsTheLocalTimeZone) {
  TimeZone beijing("CST-8");  // POSIX form: needs no time zone data
  const std::time_t before = std::time(nullptr);
  const LocalDateTime now = localNow();
  const std::time_t after = std::time(nullptr);
  // The second may turn between the readings, so either neighbour is accepted.
  EXPECT_TRUE(now == utcPlus(before, 8) || now == utcPlus(after, 8)) << formatDateTime(now);
}

TEST(Clock, AnOverrideStandsStillAndGivesBackWhatItReplaced) {
  const LocalDateTime upload{2025, 3, 1, 8, 30, 0};
  const LocalDateTime newYear{2024, 12, 31, 23, 59, 59};
  {
    LocalTimeOverride fixed(upload);
    EXPECT_EQ(localNow(), upload);
    EXPECT_EQ(today(), "2025-03-01");
    EXPECT_EQ(formatStamp(localNow()), "20250301083000");
    EXPECT_EQ(formatDateTime(localNow()), "2025-03-01 08:30:00");
    {
      LocalTimeOverride inner(newYear);
      EXPECT_EQ(today(), "2024-12-31");
      EXPECT_EQ(formatStamp(localNow()), "20241231235959");
    }
    EXPECT_EQ(localNow(), upload);
  }
  TimeZone utc("UTC0");
  const std::time_t before = std::time(nullptr);
  const LocalDateTime now = localNow();
  EXPECT_TRUE(now == utcPlus(before, 0) || now == utcPlus(before + 1, 0)) << formatDateTime(now);
}

}  // namespace
}  // namespace velmora::platform
