#pragma once
// How long the money a project still owes has been due, as one SQL expression over
// project_receivable (alias r): the key of model::kAgeingBuckets its project falls in on
// `today`. The ages are ranges of the first unpaid instalment's date, compared as text (the
// stored dates are YYYY-MM-DD). An instalment dated today counts as due (1–30 days), as the
// home screen's reminders count it.
#include <string>

#include "database/rows.h"

namespace velmora::service {

class AgeingBucketSql {
 public:
  explicit AgeingBucketSql(const std::string& today);
  // The expression, with placeholders for the values below.
  const std::string& expression() const { return expression_; }
  const database::Conditions& values() const { return values_; }

 private:
  std::string expression_;
  database::Conditions values_;
};

// "YYYY-MM-DD" of the day `days` days before `date` ("YYYY-MM-DD").
std::string daysBefore(const std::string& date, int days);

}  // namespace velmora::service
