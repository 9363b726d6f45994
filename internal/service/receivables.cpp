// The home screen's receivables charts. Everything is read from tallies kept by triggers
// (database/receivable_tally), so the answer costs a few dozen rows for the months and one walk
// of a narrow index over the projects still owing for the ages and for the customers, whatever
// the number of instalments and receipts.
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "database/rows.h"
#include "database/sql.h"
#include "model/money.h"
#include "platform/clock.h"
#include "service/ageing_bucket.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using database::Conditions;
using database::Query;

constexpr int kMonths = 12;
constexpr std::size_t kTopCustomers = 10;

// "YYYY-MM" of the month `back` months before the month of `today` ("YYYY-MM-DD").
std::string monthBefore(const std::string& today, int back) {
  const int year = std::stoi(today.substr(0, 4));
  const int month = std::stoi(today.substr(5, 2));
  const int index = year * 12 + (month - 1) - back;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", index / 12, index % 12 + 1);
  return text;
}

std::vector<model::MonthMoney> monthTrend(database::ConnectionLock& conn, const model::SysUser& user,
                                          const std::string& today) {
  std::vector<model::MonthMoney> months;
  for (int back = kMonths - 1; back >= 0; --back) months.push_back({monthBefore(today, back), 0, 0});
  Conditions where;
  limitToLiveReach(where, user, "t");
  where.add("t.month >= ? AND t.month <= ?", months.front().month, months.back().month);
  const std::string sql =
      "SELECT t.month, CAST(SUM(t.planned_cents) AS INTEGER), CAST(SUM(t.received_cents) AS INTEGER) "
      "FROM receivable_month t" +
      where.where() + " GROUP BY t.month";
  std::map<std::string, model::MonthMoney*> byMonth;
  for (auto& month : months) byMonth[month.month] = &month;
  Query rows(conn, "统计回款趋势失败", sql, where);
  while (rows.next()) {
    auto found = byMonth.find(rows.row().columnText(0));
    if (found == byMonth.end()) continue;
    found->second->plannedAmount = model::fromCents(rows.row().columnInt(1));
    found->second->receivedAmount = model::fromCents(rows.row().columnInt(2));
  }
  return months;
}

// The projects still owing money that the user sees (a voided project owes nothing there).
Conditions owingProjects(const model::SysUser& user) {
  Conditions where;
  where.add("r.due_cents > 0");
  limitToReach(where, user, "r.owner_user_id");
  return where;
}

// Each age is a range of the first unpaid instalment's date, summed on the index of dates (one
// owner's part of it for staff) rather than every owing project sorted into a bucket: the same
// ages as AgeingBucketSql gives them, which the project list of one age uses.
std::vector<model::AgeingBucket> ageing(database::ConnectionLock& conn, const model::SysUser& user,
                                        const std::string& today) {
  const AgeingBucketSql day(today);
  struct Range {
    const char* key;
    std::string condition;
    std::vector<std::string> dates;
  };
  const std::vector<Range> ranges = {
      {"noPlan", "r.unpaid_date IS NULL AND r.has_plan = 0", {}},
      // Every instalment covered, or the first unpaid one not yet due.
      {"notDue", "r.unpaid_date IS NULL AND r.has_plan <> 0", {}},
      {"notDue", "r.unpaid_date > ?", {day.today}},
      {"days1To30", "r.unpaid_date >= ? AND r.unpaid_date <= ?", {day.from30, day.today}},
      {"days31To90", "r.unpaid_date >= ? AND r.unpaid_date < ?", {day.from90, day.from30}},
      {"days91To180", "r.unpaid_date >= ? AND r.unpaid_date < ?", {day.from180, day.from90}},
      {"daysOver180", "r.unpaid_date < ?", {day.from180}},
  };
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> centsAndCount;
  for (const auto& range : ranges) {
    Conditions where = owingProjects(user);
    if (range.dates.size() == 2) {
      where.add(range.condition, range.dates[0], range.dates[1]);
    } else if (range.dates.size() == 1) {
      where.add(range.condition, range.dates[0]);
    } else {
      where.add(range.condition);
    }
    const std::string sql =
        "SELECT CAST(COALESCE(SUM(r.due_cents), 0) AS INTEGER), COUNT(*) FROM project_receivable r" + where.where();
    Query rows(conn, "统计欠款账龄失败", sql, where);
    if (!rows.next()) continue;
    auto& [cents, count] = centsAndCount[range.key];
    cents += rows.row().columnInt(0);
    count += rows.row().columnInt(1);
  }
  std::vector<model::AgeingBucket> buckets;
  for (const char* key : model::kAgeingBuckets) {
    const auto& [cents, count] = centsAndCount[key];
    buckets.push_back({key, model::fromCents(cents), count});
  }
  return buckets;
}

// The customers by what they owe, the most first, each looked up until ten are found: voided
// customers (whose page no longer opens from a list) and customers that are gone are passed by.
std::vector<model::CustomerOwing> topCustomers(database::ConnectionLock& conn, const model::SysUser& user) {
  const Conditions where = owingProjects(user);
  const std::string sql = "SELECT r.customer_id, CAST(SUM(r.due_cents) AS INTEGER) AS owed, COUNT(*) "
                          "FROM project_receivable r" +
                          where.where() + " GROUP BY r.customer_id ORDER BY owed DESC, r.customer_id";
  std::vector<model::CustomerOwing> customers;
  Query rows(conn, "统计欠款客户失败", sql, where);
  while (customers.size() < kTopCustomers && rows.next()) {
    const auto& row = rows.row();
    const auto customerId = row.columnInt(0);
    auto name = withPrefix("统计欠款客户失败", [&] {
      database::Statement customer(conn, "SELECT name FROM customer WHERE id = ? AND is_delete = 0");
      customer.bind(1, customerId);
      return customer.step() ? std::optional<std::string>(customer.columnText(0)) : std::nullopt;
    });
    if (!name) continue;
    customers.push_back({customerId, std::move(*name), model::fromCents(row.columnInt(1)), row.columnInt(2)});
  }
  return customers;
}

}  // namespace

model::ReceivableCharts Service::GetReceivableCharts() {
  const auto user = requireUser();
  model::ReceivableCharts charts;
  charts.today = platform::today();
  // One read: the three figures describe one moment of the ledger.
  auto conn = withPrefix("统计回款趋势失败", [] { return database::read(); });
  charts.months = monthTrend(conn, *user, charts.today);
  charts.ageing = ageing(conn, *user, charts.today);
  charts.topCustomers = topCustomers(conn, *user);
  return charts;
}

}  // namespace velmora::service
