#pragma once
// The home screen's figures and the global search. Reminder columns are read with the aliases
// c (customer), f (the chosen customer_follow row), u (the owner in sys_user, outer-joined),
// p (project) and pl (project_payment_plan).
#include <cstdint>
#include <string>
#include <vector>

#include "model/customer.h"
#include "model/project.h"
#include "model/record.h"

namespace velmora::model {

struct DashboardStats {
  std::int64_t visitPendingCount = 0;    // customers due for a visit, not capped
  std::int64_t paymentOverdueCount = 0;  // projects with an instalment due and money still owed
  std::int64_t customerTotal = 0;        // customers that are not voided
  double totalDueAmount = 0;             // money owed over all live projects
};

template <>
struct RecordFields<DashboardStats> {
  static constexpr auto fields = std::make_tuple(
      field("visitPendingCount", &DashboardStats::visitPendingCount),
      field("paymentOverdueCount", &DashboardStats::paymentOverdueCount),
      field("customerTotal", &DashboardStats::customerTotal),
      field("totalDueAmount", &DashboardStats::totalDueAmount));
};

// A customer due for a visit, with the date of its latest due follow-up and that follow-up's id
// (for "visited" and "reschedule").
struct VisitReminder {
  std::int64_t followId = 0;
  std::int64_t customerId = 0;
  std::string customerName;
  std::string contactName;
  std::string nextVisitTime;
  std::string ownerName;  // empty when the owner's account is gone
};

template <>
struct RecordFields<VisitReminder> {
  static constexpr auto fields = std::make_tuple(
      field("followId", &VisitReminder::followId, "f.id"),
      field("customerId", &VisitReminder::customerId, "c.id"),
      field("customerName", &VisitReminder::customerName, "c.name"),
      field("contactName", &VisitReminder::contactName, "c.contact_name"),
      field("nextVisitTime", &VisitReminder::nextVisitTime, "f.next_visit_time"),
      field("ownerName", &VisitReminder::ownerName, "COALESCE(u.username, '')"));
};

// An instalment that has fallen due, with what is still owed on its whole project.
struct PaymentReminder {
  std::int64_t projectId = 0;
  std::string projectName;
  std::string customerName;
  std::string planDate;
  double planAmount = 0;
  double dueAmount = 0;  // the project's contract minus all it received, never below 0; set by the service
  bool overdue = false;  // dated before today; set by the service
};

template <>
struct RecordFields<PaymentReminder> {
  static constexpr auto fields = std::make_tuple(
      field("projectId", &PaymentReminder::projectId, "p.id"),
      field("projectName", &PaymentReminder::projectName, "p.project_name"),
      field("customerName", &PaymentReminder::customerName, "c.name"),
      field("planDate", &PaymentReminder::planDate, "pl.plan_date"),
      field("planAmount", &PaymentReminder::planAmount, "pl.plan_amount"),
      field("dueAmount", &PaymentReminder::dueAmount), field("overdue", &PaymentReminder::overdue));
};

struct DashboardData {
  DashboardStats stats;
  std::vector<VisitReminder> visits;      // at most 50, earliest date first
  std::vector<PaymentReminder> payments;  // at most 50, earliest date first
};

template <>
struct RecordFields<DashboardData> {
  static constexpr auto fields =
      std::make_tuple(field("stats", &DashboardData::stats), field("visits", &DashboardData::visits),
                      field("payments", &DashboardData::payments));
};

// What the search box finds: customers with their owner's name, projects as the project list
// fills them. At most 20 of each, newest first.
struct SearchResult {
  std::vector<Customer> customers;
  std::vector<Project> projects;
};

template <>
struct RecordFields<SearchResult> {
  static constexpr auto fields =
      std::make_tuple(field("customers", &SearchResult::customers), field("projects", &SearchResult::projects));
};

}  // namespace velmora::model
