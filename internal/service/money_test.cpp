// Every amount the service takes is rounded to whole cents before its check and stored so: a
// fraction of a cent can neither pass "greater than 0" and then count as nothing paid, nor be
// stored as something the sums read otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/money.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;

TEST(RoundToCents, RoundsTheWrittenDecimalHalfAwayFromZero) {
  struct Case {
    double amount;
    double cents;
  };
  const std::vector<Case> cases = {
      {0.003, 0.0},           {0.005, 0.01},           {0.0049999, 0.0},        {12.345, 12.35},
      {1.005, 1.01},          {2.675, 2.68},           {0.1 + 0.2, 0.3},        {-12.345, -12.35},
      {-0.005, -0.01},        {1e9 + 0.1, 1000000000.1}, {999999999.99, 999999999.99}, {999999999.995, 1000000000.0},
      {5e-324, 0.0},          {42.0, 42.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(model::roundToCents(c.amount), c.cents) << c.amount;
  }
  // A fraction of a cent below zero rounds to zero itself, not to a negative zero.
  EXPECT_FALSE(std::signbit(model::roundToCents(-0.004)));
  // Past 2^53 cents a double holds no cents: such an amount is left as it is, as are NaN and infinity.
  EXPECT_EQ(model::roundToCents(1e15 + 0.5), 1e15 + 0.5);
  EXPECT_TRUE(std::isnan(model::roundToCents(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(model::roundToCents(-std::numeric_limits<double>::infinity()), -std::numeric_limits<double>::infinity());
}

// An amount as sent, and what the two kinds of field make of it: nullopt where it is refused.
struct AmountCase {
  double sent;
  std::optional<double> atLeastZero;  // contract and quotation amounts
  std::optional<double> aboveZero;    // plan and payment record amounts
};

const std::vector<AmountCase> kAmounts = {
    {0.003, 0.0, std::nullopt},
    {0.005, 0.01, 0.01},
    {12.345, 12.35, 12.35},
    {-0.004, 0.0, std::nullopt},
    {-0.005, std::nullopt, std::nullopt},
    {1e9 + 0.1, 1000000000.1, 1000000000.1},
    {999999999.99, 999999999.99, 999999999.99},
    {0.1 + 0.2, 0.3, 0.3},
};

class MoneyTest : public velmora::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    signInAdmin();
    customer = addCustomer(1);
    project = addProject(customer, 1);
  }

  double stored(const std::string& sql, std::int64_t id) {
    auto conn = database::connect();
    database::Statement query(conn, sql);
    query.bind(1, id);
    EXPECT_TRUE(query.step()) << sql;
    return query.columnDouble(0);
  }

  std::int64_t rows(const char* table) { return count(std::string("SELECT COUNT(*) FROM ") + table); }

  std::int64_t customer = 0;
  std::int64_t project = 0;
};

TEST_F(MoneyTest, ContractAndQuotationAmountsAreStoredInWholeCentsAndNegativesRefused) {
  for (const auto& c : kAmounts) {
    SCOPED_TRACE(c.sent);
    model::Project p;
    p.customerId = customer;
    p.projectName = "金额";
    p.contractAmount = c.sent;
    model::CustomerQuote q;
    q.customerId = customer;
    q.quoteName = "报价";
    q.quoteAmount = c.sent;
    const auto projects = rows("project");
    const auto quotes = rows("customer_quote");
    if (!c.atLeastZero) {
      EXPECT_EQ(errorOf([&] { svc.SaveProject(p); }), "合同金额不能为负数");
      EXPECT_EQ(errorOf([&] { svc.AddQuote(q); }), "报价金额不能为负数");
      EXPECT_EQ(rows("project"), projects);
      EXPECT_EQ(rows("customer_quote"), quotes);
      continue;
    }
    const auto id = svc.SaveProject(p);
    EXPECT_EQ(stored("SELECT contract_amount FROM project WHERE id = ?", id), *c.atLeastZero);
    EXPECT_EQ(svc.GetProjectDetail(id).project.dueAmount, *c.atLeastZero);
    // An edit rounds as an insert does.
    p.id = project;
    svc.SaveProject(p);
    EXPECT_EQ(stored("SELECT contract_amount FROM project WHERE id = ?", project), *c.atLeastZero);
    const auto quote = svc.AddQuote(q);
    EXPECT_EQ(stored("SELECT quote_amount FROM customer_quote WHERE id = ?", quote), *c.atLeastZero);
  }
}

TEST_F(MoneyTest, PlanAndPaymentAmountsAreStoredInWholeCentsAndWhatRoundsToNothingIsRefused) {
  for (const auto& c : kAmounts) {
    SCOPED_TRACE(c.sent);
    const auto plans = rows("project_payment_plan");
    const auto records = rows("project_payment_record");
    if (!c.aboveZero) {
      EXPECT_EQ(errorOf([&] { svc.AddPaymentPlan({0, project, "2024-01-01", c.sent}); }), "计划回款金额必须大于0");
      EXPECT_EQ(errorOf([&] { svc.AddPaymentRecord({0, project, "2024-01-01", c.sent, ""}); }), "实际回款金额必须大于0");
      EXPECT_EQ(rows("project_payment_plan"), plans);
      EXPECT_EQ(rows("project_payment_record"), records);
      continue;
    }
    const auto plan = svc.AddPaymentPlan({0, project, "2024-01-01", c.sent});
    EXPECT_EQ(stored("SELECT plan_amount FROM project_payment_plan WHERE id = ?", plan), *c.aboveZero);
    const auto record = svc.AddPaymentRecord({0, project, "2024-01-01", c.sent, ""});
    EXPECT_EQ(stored("SELECT real_amount FROM project_payment_record WHERE id = ?", record), *c.aboveZero);
  }
}

// What is stored is what is summed: the paid figure is the sum of the stored records, to the cent.
TEST_F(MoneyTest, ThePaidAmountIsTheSumOfTheStoredRecords) {
  model::Project p;
  p.id = project;
  p.customerId = customer;
  p.projectName = "合计";
  p.contractAmount = 24.695;  // 24.70
  svc.SaveProject(p);
  svc.AddPaymentRecord({0, project, "2024-01-01", 12.345, ""});  // 12.35
  svc.AddPaymentRecord({0, project, "2024-01-02", 12.345, ""});  // 12.35
  EXPECT_EQ(errorOf([&] { svc.AddPaymentRecord({0, project, "2024-01-03", 0.004, ""}); }), "实际回款金额必须大于0");
  const auto detail = svc.GetProjectDetail(project);
  double sum = 0;
  for (const auto& r : detail.records) sum += r.realAmount;
  EXPECT_EQ(detail.records.size(), 2u);
  EXPECT_EQ(model::toCents(detail.project.paidAmount), model::toCents(sum));
  EXPECT_EQ(detail.project.paidAmount, 24.7);
  EXPECT_EQ(detail.project.dueAmount, 0.0);
}

}  // namespace
}  // namespace velmora::service
