/*
 * Sorts unpaid instalments into ageing ranges by computing the boundary dates here and leaving the
 * comparison to SQL.
 */
#include "service/ageing_bucket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

#include "model/receivables.h"

namespace velmora::service {

std::string daysBefore(const std::string& date, int days) {
  using namespace std::chrono;
  const year_month_day given{year{std::stoi(date.substr(0, 4))},
                             month{static_cast<unsigned>(std::stoi(date.substr(5, 2)))},
                             day{static_cast<unsigned>(std::stoi(date.substr(8, 2)))}};
  // Going through sys_days counts calendar days across month and year ends: 2024-03-01 less 1 day
  // is 2024-02-29.
  const year_month_day back{sys_days(given) - std::chrono::days(days)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(back.year()),
                static_cast<unsigned>(back.month()), static_cast<unsigned>(back.day()));
  return text;
}

// The first true branch wins, so each range tests only its older edge and the order matters. For
// 2024-03-31 the edges are 2024-03-01, 2024-01-01 and 2023-10-03: an instalment of 2024-03-01 is
// days1To30, one of 2024-02-29 days31To90.
const char* const AgeingBucketSql::kExpression =
    "CASE WHEN r.has_plan = 0 THEN 'noPlan' "
    "WHEN r.unpaid_date IS NULL OR r.unpaid_date > ? THEN 'notDue' "
    "WHEN r.unpaid_date >= ? THEN 'days1To30' "
    "WHEN r.unpaid_date >= ? THEN 'days31To90' "
    "WHEN r.unpaid_date >= ? THEN 'days91To180' "
    "ELSE 'daysOver180' END";

AgeingBucketSql::AgeingBucketSql(const std::string& day)
    : today(day), from30(daysBefore(day, 30)), from90(daysBefore(day, 90)), from180(daysBefore(day, 180)) {}

bool isAgeingBucket(const std::string& key) {
  return std::any_of(std::begin(model::kAgeingBuckets), std::end(model::kAgeingBuckets),
                     [&](const char* bucket) { return key == bucket; });
}

}  // namespace velmora::service
