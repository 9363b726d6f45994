#pragma once
// The home screen's receivables charts: a year of planned against received money by month, the
// money still owed by how long it has been due, and the customers owing most. Amounts are yuan
// taken from whole cents.
#include <cstdint>
#include <string>
#include <vector>

#include "model/record.h"

namespace velmora::model {

struct MonthMoney {
  std::string month;  // "YYYY-MM"
  double plannedAmount = 0;   // instalments dated in the month
  double receivedAmount = 0;  // receipts dated in the month
};

template <>
struct RecordFields<MonthMoney> {
  static constexpr auto fields =
      std::make_tuple(field("month", &MonthMoney::month), field("plannedAmount", &MonthMoney::plannedAmount),
                      field("receivedAmount", &MonthMoney::receivedAmount));
};

// The keys of the ageing buckets, in the order they are answered.
inline constexpr const char* kAgeingBuckets[] = {"notDue",      "days1To30",   "days31To90",
                                                 "days91To180", "daysOver180", "noPlan"};

// The projects owing money whose first unpaid instalment falls in one age: "notDue" (not dated
// before or on today), "days1To30" (today up to 30 days ago), "days31To90", "days91To180",
// "daysOver180"; "noPlan" for projects owing without any instalment.
struct AgeingBucket {
  std::string bucket;
  double dueAmount = 0;
  std::int64_t projectCount = 0;
};

template <>
struct RecordFields<AgeingBucket> {
  static constexpr auto fields =
      std::make_tuple(field("bucket", &AgeingBucket::bucket), field("dueAmount", &AgeingBucket::dueAmount),
                      field("projectCount", &AgeingBucket::projectCount));
};

struct CustomerOwing {
  std::int64_t customerId = 0;
  std::string customerName;
  double dueAmount = 0;
  std::int64_t projectCount = 0;  // of the customer's projects the user sees, those still owing
};

template <>
struct RecordFields<CustomerOwing> {
  static constexpr auto fields =
      std::make_tuple(field("customerId", &CustomerOwing::customerId),
                      field("customerName", &CustomerOwing::customerName),
                      field("dueAmount", &CustomerOwing::dueAmount),
                      field("projectCount", &CustomerOwing::projectCount));
};

struct ReceivableCharts {
  std::string today;                      // the date the ages are counted from
  std::vector<MonthMoney> months;         // twelve, the oldest first, the current month last
  std::vector<AgeingBucket> ageing;       // one per key of kAgeingBuckets, in that order
  std::vector<CustomerOwing> topCustomers;  // at most ten, the most owed first
};

template <>
struct RecordFields<ReceivableCharts> {
  static constexpr auto fields = std::make_tuple(
      field("today", &ReceivableCharts::today), field("months", &ReceivableCharts::months),
      field("ageing", &ReceivableCharts::ageing), field("topCustomers", &ReceivableCharts::topCustomers));
};

}  // namespace velmora::model
