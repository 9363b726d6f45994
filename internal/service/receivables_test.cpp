// The receivables charts read tallies kept by triggers. Here their answers are compared with the
// rules worked out plainly in C++ from the ledger's own rows, on a generated ledger that is then
// edited in every way the triggers must follow (receipts and instalments added, moved, changed
// and removed, projects voided, handed to another owner and deleted), for both roles and on
// several days, month ends and a year's turn among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/error.h"
#include "database/rows.h"
#include "model/money.h"
#include "platform/clock.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"

namespace velmora::service {
namespace {

using database::Statement;

// One instalment or one receipt, since both tables are read in the same shape: which list a row
// came from decides whether its date is planned or real. Amounts are held in whole cents, so sums
// and comparisons in expected() are exact.
struct Row {
  std::int64_t id = 0, project = 0;
  std::string date;
  std::int64_t cents = 0;
};

// A project as expected() needs it, voided ones included; the filter on voided and owner is
// applied there and not in the SQL.
struct ProjectRow {
  std::int64_t id = 0, customer = 0, owner = 0;
  bool voided = false;
  std::int64_t contractCents = 0;
};

// Days since 1970-01-01 of a "YYYY-MM-DD" date (the civil calendar).
std::int64_t dayNumber(const std::string& date) {
  // The year is counted from March, so a leap day falls at its end. For 2026-01-31, y becomes
  // 2025, era 5, yoe 25, doy 306 + 30 = 336 and doe 9467; 5 * 146097 + 9467 - 719468 gives 20484.
  // Differences of two such numbers are ages in days across months and years.
  int y = std::stoi(date.substr(0, 4));
  const int m = std::stoi(date.substr(5, 2));
  const int d = std::stoi(date.substr(8, 2));
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<std::int64_t>(era) * 146097 + doe - 719468;
}

class ReceivablesTest : public velmora::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    staff = addUser("staff1");
    other = addUser("staff2");
  }

  // A ledger of 60 customers and 150 projects with instalments and receipts around 2026,
  // partial payments, overpayments and projects without instalments among them.
  void generate(unsigned seed) {
    // The seed fixes the sequence of numbers, and plain remainders are taken from it because the
    // standard distributions may differ between libraries.
    std::mt19937 rng(seed);
    // Account 1 is the administrator. With two staff accounts among the owners, a staff user's
    // charts must leave out both the administrator's projects and a colleague's.
    const std::vector<std::int64_t> owners = {1, staff, other};
    auto conn = database::connect();
    database::Transaction transaction(conn);
    for (int i = 0; i < 60; ++i) {
      // Projects below pick their customer as 1 to 60, so this must run on a ledger where these
      // rows receive exactly those ids. About one customer in nine is voided, to test that its
      // projects still count in the ages but not among the top customers.
      Statement insert(conn, "INSERT INTO customer (name, owner_user_id, is_delete) VALUES (?, ?, ?)");
      insert.bindAll("客户" + std::to_string(i), owners[rng() % 3], static_cast<std::int64_t>(rng() % 9 == 0)).run();
    }
    auto date = [&] {
      // Month ends and the turn of the year come up often.
      const int year = 2025 + static_cast<int>(rng() % 3);
      const int month = 1 + static_cast<int>(rng() % 12);
      // One draw in four lands on 28 to 31; the cap below then keeps the date valid, as 28 in
      // February and 30 in other months. A drawn 31 becomes 28 in February and 30 in January, so
      // the 31st never comes from here.
      const int day = rng() % 4 == 0 ? 28 + static_cast<int>(rng() % 4) : 1 + static_cast<int>(rng() % 28);
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, std::min(day, month == 2 ? 28 : 30));
      return std::string(text);
    };
    for (int i = 0; i < 150; ++i) {
      Statement insert(conn,
                       "INSERT INTO project (customer_id, project_name, contract_amount, owner_user_id, is_delete) "
                       "VALUES (?, '项目', ?, ?, ?)");
      insert.bindAll(static_cast<std::int64_t>(1 + rng() % 60), static_cast<double>(rng() % 5000000) / 100.0,
                     owners[rng() % 3], static_cast<std::int64_t>(rng() % 10 == 0)).run();
      const std::int64_t project = insert.lastInsertId();
      // Two draws can give none: one in five outright, and one in six of the rest, so about a
      // third of the projects have no instalments. The others have up to five.
      const int plans = rng() % 5 == 0 ? 0 : static_cast<int>(rng() % 6);
      for (int p = 0; p < plans; ++p) {
        Statement plan(conn, "INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES (?, ?, ?)");
        plan.bindAll(project, date(), static_cast<double>(rng() % 1500000) / 100.0).run();
      }
      // Up to three receipts of about 20000 each can exceed a contract that stays below 50000,
      // which yields the overpaid projects.
      const int records = static_cast<int>(rng() % 4);
      for (int r = 0; r < records; ++r) {
        Statement record(conn,
                         "INSERT INTO project_payment_record (project_id, real_date, real_amount) VALUES (?, ?, ?)");
        // Amounts with fractions of a cent, as an old file may hold them.
        record.bindAll(project, date(), static_cast<double>(rng() % 2000000) / 100.0 + (rng() % 2) * 0.004).run();
      }
    }
    transaction.commit();
  }

  // Edits of every kind, through SQL as any write of the program reaches the tables.
  void edit(unsigned seed) {
    // Project ids are drawn from the 150 that generate() made. An id deleted by an earlier edit
    // simply matches no project row, and a second call with another seed works on what the first
    // one left.
    std::mt19937 rng(seed);
    auto conn = database::connect();
    auto run = [&](const std::string& sql) { Statement(conn, sql).run(); };
    for (int i = 0; i < 80; ++i) {
      const auto id = std::to_string(1 + rng() % 150);
      switch (rng() % 9) {
        // Flips the mark, so the tallies must both drop a project that is voided and take back one
        // that is restored.
        case 0: run("UPDATE project SET is_delete = 1 - is_delete WHERE id = " + id); break;
        case 1: run("UPDATE project SET owner_user_id = " + std::to_string(staff) + " WHERE id = " + id); break;
        case 2: run("UPDATE project SET contract_amount = contract_amount * 2, project_name = 'x' WHERE id = " + id); break;
        // For a project without receipts MIN(id) is NULL, the comparison matches nothing and the
        // edit changes no row.
        case 3: run("DELETE FROM project_payment_record WHERE id = (SELECT MIN(id) FROM project_payment_record WHERE project_id = " + id + ")"); break;
        // Gives all the project's instalments one date, which is also one of the days checked:
        // this tests the tie between equal dates and an instalment due today.
        case 4: run("UPDATE project_payment_plan SET plan_date = '2026-12-21' WHERE project_id = " + id); break;
        // Amount and month change in one statement, so the old amount must leave the old month and
        // the new amount enter November.
        case 5: run("UPDATE project_payment_record SET real_amount = real_amount + 1000, real_date = '2026-11-30' WHERE project_id = " + id); break;
        // Takes instalments from several projects at once and gives them to one, so the first
        // unpaid date may change for each project that loses some as well as for the one that
        // gains them.
        case 6: run("UPDATE project_payment_plan SET project_id = " + id + " WHERE id % 23 = " + std::to_string(rng() % 23)); break;
        case 7: run("DELETE FROM project_payment_plan WHERE project_id = " + id + " AND id % 2 = 0"); break;
        case 8: run("DELETE FROM project WHERE id = " + id); break;
      }
    }
    run("INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES (3, '2026-02-28', 123.45)");
    run("INSERT INTO project_payment_record (project_id, real_date, real_amount) VALUES (3, '2026-12-31', 0.01)");
  }

  template <class T>
  std::vector<T> readAll(const std::string& sql) {
    auto conn = database::connect();
    Statement query(conn, sql);
    std::vector<T> rows;
    while (query.step()) {
      // T decides which columns are expected: id, project, date, amount for Row, and id, customer,
      // owner, voided, contract amount for the other branch. The SELECT must list them in that
      // order.
      if constexpr (std::is_same_v<T, Row>) {
        // Each amount is turned into cents on its own row before anything is summed, so the stray
        // 0.004 of several receipts cannot add up to an extra cent.
        rows.push_back({query.columnInt(0), query.columnInt(1), query.columnText(2), model::toCents(query.columnDouble(3))});
      } else {
        rows.push_back({query.columnInt(0), query.columnInt(1), query.columnInt(2), query.columnInt(3) != 0,
                        model::toCents(query.columnDouble(4))});
      }
    }
    return rows;
  }

  // The charts as the rules state them, for a user (0: the administrator) on a day.
  model::ReceivableCharts expected(std::int64_t onlyOwner, const std::string& today) {
    const auto projects =
        readAll<ProjectRow>("SELECT id, customer_id, owner_user_id, is_delete, contract_amount FROM project ORDER BY id");
    // The order matters: receipts cover instalments by date, and by id among equal dates, and the
    // walk below relies on it.
    const auto plans = readAll<Row>("SELECT id, project_id, plan_date, plan_amount FROM project_payment_plan ORDER BY plan_date, id");
    const auto records = readAll<Row>("SELECT id, project_id, real_date, real_amount FROM project_payment_record");
    std::map<std::int64_t, std::string> customerNames;
    std::map<std::int64_t, bool> customerVoided;
    {
      auto conn = database::connect();
      Statement query(conn, "SELECT id, name, is_delete FROM customer");
      while (query.step()) {
        customerNames[query.columnInt(0)] = query.columnText(1);
        customerVoided[query.columnInt(0)] = query.columnInt(2) != 0;
      }
    }
    // Points into projects, which must stay unchanged while this map is in use.
    std::map<std::int64_t, const ProjectRow*> live;
    for (const auto& p : projects) {
      if (!p.voided && (onlyOwner == 0 || p.owner == onlyOwner)) live[p.id] = &p;
    }
    model::ReceivableCharts charts;
    charts.today = today;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> byMonth;
    // Rows of voided projects, of other owners' projects and of projects no longer in the table
    // are all dropped by the same lookup.
    for (const auto& pl : plans) if (live.count(pl.project)) byMonth[pl.date.substr(0, 7)].first += pl.cents;
    for (const auto& r : records) if (live.count(r.project)) byMonth[r.date.substr(0, 7)].second += r.cents;
    int year = std::stoi(today.substr(0, 4)), month = std::stoi(today.substr(5, 2));
    for (int back = 11; back >= 0; --back) {
      // Months are counted on one line so that the year turns by itself: for today 2026-01-31 and
      // back 1, 24312 - 1 = 24311 gives year 2025 and remainder 11, so "2025-12".
      int index = year * 12 + month - 1 - back;
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d", index / 12, index % 12 + 1);
      // A month without rows is created here with two zeros, so the answer has twelve months even
      // on an empty ledger.
      const auto sums = byMonth[text];
      charts.months.push_back({text, model::fromCents(sums.first), model::fromCents(sums.second)});
    }
    std::map<std::string, model::AgeingBucket> buckets;
    std::map<std::int64_t, model::CustomerOwing> owing;
    for (const auto& [id, p] : live) {
      std::int64_t received = 0;
      for (const auto& r : records) if (r.project == id) received += r.cents;
      const std::int64_t due = p->contractCents - received;
      if (due <= 0) continue;
      std::string bucket = "noPlan";
      std::int64_t covered = 0;
      bool anyPlan = false;
      for (const auto& pl : plans) {
        if (pl.project != id) continue;
        if (!anyPlan) bucket = "notDue";
        anyPlan = true;
        covered += pl.cents;
        // An instalment is covered when the running total up to it is no more than what was
        // received. With 300 + 300 planned and 300 received, the first passes (300 <= 300) and the
        // second stops the walk (600 > 300).
        if (covered <= received) continue;
        // An instalment due today has age 0 and falls in days1To30; a later one leaves the bucket
        // at notDue.
        if (pl.date <= today) {
          const auto days = dayNumber(today) - dayNumber(pl.date);
          bucket = days <= 30 ? "days1To30" : days <= 90 ? "days31To90" : days <= 180 ? "days91To180" : "daysOver180";
        }
        break;
      }
      buckets[bucket].dueAmount += model::fromCents(due);
      buckets[bucket].projectCount += 1;
      // The ages above have already counted this project: a voided or missing customer is left out
      // of the customer list only.
      if (customerNames.count(p->customer) && !customerVoided[p->customer]) {
        auto& c = owing[p->customer];
        c.customerId = p->customer;
        c.customerName = customerNames[p->customer];
        c.dueAmount += model::fromCents(due);
        c.projectCount += 1;
      }
    }
    for (const char* key : model::kAgeingBuckets) {
      // Rounding removes the drift of adding doubles. A bucket nobody fell into is created here as
      // zero, so the list always has the full set of keys in their fixed order.
      charts.ageing.push_back({key, model::roundToCents(buckets[key].dueAmount), buckets[key].projectCount});
    }
    std::vector<model::CustomerOwing> top;
    for (auto& [id, c] : owing) {
      c.dueAmount = model::roundToCents(c.dueAmount);
      top.push_back(c);
    }
    // The amounts must be rounded before this, or two equal debts could differ in the last bits
    // and miss the tie-break by id that the service's query uses.
    std::sort(top.begin(), top.end(), [](const auto& a, const auto& b) {
      return a.dueAmount != b.dueAmount ? a.dueAmount > b.dueAmount : a.customerId < b.customerId;
    });
    if (top.size() > 10) top.resize(10);
    charts.topCustomers = top;
    return charts;
  }

  void expectCharts(const model::ReceivableCharts& want, const model::ReceivableCharts& got, const std::string& when) {
    EXPECT_EQ(got.today, want.today) << when;
    // A failed ASSERT leaves only this helper, before the loops could index past the end of a
    // shorter list; the caller goes on with the next day or user.
    ASSERT_EQ(got.months.size(), 12u) << when;
    for (std::size_t i = 0; i < want.months.size(); ++i) {
      EXPECT_EQ(got.months[i].month, want.months[i].month) << when;
      EXPECT_DOUBLE_EQ(got.months[i].plannedAmount, want.months[i].plannedAmount) << when << " " << want.months[i].month;
      EXPECT_DOUBLE_EQ(got.months[i].receivedAmount, want.months[i].receivedAmount) << when << " " << want.months[i].month;
    }
    ASSERT_EQ(got.ageing.size(), want.ageing.size()) << when;
    for (std::size_t i = 0; i < want.ageing.size(); ++i) {
      EXPECT_EQ(got.ageing[i].bucket, want.ageing[i].bucket) << when;
      EXPECT_DOUBLE_EQ(got.ageing[i].dueAmount, want.ageing[i].dueAmount) << when << " " << want.ageing[i].bucket;
      EXPECT_EQ(got.ageing[i].projectCount, want.ageing[i].projectCount) << when << " " << want.ageing[i].bucket;
    }
    ASSERT_EQ(got.topCustomers.size(), want.topCustomers.size()) << when;
    for (std::size_t i = 0; i < want.topCustomers.size(); ++i) {
      EXPECT_EQ(got.topCustomers[i].customerId, want.topCustomers[i].customerId) << when << " #" << i;
      EXPECT_EQ(got.topCustomers[i].customerName, want.topCustomers[i].customerName) << when;
      EXPECT_DOUBLE_EQ(got.topCustomers[i].dueAmount, want.topCustomers[i].dueAmount) << when;
      EXPECT_EQ(got.topCustomers[i].projectCount, want.topCustomers[i].projectCount) << when;
    }
  }

  void expectAllRolesAndDays(const std::string& when) {
    const std::vector<platform::LocalDateTime> days = {
        {2026, 12, 21, 10, 0, 0}, {2026, 1, 31, 23, 59, 59}, {2027, 1, 1, 0, 0, 1}, {2026, 3, 1, 0, 0, 0},
        {2025, 2, 28, 12, 0, 0}};
    for (const auto& day : days) {
      // The clock must be set before today is read and stay set during the calls, so that the
      // service and expected() work on the same day. It lasts for one turn of the loop.
      platform::LocalTimeOverride clock(day);
      const std::string today = platform::today();
      for (const std::int64_t user : {std::int64_t{1}, staff}) {
        signInAs(user);
        const auto charts = svc.GetReceivableCharts();
        const std::string who = when + (user == 1 ? " admin " : " staff ") + today;
        // For expected(), 0 means no owner filter, so the administrator's id 1 is translated and a
        // staff id is passed as it is.
        expectCharts(expected(user == 1 ? 0 : user, today), charts, who);
        // The project list of a bucket holds the projects the bucket counted.
        for (const auto& bucket : charts.ageing) {
          model::ProjectQuery query;
          query.ageing = bucket.bucket;
          query.pageSize = 100;
          EXPECT_EQ(svc.ListProjects(query).total, bucket.projectCount) << who << " " << bucket.bucket;
        }
      }
    }
  }

  // Account ids filled in by SetUp. Until then they are 0, which expected() would take for the
  // administrator.
  std::int64_t staff = 0, other = 0;
};

TEST_F(ReceivablesTest, AnswersWhatTheRulesGiveOnAGeneratedLedgerAndAfterEveryKindOfEdit) {
  generate(7);
  expectAllRolesAndDays("generated");
  edit(11);
  expectAllRolesAndDays("edited");
  edit(12);
  expectAllRolesAndDays("edited twice");
}

TEST_F(ReceivablesTest, CoversInstalmentsInDateOrderAndAgesByTheFirstUnpaidOne) {
  // Fixes today for the whole test, since the expected ages below depend on it.
  platform::LocalTimeOverride clock({2026, 12, 21, 9, 0, 0});
  const auto customer = addCustomer(1, "华东机电");
  const auto project = addProject(customer, 1, "厂房", 1000);
  auto conn = database::connect();
  auto plan = [&](const char* date, double amount) {
    Statement(conn, "INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES (?, ?, ?)")
        .bindAll(project, std::string(date), amount).run();
  };
  // The receipt's date is the same each time because the ages depend only on how much was
  // received.
  auto pay = [&](double amount) {
    Statement(conn, "INSERT INTO project_payment_record (project_id, real_date, real_amount) VALUES (?, '2026-12-01', ?)")
        .bindAll(project, amount).run();
  };
  // Names the first bucket that holds a project, which is enough because this ledger has a single
  // one. std::to_string writes six decimals, hence "1000.000000".
  auto bucketOf = [&] {
    signInAdmin();
    for (const auto& b : svc.GetReceivableCharts().ageing) if (b.projectCount > 0) return b.bucket + " " + std::to_string(b.dueAmount);
    return std::string("none");
  };
  EXPECT_EQ(bucketOf(), "noPlan 1000.000000");
  // Given later, dated earlier: still the first instalment to cover.
  plan("2026-12-01", 300);
  // This one is 203 days old on 2026-12-21, the other only 20, so the answer shows which of them
  // was taken as the first unpaid.
  plan("2026-06-01", 300);
  EXPECT_EQ(bucketOf(), "daysOver180 1000.000000");
  pay(300);
  EXPECT_EQ(bucketOf(), "days1To30 700.000000");
  // Received is now 599.99 against 600 planned: one missing cent keeps the second instalment
  // unpaid.
  pay(299.99);
  EXPECT_EQ(bucketOf(), "days1To30 400.010000");
  pay(0.01);
  // Both instalments covered, money still owed: nothing is due yet.
  EXPECT_EQ(bucketOf(), "notDue 400.000000");
  // Planned is now 700 against 600 received, and the unpaid instalment is due on the very day of
  // the test.
  plan("2026-12-21", 100);
  EXPECT_EQ(bucketOf(), "days1To30 400.000000");
  pay(500);
  // Paid beyond the contract: owes nothing, counts nowhere.
  EXPECT_EQ(bucketOf(), "none");
}

TEST_F(ReceivablesTest, TheProjectListRefusesAnAgeThatIsNoBucket) {
  signInAdmin();
  // Near misses: wrong case, an unknown word, a leading blank and an SQL wildcard. The key must
  // match a bucket exactly.
  for (const char* key : {"days1to30", "overdue", " notDue", "%"}) {
    model::ProjectQuery query;
    query.ageing = key;
    EXPECT_EQ(velmora::testing::errorOf([&] { svc.ListProjects(query); }), "账龄分组无效") << key;
  }
  model::ProjectQuery query;
  query.ageing = "noPlan";
  // The counterpart: errorOf answers an empty text for a valid key, so the refusals above come
  // from the key itself.
  EXPECT_EQ(velmora::testing::errorOf([&] { svc.ListProjects(query); }), "");
}

TEST_F(ReceivablesTest, NeedsASignedInUserAndEachStatementFailsWithItsOwnMessage) {
  // Must come before the sign-in below.
  EXPECT_EQ(velmora::testing::errorOf([&] { svc.GetReceivableCharts(); }), "尚未登录");
  signInAdmin();
  // A project owing money, so that every statement has a row to read.
  addProject(addCustomer(1), 1, "欠款项目", 500);
  // The cases follow the order in which the service runs its statements. Dropping
  // project_receivable would break the customer query too, but the ages are read first and their
  // message is the one reported.
  struct Case {
    const char* sabotage;
    std::string prefix;
  } cases[] = {
      {"DROP TABLE receivable_month", "统计回款趋势失败: "},
      {"DROP TABLE project_receivable", "统计欠款账龄失败: "},
      {"DROP TABLE customer", "统计欠款客户失败: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sabotage);
    std::string error;
    {
      // Holding the writer makes the call read on it and see the table gone; never committed.
      auto writer = database::connect();
      database::execute(writer, "SAVEPOINT sabotage");
      database::execute(writer, c.sabotage);
      error = velmora::testing::errorOf([&] { svc.GetReceivableCharts(); });
      // ROLLBACK TO brings the table back but leaves the savepoint open; RELEASE then closes it,
      // so the next case starts with all tables in place.
      database::execute(writer, "ROLLBACK TO sabotage; RELEASE sabotage");
    }
    // rfind from position 0 can match only at the start, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
    EXPECT_GT(error.size(), c.prefix.size()) << "the cause is missing";
  }
  // Shows that the dropped tables are back and that the failed calls left nothing behind that
  // stops a later one.
  EXPECT_EQ(velmora::testing::errorOf([&] { svc.GetReceivableCharts(); }), "");
}

}  // namespace
}  // namespace velmora::service
