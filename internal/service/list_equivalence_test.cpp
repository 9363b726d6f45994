// The customer and project lists are served by rewritten statements (a derived search table,
// the page's ids picked first, the count skipped after a short page). Here their answers are
// compared with the statements written as plainly as the rules describe them, on a generated
// ledger with ties, voided rows, missing owners, wildcards and both roles.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "database/rows.h"
#include "service/ledger_access.h"
#include "testing/ledger_fixture.h"

namespace velmora::service {
namespace {

using database::Statement;

class ListEquivalenceTest : public velmora::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    std::mt19937 rng(20261221);
    auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    const std::vector<std::string> parts = {"华", "东", "科技", "机电", "ab", "AB", "Ab_1", "x%y", "工程", "贸易", "\x1f", "1380", " "};
    const std::vector<std::string> types = {"潜在客户", "工程客户", "商贸客户", "维保客户"};
    const std::vector<std::string> levels = {"A", "B", "C"};
    staff = addUser("staff1");
    const auto other = addUser("staff2");
    const auto gone = addUser("gone");
    const std::vector<std::int64_t> owners = {1, staff, other, gone};
    auto text = [&](int n) {
      std::string out;
      for (int i = 0; i < n; ++i) out += pick(parts);
      return out;
    };
    auto conn = database::connect();
    database::Transaction transaction(conn);
    for (int i = 0; i < 400; ++i) {
      Statement insert(conn,
                       "INSERT INTO customer (name, type, contact_name, phone, level, owner_user_id, is_delete) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)");
      insert.bindAll(text(1 + rng() % 3), pick(types), text(rng() % 2), text(rng() % 2), pick(levels),
                     owners[rng() % owners.size()], static_cast<std::int64_t>(rng() % 10 == 0)).run();
    }
    // Follow-ups with ties on the time, some without a next visit.
    for (int i = 0; i < 1500; ++i) {
      Statement insert(conn,
                       "INSERT INTO customer_follow (customer_id, follow_time, next_visit_time, create_user_id) "
                       "VALUES (?, ?, ?, 1)");
      const std::string day = "2025-0" + std::to_string(1 + rng() % 3) + "-1" + std::to_string(rng() % 3);
      insert.bindAll(static_cast<std::int64_t>(1 + rng() % 400), day + " 09:00:00",
                     rng() % 3 == 0 ? std::string() : "2025-0" + std::to_string(4 + rng() % 5) + "-01").run();
    }
    // Projects, some of customers that are gone.
    const std::vector<std::string> statuses = {"洽谈中", "执行中", "已完工", "暂停"};
    for (int i = 0; i < 300; ++i) {
      Statement insert(conn,
                       "INSERT INTO project (customer_id, project_name, contract_no, contract_amount, owner_user_id, "
                       "status, is_delete) VALUES (?, ?, ?, ?, ?, ?, ?)");
      insert.bindAll(static_cast<std::int64_t>(1 + rng() % 420), text(1 + rng() % 2), text(rng() % 2),
                     static_cast<double>(rng() % 100000) / 100.0, owners[rng() % owners.size()], pick(statuses),
                     static_cast<std::int64_t>(rng() % 8 == 0)).run();
    }
    for (int i = 0; i < 600; ++i) {
      Statement insert(conn, "INSERT INTO project_payment_record (project_id, real_date, real_amount) VALUES (?, '2025-01-01', ?)");
      insert.bindAll(static_cast<std::int64_t>(1 + rng() % 300), static_cast<double>(rng() % 50000) / 100.0).run();
    }
    Statement(conn, "DELETE FROM customer WHERE id % 37 = 0").run();
    Statement(conn, "DELETE FROM sys_user WHERE username = 'gone'").run();
    Statement(conn, "UPDATE customer SET name = name || 'Z' WHERE id % 11 = 0").run();
    transaction.commit();
  }

  // The customer list as the rules state it: count with the filter, then the page.
  model::PageResult<model::Customer> plainCustomers(const model::CustomerQuery& q, const model::SysUser& user) {
    database::Conditions filter;
    if (!q.includeDeleted) filter.add("c.is_delete = 0");
    const std::string keyword(trimWhiteSpace(q.keyword));
    if (!keyword.empty()) {
      const std::string p = "%" + keyword + "%";
      filter.add("c.name LIKE ? OR c.contact_name LIKE ? OR c.phone LIKE ?", p, p, p);
    }
    if (!q.type.empty()) filter.add("c.type = ?", q.type);
    if (!q.level.empty()) filter.add("c.level = ?", q.level);
    if (!isAdmin(user)) filter.add("c.owner_user_id = ?", user.id);
    const auto paging = Paging::of(q.page, q.pageSize);
    model::PageResult<model::Customer> out;
    auto conn = database::connect();
    out.total = database::scalarInt(conn, "", "SELECT COUNT(*) FROM customer c" + filter.where(), filter);
    database::Query rows(conn, "",
                         "SELECT " +
                             database::selectList<model::Customer>(
                                 {{"nextVisitTime",
                                   "COALESCE((SELECT f.next_visit_time FROM customer_follow f WHERE f.customer_id = "
                                   "c.id AND f.next_visit_time <> '' ORDER BY f.follow_time DESC, f.id DESC LIMIT 1), "
                                   "'')"}}) +
                             " FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id" + filter.where() +
                             " ORDER BY c.id DESC LIMIT ? OFFSET ?",
                         filter, paging.pageSize, paging.offset);
    while (rows.next()) out.list.push_back(database::readRecord<model::Customer>(rows.row()));
    return out;
  }

  model::PageResult<model::Project> plainProjects(const model::ProjectQuery& q, const model::SysUser& user) {
    database::Conditions filter;
    if (!q.includeDeleted) filter.add("p.is_delete = 0");
    const std::string keyword(trimWhiteSpace(q.keyword));
    if (!keyword.empty()) {
      const std::string p = "%" + keyword + "%";
      filter.add("p.project_name LIKE ? OR p.contract_no LIKE ? OR c.name LIKE ?", p, p, p);
    }
    if (!q.status.empty()) filter.add("p.status = ?", q.status);
    if (q.customerId > 0) filter.add("p.customer_id = ?", q.customerId);
    if (!isAdmin(user)) filter.add("p.owner_user_id = ?", user.id);
    const auto paging = Paging::of(q.page, q.pageSize);
    model::PageResult<model::Project> out;
    auto conn = database::connect();
    const std::string from =
        " FROM project p JOIN customer c ON c.id = p.customer_id LEFT JOIN sys_user u ON u.id = p.owner_user_id";
    out.total = database::scalarInt(conn, "", "SELECT COUNT(*)" + from + filter.where(), filter);
    database::Query rows(conn, "",
                         "SELECT " + database::selectList<model::Project>() + from + filter.where() +
                             " ORDER BY p.id DESC LIMIT ? OFFSET ?",
                         filter, paging.pageSize, paging.offset);
    while (rows.next()) out.list.push_back(database::readRecord<model::Project>(rows.row()));
    return out;
  }

  std::int64_t staff = 0;
};

template <class Row>
void expectSamePage(const model::PageResult<Row>& served, const model::PageResult<Row>& plain) {
  EXPECT_EQ(served.total, plain.total);
  ASSERT_EQ(served.list.size(), plain.list.size());
  for (size_t i = 0; i < plain.list.size(); ++i) {
    EXPECT_EQ(served.list[i].id, plain.list[i].id);
    EXPECT_EQ(served.list[i].ownerName, plain.list[i].ownerName);
    if constexpr (std::is_same_v<Row, model::Customer>) {
      EXPECT_EQ(served.list[i].nextVisitTime, plain.list[i].nextVisitTime) << served.list[i].id;
      EXPECT_EQ(served.list[i].name, plain.list[i].name);
    } else {
      EXPECT_EQ(served.list[i].customerName, plain.list[i].customerName);
      EXPECT_EQ(served.list[i].paidAmount, plain.list[i].paidAmount);
    }
  }
}

const std::vector<std::string> kKeywords = {"", "科技", "ab", "AB", "aB", "b_", "_", "%", "x%y", "%y", "Ab_1", "1380",
                                            "\x1f", "华\x1f", " 东 ", "Z", "z", "无此", "技机"};

TEST_F(ListEquivalenceTest, CustomerListAnswersWhatThePlainStatementsAnswer) {
  for (const std::int64_t who : {std::int64_t{1}, staff}) {
    signInAs(who);
    const auto user = *CurrentUser();
    for (const auto& keyword : kKeywords) {
      for (const char* type : {"", "工程客户"}) {
        for (const char* level : {"", "B"}) {
          for (const bool deleted : {false, true}) {
            for (const auto& [page, size] : std::vector<std::pair<int, int>>{{1, 20}, {2, 7}, {3, 20}, {40, 5}, {1, 500}}) {
              model::CustomerQuery q{keyword, type, level, page, size, deleted};
              SCOPED_TRACE("user " + std::to_string(who) + " keyword [" + keyword + "] " + type + level +
                           (deleted ? " +voided" : "") + " page " + std::to_string(page) + "/" + std::to_string(size));
              expectSamePage(svc.ListCustomers(q), plainCustomers(q, user));
            }
          }
        }
      }
    }
  }
}

TEST_F(ListEquivalenceTest, ProjectListAnswersWhatThePlainStatementsAnswer) {
  for (const std::int64_t who : {std::int64_t{1}, staff}) {
    signInAs(who);
    const auto user = *CurrentUser();
    for (const auto& keyword : kKeywords) {
      for (const char* status : {"", "执行中"}) {
        for (const std::int64_t customer : {std::int64_t{0}, std::int64_t{5}}) {
          for (const bool deleted : {false, true}) {
            for (const auto& [page, size] : std::vector<std::pair<int, int>>{{1, 20}, {2, 9}, {30, 5}}) {
              model::ProjectQuery q{keyword, status, customer, page, size, deleted};
              SCOPED_TRACE("user " + std::to_string(who) + " keyword [" + keyword + "] " + status + " customer " +
                           std::to_string(customer) + " page " + std::to_string(page));
              expectSamePage(svc.ListProjects(q), plainProjects(q, user));
            }
          }
        }
      }
    }
  }
}

// After edits and removals through the service, the search table still agrees with the customers.
TEST_F(ListEquivalenceTest, TheSearchTableFollowsEveryChange) {
  signInAdmin();
  auto c = svc.GetCustomer(2);
  c.name = "改名后的Quantum客户";
  svc.SaveCustomer(c);
  svc.DeleteCustomer(3);
  model::Customer fresh;
  fresh.name = "新QUANTUM";
  svc.SaveCustomer(fresh);
  model::CustomerQuery q;
  q.keyword = "quantum";
  const auto page = svc.ListCustomers(q);
  EXPECT_EQ(page.total, 2);
  expectSamePage(page, plainCustomers(q, *CurrentUser()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_search"), count("SELECT COUNT(*) FROM customer"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer c JOIN customer_search s ON s.id = c.id WHERE s.hay = "
                  "lower(c.name) || char(31) || lower(c.contact_name) || char(31) || lower(c.phone) AND "
                  "s.type = c.type AND s.level = c.level AND s.is_delete = c.is_delete AND "
                  "s.owner_user_id = c.owner_user_id"),
            count("SELECT COUNT(*) FROM customer"));
}

// A file without the search table (written before it existed, or restored from elsewhere) gets
// it filled at the next open.
TEST_F(ListEquivalenceTest, AFileWithoutTheSearchTableGetsItAtTheNextOpen) {
  {
    auto conn = database::connect();
    database::execute(conn, "DROP TABLE customer_search; DROP TRIGGER customer_search_after_insert; "
                            "DROP TRIGGER customer_search_after_update; DROP TRIGGER customer_search_after_delete");
  }
  database::Reopen(dbPath());
  signInAdmin();
  model::CustomerQuery q;
  q.keyword = "科技";
  expectSamePage(svc.ListCustomers(q), plainCustomers(q, *CurrentUser()));
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_search"), count("SELECT COUNT(*) FROM customer"));
}

}  // namespace
}  // namespace velmora::service
