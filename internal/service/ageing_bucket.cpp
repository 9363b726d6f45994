#include "service/ageing_bucket.h"

#include <chrono>
#include <cstdio>

namespace velmora::service {

std::string daysBefore(const std::string& date, int days) {
  using namespace std::chrono;
  const year_month_day given{year{std::stoi(date.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(date.substr(5, 2)))},
                             day{static_cast<unsigned>(std::stoi(date.substr(8, 2)))}};
  const year_month_day back{sys_days(given) - std::chrono::days(days)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(back.year()), static_cast<unsigned>(back.month()),
                static_cast<unsigned>(back.day()));
  return text;
}

AgeingBucketSql::AgeingBucketSql(const std::string& today) {
  expression_ =
      "CASE WHEN r.has_plan = 0 THEN 'noPlan' "
      "WHEN r.unpaid_date IS NULL OR r.unpaid_date > ? THEN 'notDue' "
      "WHEN r.unpaid_date >= ? THEN 'days1To30' "
      "WHEN r.unpaid_date >= ? THEN 'days31To90' "
      "WHEN r.unpaid_date >= ? THEN 'days91To180' "
      "ELSE 'daysOver180' END";
  // Only the values are bound; the condition text of the holder is never used.
  values_.add("1", today, daysBefore(today, 30), daysBefore(today, 90), daysBefore(today, 180));
}

}  // namespace velmora::service
