#pragma once
// How long the money a project still owes has been due, as one SQL expression over
// project_receivable (alias r): the key of model::kAgeingBuckets its project falls in on a day.
// The ages are ranges of the first unpaid instalment's date, compared as text (the stored dates
// are YYYY-MM-DD). An instalment dated today counts as due (1–30 days), as the home screen's
// reminders count it.
#include <string>

namespace velmora::service {

struct AgeingBucketSql {
  explicit AgeingBucketSql(const std::string& today);
  // The expression; its four placeholders take the four dates below, in this order.
  static const char* const kExpression;
  std::string today, from30, from90, from180;
};

// "YYYY-MM-DD" of the day `days` days before `date` ("YYYY-MM-DD").
std::string daysBefore(const std::string& date, int days);

// True when `key` names a bucket.
bool isAgeingBucket(const std::string& key);

}  // namespace velmora::service
