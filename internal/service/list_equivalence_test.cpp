// The customer and project lists and the global search are served by rewritten statements (a
// derived search table, a trigram index for its candidates, the page's ids picked first, the count
// skipped after a short page). Here their answers are compared with the statements written as
// plainly as the rules describe them, on a generated ledger with ties, voided rows, missing
// owners, wildcards, letters LIKE does not fold, and both roles.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "database/keyword_filter.h"
#include "database/rows.h"
#include "service/ledger_access.h"
#include "testing/error_of.h"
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
    const std::vector<std::string> parts = {"华", "东", "科技", "机电", "ab", "AB", "Ab_1", "x%y", "工程", "贸易",
                                            "\x1f", "1380", " ", "Ä", "ä", "É", "é", "有限公司", "13800138000",
                                            "a b", "q\"uo", "abcx", "bcdy"};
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

  // The order of a list as the columns state it: the value the row shows, then the id, both in
  // the direction asked; a customer without a next visit before any date.
  static std::string plainOrder(const std::string& sortBy, const std::string& sortOrder, const std::string& id) {
    if (sortBy.empty()) return " ORDER BY " + id + " DESC";
    const std::map<std::string, std::string> values = {
        {"name", "c.name"},
        {"nextVisitTime",
         "(SELECT f.next_visit_time FROM customer_follow f WHERE f.customer_id = c.id AND f.next_visit_time <> '' "
         "ORDER BY f.follow_time DESC, f.id DESC LIMIT 1)"},
        {"projectName", "p.project_name"},
        {"contractAmount", "p.contract_amount"},
        {"dueAmount",
         "MAX(0, ROUND(p.contract_amount * 100) - COALESCE((SELECT SUM(ROUND(r.real_amount * 100)) FROM "
         "project_payment_record r WHERE r.project_id = p.id), 0))"},
    };
    const std::string direction = sortOrder == "desc" ? " DESC" : " ASC";
    return " ORDER BY " + values.at(sortBy) + direction + ", " + id + direction;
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
                             plainOrder(q.sortBy, q.sortOrder, "c.id") + " LIMIT ? OFFSET ?",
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
                             plainOrder(q.sortBy, q.sortOrder, "p.id") + " LIMIT ? OFFSET ?",
                         filter, paging.pageSize, paging.offset);
    while (rows.next()) out.list.push_back(database::readRecord<model::Project>(rows.row()));
    return out;
  }

  // The global search as the rules state it: the twenty newest live customers and projects the
  // user reaches whose texts hold the keyword.
  model::SearchResult plainSearch(const std::string& keyword, const model::SysUser& user) {
    model::SearchResult out;
    const std::string trimmed(trimWhiteSpace(keyword));
    if (trimmed.empty()) return out;
    const std::string p = "%" + trimmed + "%";
    const std::string own = isAdmin(user) ? "" : " AND c.owner_user_id = " + std::to_string(user.id);
    const std::string ownProject = isAdmin(user) ? "" : " AND p.owner_user_id = " + std::to_string(user.id);
    auto conn = database::connect();
    out.customers = database::readRecords<model::Customer>(
        conn, "",
        "SELECT " + database::selectList<model::Customer>() +
            " FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id WHERE c.is_delete = 0 AND (c.name LIKE ? "
            "OR c.contact_name LIKE ? OR c.phone LIKE ?)" + own + " ORDER BY c.id DESC LIMIT 20",
        p, p, p);
    out.projects = database::readRecords<model::Project>(
        conn, "",
        "SELECT " + database::selectList<model::Project>() +
            " FROM project p JOIN customer c ON c.id = p.customer_id LEFT JOIN sys_user u ON u.id = p.owner_user_id "
            "WHERE p.is_delete = 0 AND (p.project_name LIKE ? OR p.contract_no LIKE ? OR c.name LIKE ?)" + ownProject +
            " ORDER BY p.id DESC LIMIT 20",
        p, p, p);
    return out;
  }

  // Every list and the search, for both roles, against the plain statements, on a few pages.
  void expectEveryAnswerPlain(const std::vector<std::string>& keywords);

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

// Keywords of two characters and more, which the trigram index serves, beside the ones it cannot
// serve: CJK, ASCII in both cases, letters that LIKE does not fold ("Ä" and "ä" are two letters to
// it, and to the index), phone digits, one and two characters, wildcards, blanks
// inside and around, a double quote, the separator, and words that match nothing. "abcd" and
// "xbcd" have every piece in rows that do not hold them (the texts hold "abcx" and "bcdy"), which
// the pieces' positions tell apart. Two characters that end a text ("80", "00" of a phone) are
// found at its end as anywhere.
const std::vector<std::string> kIndexKeywords = {
    "有限公司", "限公", "华东科", "科技机电", "ABAB", "abab", "aBaB", "bab", "Ä", "ä", "ÄÉ", "Äab", "äab", "ÄAB",
    "É", "é", "Éé", "é有限", "138", "13800138000", "380013", "0138", "a b", "  a b  ", "   ", "q\"u", "\"uo",
    "1%8", "13_0", "%%%", "___", "ab\x1f" "ab", "司\x1f", "无此名称", "zzzz", "Z", "Q", "abcd", "xbcd", "abcdy",
    "80", "00", "公司", "Ab", "éé", "\"u", "a ", " b", "yé"};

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
              model::ProjectQuery q{keyword, status, customer, page, size, deleted, ""};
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

void expectSameSearch(const model::SearchResult& served, const model::SearchResult& plain) {
  ASSERT_EQ(served.customers.size(), plain.customers.size());
  for (size_t i = 0; i < plain.customers.size(); ++i) {
    EXPECT_EQ(served.customers[i].id, plain.customers[i].id);
    EXPECT_EQ(served.customers[i].name, plain.customers[i].name);
  }
  ASSERT_EQ(served.projects.size(), plain.projects.size());
  for (size_t i = 0; i < plain.projects.size(); ++i) {
    EXPECT_EQ(served.projects[i].id, plain.projects[i].id);
    EXPECT_EQ(served.projects[i].customerName, plain.projects[i].customerName);
  }
}

void ListEquivalenceTest::expectEveryAnswerPlain(const std::vector<std::string>& keywords) {
  for (const std::int64_t who : {std::int64_t{1}, staff}) {
    signInAs(who);
    const auto user = *CurrentUser();
    for (const auto& keyword : keywords) {
      for (const bool deleted : {false, true}) {
        for (const auto& [page, size] : std::vector<std::pair<int, int>>{{1, 20}, {2, 7}, {1, 500}}) {
          SCOPED_TRACE("user " + std::to_string(who) + " keyword [" + keyword + "]" + (deleted ? " +voided" : "") +
                       " page " + std::to_string(page) + "/" + std::to_string(size));
          const model::CustomerQuery customers{keyword, "", "", page, size, deleted};
          expectSamePage(svc.ListCustomers(customers), plainCustomers(customers, user));
          const model::ProjectQuery projects{keyword, "", 0, page, size, deleted, ""};
          expectSamePage(svc.ListProjects(projects), plainProjects(projects, user));
        }
      }
      SCOPED_TRACE("search: user " + std::to_string(who) + " keyword [" + keyword + "]");
      expectSameSearch(svc.GlobalSearch(keyword), plainSearch(keyword, user));
    }
  }
}

// Both lists by every column they sort by, both ways, for both roles, with and without keywords
// and filters, on pages deep enough to cross ties: the same rows in the same order as the plain
// statement. Then again after follow-ups are added, moved, edited and removed, which move the
// next visit the customer list sorts by.
TEST_F(ListEquivalenceTest, SortedListsAnswerWhatThePlainStatementsAnswer) {
  const std::vector<std::string> keywords = {"", "科技", "ab", "有限公司", "%", "无此名称"};
  const std::vector<std::pair<int, int>> pages = {{1, 20}, {2, 7}, {5, 20}, {40, 5}, {1, 500}};
  auto compareAll = [&](const std::string& when) {
    for (const std::int64_t who : {std::int64_t{1}, staff}) {
      signInAs(who);
      const auto user = *CurrentUser();
      for (const char* order : {"", "asc", "desc"}) {
        for (const auto& keyword : keywords) {
          for (const auto& [page, size] : pages) {
            const std::string trace = when + ": user " + std::to_string(who) + " keyword [" + keyword + "] " +
                                      order + " page " + std::to_string(page) + "/" + std::to_string(size);
            for (const char* key : {"name", "nextVisitTime"}) {
              SCOPED_TRACE(trace + " customers by " + key);
              model::CustomerQuery q{keyword, "", "", page, size, false, key, order};
              expectSamePage(svc.ListCustomers(q), plainCustomers(q, user));
              q.type = "工程客户";
              q.includeDeleted = true;
              expectSamePage(svc.ListCustomers(q), plainCustomers(q, user));
            }
            for (const char* key : {"projectName", "contractAmount", "dueAmount"}) {
              SCOPED_TRACE(trace + " projects by " + key);
              model::ProjectQuery q{keyword, "", 0, page, size, false, "", key, order};
              expectSamePage(svc.ListProjects(q), plainProjects(q, user));
              q.status = "执行中";
              q.includeDeleted = true;
              expectSamePage(svc.ListProjects(q), plainProjects(q, user));
            }
          }
        }
      }
    }
  };
  compareAll("as filled");

  {
  auto conn = database::connect();
  Statement(conn, "INSERT INTO customer_follow (customer_id, follow_time, next_visit_time, create_user_id) "
                  "SELECT id, '2025-09-01 09:00:00', '2025-12-0' || (id % 9 + 1), 1 FROM customer WHERE id % 5 = 0")
      .run();
  Statement(conn, "UPDATE customer_follow SET customer_id = customer_id + 1 WHERE id % 13 = 0").run();
  Statement(conn, "UPDATE customer_follow SET next_visit_time = '' WHERE id % 7 = 0").run();
  Statement(conn, "UPDATE customer_follow SET follow_time = '2026-01-01 08:00:00' WHERE id % 17 = 0").run();
  Statement(conn, "DELETE FROM customer_follow WHERE id % 3 = 0").run();
  Statement(conn, "INSERT INTO customer (name, owner_user_id) VALUES ('新客户', 1)").run();
  Statement(conn, "UPDATE project SET contract_amount = 0 WHERE id % 6 = 0").run();
  }
  compareAll("after edits");
}

// A sort the lists do not know is refused by name, before anything is read.
TEST_F(ListEquivalenceTest, AnUnknownSortIsRefused) {
  signInAdmin();
  struct Case {
    const char* by;
    const char* order;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"id", "", "排序字段不正确"},          {"c.name", "asc", "排序字段不正确"},
      {"Name", "", "排序字段不正确"},        {"name; DROP TABLE customer", "", "排序字段不正确"},
      {"name", "DESC", "排序方向只能是 asc 或 desc"}, {"name", "up", "排序方向只能是 asc 或 desc"},
      {"", "sideways", "排序方向只能是 asc 或 desc"}, {"projectName", "", "排序字段不正确"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.by) + " / " + c.order);
    model::CustomerQuery customers;
    customers.sortBy = c.by;
    customers.sortOrder = c.order;
    EXPECT_EQ(velmora::testing::errorOf([&] { svc.ListCustomers(customers); }), c.message);
  }
  model::ProjectQuery projects;
  projects.sortBy = "name";
  EXPECT_EQ(velmora::testing::errorOf([&] { svc.ListProjects(projects); }), "排序字段不正确");
  projects.sortBy = "dueAmount";
  projects.sortOrder = "descending";
  EXPECT_EQ(velmora::testing::errorOf([&] { svc.ListProjects(projects); }), "排序方向只能是 asc 或 desc");
}

// The keywords the trigram index serves and those it cannot, on every list and the search; with
// the type, level, status and customer filters on the lists as well.
TEST_F(ListEquivalenceTest, KeywordsThroughTheIndexAnswerWhatThePlainStatementsAnswer) {
  expectEveryAnswerPlain(kIndexKeywords);
  expectEveryAnswerPlain(kKeywords);
  for (const std::int64_t who : {std::int64_t{1}, staff}) {
    signInAs(who);
    const auto user = *CurrentUser();
    for (const auto& keyword : kIndexKeywords) {
      SCOPED_TRACE("user " + std::to_string(who) + " keyword [" + keyword + "] filtered");
      const model::CustomerQuery customers{keyword, "工程客户", "B", 1, 20, false};
      expectSamePage(svc.ListCustomers(customers), plainCustomers(customers, user));
      const model::ProjectQuery projects{keyword, "执行中", 0, 1, 20, true, ""};
      expectSamePage(svc.ListProjects(projects), plainProjects(projects, user));
      const model::ProjectQuery ofCustomer{keyword, "", 5, 1, 20, false, ""};
      expectSamePage(svc.ListProjects(ofCustomer), plainProjects(ofCustomer, user));
    }
  }
}

// The index follows every change the service makes (new rows, edits, voids, removals, a customer
// renamed under its projects) and changes made straight in the tables.
TEST_F(ListEquivalenceTest, TheIndexFollowsInsertsEditsVoidsAndDeletes) {
  const std::vector<std::string> changed = {"quantum", "QUANTUM", "Quä", "quä", "新名字", "名字Ä", "4008", "项目乙",
                                            "有限公司", "科技机电", "Éé"};
  signInAdmin();
  auto renamed = svc.GetCustomer(2);
  renamed.name = "改名后的Quantum客户Quä";
  svc.SaveCustomer(renamed);
  model::Customer fresh;
  fresh.name = "新QUANTUM有限公司";
  fresh.contactName = "新名字Ä";
  fresh.phone = "400800";
  const auto freshId = svc.SaveCustomer(fresh);
  svc.DeleteCustomer(3);  // the administrator removes it, with its projects
  model::Project project;
  project.customerId = freshId;
  project.projectName = "项目乙quantum";
  project.contractNo = "Éé-1";
  svc.SaveProject(project);
  const auto withCustomer = [&](const char* which) {
    return count(std::string("SELECT ") + which + "(p.id) FROM project p JOIN customer c ON c.id = p.customer_id");
  };
  auto edited = svc.GetProjectDetail(withCustomer("MIN")).project;
  edited.projectName = "改过的项目乙";
  svc.SaveProject(edited);
  svc.DeleteProject(withCustomer("MAX"));
  {
    auto conn = database::connect();
    database::execute(conn,
                      "UPDATE customer SET phone = '4008123', contact_name = 'QUANTUM' WHERE id = 8;"
                      "UPDATE customer SET name = '科技机电的新名字' WHERE id IN (SELECT customer_id FROM project "
                      "WHERE id = 7);"
                      "DELETE FROM customer WHERE id = 9;");
  }
  // The staff user voids a customer and a project of their own.
  signInAs(staff);
  const auto ownCustomer = count("SELECT MAX(id) FROM customer WHERE owner_user_id = " + std::to_string(staff) +
                                 " AND is_delete = 0 AND name LIKE '%有限公司%'");
  ASSERT_GT(ownCustomer, 0);
  svc.DeleteCustomer(ownCustomer);
  const auto ownProject =
      count("SELECT MAX(id) FROM project WHERE owner_user_id = " + std::to_string(staff) + " AND is_delete = 0");
  ASSERT_GT(ownProject, 0);
  svc.DeleteProject(ownProject);

  expectEveryAnswerPlain(changed);
  expectEveryAnswerPlain(kIndexKeywords);
  // The renamed, the new and the edited customer, voided or not; the removed one is gone.
  signInAdmin();
  std::vector<std::int64_t> found;
  for (const auto& c : svc.ListCustomers({"quantum", "", "", 1, 20, true}).list) found.push_back(c.id);
  EXPECT_EQ(found, (std::vector<std::int64_t>{freshId, 8, 2}));

  // Rows handed to another owner, voided rows restored, projects moved to another customer, a
  // customer removed under its projects and written again with its id: each row's flags follow.
  {
    auto conn = database::connect();
    const std::string edits =
                      "UPDATE customer SET owner_user_id = " + std::to_string(staff) + " WHERE id % 5 = 1;"
                      "UPDATE customer SET owner_user_id = 1 WHERE id % 5 = 2 AND owner_user_id <> 1;"
                      "UPDATE customer SET is_delete = 0 WHERE is_delete = 1 AND id % 2 = 0;"
                      "UPDATE customer SET is_delete = 1 WHERE id % 13 = 3;"
                      "UPDATE project SET owner_user_id = " + std::to_string(staff) + " WHERE id % 4 = 1;"
                      "UPDATE project SET is_delete = 1 - is_delete WHERE id % 6 = 2;"
                      "UPDATE project SET customer_id = customer_id + 3 WHERE id % 9 = 4;"
                      "CREATE TEMP TABLE kept AS SELECT * FROM customer WHERE id = (SELECT MIN(customer_id) FROM "
                      "project WHERE customer_id IN (SELECT id FROM customer));"
                      "DELETE FROM customer WHERE id = (SELECT id FROM kept);";
    database::execute(conn, edits.c_str());
    EXPECT_GT(count("SELECT COUNT(*) FROM project WHERE customer_id = (SELECT id FROM temp.kept)"), 0);
    expectEveryAnswerPlain(kIndexKeywords);
    database::execute(conn, "INSERT INTO customer SELECT * FROM temp.kept; DROP TABLE temp.kept;");
  }
  expectEveryAnswerPlain(kIndexKeywords);
  expectEveryAnswerPlain(changed);
}

// Stored texts that are not well-formed UTF-8, or hold U+FFFD, U+FFFE or U+FFFF: LIKE reads them
// as SQLite decodes them (an overlong form as its character, a cut one as what its bytes say,
// the three as one), and so does the index, for every keyword it serves.
TEST_F(ListEquivalenceTest, KeywordsThroughTheIndexAnswerAsLikeOnTextsThatAreNotWellFormed) {
  const std::vector<std::string> texts = {
      "\xF0\x86\x9C\x89限公司",  // an overlong form of 有
      "有\x89限公司",              // a character with a continuation byte too many
      "\xE4\xB8" "abc",           // a character cut short, read as U+0138
      "\xB7" "abc",                // a continuation byte alone, read as U+00B7
      "a\xEF\xBF\xBD" "b有限",    // U+FFFD
      "a\xEF\xBF\xBF" "b有限",    // U+FFFF
      "\xFF\xFE" "abc",
      "\xED\xA0\x80" "abc",      // a surrogate
  };
  {
    auto conn = database::connect();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      Statement(conn, "INSERT INTO customer (name, contact_name, phone, owner_user_id, is_delete) VALUES (?, ?, ?, ?, 0)")
          .bindAll(texts[i], texts[(i + 1) % texts.size()], std::string("138"), i % 2 == 0 ? staff : std::int64_t{1})
          .run();
      const auto customer = count("SELECT MAX(id) FROM customer");
      Statement(conn, "INSERT INTO project (customer_id, project_name, contract_no, owner_user_id) VALUES (?, ?, ?, ?)")
          .bindAll(customer, texts[i], texts[(i + 3) % texts.size()], i % 2 == 0 ? staff : std::int64_t{1})
          .run();
    }
  }
  const std::vector<std::string> keywords = {
      "有限公", "限公司", "有限公司", "\xC4\xB8" "ab", "\xC2\xB7" "ab", "a\xEF\xBF\xBD" "b", "a\xEF\xBF\xBE" "b",
      "a\xEF\xBF\xBF" "b", "\xEF\xBF\xBD" "abc", "\xEF\xBF\xBD\xEF\xBF\xBD" "abc", "abc", "b有限",
      // two characters, through the pieces that begin with them
      "有限", "公司", "\xC4\xB8" "a", "\xC2\xB7" "a", "a\xEF\xBF\xBE", "\xEF\xBF\xBD" "a", "\xEF\xBF\xBF" "a", "c" "\xEF\xBF\xBD"};
  {
    auto reader = database::read();
    for (const auto& keyword : keywords) {
      EXPECT_TRUE(database::KeywordFilter::on(reader, database::kCustomerKeyword, keyword, {}).throughIndex())
          << keyword;
    }
    // LIKE finds these in the texts above by their decoded characters where their bytes are not.
    for (const char* decoded : {"有限公", "\xC4\xB8" "ab", "\xC2\xB7" "ab", "a\xEF\xBF\xBE" "b"}) {
      Statement like(reader, "SELECT COUNT(*) FROM customer WHERE name LIKE '%' || ?1 || '%' AND instr(name, ?1) = 0");
      like.bind(1, std::string(decoded));
      ASSERT_TRUE(like.step());
      EXPECT_GT(like.columnInt(0), 0) << decoded;
    }
  }
  expectEveryAnswerPlain(keywords);
}

// A text holding NUL: LIKE reads each text up to it, the index would stop the row's joined texts
// there. While the index holds such a row, the keywords it would serve are searched on the ledger
// tables, and again through the index once the row is gone.
TEST_F(ListEquivalenceTest, ATextHoldingNulSendsTheSearchToTheLedgerTables) {
  const std::string withNul("abc\0xyz", 7);
  {
    auto conn = database::connect();
    Statement(conn, "INSERT INTO customer (name, contact_name, phone, owner_user_id) VALUES (?, 'defg', '138xyz', ?)")
        .bindAll(withNul, staff)
        .run();
    Statement(conn, "INSERT INTO project (customer_id, project_name, contract_no, owner_user_id) VALUES (1, ?, 'defg', ?)")
        .bindAll(withNul, staff)
        .run();
  }
  const std::vector<std::string> keywords = {"abc", "xyz", "defg", "138xyz", "有限公司"};
  const auto throughIndex = [&](const database::KeywordSources& sources) {
    auto reader = database::read();
    return database::KeywordFilter::on(reader, sources, "defg", {}).throughIndex();
  };
  EXPECT_FALSE(throughIndex(database::kCustomerKeyword));
  EXPECT_FALSE(throughIndex(database::kProjectKeyword));
  expectEveryAnswerPlain(keywords);
  {
    auto conn = database::connect();
    database::execute(conn, "DELETE FROM customer WHERE instr(CAST(name AS BLOB), X'00') > 0;"
                            "DELETE FROM project WHERE instr(CAST(project_name AS BLOB), X'00') > 0;");
  }
  EXPECT_TRUE(throughIndex(database::kCustomerKeyword));
  EXPECT_TRUE(throughIndex(database::kProjectKeyword));
  expectEveryAnswerPlain(keywords);
}

// Keywords held by half the rows and more beside one held by a single row, for customers and
// projects: the page and the total come from the index alone for the administrator and the staff
// user, live rows or all, and every list and the search answer what the plain statements answer.
// The dense keyword ("边界词" for customers, "界线词" for projects, kept apart since a project's
// customer name is searched too) is held by more than half the rows, the other one by one row
// fewer; the voided, the staff user's and the customer-less rows among them take part as in any
// other keyword.
TEST_F(ListEquivalenceTest, DenseKeywordsAreCountedByTheIndexAloneAndAnswerWhatThePlainStatementsAnswer) {
  struct Table {
    const database::KeywordSources& sources;
    std::string rows;
    std::string insert;
    std::string dense;
    std::string under;
    std::string index;
  } tables[] = {
      {database::kCustomerKeyword, "SELECT COUNT(*) FROM customer_search",
       "INSERT INTO customer (name, type, contact_name, phone, level, owner_user_id, is_delete) "
       "VALUES (?, '工程客户', '', '', 'B', ?, ?)",
       "边界词", "边界字", " FROM customer_search_fts x WHERE"},
      {database::kProjectKeyword, "SELECT COUNT(*) FROM project_summary",
       "INSERT INTO project (project_name, customer_id, contract_no, contract_amount, owner_user_id, status, "
       "is_delete) VALUES (?, 1 + abs(random()) % 420, '', 0, ?, '执行中', ?)",
       "界线词", "界线字", " FROM project_summary_fts x WHERE"},
  };
  for (const auto& table : tables) {
    const std::int64_t added = count(table.rows) + 1;
    auto conn = database::connect();
    database::Transaction transaction(conn);
    for (std::int64_t i = 0; i < added; ++i) {
      const std::string name = table.dense + (i < added - 1 ? table.under : "") + "行" + std::to_string(i);
      Statement insert(conn, table.insert);
      insert.bindAll(name, i % 3 == 0 ? staff : std::int64_t{1}, static_cast<std::int64_t>(i % 7 == 0)).run();
    }
    transaction.commit();
  }
  for (const auto& table : tables) {
    auto reader = database::read();
    SCOPED_TRACE(table.rows);
    for (const auto& keyword : {table.dense, table.under, std::string("行19")}) {
      for (const bool liveOnly : {false, true}) {
        for (const auto owner : {std::optional<std::int64_t>(), std::optional<std::int64_t>(staff)}) {
          const auto match = database::KeywordFilter::on(reader, table.sources, keyword, {liveOnly, owner});
          EXPECT_TRUE(match.throughIndex());
          database::Conditions where;
          match.addMatch(where);
          EXPECT_NE(match.newestIds(where).find(table.index), std::string::npos) << keyword;
          EXPECT_NE(match.count(where).find(table.index), std::string::npos) << keyword;
        }
      }
    }
  }
  expectEveryAnswerPlain({"边界词", "边界字", "界线词", "界线字", "界词边", "行1", "行19"});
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
