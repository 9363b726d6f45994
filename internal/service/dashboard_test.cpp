/*
 * Exercises the dashboard and the search box through the service's public calls, on ledgers whose
 * rows are mostly written by plain SQL, so the derived tables have to follow through their
 * triggers. Most dashboard tests work alike: fill the ledger, sign in, call, then compare counters
 * and lists with hand-written expectations. The generated-ledger tests take their expectations
 * from simple statements over the base tables instead, and repeat the comparison for several users
 * after edits and after a rebuild. Further tests cover failure messages, the local time zone, the
 * JSON bridge, and a writer running beside the reader. A clock override holds the date still
 * except where the time zone itself is under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "model/money.h"
#include "platform/clock.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;

// These must agree with the clock override in DashboardTest: the service compares dates as text,
// so "2025-03-14" < "2025-03-15" is what makes a row due, and a clock on another day would shift
// the expectations.
constexpr const char* kToday = "2025-03-15";
constexpr const char* kYesterday = "2025-03-14";
constexpr const char* kTomorrow = "2025-03-16";
constexpr const char* kLastMonth = "2025-02-15";

// Used to build keywords by character count. One "客" takes three bytes in UTF-8, so 64 of them are
// 192 bytes but still 64 characters.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

// "2024-MM-DD" for day n of 2024 counted from 0, so dates sort as their numbers do.
std::string dayOf2024(int n) {
  std::tm tm{};
  tm.tm_year = 124;
  tm.tm_mon = 0;
  // The day may run past the end of January: timegm normalises the fields in place. For n = 31 the
  // 32nd of January becomes 2024-02-01, and n = 59 gives 2024-02-29, since 2024 is a leap year.
  tm.tm_mday = 1 + n;
  tm.tm_hour = 12;
  timegm(&tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// Rows put in place by SQL, with the dates the tests name.
class LedgerRows : public velmora::testing::LedgerTest {
 protected:
  // Takes the connection itself, and may be called while the same thread already holds it. The
  // sabotage tests and the writer thread depend on that: their SQL then runs inside the savepoint
  // or transaction already open.
  void run(const std::string& sql) {
    auto conn = database::connect();
    database::execute(conn, sql.c_str());
  }
  // Goes round the service, so nothing but the triggers can update the tallies. An empty nextVisit
  // stores a follow-up without a visit date, which is never due. The returned id lets a test name
  // this follow-up later.
  std::int64_t addFollow(std::int64_t customerId, const std::string& nextVisit) {
    auto conn = database::connect();
    database::Statement insert(
        conn, "INSERT INTO customer_follow (customer_id, content, next_visit_time, create_user_id) VALUES (?, 'x', ?, 1)");
    insert.bindAll(customerId, nextVisit).run();
    return insert.lastInsertId();
  }
  // Accepts projects whose customer is voided or does not exist, which the tests need for their
  // edge cases.
  void addPlan(std::int64_t projectId, const std::string& date, double amount) {
    auto conn = database::connect();
    database::Statement insert(conn,
                               "INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES (?, ?, ?)");
    insert.bindAll(projectId, date, amount).run();
  }
  // The receipt date is the same for all rows; the tests vary the amount and the project.
  void addRecord(std::int64_t projectId, double amount) {
    auto conn = database::connect();
    database::Statement insert(
        conn, "INSERT INTO project_payment_record (project_id, real_date, real_amount) VALUES (?, '2025-01-01', ?)");
    insert.bindAll(projectId, amount).run();
  }
  // Sets the flag and leaves the row, its follow-ups and its projects in place, so a test can
  // check that the flag alone hides the customer.
  void voidCustomer(std::int64_t id) { run("UPDATE customer SET is_delete = 1 WHERE id = " + std::to_string(id)); }
  void voidProject(std::int64_t id) { run("UPDATE project SET is_delete = 1 WHERE id = " + std::to_string(id)); }
};

// The clock stands at 10:00 on 15 March 2025.
class DashboardTest : public LedgerRows {
 protected:
  // As a member it lasts for the whole test body, so repeated GetDashboard calls in one test agree
  // on what today is.
  platform::LocalTimeOverride clock{{2025, 3, 15, 10, 0, 0}};
};

// Keyed by customer name, so a test using it must give its customers different names. A failed
// emplace means the reminders hold a second row for one customer, which the query's NOT EXISTS
// condition is there to prevent.
std::map<std::string, std::string> visitDates(const model::DashboardData& data) {
  std::map<std::string, std::string> out;
  for (const auto& v : data.visits) {
    EXPECT_TRUE(out.emplace(v.customerName, v.nextVisitTime).second) << v.customerName << " listed twice";
  }
  return out;
}

// Key is a pointer to a string member, such as &model::VisitReminder::nextVisitTime. The order of
// the rows is kept, so the result can check sorting as well as content.
template <class Row, class Key>
std::vector<std::string> column(const std::vector<Row>& rows, Key key) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.*key);
  return out;
}

// The sign-in check comes before the keyword is looked at and before the database is opened, so
// both calls give the bare message without a statement's prefix.
TEST_F(DashboardTest, BothOperationsNeedASignIn) {
  EXPECT_EQ(errorOf([&] { svc.GetDashboard(); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.GlobalSearch("客户"); }), "尚未登录");
}

// SUM over no rows is NULL in SQL; the COALESCE in the counters turns it into the zeros expected
// here.
TEST_F(DashboardTest, NothingDueGivesZerosAndEmptyLists) {
  signInAdmin();
  const auto data = svc.GetDashboard();
  EXPECT_EQ(data.stats.visitPendingCount, 0);
  EXPECT_EQ(data.stats.customerTotal, 0);
  EXPECT_EQ(data.stats.paymentOverdueCount, 0);
  EXPECT_EQ(data.stats.totalDueAmount, 0);
  EXPECT_TRUE(data.visits.empty());
  EXPECT_TRUE(data.payments.empty());
}

// "Latest" means added last, that is the greatest id, not the latest date: with yesterday added
// first and 2025-03-01 second, the reminder shows 2025-03-01. The counter looks at the earliest
// date instead. Both agree on who is due, because the earliest date is at most today exactly when
// some date is.
TEST_F(DashboardTest, ACustomerIsDueFromItsLatestDueFollowUp) {
  const auto owner = addUser("owner");
  struct Case {
    std::string name;
    std::vector<std::string> nextVisits;  // in the order they are added
    // The date the reminder must show, or nullopt when the customer must not be listed.
    std::optional<std::string> listedWith;
  } cases[] = {
      {"今天", {kToday}, kToday},
      {"昨天", {kYesterday}, kYesterday},
      {"明天", {kTomorrow}, std::nullopt},
      {"未定", {""}, std::nullopt},
      {"多年前", {"2019-06-30"}, "2019-06-30"},  // no window of days: everything past is due
      {"旧的到期新的未到", {kYesterday, kTomorrow}, kYesterday},
      {"两条到期取后加的", {"2025-03-01", kYesterday}, kYesterday},
      {"后加的日期更早", {kYesterday, "2025-03-01"}, "2025-03-01"},
      {"后加的没有日期", {"2025-03-10", ""}, "2025-03-10"},
      {"三条", {"2025-03-02", "2025-03-03", kTomorrow}, "2025-03-03"},
  };
  std::vector<std::int64_t> ids;
  for (const auto& c : cases) ids.push_back(addCustomer(owner, c.name));
  // Follow-ups of different customers interleave, so the latest of one customer is never simply
  // the row before the next customer's.
  for (size_t round = 0; round < 3; ++round) {
    // Adds the first follow-up of each case, then the second ones, then the third. Within one case
    // the order of nextVisits is kept, and that order decides which id is greatest.
    for (size_t i = 0; i < std::size(cases); ++i) {
      if (round < cases[i].nextVisits.size()) addFollow(ids[i], cases[i].nextVisits[round]);
    }
  }
  // Has a due follow-up but is voided, so it must be missing from the list and from both customer
  // counters. It is left out of `cases`, which is why customerTotal is expected to be ten.
  const auto voided = addCustomer(owner, "作废的");
  addFollow(voided, kYesterday);
  voidCustomer(voided);

  // Eight of the ten cases carry a date. Comparing whole maps catches a missing customer, an extra
  // one and a wrong date alike.
  std::map<std::string, std::string> expected;
  for (const auto& c : cases) {
    if (c.listedWith) expected[c.name] = *c.listedWith;
  }
  // The administrator's reminders and the staff user's are read by differently joined statements.
  for (const auto user : {std::int64_t{1}, owner}) {
    SCOPED_TRACE(user);
    signInAs(user);
    const auto data = svc.GetDashboard();
    EXPECT_EQ(visitDates(data), expected);
    EXPECT_EQ(data.stats.visitPendingCount, static_cast<std::int64_t>(expected.size()));
    EXPECT_EQ(data.stats.customerTotal, static_cast<std::int64_t>(std::size(cases)));
    const auto dates = column(data.visits, &model::VisitReminder::nextVisitTime);
    EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
  }
}

// The owner's account is joined with a LEFT JOIN, so a customer whose owner was deleted still
// gives a reminder, with an empty owner name. The administrator has to be signed in, as no
// remaining staff user owns that customer.
TEST_F(DashboardTest, AVisitRowCarriesTheCustomerAndItsOwner) {
  const auto staff = addUser("王小明");
  const auto gone = addUser("已删账号");
  signInAdmin();
  const auto mine = addCustomer(staff, "华东机电");
  run("UPDATE customer SET contact_name = '李工' WHERE id = " + std::to_string(mine));
  addFollow(mine, kToday);
  const auto orphan = addCustomer(gone, "无主客户");
  addFollow(orphan, kYesterday);
  run("DELETE FROM sys_user WHERE id = " + std::to_string(gone));

  const auto visits = svc.GetDashboard().visits;
  // The orphan's visit is dated yesterday and the other one today, so date order puts the orphan
  // first although it was added second.
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].customerId, orphan);
  EXPECT_EQ(visits[0].ownerName, "");
  EXPECT_EQ(visits[1].customerId, mine);
  EXPECT_EQ(visits[1].customerName, "华东机电");
  EXPECT_EQ(visits[1].contactName, "李工");
  EXPECT_EQ(visits[1].nextVisitTime, kToday);
  EXPECT_EQ(visits[1].ownerName, "王小明");
}

// A reminder names the follow-up it comes from; marking that visit done or moving it past today
// takes the customer off the list and out of the counter, moving it back brings it again.
TEST_F(DashboardTest, AVisitMarkedDoneOrMovedLeavesTheReminders) {
  signInAdmin();
  const auto done = addCustomer(1, "已回访客户");
  const auto moved = addCustomer(1, "改期客户");
  // Two due follow-ups: last month's, added first, and yesterday's, added second. The reminder
  // names the second, and falls back to the first once the second is marked done.
  const auto twice = addCustomer(1, "两条到期");
  const auto doneFollow = addFollow(done, kYesterday);
  const auto movedFollow = addFollow(moved, kToday);
  const auto olderDue = addFollow(twice, kLastMonth);
  const auto newerDue = addFollow(twice, kYesterday);

  auto data = svc.GetDashboard();
  std::map<std::int64_t, std::int64_t> followOf;
  for (const auto& v : data.visits) followOf[v.customerId] = v.followId;
  EXPECT_EQ(followOf, (std::map<std::int64_t, std::int64_t>{{done, doneFollow}, {moved, movedFollow}, {twice, newerDue}}));
  EXPECT_EQ(data.stats.visitPendingCount, 3);

  svc.MarkFollowVisited(doneFollow);
  svc.RescheduleFollowVisit(movedFollow, kTomorrow);
  // Removes the follow-up the reminder was showing. The customer must stay in the list and in the
  // counter, so neither may treat one finished visit as the end of all of them.
  svc.MarkFollowVisited(newerDue);
  data = svc.GetDashboard();
  // The customer with an older due follow-up is still due, from that one.
  EXPECT_EQ(visitDates(data), (std::map<std::string, std::string>{{"两条到期", kLastMonth}}));
  ASSERT_EQ(data.visits.size(), 1u);
  EXPECT_EQ(data.visits[0].followId, olderDue);
  EXPECT_EQ(data.stats.visitPendingCount, 1);

  // The tally has to follow a date in both directions: moving to tomorrow took the customer out,
  // and moving back to today must bring it in again.
  svc.RescheduleFollowVisit(movedFollow, kToday);
  EXPECT_EQ(visitDates(svc.GetDashboard()),
            (std::map<std::string, std::string>{{"两条到期", kLastMonth}, {"改期客户", kToday}}));
  EXPECT_EQ(svc.GetDashboard().stats.visitPendingCount, 2);
}

// The cap of 50 belongs to the list, not to the counter. Days 0 to 59 run from 2024-01-01 to
// 2024-02-29, all in the past, and the list must end with day 49, 2024-02-19.
TEST_F(DashboardTest, SixtyDueCustomersCountSixtyAndListTheFiftyEarliest) {
  signInAdmin();
  std::vector<int> days(60);
  for (int i = 0; i < 60; ++i) days[i] = i;
  // Shuffled so that ids do not rise with the dates; a list taken in id order would then fail. The
  // expectation does not depend on the particular shuffle.
  std::shuffle(days.begin(), days.end(), std::mt19937(7));
  for (int day : days) addFollow(addCustomer(1, "客户" + std::to_string(day)), dayOf2024(day));

  const auto data = svc.GetDashboard();
  EXPECT_EQ(data.stats.visitPendingCount, 60);
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(dayOf2024(i));
  EXPECT_EQ(column(data.visits, &model::VisitReminder::nextVisitTime), expected);
}

// An instalment row shows what the whole project still owes, not the instalment's own amount, and
// it is listed even when nothing is owed. The counter is stricter: it takes live projects that
// still owe money and have an instalment dated today or earlier. A voided customer does not hide
// its project from either. Over all cases four projects count and 1130.5 is owed.
TEST_F(DashboardTest, InstalmentsDueAndMoneyOwedByProject) {
  signInAdmin();
  const auto customer = addCustomer(1, "客户甲");
  const auto voidedCustomer = addCustomer(1, "作废客户");
  voidCustomer(voidedCustomer);
  struct Case {
    std::string name;
    std::int64_t customer;
    double contract;
    std::vector<double> receipts;
    std::vector<std::string> plans;
    bool voided;
    bool counted;          // in paymentOverdueCount
    double due;            // added to totalDueAmount, and each listed row's dueAmount
    std::vector<std::string> listed;  // plan dates listed
  } cases[] = {
      {"今天到期", customer, 100, {40}, {kToday}, false, true, 60, {kToday}},
      {"昨天到期", customer, 100, {}, {kYesterday}, false, true, 100, {kYesterday}},
      {"明天到期", customer, 100, {}, {kTomorrow}, false, false, 100, {}},
      {"已付清", customer, 100, {60, 40}, {kLastMonth}, false, false, 0, {kLastMonth}},
      {"十笔一角付清一元", customer, 1, std::vector<double>(10, 0.1), {kYesterday}, false, false, 0, {kYesterday}},
      {"欠款无计划", customer, 100, {30}, {}, false, false, 70, {}},
      {"多收", customer, 100, {120}, {kYesterday}, false, false, 0, {kYesterday}},
      {"两期到期一期未到", customer, 1000, {250}, {kLastMonth, kToday, kTomorrow}, false, true, 750,
       {kLastMonth, kToday}},
      {"作废项目", customer, 100, {}, {kYesterday}, true, false, 0, {}},
      {"作废客户的项目", voidedCustomer, 50.5, {}, {kYesterday}, false, true, 50.5, {kYesterday}},
  };
  std::int64_t counted = 0;
  double total = 0;
  // A multimap, since a project with two due instalments gives two rows. Comparing multimaps also
  // compares the order of rows under one name, so `listed` must name its dates earliest first, as
  // the service returns them.
  std::multimap<std::string, std::pair<std::string, double>> expectedRows;  // name -> (date, due)
  for (const auto& c : cases) {
    const auto project = addProject(c.customer, 1, c.name, c.contract);
    for (double r : c.receipts) addRecord(project, r);
    // The same small amount for all plans keeps the planned sum apart from the expected due
    // amounts.
    for (const auto& d : c.plans) addPlan(project, d, 10);
    // Voided after its receipts and plans are in, so the triggers must take an already counted
    // debt out again.
    if (c.voided) voidProject(project);
    counted += c.counted ? 1 : 0;
    total += c.due;
    for (const auto& d : c.listed) expectedRows.emplace(c.name, std::make_pair(d, c.due));
  }

  const auto data = svc.GetDashboard();
  EXPECT_EQ(data.stats.paymentOverdueCount, counted);
  EXPECT_DOUBLE_EQ(data.stats.totalDueAmount, total);
  std::multimap<std::string, std::pair<std::string, double>> rows;
  for (const auto& p : data.payments) {
    rows.emplace(p.projectName, std::make_pair(p.planDate, p.dueAmount));
    // The flag on a row is narrower than the counter in one way and wider in another: an
    // instalment dated today is not flagged though its project may count, and an old instalment of
    // a fully paid project is flagged though its project does not.
    EXPECT_EQ(p.overdue, p.planDate < kToday) << p.projectName << " " << p.planDate;
  }
  EXPECT_EQ(rows, expectedRows);
  const auto dates = column(data.payments, &model::PaymentReminder::planDate);
  EXPECT_TRUE(std::is_sorted(dates.begin(), dates.end()));
}

// The later instalment is added first, so the order of the result has to come from the date.
// Receipts of 0.1 and 0.2 on a contract of 1000 leave 999.7, shown beside the instalment's own
// 333.33.
TEST_F(DashboardTest, APaymentRowCarriesItsInstalmentProjectAndCustomer) {
  signInAdmin();
  const auto project = addProject(addCustomer(1, "华南建设"), 1, "厂房改造", 1000);
  addRecord(project, 0.1);
  addRecord(project, 0.2);
  addPlan(project, kToday, 333.33);
  addPlan(project, kLastMonth, 100);
  const auto payments = svc.GetDashboard().payments;
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0].planDate, kLastMonth);
  EXPECT_TRUE(payments[0].overdue);
  EXPECT_EQ(payments[1].projectId, project);
  EXPECT_EQ(payments[1].projectName, "厂房改造");
  EXPECT_EQ(payments[1].customerName, "华南建设");
  EXPECT_EQ(payments[1].planDate, kToday);
  EXPECT_DOUBLE_EQ(payments[1].planAmount, 333.33);
  EXPECT_DOUBLE_EQ(payments[1].dueAmount, 999.7);
  EXPECT_FALSE(payments[1].overdue);
}

// The counter counts projects, so sixty due instalments of one project make 1, while the list has
// a row per instalment and stops at the fiftieth.
TEST_F(DashboardTest, SixtyDueInstalmentsListTheFiftyEarliest) {
  signInAdmin();
  const auto project = addProject(addCustomer(1), 1, "分期项目", 10000);
  std::vector<int> days(60);
  for (int i = 0; i < 60; ++i) days[i] = i;
  std::shuffle(days.begin(), days.end(), std::mt19937(11));
  for (int day : days) addPlan(project, dayOf2024(day), 100);

  const auto data = svc.GetDashboard();
  std::vector<std::string> expected;
  for (int i = 0; i < 50; ++i) expected.push_back(dayOf2024(i));
  EXPECT_EQ(column(data.payments, &model::PaymentReminder::planDate), expected);
  EXPECT_EQ(data.stats.paymentOverdueCount, 1);
}

// Customer figures follow the customer's owner, project figures the project's owner, even when
// the two differ.
TEST_F(DashboardTest, StaffSeeOnlyWhatTheyOwnAndTheAdministratorSeesAll) {
  const auto wang = addUser("wang");
  const auto li = addUser("li");
  const auto wangCustomer = addCustomer(wang, "王的客户");
  const auto liCustomer = addCustomer(li, "李的客户");
  addCustomer(1, "管理员的客户");
  addFollow(wangCustomer, kYesterday);
  addFollow(liCustomer, kToday);
  // Ownership is crossed on purpose: wang owns a project of li's customer, and li one of wang's.
  // Filtering project figures by the customer's owner would give wang 300 instead of 100.
  const auto wangProject = addProject(liCustomer, wang, "王的项目", 100);
  const auto liProject = addProject(wangCustomer, li, "李的项目", 300);
  addPlan(wangProject, kToday, 50);
  addPlan(liProject, kYesterday, 50);

  // One row per signed-in user. The visits and payments are in date order, the search results
  // newest first, and the test compares these orders too.
  struct Expect {
    std::int64_t user;
    std::int64_t visitPending, customers, overdue;
    double due;
    std::vector<std::string> visits, payments, searchCustomers, searchProjects;
  } expectations[] = {
      {1, 2, 3, 2, 400, {"王的客户", "李的客户"}, {"李的项目", "王的项目"}, {"管理员的客户", "李的客户", "王的客户"},
       {"李的项目", "王的项目"}},
      {wang, 1, 1, 1, 100, {"王的客户"}, {"王的项目"}, {"王的客户"}, {"王的项目"}},
      {li, 1, 1, 1, 300, {"李的客户"}, {"李的项目"}, {"李的客户"}, {"李的项目"}},
  };
  for (const auto& e : expectations) {
    SCOPED_TRACE(e.user);
    signInAs(e.user);
    const auto data = svc.GetDashboard();
    EXPECT_EQ(data.stats.visitPendingCount, e.visitPending);
    EXPECT_EQ(data.stats.customerTotal, e.customers);
    EXPECT_EQ(data.stats.paymentOverdueCount, e.overdue);
    EXPECT_DOUBLE_EQ(data.stats.totalDueAmount, e.due);
    EXPECT_EQ(column(data.visits, &model::VisitReminder::customerName), e.visits);
    EXPECT_EQ(column(data.payments, &model::PaymentReminder::projectName), e.payments);
    // All customer and project names here contain this character, so what a user gets back is
    // decided by ownership alone.
    const auto found = svc.GlobalSearch("的");
    EXPECT_EQ(column(found.customers, &model::Customer::name), e.searchCustomers);
    EXPECT_EQ(column(found.projects, &model::Project::projectName), e.searchProjects);
  }
}

// The statements run in a set order and the first that fails ends the call, so each case breaks
// something that no earlier statement reads. Losing sys_user, for example, passes the four
// counters and shows up in the visit reminders.
TEST_F(DashboardTest, EachStatementFailsWithItsOwnMessageAndNothingIsAnswered) {
  signInAdmin();
  struct Case {
    std::string sabotage;
    std::string prefix;
  } cases[] = {
      // The counters read the tallies kept beside the ledger; each statement is broken where it reads.
      {"DROP TABLE customer_tally", "统计待回访客户失败: "},
      {"DROP TABLE project_summary", "统计回款逾期项目失败: "},
      {"DROP TABLE project_due_tally", "统计项目欠款失败: "},
      {"DROP TABLE customer_follow", "查询待回访提醒失败: "},
      {"DROP TABLE sys_user", "查询待回访提醒失败: "},
      {"DROP TABLE project_payment_plan", "查询回款到期提醒失败: "},
      // The receivables tallies' triggers name the column, so they go first.
      {"DROP TRIGGER receivable_plan_insert; DROP TRIGGER receivable_plan_update; DROP TRIGGER "
       "receivable_plan_delete; DROP TRIGGER receivable_project_insert; DROP TRIGGER receivable_project_update; "
       "DROP TRIGGER receivable_project_delete; DROP TRIGGER receivable_record_insert; DROP TRIGGER "
       "receivable_record_update; DROP TRIGGER receivable_record_delete; DROP TRIGGER project_receivable_insert; "
       "DROP TRIGGER project_receivable_update; "
       "ALTER TABLE project_payment_plan DROP COLUMN plan_amount",
       "查询回款到期提醒失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sabotage);
    std::string error;
    {
      // The sabotage is never committed: holding the writer makes the call read on it, as any
      // read inside a write does, so the call sees the broken table.
      auto writer = database::connect();
      run("SAVEPOINT sabotage");
      run(c.sabotage);
      error = errorOf([&] { svc.GetDashboard(); });
      // In SQLite, ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE then
      // closes it. Both are needed before the next case can start from an intact ledger.
      run("ROLLBACK TO sabotage; RELEASE sabotage");
    }
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the prefix. The next check asks for some text after it.
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), c.prefix.size()) << "the cause is missing";
    EXPECT_EQ(errorOf([&] { svc.GetDashboard(); }), "") << "the ledger was restored";
  }
  // With the database closed the call fails while taking its read lock, before any statement runs.
  // That step shares the first counter's message, hence the same prefix as for the visit counter.
  database::Close();
  EXPECT_EQ(errorOf([&] { svc.GetDashboard(); }), "统计待回访客户失败: 数据库已关闭");
}

// The reminders and counters are read by statements shaped for their indexes. On a generated
// ledger with many ties, voided rows and several owners they must answer what the plain forms
// answer: one row per customer from MAX(id) of its due follow-ups, and sums taken row by row here.
class GeneratedLedgerTest : public DashboardTest {
 protected:
  // The expected answer in the plain form. The lists are complete here, without the cap of 50, so
  // that expectCapped can tell which rows are tied at the cut.
  struct Literal {
    std::int64_t visitPending = 0, customers = 0, overdue = 0;
    std::int64_t dueCents = 0;
    std::vector<std::pair<std::string, std::int64_t>> visits;  // (date, customer), in date order
    std::vector<std::tuple<std::string, std::int64_t, double, double>> payments;  // (date, project, plan, due)
  };

  // Works out the expected dashboard from the base tables alone, never from a tally or summary
  // table; reading those here would compare them with themselves. User 1 is the administrator and
  // gets no owner condition.
  Literal literal(std::int64_t user) {
    const std::string own = user == 1 ? "" : " AND owner_user_id = " + std::to_string(user);
    // Qualified with p because some statements below also join customer, which has an
    // owner_user_id column of its own.
    const std::string pown = user == 1 ? "" : " AND p.owner_user_id = " + std::to_string(user);
    const std::string today = "'" + std::string(kToday) + "'";
    Literal out;
    auto conn = database::connect();
    auto each = [&](const std::string& sql, auto&& fn) {
      database::Statement q(conn, sql);
      while (q.step()) fn(q);
    };
    out.visitPending = count("SELECT COUNT(*) FROM customer c WHERE is_delete = 0" + own +
                             " AND EXISTS (SELECT 1 FROM customer_follow f WHERE f.customer_id = c.id"
                             " AND f.next_visit_time <> '' AND f.next_visit_time <= " + today + ")");
    out.customers = count("SELECT COUNT(*) FROM customer WHERE is_delete = 0" + own);
    // The follow-up is chosen by MAX(id) among the due ones and the rows are ordered by its date.
    // This states directly what the service's NOT EXISTS form must amount to.
    each("SELECT f.next_visit_time, c.id FROM customer c JOIN customer_follow f ON f.id = (SELECT MAX(id) FROM "
         "customer_follow WHERE customer_id = c.id AND next_visit_time <> '' AND next_visit_time <= " + today +
             ") WHERE c.is_delete = 0" + own + " ORDER BY f.next_visit_time",
         [&](auto& q) { out.visits.emplace_back(q.columnText(0), q.columnInt(1)); });
    // Each receipt is turned into cents before adding, so the sum is exact and does not depend on
    // the order of the rows: ten receipts of 0.1 make 100 cents.
    std::map<std::int64_t, std::int64_t> received;
    each("SELECT project_id, real_amount FROM project_payment_record",
         [&](auto& q) { received[q.columnInt(0)] += model::toCents(q.columnDouble(1)); });
    std::map<std::int64_t, std::int64_t> due;
    each("SELECT p.id, p.contract_amount FROM project p WHERE p.is_delete = 0" + pown, [&](auto& q) {
      // Looking up a project without receipts creates an entry of zero, so its whole contract is
      // owed.
      const std::int64_t owed = model::toCents(q.columnDouble(1)) - received[q.columnInt(0)];
      // An overpaid project owes nothing. Without the floor of zero, a contract of 100 with 120
      // received would take 20 off what the other projects owe.
      due[q.columnInt(0)] = std::max<std::int64_t>(owed, 0);
      out.dueCents += due[q.columnInt(0)];
    });
    std::set<std::int64_t> overdue;
    each("SELECT pl.plan_date, p.id, pl.plan_amount FROM project_payment_plan pl JOIN project p ON p.id = "
         "pl.project_id JOIN customer c ON c.id = p.customer_id WHERE pl.plan_date <= " + today +
             " AND p.is_delete = 0" + pown + " ORDER BY pl.plan_date",
         [&](auto& q) {
           const auto project = q.columnInt(1);
           out.payments.emplace_back(q.columnText(0), project, q.columnDouble(2), model::fromCents(due[project]));
         });
    // The overdue count does not join the customer: a project whose customer is gone still counts.
    each("SELECT p.id FROM project_payment_plan pl JOIN project p ON p.id = pl.project_id WHERE pl.plan_date <= " +
             today + " AND p.is_delete = 0" + pown,
         [&](auto& q) {
           // A set, because a project comes up once per due instalment but counts once.
           if (due[q.columnInt(0)] > 0) overdue.insert(q.columnInt(0));
         });
    out.overdue = static_cast<std::int64_t>(overdue.size());
    return out;
  }

  // The answer holds the first `cap` rows of the full list, rows tied on a date in any order.
  template <class Row>
  static void expectCapped(const std::vector<Row>& answer, const std::vector<Row>& full, size_t cap) {
    // ASSERT leaves this function only; the caller goes on with its other checks. Returning here
    // keeps the index loop below inside both lists.
    ASSERT_EQ(answer.size(), std::min(cap, full.size()));
    if (answer.empty()) return;
    for (size_t i = 0; i < answer.size(); ++i) EXPECT_EQ(std::get<0>(answer[i]), std::get<0>(full[i])) << i;
    // The cut can fall inside a group of rows with the same date. Rows dated before the last
    // listed one must all be present, as many times as in the full list; rows on that date may be
    // any of the tied ones. With 48 earlier rows and five tied on the next date, any two of the
    // five complete a list of 50.
    const auto& lastDate = std::get<0>(answer.back());
    std::multiset<Row> got(answer.begin(), answer.end()), before, tied;
    for (const auto& row : full) {
      if (std::get<0>(row) < lastDate) before.insert(row);
      if (std::get<0>(row) == lastDate) tied.insert(row);
    }
    for (const auto& row : before) EXPECT_EQ(got.count(row), before.count(row));
    for (const auto& row : got) EXPECT_TRUE(before.count(row) || tied.count(row));
  }

  // The search box's two statements as plainly stated: LIKE on the ledger tables.
  std::pair<std::vector<std::int64_t>, std::vector<std::tuple<std::int64_t, std::string, std::string, std::int64_t, std::int64_t>>>
  literalSearch(std::int64_t user, const std::string& keyword) {
    // Both statements bind the pattern once as ?1 and use it for all the searched columns. LIKE
    // brings its own rules, which the indexed search has to match: % and _ in the keyword act as
    // wildcards, and ASCII letters match in either case.
    const std::string own = user == 1 ? "" : " AND c.owner_user_id = " + std::to_string(user);
    const std::string pown = user == 1 ? "" : " AND p.owner_user_id = " + std::to_string(user);
    const std::string pattern = "%" + keyword + "%";
    auto conn = database::connect();
    std::vector<std::int64_t> customers;
    database::Statement c(conn, "SELECT c.id FROM customer c WHERE c.is_delete = 0 AND (c.name LIKE ?1 OR "
                                "c.contact_name LIKE ?1 OR c.phone LIKE ?1)" + own + " ORDER BY c.id DESC LIMIT 20");
    c.bindAll(pattern);
    while (c.step()) customers.push_back(c.columnInt(0));
    std::vector<std::tuple<std::int64_t, std::string, std::string, std::int64_t, std::int64_t>> projects;
    database::Statement p(conn,
                          "SELECT p.id, c.name, COALESCE(u.username, ''), p.contract_amount, (SELECT "
                          "COALESCE(SUM(r.real_amount), 0) FROM project_payment_record r WHERE r.project_id = p.id) "
                          "FROM project p JOIN customer c ON c.id = p.customer_id LEFT JOIN sys_user u ON u.id = "
                          "p.owner_user_id WHERE p.is_delete = 0 AND (p.project_name LIKE ?1 OR p.contract_no LIKE ?1 "
                          "OR c.name LIKE ?1)" + pown + " ORDER BY p.id DESC LIMIT 20");
    p.bindAll(pattern);
    // The tuple holds id, customer name, owner name, paid and due, so the columns are read out of
    // order: column 4 is the sum received and column 3 the contract. expectPlainAnswers builds its
    // rows in the same order.
    while (p.step()) {
      // Money in cents: the sums may be taken in another order, which moves the last bits only.
      projects.emplace_back(p.columnInt(0), p.columnText(1), p.columnText(2), model::toCents(p.columnDouble(4)),
                            model::toCents(model::dueAmount(p.columnDouble(3), p.columnDouble(4))));
    }
    return {customers, projects};
  }

  // Names, contacts, phones and contract numbers made of these parts, so that keywords meet case,
  // wildcards as text, the searched texts' separator and matches across two fields.
  std::string text(int parts) {
    // Called with 0 this gives an empty string, which is how some contacts, phones and contract
    // numbers stay blank.
    static const std::vector<std::string> kParts = {"华", "东", "科技", "ab", "AB", "Ab_1", "x%y", "\x1f", "1380", "工程"};
    std::string out;
    for (int i = 0; i < parts; ++i) out += kParts[random_() % kParts.size()];
    return out;
  }

  // A ledger with many ties, voided rows, several owners (one of them removed), projects of a
  // customer that is gone, receipts of 0.10 and amounts with cents.
  void generate() {
    // Gives 0 to n - 1. All choices draw on one seeded sequence, so adding or removing a draw
    // anywhere changes the rows generated after it.
    auto pick = [&](int n) { return static_cast<int>(random_() % n); };
    // The empty date must stay first: follow-ups pick from all eight entries, while plans pick
    // from index 1 on and so always have a date.
    const std::vector<std::string> dates = {"", "2025-03-01", "2025-03-10", kLastMonth, kYesterday, kToday, kTomorrow,
                                            "2025-04-01"};
    // One transaction for the whole set: the helpers take the same connection again on this thread.
    auto conn = database::connect();
    database::Transaction generating(conn);
    users = {1};
    for (int i = 0; i < 3; ++i) users.push_back(addUser("员工" + std::to_string(i)));
    // Owns customers and projects but is not put into `users`, so no test signs in under this
    // account. The row is deleted at the end of generate(), which leaves those customers and
    // projects with an owner id that leads nowhere.
    const auto gone = addUser("已删除");
    std::vector<std::int64_t> owners = users;
    owners.push_back(gone);
    for (int i = 0; i < 240; ++i) {
      customers.push_back(addCustomer(owners[pick(5)], text(1 + pick(3))));
      database::Statement(conn, "UPDATE customer SET contact_name = ?, phone = ? WHERE id = ?")
          .bindAll(text(pick(2)), text(pick(2)), customers.back())
          .run();
      if (pick(10) == 0) voidCustomer(customers.back());
    }
    // 900 follow-ups over 240 customers and eight dates give many customers several due visits,
    // and many visits the same date.
    for (int i = 0; i < 900; ++i) addFollow(customers[pick(240)], dates[pick(8)]);
    for (int i = 0; i < 120; ++i) {
      // A few projects point at a customer id that never existed.
      const std::int64_t customer = pick(15) == 0 ? 100000 + i : customers[pick(240)];
      // About one contract in five is zero, so nothing can be owed on it; the others go up to
      // 999.99 with odd cents.
      projects.push_back(addProject(customer, owners[pick(5)], text(1 + pick(2)), pick(5) == 0 ? 0 : pick(100000) / 100.0));
      database::Statement(conn, "UPDATE project SET contract_no = ? WHERE id = ?").bindAll(text(pick(2)), projects.back()).run();
      if (pick(10) == 0) voidProject(projects.back());
    }
    for (int i = 0; i < 500; ++i) addPlan(projects[pick(120)], dates[1 + pick(7)], 1 + pick(1000));
    for (int i = 0; i < 300; ++i) addRecord(projects[pick(120)], pick(3) == 0 ? 0.1 : pick(50000) / 100.0);
    run("DELETE FROM sys_user WHERE id = " + std::to_string(gone));
    generating.commit();
  }

  // Every user's dashboard and searches answer what the plain statements answer.
  void expectPlainAnswers(bool checkFairness = true) {
    // For each user the plain answers are taken first and then the service is asked. Nothing is
    // written in between, so a difference means that the two ways of reading disagree.
    for (const auto user : users) {
      SCOPED_TRACE(user);
      signInAs(user);
      const auto expected = literal(user);
      const auto data = svc.GetDashboard();
      EXPECT_EQ(data.stats.visitPendingCount, expected.visitPending);
      EXPECT_EQ(data.stats.customerTotal, expected.customers);
      EXPECT_EQ(data.stats.paymentOverdueCount, expected.overdue);
      EXPECT_DOUBLE_EQ(data.stats.totalDueAmount, model::fromCents(expected.dueCents));
      std::vector<std::pair<std::string, std::int64_t>> visits;
      for (const auto& v : data.visits) visits.emplace_back(v.nextVisitTime, v.customerId);
      expectCapped(visits, expected.visits, 50);
      std::vector<std::tuple<std::string, std::int64_t, double, double>> payments;
      for (const auto& p : data.payments) payments.emplace_back(p.planDate, p.projectId, p.planAmount, p.dueAmount);
      expectCapped(payments, expected.payments, 50);
      // Left out after the edits test, whose removals do not promise that enough rows remain for
      // these minimums.
      if (checkFairness) {
        // The generated ledger is only a fair test when the caps come into play for the
        // administrator and every staff user has rows of his own.
        EXPECT_GT(expected.visits.size(), user == 1 ? 50u : 10u);
        EXPECT_GT(expected.payments.size(), user == 1 ? 50u : 10u);
      }
      // Chosen for where an indexed search could part from LIKE: the same letters in different
      // case, the wildcards alone and inside a word, single characters, text made of two joined
      // parts, the separator character alone and after a letter, and a word that occurs nowhere.
      for (const std::string keyword : {"ab", "AB", "aB_1", "科技", "华东", "x%y", "%", "_", "b_", "\x1f", "1380",
                                        "科技ab", "东\x1f", "不存在的词"}) {
        SCOPED_TRACE(keyword);
        const auto [customerIds, projectRows] = literalSearch(user, keyword);
        const auto found = svc.GlobalSearch(keyword);
        std::vector<std::int64_t> gotCustomers;
        for (const auto& c : found.customers) gotCustomers.push_back(c.id);
        EXPECT_EQ(gotCustomers, customerIds);
        std::vector<std::tuple<std::int64_t, std::string, std::string, std::int64_t, std::int64_t>> gotProjects;
        for (const auto& p : found.projects) {
          gotProjects.emplace_back(p.id, p.customerName, p.ownerName, model::toCents(p.paidAmount),
                                   model::toCents(p.dueAmount));
        }
        EXPECT_EQ(gotProjects, projectRows);
      }
    }
  }

  // A member with a set seed, so each test starts the sequence afresh and gets its ledger
  // independently of the tests run before it.
  std::mt19937 random_{20250315};
  // Filled by generate(). `users` begins with the administrator, followed by the three staff
  // users, so indexes 1 to 3 are staff. The other two keep ids in the order the rows were added,
  // voided ones included.
  std::vector<std::int64_t> users, customers, projects;
};

TEST_F(GeneratedLedgerTest, AnswersMatchThePlainStatementsForEveryUser) {
  generate();
  expectPlainAnswers();
}

// The tallies and summaries follow every change the service makes, and changes made by SQL that
// the service never makes (a follow-up moved to another customer, a receipt to another project).
TEST_F(GeneratedLedgerTest, AnswersStillMatchAfterEditsAndRemovals) {
  generate();
  signInAdmin();
  // Runs a query for one integer. Here it fetches ids, and 0 stands for no row: the removal loop
  // and the loop over visits below both stop on it.
  auto idAt = [&](const std::string& sql) { return count(sql); };
  // Follow-ups: added with and without a date, removed (the earliest-dated one of a customer too).
  for (int i = 0; i < 40; ++i) {
    model::CustomerFollow follow;
    follow.customerId = customers[(i * 7) % customers.size()];
    follow.followType = "电话";
    follow.content = "回访";
    // A third of the new follow-ups have no date. The others get yesterday or 2024-12-31, which is
    // earlier than any generated date and so becomes the earliest one of its customer.
    follow.nextVisitTime = i % 3 == 0 ? "" : (i % 2 ? kYesterday : "2024-12-31");
    svc.AddFollow(follow);
  }
  for (int i = 0; i < 40; ++i) {
    // Sorted by date and then id, so the first round removes the earliest-dated follow-up of the
    // whole ledger. When the one that set a customer's earliest date goes, the tally must find the
    // next.
    svc.DeleteFollow(idAt("SELECT id FROM customer_follow WHERE next_visit_time <> '' ORDER BY next_visit_time, id "
                          "LIMIT 1 OFFSET " + std::to_string(i * 3)));
  }
  // Every follow-up of some customers goes: they are no longer due.
  for (int i = 10; i < 40; ++i) {
    // Deletes one follow-up at a time through the service, until the query finds none, so the
    // tally passes through each earlier date before the customer has none.
    while (const auto id = idAt("SELECT id FROM customer_follow WHERE customer_id = " + std::to_string(customers[i]))) {
      svc.DeleteFollow(id);
    }
  }
  // Visits marked done and moved, to the past and to the future.
  for (int i = 0; i < 30; ++i) {
    const auto id = idAt("SELECT id FROM customer_follow WHERE next_visit_time <> '' ORDER BY id LIMIT 1 OFFSET " +
                         std::to_string(i * 2));
    if (id == 0) break;
    if (i % 3 == 0) svc.MarkFollowVisited(id);
    else svc.RescheduleFollowVisit(id, i % 3 == 1 ? kTomorrow : "2024-11-30");
  }
  // Changes the customer of existing follow-ups, so the earliest date must be worked out again for
  // the customer that loses the row as well as for the one that gains it.
  run("UPDATE customer_follow SET customer_id = " + std::to_string(customers[1]) + " WHERE id % 17 = 0");
  run("UPDATE customer_follow SET next_visit_time = '" + std::string(kTomorrow) + "' WHERE id % 13 = 0");
  // Plans and receipts: added, removed, moved, changed.
  for (int i = 0; i < 30; ++i) {
    const auto project = projects[(i * 11) % projects.size()];
    // Generated projects may be voided or point at a customer that does not exist. The service
    // calls below are made for live projects with a customer.
    if (!count("SELECT COUNT(*) FROM project p JOIN customer c ON c.id = p.customer_id WHERE p.is_delete = 0 AND "
               "p.id = " + std::to_string(project))) {
      continue;
    }
    svc.AddPaymentPlan({0, project, i % 2 ? kToday : "2024-06-01", 100});
    // Generated contracts stay below 1000, so a receipt of 5000 overpays any of them and what is
    // owed must stop at zero. The receipts of 0.1 test exact cents.
    svc.AddPaymentRecord({0, project, "2025-01-01", i % 4 ? 0.1 : 5000, ""});
  }
  for (int i = 0; i < 20; ++i) {
    // Of projects the service can reach: their customer is still there.
    const std::string reachable = " JOIN project p ON p.id = x.project_id JOIN customer c ON c.id = p.customer_id";
    svc.DeletePaymentPlan(idAt("SELECT x.id FROM project_payment_plan x" + reachable +
                               " ORDER BY x.plan_date, x.id LIMIT 1 OFFSET " + std::to_string(i * 5)));
    svc.DeletePaymentRecord(idAt("SELECT x.id FROM project_payment_record x" + reachable +
                                 " ORDER BY x.id LIMIT 1 OFFSET " + std::to_string(i * 4)));
  }
  // Both projects change: one loses the received amount and the other gains it. The next statement
  // adds a single cent, which a sum kept in cents must show.
  run("UPDATE project_payment_record SET project_id = " + std::to_string(projects[2]) + " WHERE id % 19 = 0");
  run("UPDATE project_payment_record SET real_amount = real_amount + 0.01 WHERE id % 7 = 0");
  // Moving a project's earliest instalment to tomorrow can end its being overdue, provided no
  // other instalment is due. The statement after it moves instalments between projects, so the
  // first plan date changes on both sides.
  run("UPDATE project_payment_plan SET plan_date = '" + std::string(kTomorrow) + "' WHERE id % 9 = 0");
  run("UPDATE project_payment_plan SET project_id = " + std::to_string(projects[3]) + " WHERE id % 23 = 0");
  // Customers: renamed, given to another owner, voided by their staff owner, removed with
  // everything on them by the administrator, one row deleted under its projects.
  for (int i = 0; i < 10; ++i) {
    // A new name must reach the customer's own search and also the search for its projects, which
    // match on the customer's name too.
    auto customer = svc.GetCustomer(customers[i * 5]);
    customer.name = text(2) + "改名";
    svc.SaveCustomer(customer);
  }
  // A change of owner moves the customer from one owner's tally to another's while the
  // administrator's total stays the same.
  run("UPDATE customer SET owner_user_id = " + std::to_string(users[2]) + " WHERE id % 29 = 0");
  for (int i = 0; i < 6; ++i) {
    const auto customer = customers[60 + i * 9];
    const auto owner = count("SELECT owner_user_id FROM customer WHERE id = " + std::to_string(customer));
    // The owner may be the account that generate() removed; nobody can sign in as that user, so
    // the customer is skipped.
    if (count("SELECT COUNT(*) FROM sys_user WHERE id = " + std::to_string(owner)) == 0) continue;
    signInAs(owner);
    svc.DeleteCustomer(customer);
  }
  signInAdmin();
  for (int i = 0; i < 4; ++i) svc.DeleteCustomer(customers[150 + i * 13]);
  // Plain SQL, so the customer's projects and follow-ups stay behind without it. The index lies
  // outside those used for the deletions above.
  run("DELETE FROM customer WHERE id = " + std::to_string(customers[200]));
  // Projects: contract changed, moved to another customer, voided, removed.
  for (int i = 0; i < 8; ++i) {
    const auto id = projects[i * 7];
    if (count("SELECT COUNT(*) FROM project p JOIN customer c ON c.id = p.customer_id WHERE p.is_delete = 0 AND "
              "p.id = " + std::to_string(id)) == 0) {
      continue;
    }
    auto project = svc.GetProjectDetail(id).project;
    // Alternates between a contract of 0.3, which small receipts can pay off, and 99999.99, which
    // is far above the receipts made here. Projects thus cross between owing and paid in both
    // directions.
    project.contractAmount = i % 2 ? 0.3 : 99999.99;
    project.customerId = customers[(i * 31) % 100];
    // A project is not moved to a voided customer; the query gives the is_delete flag itself, 1
    // for voided.
    if (count("SELECT is_delete FROM customer WHERE id = " + std::to_string(project.customerId))) continue;
    svc.SaveProject(project);
  }
  run("UPDATE project SET is_delete = 1 WHERE id % 10 = 3");
  // Brings voided projects back and changes their owner in the same statement, so their debt must
  // appear under the new owner and not under the old one.
  run("UPDATE project SET is_delete = 0, owner_user_id = " + std::to_string(users[1]) + " WHERE id % 10 = 4");
  for (const auto id : projects) {
    // Has no is_delete condition, so voided projects are deleted through the service too, as long
    // as their customer row exists.
    if (id % 9 == 0 && count("SELECT COUNT(*) FROM project p JOIN customer c ON c.id = p.customer_id WHERE p.id = " +
                             std::to_string(id))) {
      svc.DeleteProject(id);
    }
  }
  expectPlainAnswers(false);
}

// A file written before the derived tables existed, or with an older layout of them (a package
// restored from an earlier version), gets them built at the next open.
TEST_F(GeneratedLedgerTest, AFileWithoutTheDerivedTablesGetsThemWhenReopened) {
  generate();
  // Read before the tables are taken apart, so the same file can be opened again below.
  const std::string path = database::databasePath();
  // The older layout: the search table without the visit date and its three customer triggers.
  run("DROP TABLE customer_tally; DROP TABLE customer_search; DROP TABLE project_due_tally; DROP TABLE project_summary;"
      "CREATE TABLE customer_search (id INTEGER PRIMARY KEY, owner_user_id INTEGER NOT NULL, is_delete INTEGER NOT "
      "NULL, type TEXT NOT NULL, level TEXT NOT NULL, hay TEXT NOT NULL)");
  {
    auto conn = database::connect();
    // Leaves the triggers named customer_search_after_... where they are and lists all the others,
    // so reopening has to cope with a file that has some of its triggers but not the rest.
    database::Statement triggers(conn, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name NOT LIKE 'customer_search_after_%'");
    std::vector<std::string> names;
    while (triggers.step()) names.push_back(triggers.columnText(0));
    // The names are collected first and the triggers dropped afterwards, so the schema table is
    // not changed while a statement is still reading it.
    for (const auto& name : names) database::execute(conn, ("DROP TRIGGER " + name).c_str());
  }
  database::Reopen(path);
  // This shows that the tables exist; the comparison after it shows that they were filled from
  // rows already in the ledger.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('customer_search', 'customer_tally', "
                  "'project_summary', 'project_due_tally')"),
            4);
  expectPlainAnswers();
  // The rebuilt tables' triggers are in place: a new due customer and a new owed project count.
  signInAdmin();
  // Compares differences rather than totals, as the generated ledger already has figures of its
  // own. One due customer and one project of 10 with no receipts must add 1, 1, 1 and 10.
  const auto before = svc.GetDashboard().stats;
  const auto customer = addCustomer(1, "新客户");
  addFollow(customer, kToday);
  addPlan(addProject(customer, 1, "新项目", 10), kToday, 10);
  const auto after = svc.GetDashboard().stats;
  EXPECT_EQ(after.visitPendingCount, before.visitPendingCount + 1);
  EXPECT_EQ(after.customerTotal, before.customerTotal + 1);
  EXPECT_EQ(after.paymentOverdueCount, before.paymentOverdueCount + 1);
  EXPECT_DOUBLE_EQ(after.totalDueAmount, before.totalDueAmount + 10);
}

// Today is read from the local clock and time zone when no test fixes it. At UTC+14 and UTC-12
// the dates differ at every moment, so a plan dated today at +14 is always in the future at -12.
class LocalTodayTest : public LedgerRows {
 protected:
  // TZ belongs to the whole process, so it has to be put back for the tests that follow. A
  // variable that was not set is removed again, not left as an empty one.
  void TearDown() override {
    if (savedTz_) {
      setenv("TZ", savedTz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
    LedgerRows::TearDown();
  }
  void setZone(const char* tz) {
    setenv("TZ", tz, 1);
    // Changing the variable is not enough by itself: tzset makes the C library read it again.
    tzset();
  }
  // Shifts the UTC time by whole hours and formats it with gmtime_r, so the result does not depend
  // on the TZ setting that the test is changing.
  static std::string dateAtOffset(int hours) {
    const std::time_t t = std::time(nullptr) + hours * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
  }

 private:
  // Runs when the fixture is built, before a test body can change TZ. The value is copied into a
  // string, because the text getenv points to may change at a later setenv.
  std::optional<std::string> savedTz_ = [] {
    const char* tz = std::getenv("TZ");
    return tz ? std::optional<std::string>(tz) : std::nullopt;
  }();
};

// Uses LedgerRows without the clock override, so the service reads the real clock. One stored plan
// is read under two zones: it is due today in the east and still in the future in the west.
TEST_F(LocalTodayTest, TodayIsTheDateOfTheLocalTimeZone) {
  signInAdmin();
  const auto project = addProject(addCustomer(1), 1, "跨时区", 100);
  // A date change during the test would make the expectation stale; take it again then.
  for (int attempt = 0; attempt < 3; ++attempt) {
    run("DELETE FROM project_payment_plan");
    const std::string eastToday = dateAtOffset(14);
    addPlan(project, eastToday, 10);
    // POSIX zone strings count hours west of UTC, so the sign is reversed: "<+14>-14" is UTC+14
    // and "<-12>+12" is UTC-12. The two local times are 26 hours apart.
    setZone("<+14>-14");
    const auto east = svc.GetDashboard();
    setZone("<-12>+12");
    const auto west = svc.GetDashboard();
    // If midnight passed at UTC+14 after the plan was dated, the plan may no longer be from today
    // there. The attempt is dropped and the next one starts by deleting the old plan.
    if (dateAtOffset(14) != eastToday) continue;
    ASSERT_EQ(east.payments.size(), 1u);
    EXPECT_EQ(east.payments[0].planDate, eastToday);
    EXPECT_FALSE(east.payments[0].overdue);
    // Counted though not flagged as overdue: an instalment dated today is already due for the
    // counter, while the flag needs an earlier date.
    EXPECT_EQ(east.stats.paymentOverdueCount, 1);
    EXPECT_TRUE(west.payments.empty());
    EXPECT_EQ(west.stats.paymentOverdueCount, 0);
    return;
  }
  FAIL() << "the date kept changing";
}

class SearchTest : public DashboardTest {};

TEST_F(SearchTest, ABlankKeywordAnswersEmptyListsWithoutAQuery) {
  signInAdmin();
  addCustomer(1, "任何客户");
  database::Close();  // any query would now fail
  for (const std::string keyword : {"", "  ", "\u3000\t\n"}) {
    const auto found = svc.GlobalSearch(keyword);
    EXPECT_TRUE(found.customers.empty());
    EXPECT_TRUE(found.projects.empty());
  }
}

// Characters are counted, not bytes, and after trimming: 65 characters fail whether or not one of
// them is ASCII, while 64 with blanks round them pass and find the customer.
TEST_F(SearchTest, TheKeywordIsLimitedTo64CharactersAfterTrimming) {
  signInAdmin();
  addCustomer(1, repeat("客", 64));
  EXPECT_EQ(errorOf([&] { svc.GlobalSearch(repeat("客", 65)); }), "搜索关键字过长");
  EXPECT_EQ(errorOf([&] { svc.GlobalSearch("x" + repeat("客", 64)); }), "搜索关键字过长");
  EXPECT_EQ(svc.GlobalSearch("\u3000 " + repeat("客", 64) + " ").customers.size(), 1u);
}

TEST_F(SearchTest, CustomersMatchByNameContactOrPhone) {
  signInAdmin();
  const auto owner = addUser("赵六");
  const auto byName = addCustomer(owner, "Acme 精密");
  const auto byContact = addCustomer(1, "乙");
  // The word sits in a different column for each customer, so a search that missed name, contact
  // or phone would lose exactly one id from the first expected list.
  run("UPDATE customer SET contact_name = '张acme' WHERE id = " + std::to_string(byContact));
  const auto byPhone = addCustomer(1, "丙");
  run("UPDATE customer SET phone = '138-ACME' WHERE id = " + std::to_string(byPhone));
  const auto other = addCustomer(1, "丁");
  const auto voided = addCustomer(1, "作废 acme");
  voidCustomer(voided);
  addFollow(byName, kYesterday);

  struct Case {
    std::string keyword;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {"acme", {byPhone, byContact, byName}},  // ASCII letters match in either case
      {" ACME ", {byPhone, byContact, byName}},
      {"精密", {byName}},
      {"138", {byPhone}},
      {"_", {other, byPhone, byContact, byName}},  // % and _ keep their wildcard meaning
      {"a%e", {byPhone, byContact, byName}},
      {"不存在", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword);
    const auto found = svc.GlobalSearch(c.keyword);
    std::vector<std::int64_t> ids;
    for (const auto& customer : found.customers) ids.push_back(customer.id);
    EXPECT_EQ(ids, c.ids);
  }
  const auto found = svc.GlobalSearch("精密");
  ASSERT_EQ(found.customers.size(), 1u);
  EXPECT_EQ(found.customers[0].ownerName, "赵六");
  // The customer has a follow-up dated yesterday, yet a search result leaves this field empty: the
  // date is not filled in by this call.
  EXPECT_EQ(found.customers[0].nextVisitTime, "");
  EXPECT_TRUE(found.customers[0].createTime.valid);
}

// Each live project matches by a different route: its own name, its contract number, or its
// customer's name. The results come newest first, so the last one added leads.
TEST_F(SearchTest, ProjectsMatchByNameContractNumberOrCustomerName) {
  signInAdmin();
  const auto owner = addUser("钱七");
  const auto customer = addCustomer(1, "星河物业");
  const auto voidedCustomer = addCustomer(1, "旧客户");
  voidCustomer(voidedCustomer);
  const auto byName = addProject(customer, owner, "星河二期", 1);
  for (int i = 0; i < 10; ++i) addRecord(byName, 0.1);
  const auto byContract = addProject(voidedCustomer, 1, "机房", 100);
  run("UPDATE project SET contract_no = 'HT-星河-01' WHERE id = " + std::to_string(byContract));
  addRecord(byContract, 30.25);
  const auto byCustomer = addProject(customer, 1, "门禁", 80);
  const auto voided = addProject(customer, 1, "星河作废", 80);
  voidProject(voided);

  const auto found = svc.GlobalSearch("星河");
  ASSERT_EQ(found.projects.size(), 3u);
  EXPECT_EQ(found.projects[0].id, byCustomer);
  EXPECT_EQ(found.projects[1].id, byContract);
  EXPECT_EQ(found.projects[2].id, byName);
  EXPECT_EQ(found.projects[1].customerName, "旧客户");  // a voided customer's project is still found
  EXPECT_DOUBLE_EQ(found.projects[1].paidAmount, 30.25);
  // 100 less the single receipt of 30.25.
  EXPECT_DOUBLE_EQ(found.projects[1].dueAmount, 69.75);
  EXPECT_EQ(found.projects[2].ownerName, "钱七");
  EXPECT_DOUBLE_EQ(found.projects[2].paidAmount, 1);
  EXPECT_EQ(found.projects[2].dueAmount, 0);  // ten receipts of 0.10 pay 1.00 in full
  // The same keyword also finds the one live customer whose name contains it.
  EXPECT_EQ(found.customers.size(), 1u);
}

// All projects belong to a customer whose name does not match, so they are found by their own
// names. The reverse iterators give the last twenty ids added, newest first, which checks the
// choice and the order together.
TEST_F(SearchTest, ThirtyMatchesGiveTheTwentyNewest) {
  signInAdmin();
  const auto customer = addCustomer(1, "其他");
  std::vector<std::int64_t> customers, projects;
  for (int i = 0; i < 30; ++i) {
    customers.push_back(addCustomer(1, "匹配客户" + std::to_string(i)));
    projects.push_back(addProject(customer, 1, "匹配项目" + std::to_string(i)));
  }
  const auto found = svc.GlobalSearch("匹配");
  std::vector<std::int64_t> customerIds, projectIds;
  for (const auto& c : found.customers) customerIds.push_back(c.id);
  for (const auto& p : found.projects) projectIds.push_back(p.id);
  EXPECT_EQ(customerIds, std::vector<std::int64_t>(customers.rbegin(), customers.rbegin() + 20));
  EXPECT_EQ(projectIds, std::vector<std::int64_t>(projects.rbegin(), projects.rbegin() + 20));
}

// Customers are searched before projects. The renamed phone column therefore stops the first
// search, while the missing receipts table lets it pass and stops the second, which needs the paid
// amount.
TEST_F(SearchTest, EachSearchFailsWithItsOwnMessage) {
  signInAdmin();
  const auto customer = addCustomer(1, "星河");
  addProject(customer, 1, "星河项目");
  struct Case {
    std::string sabotage;
    std::string prefix;
  } cases[] = {
      {"ALTER TABLE customer RENAME COLUMN phone TO phone_gone", "搜索客户失败: "},
      {"DROP TABLE project_payment_record", "搜索项目失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sabotage);
    std::string error;
    {
      // The sabotage is never committed: holding the writer makes the call read on it, as any
      // read inside a write does, so the call sees the broken table.
      auto writer = database::connect();
      run("SAVEPOINT sabotage");
      run(c.sabotage);
      error = errorOf([&] { svc.GlobalSearch("星河"); });
      run("ROLLBACK TO sabotage; RELEASE sabotage");
    }
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), c.prefix.size());
  }
  // A row that cannot be read is passed on as the database layer reports it, without a prefix.
  run("UPDATE customer SET create_time = '坏时间'");
  EXPECT_EQ(errorOf([&] { svc.GlobalSearch("星河"); }), "读取时间失败: 列 create_time 的值 \"坏时间\" 不是可识别的时间");
  database::Close();
  EXPECT_EQ(errorOf([&] { svc.GlobalSearch("星河"); }), "搜索客户失败: 数据库已关闭");
}

// Pins the key names and their order in the JSON answers, since whoever reads them goes by these
// names. Both are parsed into ordered_json, because a plain json object would sort its keys and
// hide a change of order.
TEST_F(DashboardTest, TheBridgeAnswersTheRecordsKeys) {
  signInAdmin();
  const auto customer = addCustomer(1, "甲");
  addFollow(customer, kToday);
  addPlan(addProject(customer, 1, "项目甲", 10), kYesterday, 5);
  bridge::Dispatcher dispatcher(svc);
  auto keysOf = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
  };

  const auto reply = dispatcher.call("GetDashboard", "[]");
  ASSERT_TRUE(reply.ok) << reply.error;
  const auto json = nlohmann::ordered_json::parse(reply.value);
  EXPECT_EQ(keysOf(json), (std::vector<std::string>{"stats", "visits", "payments"}));
  EXPECT_EQ(keysOf(json["stats"]),
            (std::vector<std::string>{"visitPendingCount", "paymentOverdueCount", "customerTotal", "totalDueAmount"}));
  ASSERT_EQ(json["visits"].size(), 1u);
  EXPECT_EQ(keysOf(json["visits"][0]),
            (std::vector<std::string>{"followId", "customerId", "customerName", "contactName", "nextVisitTime",
                                      "ownerName"}));
  ASSERT_EQ(json["payments"].size(), 1u);
  EXPECT_EQ(keysOf(json["payments"][0]), (std::vector<std::string>{"projectId", "projectName", "customerName",
                                                                   "planDate", "planAmount", "dueAmount", "overdue"}));
  EXPECT_EQ(json["payments"][0]["overdue"], true);
  EXPECT_EQ(json["stats"]["totalDueAmount"], 10.0);

  const auto found = dispatcher.call("GlobalSearch", R"(["甲"])");
  ASSERT_TRUE(found.ok) << found.error;
  const auto result = nlohmann::ordered_json::parse(found.value);
  EXPECT_EQ(keysOf(result), (std::vector<std::string>{"customers", "projects"}));
  EXPECT_EQ(result["customers"][0]["name"], "甲");
  EXPECT_EQ(result["projects"][0]["projectName"], "项目甲");
  EXPECT_EQ(result["projects"][0]["dueAmount"], 10.0);

  // This user owns nothing, so the lists are empty. They must arrive as [] and not as null, for
  // the dashboard and for a blank search alike.
  signInStaff();
  const auto empty = nlohmann::json::parse(dispatcher.call("GetDashboard", "[]").value);
  EXPECT_EQ(empty["visits"], nlohmann::json::array());
  EXPECT_EQ(empty["payments"], nlohmann::json::array());
  const auto none = nlohmann::json::parse(dispatcher.call("GlobalSearch", R"([" "])").value);
  EXPECT_EQ(none["customers"], nlohmann::json::array());
  EXPECT_EQ(none["projects"], nlohmann::json::array());
  // A call without its argument must be answered with a failed reply.
  EXPECT_FALSE(dispatcher.call("GlobalSearch", "[]").ok);
}


// A writer keeps adding and removing a customer due for a visit while the dashboard is read: the
// counter and the list come from different statements, and both must show the same ledger.
TEST_F(DashboardTest, TheCountersAndTheListsOfOneDashboardSeeOneState) {
  signInAdmin();
  const auto steady = addCustomer(1, "常在");
  addFollow(steady, kYesterday);
  std::atomic<bool> stop{false};
  std::atomic<int> changes{0};
  // Written by the writer thread and read after join(), so it needs no lock.
  std::string writerError;
  std::thread writer([&] {
    // errorOf turns an exception into text here; one that left the thread function would end the
    // whole process.
    writerError = errorOf([&] {
      while (!stop) {
        auto conn = database::connect();
        {
          database::Transaction tx(conn);
          database::Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES ('来去', 1)").run();
          // last_insert_rowid() is the id of the customer inserted just before. SQLite restores
          // that value after a trigger finishes, so rows the triggers insert elsewhere do not
          // disturb it.
          database::Statement(conn,
                              "INSERT INTO customer_follow (customer_id, content, next_visit_time, create_user_id) "
                              "VALUES (last_insert_rowid(), 'x', ?, 1)")
              .bindAll(std::string(kYesterday))
              .run();
          // Customer and follow-up are committed together, so no committed state has a customer
          // without a due visit. The comparison in the reading loop rests on this.
          tx.commit();
        }
        {
          database::Transaction tx(conn);
          // The follow-ups go first because the subquery finds them through the customer rows,
          // which the next statement deletes.
          run("DELETE FROM customer_follow WHERE customer_id IN (SELECT id FROM customer WHERE name = '来去')");
          run("DELETE FROM customer WHERE name = '来去'");
          tx.commit();
        }
        changes += 2;
      }
    });
  });
  int disagreements = 0;
  // Reads at least 300 times and goes on until the writer has made 20 changes, so that the two
  // really overlap. The limit of 20000 ends the loop if the writer makes no progress.
  for (int i = 0; i < 300 || (changes < 20 && i < 20000); ++i) {
    const auto data = svc.GetDashboard();
    // Every committed state has one or two customers, all due, so the visit counter, the length of
    // the list and the customer total must be equal. A commit falling between two of the
    // statements would show up as, for example, 1 against 2.
    if (data.stats.visitPendingCount != static_cast<std::int64_t>(data.visits.size()) ||
        data.stats.customerTotal != data.stats.visitPendingCount) {
      ++disagreements;
    }
  }
  // The writer looks at the flag once per round, so it finishes removing its customer before the
  // thread ends.
  stop = true;
  writer.join();
  EXPECT_EQ(writerError, "");
  EXPECT_GT(changes, 0);
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace velmora::service
