/*
 * Runs the customer operations of the service against a ledger database and checks both their
 * answers and the rows they leave behind. A test signs a user in, sets up rows through fixture
 * helpers, raw SQL or the service itself, calls svc, then compares error texts, returned records
 * or table counts. Who is signed in matters, since staff and the administrator get different
 * answers to the same call, so several tests switch users part way. Some calls go through the
 * bridge dispatcher as JSON instead, and the last test runs many calls at once on one service.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <filesystem>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <fstream>
#include <optional>
#include <string>

#include "bridge/dispatcher.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;

// Builds length-limit inputs. The count is in units, so for a unit of one code point, such as "客",
// times equals the length the service measures, while the byte length is larger.
std::string repeat(const std::string& unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

class CustomerTest : public velmora::testing::LedgerTest {
 protected:
  // The smallest request SaveCustomer accepts: only the name is set, because a blank type or level
  // gets its default on save. With id 0 the save inserts a row; any other id makes it an update of
  // that customer.
  model::Customer valid(std::int64_t id = 0) {
    model::Customer c;
    c.id = id;
    c.name = "华东机电设备有限公司";
    return c;
  }
  // Writes straight to the database on a connection of its own, without the service's sign-in,
  // ownership or field checks. Tests use it for states the service would not produce, such as
  // chosen follow-up times or a customer row missing under its follow-ups.
  void run(const std::string& sql) {
    auto conn = database::connect();
    database::execute(conn, sql.c_str());
  }
  // Keeps the order of the page, so a comparison with an expected list checks the sorting as well
  // as the matching.
  std::vector<std::string> names(const model::PageResult<model::Customer>& page) {
    std::vector<std::string> out;
    for (const auto& c : page.list) out.push_back(c.name);
    return out;
  }
};

TEST_F(CustomerTest, EveryOperationNeedsASignIn) {
  // Each call would have another reason to fail or do something: ids without a row, empty
  // requests, or a customer that would save. Getting the sign-in error from every one shows that
  // this check comes before lookups and field checks.
  const std::function<void()> calls[] = {
      [&] { svc.ListCustomers({}); },    [&] { svc.GetCustomer(1); },      [&] { svc.SaveCustomer(valid()); },
      [&] { svc.DeleteCustomer(1); },    [&] { svc.GetCustomerDetail(1); }, [&] { svc.AddFollow({}); },
      [&] { svc.DeleteFollow(1); },      [&] { svc.AddQuote({}); },         [&] { svc.DeleteQuote(1); },
      [&] { svc.MarkFollowVisited(1); }, [&] { svc.RescheduleFollowVisit(1, "2025-01-01"); },
  };
  for (const auto& call : calls) EXPECT_EQ(errorOf(call), "尚未登录");
}

TEST_F(CustomerTest, SaveChecksFieldsInOrderBeforeWriting) {
  signInAdmin();
  // A case changes one or more fields of an otherwise valid customer. The check order is name,
  // contact, phone, address, source, tags, remark, type, level. The optional fields share one
  // message that gives only the limit, so the number is what tells them apart. The full-width "ａ"
  // fails because only ASCII letters are upper-cased before the level check.
  struct Case {
    std::function<void(model::Customer&)> change;
    std::string error;
  } cases[] = {
      {[](auto& c) { c.name = " \u3000\t"; }, "客户名称不能为空"},
      {[](auto& c) { c.name = repeat("客", 101); }, "客户名称长度不能超过100个字符"},
      {[](auto& c) { c.contactName = repeat("联", 51); }, "内容长度不能超过50个字符"},
      {[](auto& c) { c.phone = repeat("1", 31); }, "内容长度不能超过30个字符"},
      {[](auto& c) { c.address = repeat("址", 201); }, "内容长度不能超过200个字符"},
      {[](auto& c) { c.source = repeat("😀", 51); }, "内容长度不能超过50个字符"},
      {[](auto& c) { c.tags = repeat("t", 101); }, "内容长度不能超过100个字符"},
      {[](auto& c) { c.remark = repeat("备", 501); }, "内容长度不能超过500个字符"},
      {[](auto& c) { c.type = "大客户"; }, "客户类型不正确"},
      {[](auto& c) { c.level = "D"; }, "客户等级只能是 A / B / C"},
      {[](auto& c) { c.level = "ａ"; }, "客户等级只能是 A / B / C"},
      // The first failing field answers.
      {[](auto& c) { c.name = ""; c.type = "x"; c.level = "x"; }, "客户名称不能为空"},
      {[](auto& c) { c.remark = repeat("备", 501); c.type = "x"; }, "内容长度不能超过500个字符"},
      {[](auto& c) { c.type = "x"; c.level = "x"; }, "客户类型不正确"},
  };
  for (const auto& c : cases) {
    auto customer = valid();
    c.change(customer);
    EXPECT_EQ(errorOf([&] { svc.SaveCustomer(customer); }), c.error);
  }
  // Fields are checked before a connection is opened for writing, so a refused save leaves no row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 0);

  // At the limits everything passes; limits count code points, not bytes.
  auto atLimits = valid();
  // In UTF-8 this name takes 300 bytes for its 100 code points, so a limit counted in bytes would
  // refuse it. The 50 emoji below take four bytes each and would fail the same way.
  atLimits.name = repeat("客", 100);
  atLimits.contactName = repeat("😀", 50);
  atLimits.remark = repeat("备", 500);
  EXPECT_GT(svc.SaveCustomer(atLimits), 0);
}

TEST_F(CustomerTest, SaveNormalisesAndTheCreatorOwns) {
  const auto staff = signInStaff();
  auto input = valid();
  // The ideographic space and the line break are trimmed along with the plain spaces. The type is
  // trimmed before it is compared with the allowed list, and the level "b" is upper-cased first.
  input.name = "\u3000 鑫源贸易 \n";
  input.type = " 商贸客户 ";
  input.level = "b";
  input.ownerUserId = 1;  // ignored: the creator owns it
  input.isDelete = 1;     // ignored as well
  const auto id = svc.SaveCustomer(input);
  auto stored = svc.GetCustomer(id);
  EXPECT_EQ(stored.name, "鑫源贸易");
  EXPECT_EQ(stored.type, "商贸客户");
  EXPECT_EQ(stored.level, "B");
  EXPECT_EQ(stored.ownerUserId, staff);
  EXPECT_EQ(stored.ownerName, "staff1");
  EXPECT_EQ(stored.isDelete, 0);
  EXPECT_TRUE(stored.createTime.valid);
  EXPECT_EQ(stored.nextVisitTime, "");

  // Type and level are left blank here, so the save fills in the first customer type and level
  // "C".
  auto defaults = valid();
  const auto plain = svc.SaveCustomer(defaults);
  EXPECT_EQ(svc.GetCustomer(plain).type, "潜在客户");
  EXPECT_EQ(svc.GetCustomer(plain).level, "C");

  // An edit changes the texts and keeps owner, creation time and the voided flag.
  svc.DeleteCustomer(id);  // staff: voids
  // The edit starts from a fresh request, not from the stored record, so its blank type replaces
  // 商贸客户 with the default. Reading and saving still work after the voiding because customerAccess
  // finds a row by id without looking at is_delete, and the update statement names neither the
  // owner, the creation time nor the flag.
  auto edit = valid(id);
  edit.name = "鑫源贸易（新）";
  edit.ownerUserId = 1;
  EXPECT_EQ(svc.SaveCustomer(edit), id);
  const auto after = svc.GetCustomer(id);
  EXPECT_EQ(after.name, "鑫源贸易（新）");
  EXPECT_EQ(after.ownerUserId, staff);
  EXPECT_EQ(after.isDelete, 1);
  EXPECT_EQ(after.createTime, stored.createTime);
  EXPECT_EQ(after.type, "潜在客户");  // every text field is written from the request
}

TEST_F(CustomerTest, StaffReachOnlyTheirOwnCustomersWhateverIdsTheySend) {
  const auto other = addUser("other");
  const auto theirs = addCustomer(other, "别人的客户");
  const auto staff = signInStaff();
  const auto mine = addCustomer(staff, "我的客户");
  model::CustomerFollow follow;
  follow.customerId = theirs;
  follow.content = "拜访";
  model::CustomerQuote quote;
  quote.customerId = theirs;
  quote.quoteName = "报价";
  // Each request is valid apart from its customer, so the refusal can only come from the ownership
  // check. That matters for SaveCustomer, which checks the fields before it looks up the customer;
  // AddFollow and AddQuote look up the customer first.
  const std::function<void()> calls[] = {
      [&] { svc.GetCustomer(theirs); },       [&] { svc.SaveCustomer(valid(theirs)); },
      [&] { svc.DeleteCustomer(theirs); },    [&] { svc.GetCustomerDetail(theirs); },
      [&] { svc.AddFollow(follow); },         [&] { svc.AddQuote(quote); },
  };
  for (const auto& call : calls) EXPECT_EQ(errorOf(call), "没有操作权限");
  // The lookup comes before the ownership check, so an id with no row answers that the record does
  // not exist rather than that access is denied.
  EXPECT_EQ(errorOf([&] { svc.GetCustomer(theirs + 100); }), "记录不存在");
  EXPECT_EQ(errorOf([&] { svc.DeleteCustomer(theirs + 100); }), "记录不存在");
  // Nothing of the other user's changed, and the list never shows it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE is_delete = 0 AND name = '别人的客户'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_follow") + count("SELECT COUNT(*) FROM customer_quote"), 0);
  const auto page = svc.ListCustomers({});
  ASSERT_EQ(page.total, 1);
  EXPECT_EQ(page.list[0].id, mine);
  // The widest list a caller can ask for here: voided rows included and a keyword that both names
  // contain. The owner limit still applies, so staff get one row.
  model::CustomerQuery all;
  all.includeDeleted = true;
  all.keyword = "客户";
  EXPECT_EQ(svc.ListCustomers(all).total, 1);
  // The administrator sees both.
  signInAdmin();
  EXPECT_EQ(svc.ListCustomers({}).total, 2);
  EXPECT_EQ(svc.GetCustomer(theirs).name, "别人的客户");
}

TEST_F(CustomerTest, ListPagesFiltersAndOrdersNewestFirst) {
  signInAdmin();
  for (int i = 1; i <= 45; ++i) addCustomer(1, "客户" + std::to_string(i));
  // With 45 customers, a page size below 1 becomes 20 and gives three pages, and one above 200
  // becomes 200 and gives one. Page 3 of 20 skips 40 rows and holds the last five. Page 4 is empty
  // yet still reports the full total. For page INT64_MAX the offset would overflow when multiplied
  // by 200, so it is capped at the largest value; the page number is returned as asked.
  struct Paging {
    std::int64_t page, pageSize;
    std::int64_t servedPage, servedSize, rows, totalPage;
  } cases[] = {
      {0, 0, 1, 20, 20, 3},   {-3, 10, 1, 10, 10, 5},  {3, 20, 3, 20, 5, 3}, {4, 20, 4, 20, 0, 3},
      {1, 500, 1, 200, 45, 1}, {1, 200, 1, 200, 45, 1}, {INT64_MAX, 200, INT64_MAX, 200, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + "/" + std::to_string(c.pageSize));
    model::CustomerQuery q;
    q.page = c.page;
    q.pageSize = c.pageSize;
    const auto page = svc.ListCustomers(q);
    EXPECT_EQ(page.total, 45);
    EXPECT_EQ(page.page, c.servedPage);
    EXPECT_EQ(page.pageSize, c.servedSize);
    EXPECT_EQ(static_cast<std::int64_t>(page.list.size()), c.rows);
    EXPECT_EQ(page.totalPage, c.totalPage);
  }
  // Names were numbered in insertion order and the list sorts by id descending, so the first page
  // of 20 runs from 45 down to 26.
  const auto first = svc.ListCustomers({});
  EXPECT_EQ(first.list.front().name, "客户45");
  EXPECT_EQ(first.list.back().name, "客户26");

  model::CustomerQuery none;
  none.keyword = "没有这个";
  // No match gives zero pages, not one empty page.
  const auto empty = svc.ListCustomers(none);
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(empty.totalPage, 0);
  EXPECT_TRUE(empty.list.empty());
}

TEST_F(CustomerTest, KeywordTypeAndLevelFilters) {
  signInAdmin();
  model::Customer a = valid();
  a.name = "AB1 工程";
  a.contactName = "张三";
  a.phone = "13800001111";
  a.type = "工程客户";
  a.level = "A";
  svc.SaveCustomer(a);
  // No level is set, so it is stored as "C"; the level filter case below relies on that.
  model::Customer b = valid();
  b.name = "百分之百%贸易";
  b.type = "商贸客户";
  svc.SaveCustomer(b);
  // Voided with SQL because the administrator is signed in, and DeleteCustomer would remove the
  // row for them instead of setting the flag. It matches "AB1" but must stay out of the results
  // until voided rows are asked for.
  const auto voided = addCustomer(1, "AB1 已作废");
  run("UPDATE customer SET is_delete = 1 WHERE id = " + std::to_string(voided));

  // Names are expected newest first. The keyword is trimmed, including the full-width space, and
  // can match the contact or part of the phone number as well as the name. % and _ keep their
  // wildcard meaning, so either one alone matches both live rows. Type and level are compared
  // exactly as sent: "c" finds nothing, although saving would have turned it into "C".
  struct Case {
    std::string keyword, type, level;
    std::vector<std::string> names;
  } cases[] = {
      {"  张三　", "", "", {"AB1 工程"}},
      {"0000111", "", "", {"AB1 工程"}},
      {"ab1", "", "", {"AB1 工程"}},            // ASCII letters match without case
      {"A_1", "", "", {"AB1 工程"}},            // _ is any one character
      {"_", "", "", {"百分之百%贸易", "AB1 工程"}},
      {"%", "", "", {"百分之百%贸易", "AB1 工程"}},
      {"'; DROP TABLE customer; --", "", "", {}},
      {"", "工程客户", "", {"AB1 工程"}},
      {"", "工程客户 ", "", {}},               // the type is used as sent
      {"", "", "C", {"百分之百%贸易"}},
      {"", "", "c", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword + "|" + c.type + "|" + c.level);
    model::CustomerQuery q;
    q.keyword = c.keyword;
    q.type = c.type;
    q.level = c.level;
    EXPECT_EQ(names(svc.ListCustomers(q)), c.names);
  }
  // The limit applies after trimming, so 64 characters with a space on each side pass, while 65
  // without spaces are refused.
  model::CustomerQuery longKeyword;
  longKeyword.keyword = " " + repeat("搜", 64) + " ";
  EXPECT_NO_THROW(svc.ListCustomers(longKeyword));
  longKeyword.keyword = repeat("搜", 65);
  EXPECT_EQ(errorOf([&] { svc.ListCustomers(longKeyword); }), "搜索关键字过长");
  model::CustomerQuery withVoided;
  withVoided.keyword = "AB1";
  withVoided.includeDeleted = true;
  EXPECT_EQ(names(svc.ListCustomers(withVoided)), (std::vector<std::string>{"AB1 已作废", "AB1 工程"}));
  // Three rows remain, so the keyword that looks like SQL was searched for as text and not
  // executed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 3);
}

TEST_F(CustomerTest, ListDerivesOwnerNameAndTheLatestNextVisit) {
  signInAdmin();
  // Removing the user leaves the customer pointing at an owner that no longer exists. The user
  // table is left-joined, so the customer must stay in the list with an empty owner name instead
  // of dropping out.
  const auto gone = addUser("gone");
  const auto orphan = addCustomer(gone, "无主客户");
  run("DELETE FROM sys_user WHERE id = " + std::to_string(gone));
  const auto c = addCustomer(1, "有跟进的客户");
  // The follow-ups go in with SQL because AddFollow stamps the current time, and the tie and the
  // ordering need chosen times. The May entry is skipped for its blank date, and the two March
  // entries tie, which leaves 2025-04-02 from the later insert.
  const auto id = std::to_string(c);
  // The latest by follow_time has no date; of the two latest with one, the greater id wins a tie.
  run("INSERT INTO customer_follow (customer_id, follow_time, next_visit_time, create_user_id) VALUES "
      "(" + id + ", '2025-01-01 09:00:00', '2025-02-01', 1),"
      "(" + id + ", '2025-03-01 09:00:00', '2025-04-01', 1),"
      "(" + id + ", '2025-03-01 09:00:00', '2025-04-02', 1),"
      "(" + id + ", '2025-05-01 09:00:00', '', 1)");
  const auto page = svc.ListCustomers({});
  ASSERT_EQ(page.list.size(), 2u);
  EXPECT_EQ(page.list[0].name, "有跟进的客户");
  EXPECT_EQ(page.list[0].ownerName, "admin");
  EXPECT_EQ(page.list[0].nextVisitTime, "2025-04-02");
  EXPECT_EQ(page.list[1].id, orphan);
  EXPECT_EQ(page.list[1].ownerName, "");
  EXPECT_EQ(page.list[1].nextVisitTime, "");
  // Other reads leave it empty.
  EXPECT_EQ(svc.GetCustomer(c).nextVisitTime, "");
  EXPECT_EQ(svc.GetCustomer(orphan).ownerName, "");
}

TEST_F(CustomerTest, StaffVoidAndAdministratorRemovesEverythingButTheFiles) {
  const auto staff = addUser("staff1");
  const auto customer = addCustomer(staff, "要删除的客户");
  const auto keep = addCustomer(staff, "留下的客户");
  const auto project = addProject(customer, staff);
  const auto voidedProject = addProject(customer, staff, "作废项目");
  const auto keptProject = addProject(keep, staff);
  const auto ids = std::to_string(customer);
  // Every project gets one row in each dependent table, so afterwards one remaining row per table
  // means that the kept customer's data survived and the rest is gone.
  for (const auto p : {project, voidedProject, keptProject}) {
    const auto pid = std::to_string(p);
    run("INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES (" + pid + ", '2025-01-01', 1)");
    run("INSERT INTO project_payment_record (project_id, real_date, real_amount) VALUES (" + pid + ", '2025-01-01', 1)");
    run("INSERT INTO project_log (project_id, content, create_user_id) VALUES (" + pid + ", 'x', 1)");
    run("INSERT INTO project_attachment (project_id, file_name, save_path) VALUES (" + pid + ", 'a.pdf', 'project\\" + pid + "\\a.pdf')");
  }
  // A voided project must go too. The removal picks projects by customer alone, without looking at
  // is_delete, so rows under this one are deleted as well.
  run("UPDATE project SET is_delete = 1 WHERE id = " + std::to_string(voidedProject));
  for (const auto c : {customer, keep}) {
    const auto cid = std::to_string(c);
    run("INSERT INTO customer_follow (customer_id, content, create_user_id) VALUES (" + cid + ", 'x', 1)");
    run("INSERT INTO customer_quote (customer_id, quote_name, create_user_id) VALUES (" + cid + ", 'q', 1)");
  }
  // A real file on disk at the place the attachment row describes, to show that removing the row
  // leaves the file alone.
  const auto file = std::filesystem::path(attachmentRoot()) / "project" / std::to_string(project) / "a.pdf";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "pdf";

  // The owner only voids: every row stays.
  signInAs(staff);
  svc.DeleteCustomer(customer);
  EXPECT_EQ(svc.GetCustomer(customer).isDelete, 1);
  EXPECT_EQ(svc.ListCustomers({}).total, 1);
  svc.DeleteCustomer(customer);  // again: still just voided
  EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 3);

  // A failing statement part way rolls the whole removal back.
  signInAdmin();
  // The removal deletes follow-ups, quotations and the four project detail tables before it
  // reaches project, so this trigger fails it after six statements have already run. Without the
  // transaction those earlier deletes would stay.
  run("CREATE TRIGGER refuse BEFORE DELETE ON project BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  EXPECT_EQ(errorOf([&] { svc.DeleteCustomer(customer); }), "删除客户数据失败: refused by test");
  // Both tables are emptied for this customer before the refused statement, so seeing their rows
  // again proves the rollback.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_follow WHERE customer_id = " + ids), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_payment_plan"), 3);
  // Left in place, the trigger would also stop the removal that follows.
  run("DROP TRIGGER refuse");

  svc.DeleteCustomer(customer);
  EXPECT_EQ(errorOf([&] { svc.GetCustomer(customer); }), "记录不存在");
  const char* tables[] = {"customer_follow", "customer_quote", "project_payment_plan", "project_payment_record",
                          "project_log", "project_attachment", "project"};
  for (const char* table : tables) {
    SCOPED_TRACE(table);
    // Only the kept customer's rows are left.
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 1);
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(CustomerTest, FollowUpsCheckInOrderAndStoreWhatTheCallerMayNotSet) {
  signInAdmin();
  const auto customer = addCustomer(1);
  // The first, second and fourth cases have faults in later fields too, so the message shows which
  // check ran first: the customer, then the content, then the type, then the date. Single-digit
  // months and slashes are both refused as dates.
  struct Case {
    std::int64_t customerId;
    std::string content, type, next, error;
  } cases[] = {
      {customer + 1, "", "x", "bad", "记录不存在"},
      {customer, "", "x", "bad", "沟通内容不能为空"},
      {customer, repeat("话", 1001), "", "", "沟通内容长度不能超过1000个字符"},
      {customer, "谈价格", "邮件", "bad", "跟进方式只能是 电话 / 微信 / 上门"},
      {customer, "谈价格", "", "2025-1-5", "日期格式应为 YYYY-MM-DD"},
      {customer, "谈价格", "", "2025/01/05", "日期格式应为 YYYY-MM-DD"},
  };
  for (const auto& c : cases) {
    model::CustomerFollow f;
    f.customerId = c.customerId;
    f.content = c.content;
    f.followType = c.type;
    f.nextVisitTime = c.next;
    EXPECT_EQ(errorOf([&] { svc.AddFollow(f); }), c.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_follow"), 0);

  model::CustomerFollow f;
  f.customerId = customer;
  f.content = " 上门量尺寸 ";
  f.followType = " 上门 ";
  f.nextVisitTime = "2025-13-45 ";  // only the shape is checked
  f.attachmentPath = R"( C:\资料\图纸.dwg )";
  // The writer and the time are filled in with values that must not be stored. The insert takes
  // the signed-in user and the database's current time, so the stored writer is 1, not 99, and the
  // stored time lies after the epoch given here.
  f.createUserId = 99;
  f.followTime = Timestamp::at(Microseconds{});
  const auto id = svc.AddFollow(f);
  const auto detail = svc.GetCustomerDetail(customer);
  ASSERT_EQ(detail.follows.size(), 1u);
  const auto& stored = detail.follows[0];
  EXPECT_EQ(stored.id, id);
  EXPECT_EQ(stored.content, "上门量尺寸");
  EXPECT_EQ(stored.followType, "上门");
  EXPECT_EQ(stored.nextVisitTime, "2025-13-45");
  EXPECT_EQ(stored.attachmentPath, R"( C:\资料\图纸.dwg )");  // kept as given, backslashes and all
  EXPECT_EQ(stored.createUserId, 1);
  EXPECT_EQ(stored.createUserName, "admin");
  EXPECT_GT(stored.followTime.value.time_since_epoch().count(), 0);

  // Neither a type nor a next visit is given: the type becomes 电话 and the date is stored as an
  // empty string.
  model::CustomerFollow plain;
  plain.customerId = customer;
  plain.content = "电话回访";
  svc.AddFollow(plain);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_follow WHERE follow_type = '电话' AND next_visit_time = ''"), 1);
}

TEST_F(CustomerTest, QuotationsCheckInOrderWithTheirDefaults) {
  signInAdmin();
  const auto customer = addCustomer(1);
  // The checks run in the order name, amount, date, version, and the first case breaks all four.
  // NaN and infinity get the same message as a negative amount. The version limit counts
  // characters after trimming, so 21 are refused and the 20 saved further down pass.
  struct Case {
    std::string name;
    double amount;
    std::string date, version, error;
  } cases[] = {
      {"", -1, "bad", repeat("v", 21), "报价名称不能为空"},
      {repeat("报", 101), 0, "", "", "报价名称长度不能超过100个字符"},
      {"方案", -0.01, "bad", "", "报价金额不能为负数"},
      {"方案", std::nan(""), "", "", "报价金额不能为负数"},
      {"方案", std::numeric_limits<double>::infinity(), "", "", "报价金额不能为负数"},
      {"方案", 0, "2025/01/01", repeat("v", 21), "日期格式应为 YYYY-MM-DD"},
      {"方案", 0, "", repeat("版", 21), "报价版本长度不能超过20个字符"},
  };
  for (const auto& c : cases) {
    model::CustomerQuote q;
    q.customerId = customer;
    q.quoteName = c.name;
    q.quoteAmount = c.amount;
    q.quoteDate = c.date;
    q.version = c.version;
    EXPECT_EQ(errorOf([&] { svc.AddQuote(q); }), c.error);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_quote"), 0);

  model::CustomerQuote undated;
  // With no date, version or amount the quotation still saves, as version V1 with amount 0. Its
  // blank date sorts below any real date, so in descending order it comes last.
  undated.customerId = customer;
  undated.quoteName = "初版报价";
  svc.AddQuote(undated);
  model::CustomerQuote dated = undated;
  dated.quoteName = "正式报价";
  dated.quoteAmount = 12800.5;
  dated.quoteDate = "2025-06-01";
  dated.version = repeat("版", 20);
  svc.AddQuote(dated);
  const auto quotes = svc.GetCustomerDetail(customer).quotes;
  ASSERT_EQ(quotes.size(), 2u);
  EXPECT_EQ(quotes[0].quoteName, "正式报价");  // dated first, undated last
  EXPECT_EQ(quotes[0].quoteAmount, 12800.5);
  EXPECT_EQ(quotes[1].version, "V1");
  EXPECT_EQ(quotes[1].quoteAmount, 0);
}

TEST_F(CustomerTest, EntriesAreDeletedByTheAdministratorOrTheirCreatorOnly) {
  const auto staff = addUser("staff1");
  const auto customer = addCustomer(staff);
  signInAdmin();
  // The administrator writes on a customer that staff1 owns. Deletion goes by who wrote the entry,
  // not by who owns the customer, so staff1 is refused below even on their own customer.
  model::CustomerFollow byAdmin;
  byAdmin.customerId = customer;
  byAdmin.content = "管理员写的";
  const auto adminFollow = svc.AddFollow(byAdmin);
  model::CustomerQuote adminQuote;
  adminQuote.customerId = customer;
  adminQuote.quoteName = "管理员报价";
  const auto adminQuoteId = svc.AddQuote(adminQuote);

  signInAs(staff);
  model::CustomerFollow own = byAdmin;
  own.content = "我写的";
  const auto ownFollow = svc.AddFollow(own);
  EXPECT_EQ(errorOf([&] { svc.DeleteFollow(adminFollow); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.DeleteQuote(adminQuoteId); }), "没有操作权限");
  svc.DeleteFollow(ownFollow);
  // The entry is looked up before its writer is checked, so a second delete answers that the
  // record does not exist.
  EXPECT_EQ(errorOf([&] { svc.DeleteFollow(ownFollow); }), "记录不存在");
  EXPECT_EQ(errorOf([&] { svc.DeleteQuote(adminQuoteId + 50); }), "记录不存在");

  signInAdmin();
  svc.DeleteFollow(adminFollow);
  svc.DeleteQuote(adminQuoteId);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_follow") + count("SELECT COUNT(*) FROM customer_quote"), 0);
}

// Marking a visit done or moving it checks as adding a follow-up does: the follow-up, then the
// customer's owner (not the follow-up's writer), then the date; a failure changes no date.
TEST_F(CustomerTest, AVisitIsMarkedOrMovedByWhoeverReachesTheCustomer) {
  const auto staff = addUser("staff1");
  const auto other = addUser("staff2");
  const auto customer = addCustomer(staff);
  const auto othersCustomer = addCustomer(other);
  signInAdmin();
  auto follow = [&](std::int64_t customerId, const std::string& next) {
    model::CustomerFollow f;
    f.customerId = customerId;
    f.content = "约好下周上门";
    f.nextVisitTime = next;
    return svc.AddFollow(f);
  };
  const auto byAdmin = follow(customer, "2025-03-01");  // written by the administrator, on staff1's customer
  const auto others = follow(othersCustomer, "2025-03-02");
  // Deleting the customer through the service would take its follow-ups along. The SQL delete
  // removes only the customer row and leaves a follow-up whose customer cannot be found.
  const auto orphan = follow(addCustomer(staff, "将被删的客户"), "2025-03-03");
  run("DELETE FROM customer WHERE name = '将被删的客户'");
  // Reads the column directly, so it also works for follow-ups the signed-in user cannot reach. A
  // missing row gives "(none)", which keeps it apart from a date that was cleared to an empty
  // string.
  auto nextVisit = [&](std::int64_t id) {
    auto conn = database::connect();
    database::Statement query(conn, "SELECT next_visit_time FROM customer_follow WHERE id = ?");
    query.bind(1, id);
    return query.step() ? query.columnText(0) : std::string("(none)");
  };

  signInAs(staff);
  // Bad dates paired with unknown or foreign follow-ups show that the date is looked at last. A
  // blank date has its own message: moving a visit needs a date, and clearing one is left to
  // MarkFollowVisited.
  struct Case {
    std::int64_t id;
    std::optional<std::string> newDate;  // none: MarkFollowVisited
    std::string error;
  } cases[] = {
      {0, std::nullopt, "记录不存在"},
      {-3, "bad", "记录不存在"},
      {others + 100, std::nullopt, "记录不存在"},
      {orphan, "2025-04-01", "记录不存在"},  // the customer row is gone
      {others, std::nullopt, "没有操作权限"},
      {others, "bad", "没有操作权限"},
      {byAdmin, "2025/04/01", "日期格式应为 YYYY-MM-DD"},
      {byAdmin, "2025-4-1", "日期格式应为 YYYY-MM-DD"},
      {byAdmin, "", "下次回访日期不能为空"},
      {byAdmin, " \t", "下次回访日期不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(errorOf([&] {
                if (c.newDate) svc.RescheduleFollowVisit(c.id, *c.newDate);
                else svc.MarkFollowVisited(c.id);
              }),
              c.error);
  }
  // One row per kind of refusal (bad date, foreign customer, missing customer), all still holding
  // the dates they were created with.
  EXPECT_EQ(nextVisit(byAdmin), "2025-03-01");
  EXPECT_EQ(nextVisit(others), "2025-03-02");
  EXPECT_EQ(nextVisit(orphan), "2025-03-03");

  svc.RescheduleFollowVisit(byAdmin, " 2025-04-10 ");
  EXPECT_EQ(nextVisit(byAdmin), "2025-04-10");
  svc.MarkFollowVisited(byAdmin);
  EXPECT_EQ(nextVisit(byAdmin), "");
  svc.MarkFollowVisited(byAdmin);  // already visited: nothing left to clear, and no error
  EXPECT_EQ(nextVisit(byAdmin), "");
  // staff1 moved and cleared the visit, yet the writer stays the administrator who added the
  // follow-up.
  const auto stored = svc.GetCustomerDetail(customer).follows;
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].content, "约好下周上门");  // only the date changed
  EXPECT_EQ(stored[0].createUserId, 1);

  signInAdmin();
  svc.RescheduleFollowVisit(others, "2025-05-01");
  EXPECT_EQ(nextVisit(others), "2025-05-01");

  // Through the bridge, as the page sends them.
  bridge::Dispatcher dispatcher(svc);
  EXPECT_TRUE(dispatcher.call("RescheduleFollowVisit", "[" + std::to_string(others) + ", \"2025-06-01\"]").ok);
  EXPECT_EQ(nextVisit(others), "2025-06-01");
  EXPECT_TRUE(dispatcher.call("MarkFollowVisited", "[" + std::to_string(others) + "]").ok);
  EXPECT_EQ(nextVisit(others), "");
  // The arguments travel as a JSON array in parameter order. With the date left out the call must
  // fail, not run with a blank one.
  EXPECT_FALSE(dispatcher.call("RescheduleFollowVisit", "[" + std::to_string(others) + "]").ok);

  // A write the database refuses answers with its prefix and leaves the date as it was.
  svc.RescheduleFollowVisit(others, "2025-07-01");
  // The trigger stands in for a full disk: it refuses just the updates that touch next_visit_time
  // and supplies the text expected after the service's prefix. A date was set beforehand so that
  // marking the visit has something to clear.
  run("CREATE TRIGGER refuse_visit BEFORE UPDATE OF next_visit_time ON customer_follow "
      "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  EXPECT_EQ(errorOf([&] { svc.MarkFollowVisited(others); }), "更新回访日期失败: database or disk is full");
  EXPECT_EQ(errorOf([&] { svc.RescheduleFollowVisit(others, "2025-08-01"); }),
            "更新回访日期失败: database or disk is full");
  EXPECT_EQ(nextVisit(others), "2025-07-01");
}

TEST_F(CustomerTest, DetailOfAVoidedCustomerWithNothingIsThreeEmptyLists) {
  const auto staff = signInStaff();
  const auto customer = addCustomer(staff, "空客户");
  // Staff are signed in, so this only sets the flag and the detail can still be opened.
  svc.DeleteCustomer(customer);
  bridge::Dispatcher dispatcher(svc);
  const auto reply = dispatcher.call("GetCustomerDetail", "[" + std::to_string(customer) + "]");
  ASSERT_TRUE(reply.ok) << reply.error;
  const auto json = nlohmann::json::parse(reply.value);
  EXPECT_EQ(json["customer"]["name"], "空客户");
  EXPECT_EQ(json["customer"]["isDelete"], 1);
  EXPECT_EQ(json["customer"]["ownerName"], "staff1");
  // An empty list must reach the page as [] and not as null.
  EXPECT_EQ(json["follows"], nlohmann::json::array());
  EXPECT_EQ(json["quotes"], nlohmann::json::array());
  EXPECT_EQ(json["projects"], nlohmann::json::array());
}

TEST_F(CustomerTest, TheBridgeTakesTheScreensKeysAndAnswersTheRecordsKeys) {
  signInAdmin();
  addCustomer(1, "甲");
  addCustomer(1, "乙");
  bridge::Dispatcher dispatcher(svc);
  // With one row per page and the newest first, 乙 fills page 1 and 甲 page 2.
  const auto reply = dispatcher.call("ListCustomers", R"([{"keyword": "", "page": 2, "pageSize": 1, "type": ""}])");
  ASSERT_TRUE(reply.ok) << reply.error;
  // ordered_json keeps the keys in the order they were written; the plain json type would sort
  // them by name, and the comparison of key order below would mean nothing.
  const auto json = nlohmann::ordered_json::parse(reply.value);
  EXPECT_EQ(json["total"], 2);
  EXPECT_EQ(json["page"], 2);
  EXPECT_EQ(json["totalPage"], 2);
  ASSERT_EQ(json["list"].size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : json["list"][0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "type", "contactName", "phone", "address", "source", "tags",
                                            "level", "ownerUserId", "remark", "createTime", "isDelete", "ownerName",
                                            "nextVisitTime"}));
  EXPECT_EQ(json["list"][0]["name"], "甲");
  // A null creation time must be accepted, since the save does not use it. The reply is the new id
  // as JSON text, which is why it can be parsed as a number.
  const auto saved = dispatcher.call("SaveCustomer", R"([{"id": 0, "name": "丙", "level": "a", "createTime": null}])");
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(svc.GetCustomer(std::stoll(saved.value)).level, "A");
}

}  // namespace
}  // namespace velmora::service

namespace velmora::service {
namespace {

// Sixteen callers at once on one program: writers add follow-ups and quotations, readers list and
// open the detail, others delete what they added. Nothing is lost and every failure is a message
// of the service, never the database's "locked" or a crash.
TEST_F(CustomerTest, OverlappingCallsLoseNothing) {
  signInAdmin();
  const auto customer = addCustomer(1, "热门客户");
  // Each writer deletes every third of its 60 entries (0, 3, up to 57), which is 20. Eight writers
  // add 480 and delete 160, so 320 should remain when no call fails.
  constexpr int kWriters = 8, kPerWriter = 60;
  std::atomic<int> deleted{0};
  std::mutex failuresMutex;
  std::vector<std::string> failures;
  // Called from several threads, so the list is guarded by the mutex. It is read without the lock
  // only after all threads have been joined.
  auto fail = [&](const std::string& text) {
    std::lock_guard lock(failuresMutex);
    failures.push_back(text);
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // The writer number is captured by value because the loop variable changes while the thread is
    // already running.
    threads.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        try {
          model::CustomerFollow f;
          f.customerId = customer;
          f.content = "第" + std::to_string(w) + "组第" + std::to_string(i) + "次";
          f.nextVisitTime = "2025-06-01";
          const auto id = svc.AddFollow(f);
          if (i % 3 == 0) {
            svc.DeleteFollow(id);
            // Counted only once the delete has returned, so a failed delete does not lower the
            // expected number of rows.
            ++deleted;
          }
        } catch (const Error& e) {
          fail(e.text());
        }
      }
    });
  }
  std::atomic<bool> stop{false};
  for (int r = 0; r < 8; ++r) {
    threads.emplace_back([&] {
      // Readers keep going until the writers are done, so that reads overlap the writes for as
      // long as they last.
      while (!stop) {
        try {
          svc.ListCustomers({});
          svc.GetCustomerDetail(customer);
        } catch (const Error& e) {
          fail(e.text());
        }
      }
    });
  }
  // The first kWriters threads are the writers. They must be joined before stop is set, and the
  // readers only after it, as a reader does not end until it sees the flag.
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  stop = true;
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_follow"), kWriters * kPerWriter - deleted);
  EXPECT_EQ(static_cast<int>(svc.GetCustomerDetail(customer).follows.size()), kWriters * kPerWriter - deleted);
}

}  // namespace
}  // namespace velmora::service
