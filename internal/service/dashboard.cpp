// The home screen's counters and reminders, and the search box. Both only read, and both apply
// the service's visibility rule: staff see only the customers and projects they own.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "database/keyword_filter.h"
#include "database/rows.h"
#include "database/sql.h"
#include "model/money.h"
#include "platform/clock.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using database::Conditions;
using database::Query;

constexpr int kReminderLimit = 50;
constexpr int kSearchLimit = 20;

// A due visit: a next visit date that is set (every set date sorts after '') and not after today.
// Written as a range so the follow-up indexes can serve it.
constexpr std::string_view kDueVisit = "next_visit_time > '' AND next_visit_time <= ?";

// The counters read tallies kept by triggers (database/customer_search, database/project_summary)
// instead of every follow-up and payment record. A customer is due when the earliest next visit
// date set on its follow-ups is at most today; customer_tally counts customers by that date.
std::int64_t countVisitsDue(database::ConnectionLock& conn, const model::SysUser& user, const std::string& today) {
  Conditions where;
  limitToLiveReach(where, user, "t");
  where.add("t.next_due > '' AND t.next_due <= ?", today);
  return database::scalarInt(conn, "统计待回访客户失败",
                             "SELECT COALESCE(SUM(t.n), 0) FROM customer_tally t" + where.where(), where);
}

std::int64_t countCustomers(database::ConnectionLock& conn, const model::SysUser& user) {
  Conditions where;
  limitToLiveReach(where, user, "t");
  return database::scalarInt(conn, "统计客户总数失败",
                             "SELECT COALESCE(SUM(t.n), 0) FROM customer_tally t" + where.where(), where);
}

// Money in whole cents, so a contract paid by many small receipts is paid in full and never left
// owing a fraction of a cent. "Has an instalment dated at most today" is the earliest one's date;
// the first two conditions are those of the partial index of projects still owed money.
std::int64_t countOverdueProjects(database::ConnectionLock& conn, const model::SysUser& user,
                                  const std::string& today) {
  Conditions where;
  where.add("s.is_delete = 0 AND s.contract_cents > s.received_cents");
  limitToReach(where, user, "s.owner_user_id");
  where.add("s.first_plan_date <= ?", today);
  return database::scalarInt(conn, "统计回款逾期项目失败", "SELECT COUNT(*) FROM project_summary s" + where.where(),
                             where);
}

double totalDue(database::ConnectionLock& conn, const model::SysUser& user) {
  Conditions where;
  limitToLiveReach(where, user, "t");
  const std::string sql =
      "SELECT CAST(COALESCE(SUM(t.due_cents), 0) AS INTEGER) FROM project_due_tally t" + where.where();
  return model::fromCents(database::scalarInt(conn, "统计项目欠款失败", sql, where));
}

// One row per customer due for a visit, from the due follow-up added last (no due follow-up of
// the same customer has a greater id).
//
// For an administrator the follow-ups are walked in date order on their date index (CROSS JOIN
// keeps that order) and the walk stops at the cap, so only the earliest due ones are read. A
// staff user's walk could pass every due follow-up of the others before reaching the cap, so
// there the planner starts from the user's own customers instead.
std::vector<model::VisitReminder> visitReminders(database::ConnectionLock& conn, const model::SysUser& user,
                                                 const std::string& today) {
  Conditions where;
  where.add("f." + std::string(kDueVisit), today);
  limitToLiveReach(where, user, "c");
  where.add("NOT EXISTS (SELECT 1 FROM customer_follow g WHERE g.customer_id = f.customer_id AND g." +
                std::string(kDueVisit) + " AND g.id > f.id)",
            today);
  const std::string sql = "SELECT " + database::selectList<model::VisitReminder>() + " FROM customer_follow f" +
                          (isAdmin(user) ? " CROSS JOIN" : " JOIN") +
                          " customer c ON c.id = f.customer_id"
                          " LEFT JOIN sys_user u ON u.id = c.owner_user_id" +
                          where.where() + " ORDER BY f.next_visit_time LIMIT ?";
  return database::readRecords<model::VisitReminder>(conn, "查询待回访提醒失败", sql, where, kReminderLimit);
}

// Every instalment dated today or earlier of a live project, paid-in-full projects included (with
// nothing due), earliest first.
std::vector<model::PaymentReminder> paymentReminders(database::ConnectionLock& conn, const model::SysUser& user,
                                                     const std::string& today) {
  Conditions where;
  where.add("pl.plan_date <= ?", today);
  limitToLiveReach(where, user, "p");
  const std::string sql = "SELECT " + database::selectList<model::PaymentReminder>() + ", p.contract_amount, " +
                          std::string(model::kPaidAmountColumn) +
                          " FROM project_payment_plan pl JOIN project p ON p.id = pl.project_id"
                          " JOIN customer c ON c.id = p.customer_id" +
                          where.where() + " ORDER BY pl.plan_date LIMIT ?";
  constexpr int kContract = database::columnCount<model::PaymentReminder>();
  std::vector<model::PaymentReminder> payments;
  Query rows(conn, "查询回款到期提醒失败", sql, where, kReminderLimit);
  while (rows.next()) {
    auto reminder = database::readRecord<model::PaymentReminder>(rows.row());
    reminder.dueAmount = model::dueAmount(rows.row().columnDouble(kContract), rows.row().columnDouble(kContract + 1));
    reminder.overdue = reminder.planDate < today;
    payments.push_back(std::move(reminder));
  }
  return payments;
}

// Both searches pick the 20 newest ids where database/keyword_filter says, then read the rows
// for those ids only.
// The search box finds live rows the user reaches.
Conditions searchFilter(const database::KeywordFilter& match) {
  Conditions where;
  match.addMatch(where);
  return where;
}

std::vector<model::Customer> searchCustomers(database::ConnectionLock& conn, const model::SysUser& user,
                                             const std::string& keyword) {
  const auto match = withPrefix("搜索客户失败", [&] {
    return database::KeywordFilter::on(conn, database::kCustomerKeyword, keyword, {true, ownerReach(user)});
  });
  const Conditions where = searchFilter(match);
  const std::string sql = "SELECT " + database::selectList<model::Customer>() +
                          " FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id WHERE c.id IN (" +
                          match.newestIds(where) + " LIMIT ?) ORDER BY c.id DESC";
  return database::readRecords<model::Customer>(conn, "搜索客户失败", sql, where, kSearchLimit);
}

std::vector<model::Project> searchProjects(database::ConnectionLock& conn, const model::SysUser& user,
                                           const std::string& keyword) {
  const auto match = withPrefix("搜索项目失败", [&] {
    return database::KeywordFilter::on(conn, database::kProjectKeyword, keyword, {true, ownerReach(user)});
  });
  const Conditions where = searchFilter(match);
  const std::string sql = "SELECT " + database::selectList<model::Project>() +
                          " FROM project p JOIN customer c ON c.id = p.customer_id"
                          " LEFT JOIN sys_user u ON u.id = p.owner_user_id WHERE p.id IN (" +
                          match.newestIds(where) + " LIMIT ?) ORDER BY p.id DESC";
  auto projects = database::readRecords<model::Project>(conn, "搜索项目失败", sql, where, kSearchLimit);
  for (auto& project : projects) project.dueAmount = model::dueAmount(project.contractAmount, project.paidAmount);
  return projects;
}

}  // namespace

model::DashboardData Service::GetDashboard() {
  const auto user = requireUser();
  const std::string today = platform::today();

  // One lock for the six statements, as the lists take it: no other call's write falls between
  // two figures of one answer.
  auto conn = withPrefix("统计待回访客户失败", [] { return database::read(); });
  model::DashboardData data;
  data.stats.visitPendingCount = countVisitsDue(conn, *user, today);
  data.stats.customerTotal = countCustomers(conn, *user);
  data.stats.paymentOverdueCount = countOverdueProjects(conn, *user, today);
  data.stats.totalDueAmount = totalDue(conn, *user);
  data.visits = visitReminders(conn, *user, today);
  data.payments = paymentReminders(conn, *user, today);
  return data;
}

model::SearchResult Service::GlobalSearch(std::string keyword) {
  const auto user = requireUser();
  const std::string trimmed(trimWhiteSpace(keyword));
  model::SearchResult result;
  if (trimmed.empty()) return result;
  if (codePointCount(trimmed) > 64) throw Error("搜索关键字过长");

  auto conn = withPrefix("搜索客户失败", [] { return database::read(); });
  result.customers = searchCustomers(conn, *user, trimmed);
  result.projects = searchProjects(conn, *user, trimmed);
  return result;
}

}  // namespace velmora::service
