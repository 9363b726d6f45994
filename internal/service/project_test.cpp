/*
 * Runs the project calls of the service against the ledger database and checks their results,
 * their exact refusal texts and the rows they leave behind. A test signs a user in, sets up
 * customers and projects through the fixture, then calls svc and reads back through svc or plain
 * SQL. State that depends on who is signed in runs through nearly everything: the same delete call
 * voids a project for staff but removes it for the administrator, so the order of sign-ins and
 * calls matters. One test runs the calls from many threads at once. The last tests send JSON
 * through the dispatcher to the same service object.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/codec.h"
#include "bridge/dispatcher.h"
#include "model/money.h"
#include "service/ledger_access.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"

namespace velmora::service {
namespace {

using velmora::testing::errorOf;

// Here times counts copies, not bytes. repeat("项", 100) is 100 characters but 300 bytes in UTF-8,
// so the length tests built on it tell a limit counted in characters from one counted in bytes.
// Zero or a negative count gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A list request as the page fills it, one filter at a time.
struct Filter {
  model::ProjectQuery query;
  // Returning the object itself lets filters be chained on a temporary, as in
  // Filter().keyword("A").customer(east).
  Filter& keyword(std::string value) { query.keyword = std::move(value); return *this; }
  Filter& status(std::string value) { query.status = std::move(value); return *this; }
  Filter& customer(std::int64_t id) { query.customerId = id; return *this; }
  // Adds the voided projects to the live ones; it does not narrow the list to voided ones.
  Filter& withVoided() { query.includeDeleted = true; return *this; }
  Filter& page(std::int64_t page, std::int64_t size) { query.page = page; query.pageSize = size; return *this; }
  // The implicit conversion lets a chain be passed wherever a ProjectQuery is expected. It returns
  // a copy, so the query outlives the temporary Filter it was built on.
  operator model::ProjectQuery() const { return query; }
};

// The helpers work in two ways. addPlan, addRecord and addLog go through svc, so they need a
// signed-in user who may reach the project. text, exec and addAttachment open their own connection
// and bypass the service and its checks.
class ProjectTest : public velmora::testing::LedgerTest {
 protected:
  // The first column of the first row as text ("" when none).
  std::string text(const std::string& sql) {
    auto conn = database::connect();
    database::Statement query(conn, sql);
    return query.step() ? query.columnText(0) : "";
  }

  // Every stored value of the project tables, to show that a refused call changed nothing.
  std::string everything() {
    // quote() keeps NULL apart from an empty string and keeps a NULL column from turning the whole
    // concatenated row into NULL, which group_concat would then skip. Take the snapshot after the
    // last setup step and compare it with a second one after the refused call.
    std::string out;
    for (const char* sql : {
             "SELECT group_concat(quote(id)||quote(customer_id)||quote(project_name)||quote(contract_no)||"
             "quote(contract_amount)||quote(sign_date)||quote(owner_user_id)||quote(status)||quote(remark)||"
             "quote(is_delete), ';') FROM project",
             "SELECT group_concat(quote(id)||quote(project_id)||quote(plan_date)||quote(plan_amount), ';') "
             "FROM project_payment_plan",
             "SELECT group_concat(quote(id)||quote(project_id)||quote(real_date)||quote(real_amount)||quote(remark), "
             "';') FROM project_payment_record",
             "SELECT group_concat(quote(id)||quote(project_id)||quote(content)||quote(attachment_path)||"
             "quote(create_user_id), ';') FROM project_log",
             "SELECT group_concat(quote(id)||quote(project_id)||quote(file_name), ';') FROM project_attachment",
         }) {
      out += text(sql) + "\n";
    }
    return out;
  }

  // Puts rows into states that the service would not produce for the signed-in user, such as a
  // voided project while the administrator is signed in, a fixed log time or a deleted owner.
  void exec(const std::string& sql) {
    auto conn = database::connect();
    database::execute(conn, sql.c_str());
  }

  // The leading 0 is the id field. The service assigns its own id and returns it, whatever is sent
  // there.
  std::int64_t addPlan(std::int64_t projectId, std::string date = "2024-01-01", double amount = 10) {
    return svc.AddPaymentPlan({0, projectId, std::move(date), amount});
  }
  std::int64_t addRecord(std::int64_t projectId, double amount = 10, std::string date = "2024-01-01") {
    return svc.AddPaymentRecord({0, projectId, std::move(date), amount, ""});
  }
  std::int64_t addLog(std::int64_t projectId, std::string content = "进展") {
    model::ProjectLog log;
    log.projectId = projectId;
    log.content = std::move(content);
    return svc.AddProjectLog(log);
  }
  // The time is a parameter so that a test can create ties and check how they are ordered. No
  // sign-in is needed, because the row is inserted directly.
  std::int64_t addAttachment(std::int64_t projectId, const std::string& uploadTime = "2024-01-01 00:00:00") {
    auto conn = database::connect();
    database::Statement insert(conn,
                               "INSERT INTO project_attachment (project_id, file_name, save_path, upload_time) "
                               "VALUES (?, 'a.pdf', 'p/a.pdf', ?)");
    insert.bindAll(projectId, uploadTime).run();
    return insert.lastInsertId();
  }
  // A plan, a record, a log entry and an attachment row on the project, as the administrator.
  void fillProject(std::int64_t projectId) {
    // The caller is remembered before signInAdmin replaces him and is put back at the end. Without
    // that, a later DeleteProject in a staff test would run as the administrator and remove the
    // row instead of voiding it. If nobody was signed in, the administrator stays signed in.
    const auto user = CurrentUser();
    signInAdmin();
    addPlan(projectId);
    addRecord(projectId);
    addLog(projectId);
    addAttachment(projectId);
    if (user) SetUser(*user);
  }
  // The project row counts too: a project after one fillProject gives 5, a bare one gives 1, and a
  // removed one gives 0. Since counts cannot be negative, a sum of 0 means that none of the five
  // tables holds a row for the id.
  std::int64_t rowsOf(std::int64_t projectId) {
    const auto id = std::to_string(projectId);
    return count("SELECT (SELECT COUNT(*) FROM project_payment_plan WHERE project_id = " + id +
                 ") + (SELECT COUNT(*) FROM project_payment_record WHERE project_id = " + id +
                 ") + (SELECT COUNT(*) FROM project_log WHERE project_id = " + id +
                 ") + (SELECT COUNT(*) FROM project_attachment WHERE project_id = " + id +
                 ") + (SELECT COUNT(*) FROM project WHERE id = " + id + ")");
  }

  // Fills in just enough for SaveProject to accept the request. The id is left alone, so saving
  // creates a new project, and a test then overwrites the fields it is about.
  model::Project validProject(std::int64_t customerId) {
    model::Project p;
    p.customerId = customerId;
    p.projectName = "办公楼改造";
    p.contractAmount = 100;
    return p;
  }

  // Keeps the order of the page, so comparing the result with a vector checks the sorting as well
  // as the selection.
  std::vector<std::int64_t> idsOf(const model::PageResult<model::Project>& page) {
    std::vector<std::int64_t> ids;
    for (const auto& p : page.list) ids.push_back(p.id);
    return ids;
  }
  std::vector<std::int64_t> listed(model::ProjectQuery query) { return idsOf(svc.ListProjects(std::move(query))); }
};

// Nobody is signed in here. The arguments are empty or name arbitrary ids, so the expected answer
// also shows that the sign-in check comes first: an empty project would otherwise be refused for
// its missing name.
TEST_F(ProjectTest, EveryOperationNeedsASignIn) {
  const std::function<void()> calls[] = {
      [&] { svc.ListProjects({}); },          [&] { svc.GetProjectDetail(1); },
      [&] { svc.SaveProject({}); },           [&] { svc.DeleteProject(1); },
      [&] { svc.AddPaymentPlan({}); },        [&] { svc.DeletePaymentPlan(1); },
      [&] { svc.AddPaymentRecord({}); },      [&] { svc.DeletePaymentRecord(1); },
      [&] { svc.AddProjectLog({}); },         [&] { svc.DeleteProjectLog(1); },
  };
  for (const auto& call : calls) EXPECT_EQ(errorOf(call), "尚未登录");
}

TEST_F(ProjectTest, SaveCreatesAProjectOwnedByTheCallerWithTrimmedValues) {
  const auto staff = signInStaff();
  const auto customer = addCustomer(staff, "华东建设");
  model::Project p = validProject(customer);
  // Trimming has to cover the ideographic space U+3000 and tabs as well as ordinary blanks.
  p.projectName = "\u3000 办公楼改造 \t";
  p.contractNo = " HT-001 ";
  p.signDate = " 2024-13-45 ";  // only the shape is tested
  p.remark = " 备注 ";
  // A status of nothing but blanks is accepted and stored as 洽谈中, while an unknown word is
  // refused.
  p.status = "  ";
  p.ownerUserId = 1;  // ignored: the caller owns what he creates
  p.isDelete = 1;     // ignored
  const auto id = svc.SaveProject(p);

  const auto saved = svc.GetProjectDetail(id).project;
  EXPECT_EQ(saved.projectName, "办公楼改造");
  EXPECT_EQ(saved.contractNo, "HT-001");
  EXPECT_EQ(saved.signDate, "2024-13-45");
  EXPECT_EQ(saved.remark, "备注");
  EXPECT_EQ(saved.status, "洽谈中");
  EXPECT_EQ(saved.ownerUserId, staff);
  EXPECT_EQ(saved.ownerName, "staff1");
  EXPECT_EQ(saved.customerName, "华东建设");
  EXPECT_EQ(saved.isDelete, 0);
  EXPECT_TRUE(saved.createTime.valid);

  // Zero is a contract amount, an empty date stays empty, 100 Chinese characters are a name.
  p = validProject(customer);
  p.contractAmount = 0;
  p.projectName = repeat("项", 100);
  p.status = "暂停";
  const auto second = svc.SaveProject(p);
  // Reads the stored row itself. The text before the first bar is the sign date: were it NULL, the
  // whole || expression would be NULL, so this also proves that an empty string is stored. SQLite
  // writes the real number zero as 0.0.
  EXPECT_EQ(text("SELECT sign_date || '|' || contract_amount || '|' || status FROM project WHERE id = " +
                 std::to_string(second)),
            "|0.0|暂停");
}

TEST_F(ProjectTest, EditChangesTheFieldsButNeverOwnerCreationOrVoidedFlag) {
  const auto staff = signInStaff();
  const auto customer = addCustomer(staff);
  const auto otherCustomer = addCustomer(staff, "另一客户");
  const auto id = svc.SaveProject(validProject(customer));
  // This must happen while the staff user is signed in, because for him deletion just sets the
  // flag. The administrator's deletion would remove the row and leave nothing to edit.
  svc.DeleteProject(id);  // the staff owner voids it
  const auto createdAt = text("SELECT create_time FROM project WHERE id = " + std::to_string(id));

  signInAdmin();
  model::Project edit = validProject(otherCustomer);
  edit.id = id;
  edit.projectName = "新名称";
  edit.contractNo = "HT-9";
  edit.contractAmount = 250.5;
  edit.signDate = "2024-05-01";
  edit.status = "执行中";
  edit.remark = "改";
  // Both this owner and the cleared flag below differ from the stored values, so the checks at the
  // end fail if an edit ever writes either of them.
  edit.ownerUserId = 1;
  edit.isDelete = 0;
  EXPECT_EQ(svc.SaveProject(edit), id);

  const auto saved = svc.GetProjectDetail(id).project;
  EXPECT_EQ(saved.customerId, otherCustomer);
  EXPECT_EQ(saved.projectName, "新名称");
  EXPECT_EQ(saved.contractNo, "HT-9");
  EXPECT_DOUBLE_EQ(saved.contractAmount, 250.5);
  EXPECT_EQ(saved.signDate, "2024-05-01");
  EXPECT_EQ(saved.status, "执行中");
  EXPECT_EQ(saved.remark, "改");
  EXPECT_EQ(saved.ownerUserId, staff);
  EXPECT_EQ(saved.isDelete, 1);
  EXPECT_EQ(text("SELECT create_time FROM project WHERE id = " + std::to_string(id)), createdAt);
}

// Starting from a request that is wrong everywhere, each step puts one field right and the next
// check in line answers; nothing is written on the way.
TEST_F(ProjectTest, SaveChecksTheFieldsInOrderAndWritesNothingOnARefusal) {
  const auto staff = signInStaff();
  const auto other = addUser("other");
  const auto own = addCustomer(staff);
  const auto foreign = addCustomer(other);
  const auto foreignProject = addProject(foreign, other);
  const auto ownProject = addProject(own, staff);
  const auto before = everything();

  model::Project p;
  // The unknown id is wrong from the start but is reported near the end, because the project is
  // looked up after the fields and the customer have passed.
  p.id = 999;
  p.projectName = " \u3000";
  p.contractNo = repeat("号", 51);
  p.contractAmount = -0.01;
  p.signDate = "2024/01/01";
  p.remark = repeat("注", 501);
  p.status = "进行中";
  p.customerId = 0;

  // The fixes pile up on one project, so the steps cannot be reordered freely. Some put in another
  // bad value for the same check: NaN answers false to "amount < 0" and infinity is not negative,
  // so a plain sign test would let both through. For customer and project alike, a missing id
  // gives 记录不存在 and someone else's gives 没有操作权限.
  struct Step {
    std::function<void(model::Project&)> fix;
    std::string error;
  } steps[] = {
      {[](auto&) {}, "项目名称不能为空"},
      {[](auto& p) { p.projectName = repeat("项", 101); }, "项目名称长度不能超过100个字符"},
      {[](auto& p) { p.projectName = "项目"; }, "内容长度不能超过50个字符"},
      {[](auto& p) { p.contractNo = repeat("号", 50); }, "合同金额不能为负数"},
      {[](auto& p) { p.contractAmount = std::nan(""); }, "合同金额不能为负数"},
      {[](auto& p) { p.contractAmount = std::numeric_limits<double>::infinity(); }, "合同金额不能为负数"},
      {[](auto& p) { p.contractAmount = 0; }, "日期格式应为 YYYY-MM-DD"},
      {[](auto& p) { p.signDate = "2024-1-1"; }, "日期格式应为 YYYY-MM-DD"},
      {[](auto& p) { p.signDate = "2024-01-01"; }, "内容长度不能超过500个字符"},
      {[](auto& p) { p.remark = repeat("注", 500); }, "项目状态只能是 洽谈中 / 执行中 / 已完工 / 暂停"},
      {[](auto& p) { p.status = "执行中 x"; }, "项目状态只能是 洽谈中 / 执行中 / 已完工 / 暂停"},
      {[](auto& p) { p.status = " 已完工 "; }, "请选择关联客户"},
      {[](auto& p) { p.customerId = -5; }, "请选择关联客户"},
      {[](auto& p) { p.customerId = 12345; }, "记录不存在"},
      {[&](auto& p) { p.customerId = foreign; }, "没有操作权限"},
      {[&](auto& p) { p.customerId = own; }, "记录不存在"},
      {[&](auto& p) { p.id = foreignProject; }, "没有操作权限"},
  };
  for (const auto& step : steps) {
    step.fix(p);
    EXPECT_EQ(errorOf([&] { svc.SaveProject(p); }), step.error);
    // Compared after every step, so that a partial write is reported at the step that made it.
    EXPECT_EQ(everything(), before) << step.error;
  }
  // With the last wrong field corrected, the same request is accepted. Its status was sent as "
  // 已完工 " and is stored trimmed.
  p.id = ownProject;
  EXPECT_EQ(svc.SaveProject(p), ownProject);
  EXPECT_EQ(svc.GetProjectDetail(ownProject).project.status, "已完工");
}

TEST_F(ProjectTest, ListFiltersByKeywordStatusCustomerAndVoidedFlag) {
  signInAdmin();
  const auto staff = addUser("staff1");
  const auto east = addCustomer(1, "华东建设");
  const auto west = addCustomer(staff, "西部贸易");
  const auto a = addProject(east, 1, "AB1 机房");
  const auto b = addProject(east, 1, "仓库");
  const auto c = addProject(west, staff, "A_1 办公楼");
  const auto d = addProject(west, staff, "100% 完工");
  // The number HT-77 occurs in no project name, so finding this project by "ht-7" shows that the
  // contract number is searched too.
  exec("UPDATE project SET contract_no = 'HT-77', status = '执行中' WHERE id = " + std::to_string(b));
  // Voided by SQL because the administrator is signed in, and his DeleteProject would remove the
  // row.
  exec("UPDATE project SET is_delete = 1 WHERE id = " + std::to_string(d));

  // The expected ids run from newest to oldest. Wildcards in the keyword keep their LIKE meaning:
  // "A_1" also finds "AB1 机房", and "%" finds every project instead of just the one with a percent
  // sign. A customer id of -1 means no customer filter.
  struct Case {
    model::ProjectQuery query;
    std::vector<std::int64_t> ids;
  } cases[] = {
      {{}, {c, b, a}},
      {Filter().withVoided(), {d, c, b, a}},
      {Filter().keyword(" \u3000AB1 "), {a}},
      {Filter().keyword("A_1"), {c, a}},  // _ is any one character
      {Filter().keyword("ab1"), {a}},     // ASCII letters match without regard to case
      {Filter().keyword("%").withVoided(), {d, c, b, a}},
      {Filter().keyword("ht-7"), {b}},  // contract number
      {Filter().keyword("华东"), {b, a}},   // customer name
      {Filter().keyword("无此项"), {}},
      {Filter().status("执行中"), {b}},
      {Filter().status("执行中 "), {}},  // the status is not trimmed
      {Filter().customer(west), {c}},
      {Filter().customer(-1), {c, b, a}},
      {Filter().keyword("A").customer(east), {a}},
  };
  for (const auto& k : cases) EXPECT_EQ(listed(k.query), k.ids) << k.query.keyword << "|" << k.query.status;

  // Added after the table has run, since it would otherwise appear in several of its results. The
  // keyword limit is 64 characters, measured after trimming: 64 characters with a blank at each
  // end pass, although 66 were sent, and 65 are refused.
  const auto tall = addProject(east, 1, repeat("楼", 64));
  EXPECT_EQ(listed(Filter().keyword(repeat("楼", 64))), std::vector<std::int64_t>{tall});
  EXPECT_EQ(listed(Filter().keyword(" " + repeat("楼", 64) + "\u3000")), std::vector<std::int64_t>{tall});
  EXPECT_EQ(errorOf([&] { svc.ListProjects(Filter().keyword(repeat("楼", 65))); }), "搜索关键字过长");
}

// What counts is who owns the project, not who owns the customer: the customer belongs to another
// user here, yet the two projects of the staff user are listed.
TEST_F(ProjectTest, StaffListHoldsOnlyTheirOwnProjectsWhateverTheFilter) {
  const auto staff = signInStaff();
  const auto other = addUser("other");
  const auto shared = addCustomer(other);
  const auto mine = addProject(shared, staff, "我的");
  const auto minesVoided = addProject(shared, staff, "我的作废");
  addProject(shared, other, "他的");
  addProject(shared, 1, "管理员的");
  exec("UPDATE project SET is_delete = 1 WHERE id = " + std::to_string(minesVoided));

  EXPECT_EQ(listed({}), std::vector<std::int64_t>{mine});
  EXPECT_EQ(listed(Filter().customer(shared).withVoided()), (std::vector<std::int64_t>{minesVoided, mine}));
  // All four names contain 的, so the keyword alone would match every project. The owner
  // restriction and the voided flag cut the result down to one.
  EXPECT_EQ(listed(Filter().keyword("的")), std::vector<std::int64_t>{mine});
  const auto page = svc.ListProjects(Filter().withVoided());
  // The total has to be counted under the same owner restriction as the rows. Counting without it
  // would give 4 and tell the staff user about projects he cannot see.
  EXPECT_EQ(page.total, 2);
}

TEST_F(ProjectTest, ListCorrectsPagingAndCountsOverAllPages) {
  signInAdmin();
  const auto customer = addCustomer(1);
  std::vector<std::int64_t> ids;
  // Ids are collected from oldest to newest, while the list is served newest first, so row 0 of
  // the first page is ids[40].
  for (int i = 0; i < 41; ++i) ids.push_back(addProject(customer, 1, "项目" + std::to_string(i)));
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

  // With 41 projects and 20 to a page there are three pages: page 2 starts at ids[20] and page 3
  // holds just ids[0]. A page below 1 becomes 1, a size of 0 or less becomes 20, and a size above
  // 200 becomes 200. A page past the end is echoed back with no rows. For kMax, a plain (page - 1)
  // * pageSize would overflow 64 bits.
  struct Case {
    std::int64_t page, pageSize;
    std::int64_t servedPage, servedSize, totalPage, rows, firstId;
  } cases[] = {
      {0, 0, 1, 20, 3, 20, ids[40]},
      {-3, 20, 1, 20, 3, 20, ids[40]},
      {3, 20, 3, 20, 3, 1, ids[0]},
      {2, 20, 2, 20, 3, 20, ids[20]},
      {4, 20, 4, 20, 3, 0, 0},
      {1, 500, 1, 200, 1, 41, ids[40]},
      {1, kMax, 1, 200, 1, 41, ids[40]},
      {kMax, 20, kMax, 20, 3, 0, 0},
      {kMax, 200, kMax, 200, 1, 0, 0},
      {1, -7, 1, 20, 3, 20, ids[40]},
  };
  for (const auto& c : cases) {
    const auto result = svc.ListProjects(Filter().page(c.page, c.pageSize));
    EXPECT_EQ(result.total, 41) << c.page << "/" << c.pageSize;
    EXPECT_EQ(result.page, c.servedPage) << c.page << "/" << c.pageSize;
    EXPECT_EQ(result.pageSize, c.servedSize) << c.page << "/" << c.pageSize;
    EXPECT_EQ(result.totalPage, c.totalPage) << c.page << "/" << c.pageSize;
    // Must be an ASSERT: it ends the test on a wrong row count, before front() could be called on
    // an empty list.
    ASSERT_EQ(static_cast<std::int64_t>(result.list.size()), c.rows) << c.page << "/" << c.pageSize;
    if (c.rows > 0) {
      EXPECT_EQ(result.list.front().id, c.firstId);
    }
  }

  const auto none = svc.ListProjects(Filter().keyword("无此项"));
  EXPECT_EQ(none.total, 0);
  // No matches means zero pages, not one empty page.
  EXPECT_EQ(none.totalPage, 0);
  EXPECT_TRUE(none.list.empty());
}

TEST_F(ProjectTest, PaidAndDueAmountsAreTakenInWholeCents) {
  signInAdmin();
  const auto customer = addCustomer(1);
  // Summing 0.10 and 0.20 as doubles gives 0.30000000000000004; in cents it is 10 + 20 = 30, which
  // is exactly 0.30. Likewise 1000.07 less three receipts of 0.01 is 100007 - 3 = 100004 cents, or
  // 1000.04. The due amount stops at 0 when more is paid than agreed. In cents 1e300 would not fit
  // a 64-bit integer, so such values need a path of their own.
  struct Case {
    double contract;
    std::vector<double> receipts;
    double paid, due;
  } cases[] = {
      {100, {}, 0, 100},
      {100, {120}, 120, 0},
      {100, {50, 30}, 80, 20},
      {1.00, std::vector<double>(10, 0.10), 1.00, 0},
      {0.30, {0.10, 0.20}, 0.30, 0},
      {1000.07, {0.01, 0.01, 0.01}, 0.03, 1000.04},
      {1e300, {}, 0, 1e300},  // far past whole cents: no overflow, no nonsense
      {100, {1e300}, 1e300, 0},
  };
  for (const auto& c : cases) {
    const auto id = addProject(customer, 1, "项目", c.contract);
    for (double r : c.receipts) addRecord(id, r);
    // The three ways to read a project must agree on both amounts. front() is the right row
    // because both lists are newest first and this project was created last.
    for (const auto& project : {svc.GetProjectDetail(id).project, svc.ListProjects({}).list.front(),
                                listProjectsByCustomer(*CurrentUser(), customer).front()}) {
      // Compares exactly, without the tolerance of EXPECT_DOUBLE_EQ, so a sum that drifts in the
      // last digit is caught.
      EXPECT_EQ(project.paidAmount, c.paid) << c.contract;
      EXPECT_EQ(project.dueAmount, c.due) << c.contract;
    }
  }
}

TEST_F(ProjectTest, NamesComeFromTheJoinsAndAProjectWithoutItsCustomerIsGone) {
  signInAdmin();
  const auto gone = addUser("离职员工");
  const auto customer = addCustomer(1, "华东建设");
  const auto orphanCustomer = addCustomer(1, "已删客户");
  const auto project = addProject(customer, gone);
  const auto orphan = addProject(orphanCustomer, 1);
  // The two missing rows are treated differently. Without its owner a project is still readable,
  // with an empty owner name and the old owner id; without its customer it counts as not existing.
  exec("DELETE FROM sys_user WHERE id = " + std::to_string(gone));
  exec("DELETE FROM customer WHERE id = " + std::to_string(orphanCustomer));

  const auto read = svc.GetProjectDetail(project).project;
  EXPECT_EQ(read.customerName, "华东建设");
  EXPECT_EQ(read.ownerName, "");
  EXPECT_EQ(read.ownerUserId, gone);

  EXPECT_EQ(errorOf([&] { svc.GetProjectDetail(orphan); }), "记录不存在");
  EXPECT_EQ(errorOf([&] { svc.AddPaymentPlan({0, orphan, "2024-01-01", 1}); }), "记录不存在");
  EXPECT_EQ(listed({}), std::vector<std::int64_t>{project});
  // The count must drop the orphan as the list does, or the page would announce 2 projects and
  // show 1.
  EXPECT_EQ(svc.ListProjects({}).total, 1);
  EXPECT_TRUE(listProjectsByCustomer(*CurrentUser(), orphanCustomer).empty());
}

TEST_F(ProjectTest, DetailListsComeInTheirOrderWithTiesBrokenById) {
  signInAdmin();
  const auto writer = addUser("写手");
  const auto id = addProject(addCustomer(1), 1);
  const auto plan1 = addPlan(id, "2024-03-01");
  const auto plan2 = addPlan(id, "2024-01-01");
  const auto plan3 = addPlan(id, "2024-03-01");
  const auto rec1 = addRecord(id, 1, "2024-02-01");
  const auto rec2 = addRecord(id, 1, "2024-05-01");
  const auto rec3 = addRecord(id, 1, "2024-02-01");
  const auto log1 = addLog(id);
  const auto log2 = addLog(id);
  const auto log3 = addLog(id);
  // Sets every log time to the same value, so it has to run before the next statement moves log1
  // later. The result is log1 first by time, then log3 before log2 by descending id.
  exec("UPDATE project_log SET log_time = '2024-01-01 08:00:00'");
  exec("UPDATE project_log SET log_time = '2024-06-01 08:00:00' WHERE id = " + std::to_string(log1));
  // Gives log2 an author whose user row is deleted next. The entry must stay in the list with its
  // author id and an empty name.
  exec("UPDATE project_log SET create_user_id = " + std::to_string(writer) + " WHERE id = " + std::to_string(log2));
  exec("DELETE FROM sys_user WHERE id = " + std::to_string(writer));
  const auto att1 = addAttachment(id, "2024-01-01 00:00:00");
  const auto att2 = addAttachment(id, "2024-09-01 00:00:00");
  const auto att3 = addAttachment(id, "2024-01-01 00:00:00");
  addPlan(addProject(addCustomer(1), 1));  // another project's row never shows

  const auto detail = svc.GetProjectDetail(id);
  // Generic because the four lists hold different row types that share just the id.
  auto ids = [](const auto& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  // Plans run from the earliest date on, with the lower id first on a tie. The other three lists
  // run from the latest date back, with the higher id first.
  EXPECT_EQ(ids(detail.plans), (std::vector<std::int64_t>{plan2, plan1, plan3}));
  EXPECT_EQ(ids(detail.records), (std::vector<std::int64_t>{rec2, rec3, rec1}));
  EXPECT_EQ(ids(detail.logs), (std::vector<std::int64_t>{log1, log3, log2}));
  EXPECT_EQ(ids(detail.attachments), (std::vector<std::int64_t>{att2, att3, att1}));
  EXPECT_EQ(detail.logs[0].createUserName, "admin");
  EXPECT_EQ(detail.logs[2].createUserName, "");
  EXPECT_EQ(detail.logs[2].createUserId, writer);
  EXPECT_EQ(detail.attachments[0].savePath, "p/a.pdf");
  EXPECT_EQ(detail.records[0].realDate, "2024-05-01");
}

TEST_F(ProjectTest, AdministratorRemovesTheProjectWithEverythingOnItAndNothingElse) {
  signInAdmin();
  const auto customer = addCustomer(1);
  const auto doomed = addProject(customer, 1);
  const auto kept = addProject(customer, 1);
  fillProject(doomed);
  fillProject(kept);
  exec("UPDATE project SET is_delete = 1 WHERE id = " + std::to_string(doomed));  // voided ones go too

  svc.DeleteProject(doomed);
  EXPECT_EQ(rowsOf(doomed), 0);
  // The second project has the same customer and the same kinds of rows, so a delete that matched
  // on anything wider than the project id would show here.
  EXPECT_EQ(rowsOf(kept), 5);
  EXPECT_EQ(errorOf([&] { svc.GetProjectDetail(doomed); }), "记录不存在");
  // Deleting a project that is gone is an error, unlike deleting a payment plan or receipt that
  // does not exist.
  EXPECT_EQ(errorOf([&] { svc.DeleteProject(doomed); }), "记录不存在");
}

TEST_F(ProjectTest, AFailedRemovalLeavesEveryRowInPlace) {
  signInAdmin();
  const auto id = addProject(addCustomer(1), 1);
  fillProject(id);
  // The third statement (the log entries) fails after plans and records are already deleted.
  exec("CREATE TRIGGER refuse BEFORE DELETE ON project_log BEGIN SELECT RAISE(ABORT, '日志被锁定'); END");
  const auto before = everything();

  // The trigger's own message reaches the caller behind the service's prefix.
  EXPECT_EQ(errorOf([&] { svc.DeleteProject(id); }), "删除项目数据失败: 日志被锁定");
  // The plans and records deleted before the failure are back, which requires the whole removal to
  // be one transaction that is rolled back.
  EXPECT_EQ(everything(), before);
  EXPECT_EQ(rowsOf(id), 5);
  exec("DROP TRIGGER refuse");
  svc.DeleteProject(id);  // the connection is usable again: nothing is left open
  EXPECT_EQ(rowsOf(id), 0);
}

TEST_F(ProjectTest, StaffOwnerOnlyVoidsAndTheProjectStaysReadable) {
  const auto staff = signInStaff();
  const auto customer = addCustomer(staff);
  const auto id = addProject(customer, staff);
  // Adds the rows as the administrator and then restores the staff user, so the deletion below is
  // a staff deletion. The receipt it adds is 10.
  fillProject(id);

  svc.DeleteProject(id);
  const auto detail = svc.GetProjectDetail(id);
  EXPECT_EQ(detail.project.isDelete, 1);
  EXPECT_EQ(rowsOf(id), 5);
  EXPECT_TRUE(listed({}).empty());
  EXPECT_EQ(listed(Filter().withVoided()), std::vector<std::int64_t>{id});
  EXPECT_TRUE(listProjectsByCustomer(*CurrentUser(), customer).empty());
  svc.DeleteProject(id);  // voiding again succeeds
  EXPECT_EQ(svc.GetProjectDetail(id).project.isDelete, 1);

  // A voided project still takes new rows, and they count.
  addRecord(id, 7);
  // The 10 from fillProject plus the 7 just added. Voiding does not freeze the amounts.
  EXPECT_EQ(svc.GetProjectDetail(id).project.paidAmount, 17);
}

// Whatever ids a staff user sends, another user's project and its rows are neither read nor touched.
TEST_F(ProjectTest, StaffReachesNoOtherUsersProjectThroughAnyOperation) {
  signInAdmin();
  const auto owner = addUser("owner");
  const auto customer = addCustomer(owner);
  const auto project = addProject(customer, owner);
  const auto plan = addPlan(project);
  const auto record = addRecord(project);
  const auto log = addLog(project);
  const auto intruder = signInStaff("intruder");
  const auto ownCustomer = addCustomer(intruder);
  const auto before = everything();

  // Uses the intruder's own customer, so that the customer check passes and the refusal comes from
  // the access check on the project.
  model::Project edit = validProject(ownCustomer);
  edit.id = project;
  model::ProjectLog newLog;
  newLog.projectId = project;
  newLog.content = "x";
  const std::function<void()> calls[] = {
      [&] { svc.GetProjectDetail(project); },
      [&] { svc.SaveProject(edit); },
      [&] { svc.DeleteProject(project); },
      [&] { svc.AddPaymentPlan({0, project, "2024-01-01", 1}); },
      [&] { svc.AddPaymentRecord({0, project, "2024-01-01", 1, ""}); },
      [&] { svc.AddProjectLog(newLog); },
      [&] { svc.DeletePaymentPlan(plan); },
      [&] { svc.DeletePaymentRecord(record); },
      [&] { svc.DeleteProjectLog(log); },
      [&] { projectAccess(*CurrentUser(), project); },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(errorOf(calls[i]), "没有操作权限") << "call " << i;
    EXPECT_EQ(everything(), before) << "call " << i;
  }
  // Lists do not refuse. They leave out what the user may not see, even when he names the other
  // user's customer outright.
  EXPECT_TRUE(listed(Filter().customer(customer).withVoided()).empty());
  EXPECT_EQ(svc.ListProjects(Filter().keyword("测试")).total, 0);
  EXPECT_TRUE(listProjectsByCustomer(*CurrentUser(), customer).empty());

  // The administrator reaches all of it.
  signInAdmin();
  EXPECT_EQ(svc.GetProjectDetail(project).plans.size(), 1u);
  svc.DeletePaymentPlan(plan);
  svc.DeletePaymentRecord(record);
  svc.DeleteProjectLog(log);
  // Just the project row is left, since no attachment was added.
  EXPECT_EQ(rowsOf(project), 1);
}

TEST_F(ProjectTest, PlansAndRecordsCheckAccessThenTheFieldsInOrder) {
  const auto staff = signInStaff();
  const auto project = addProject(addCustomer(staff), staff);
  const auto before = everything();

  // The project is looked up first, so id 999 answers 记录不存在 although its date and amount are bad
  // as well. The date comes next and the amount last. Zero is refused here, while a contract
  // amount may be zero. Positive infinity would pass a plain "greater than 0", so it needs a check
  // of its own.
  struct Case {
    model::ProjectPaymentPlan plan;
    std::string error;
  } plans[] = {
      {{0, 999, "bad", -1}, "记录不存在"},
      {{0, project, "2024/5/1", -1}, "日期格式应为 YYYY-MM-DD"},
      {{0, project, " \u3000 ", -1}, "计划回款日期不能为空"},
      {{0, project, "2024-05-01", 0}, "计划回款金额必须大于0"},
      {{0, project, "2024-05-01", -0.01}, "计划回款金额必须大于0"},
      {{0, project, "2024-05-01", std::nan("")}, "计划回款金额必须大于0"},
      {{0, project, "2024-05-01", std::numeric_limits<double>::infinity()}, "计划回款金额必须大于0"},
  };
  for (const auto& c : plans) {
    EXPECT_EQ(errorOf([&] { svc.AddPaymentPlan(c.plan); }), c.error) << c.plan.planDate;
  }
  // The remark is too long in most rows but is reported just in the last one, where everything
  // before it is right. A receipt of 0.01 is the smallest amount that passes here.
  struct RecordCase {
    model::ProjectPaymentRecord record;
    std::string error;
  } records[] = {
      {{0, 999, "bad", -1, repeat("注", 201)}, "记录不存在"},
      {{0, project, "2024-5-1", -1, repeat("注", 201)}, "日期格式应为 YYYY-MM-DD"},
      {{0, project, "", -1, repeat("注", 201)}, "实际回款日期不能为空"},
      {{0, project, "2024-05-01", 0, repeat("注", 201)}, "实际回款金额必须大于0"},
      {{0, project, "2024-05-01", std::nan(""), ""}, "实际回款金额必须大于0"},
      {{0, project, "2024-05-01", -std::numeric_limits<double>::infinity(), ""}, "实际回款金额必须大于0"},
      {{0, project, "2024-05-01", 0.01, repeat("注", 201)}, "内容长度不能超过200个字符"},
  };
  for (const auto& c : records) {
    EXPECT_EQ(errorOf([&] { svc.AddPaymentRecord(c.record); }), c.error) << c.record.realDate;
  }
  EXPECT_EQ(everything(), before);

  const auto plan = svc.AddPaymentPlan({12345, project, " 2024-05-01 ", 0.01});
  // The remark is 202 characters as sent and 200 once trimmed, which is the limit, so trimming has
  // to come before measuring. The id sent, 12345, is ignored.
  const auto record = svc.AddPaymentRecord({12345, project, "\u30002024-06-01", 0.01, " " + repeat("注", 200) + " "});
  const auto detail = svc.GetProjectDetail(project);
  ASSERT_EQ(detail.plans.size(), 1u);
  ASSERT_EQ(detail.records.size(), 1u);
  EXPECT_NE(plan, 12345);
  EXPECT_EQ(detail.plans[0].id, plan);
  EXPECT_EQ(detail.plans[0].planDate, "2024-05-01");
  EXPECT_EQ(detail.plans[0].planAmount, 0.01);
  EXPECT_EQ(detail.records[0].id, record);
  EXPECT_EQ(detail.records[0].realDate, "2024-06-01");
  EXPECT_EQ(detail.records[0].remark, repeat("注", 200));
}

TEST_F(ProjectTest, LogEntriesStoreTheCallerAndThePathAsSent) {
  signInAdmin();
  const auto staff = addUser("staff1");
  const auto project = addProject(addCustomer(staff), staff);
  const auto before = everything();
  // Again the project comes before the content: the first case has empty content too but is told
  // that the project does not exist. A line feed counts as blank.
  struct Case {
    std::int64_t projectId;
    std::string content, error;
  } cases[] = {
      {999, "", "记录不存在"},
      {project, " \u3000\n", "日志内容不能为空"},
      {project, repeat("字", 1001), "日志内容长度不能超过1000个字符"},
  };
  for (const auto& c : cases) {
    model::ProjectLog log;
    log.projectId = c.projectId;
    log.content = c.content;
    EXPECT_EQ(errorOf([&] { svc.AddProjectLog(log); }), c.error);
  }
  EXPECT_EQ(everything(), before);

  model::ProjectLog log;
  log.projectId = project;
  log.content = " " + repeat("字", 1000) + " ";
  // Unlike the content, the path is stored exactly as sent, blanks included, and nothing checks
  // that the file is there.
  log.attachmentPath = "  /无此目录/合同 扫描.pdf ";
  log.createUserId = staff;  // ignored
  log.logTime = Timestamp::at(Microseconds{});  // ignored
  const auto id = svc.AddProjectLog(log);
  // at(0) throws if the list is empty, where operator[] would be undefined behaviour.
  const auto stored = svc.GetProjectDetail(project).logs.at(0);
  EXPECT_EQ(stored.id, id);
  EXPECT_EQ(stored.content, repeat("字", 1000));
  EXPECT_EQ(stored.attachmentPath, "  /无此目录/合同 扫描.pdf ");
  // The author is the signed-in administrator, not the staff user named in the request, although
  // that user owns the project.
  EXPECT_EQ(stored.createUserId, 1);
  EXPECT_EQ(stored.createUserName, "admin");
  EXPECT_TRUE(stored.logTime.valid);
  EXPECT_NE(stored.logTime, log.logTime);
}

TEST_F(ProjectTest, DeletingPlansAndRecordsFollowsProjectAccess) {
  const auto staff = signInStaff();
  const auto project = addProject(addCustomer(staff), staff);
  const auto plan = addPlan(project);
  const auto record = addRecord(project);
  const auto before = everything();

  // An unknown plan or receipt id is passed over in silence, so deleting the same row twice is
  // harmless to the caller.
  svc.DeletePaymentPlan(plan + 100);  // no such row: nothing to do
  svc.DeletePaymentRecord(record + 100);
  EXPECT_EQ(everything(), before);

  svc.DeletePaymentPlan(plan);
  svc.DeletePaymentRecord(record);
  EXPECT_EQ(rowsOf(project), 1);
  // Falls from 10 back to 0, because the paid amount follows the receipts that exist.
  EXPECT_EQ(svc.GetProjectDetail(project).project.paidAmount, 0);
}

TEST_F(ProjectTest, OnlyTheWriterOrAnAdministratorDeletesALogEntry) {
  const auto staff = signInStaff();
  const auto project = addProject(addCustomer(staff), staff);
  const auto own = addLog(project);
  signInAdmin();
  const auto byAdmin = addLog(project);
  const auto another = addLog(project);

  // Returns to the first user by his id, so he is again both the project's owner and the author of
  // the first entry.
  signInAs(staff);
  EXPECT_EQ(errorOf([&] { svc.DeleteProjectLog(byAdmin); }), "没有操作权限");  // owning the project is not enough
  EXPECT_EQ(errorOf([&] { svc.DeleteProjectLog(another + 100); }), "记录不存在");
  svc.DeleteProjectLog(own);
  // A second deletion of a log entry is an error, whereas plans and receipts accept it.
  EXPECT_EQ(errorOf([&] { svc.DeleteProjectLog(own); }), "记录不存在");

  signInAdmin();
  svc.DeleteProjectLog(byAdmin);
  // The entry left is the administrator's second one.
  EXPECT_EQ(svc.GetProjectDetail(project).logs.size(), 1u);
}

TEST_F(ProjectTest, ProjectsOfACustomerAreLiveAndForStaffOnlyTheirOwn) {
  const auto staff = signInStaff();
  const auto customer = addCustomer(staff);
  const auto mine1 = addProject(customer, staff);
  const auto voided = addProject(customer, staff);
  const auto byAdmin = addProject(customer, 1);
  const auto mine2 = addProject(customer, staff);
  addProject(addCustomer(staff), staff);  // another customer's
  exec("UPDATE project SET is_delete = 1 WHERE id = " + std::to_string(voided));

  auto ids = [](const std::vector<model::Project>& projects) {
    std::vector<std::int64_t> out;
    for (const auto& p : projects) out.push_back(p.id);
    return out;
  };
  // The staff user owns the customer, yet the administrator's project for that customer is left
  // out, and so is his own voided one. The order is newest first.
  EXPECT_EQ(ids(listProjectsByCustomer(*CurrentUser(), customer)), (std::vector<std::int64_t>{mine2, mine1}));
  signInAdmin();
  EXPECT_EQ(ids(listProjectsByCustomer(*CurrentUser(), customer)), (std::vector<std::int64_t>{mine2, byAdmin, mine1}));
  // An unknown customer gives an empty list and no error.
  EXPECT_TRUE(listProjectsByCustomer(*CurrentUser(), 999).empty());
}

// Sixteen calls at once: writers add receipts and log entries, readers list and read the detail,
// removers take whole projects away while rows are still being added to them.
TEST_F(ProjectTest, ConcurrentAddsListsAndRemovalsLoseNothingAndLeaveNoOrphans) {
  // One sign-in on this thread serves all the threads started below. A refusal with 尚未登录 in any of
  // them would be recorded as a failure.
  signInAdmin();
  const auto customer = addCustomer(1);
  const auto steady = addProject(customer, 1, "常驻", 100);
  std::vector<std::int64_t> victims;
  for (int i = 0; i < 16; ++i) victims.push_back(addProject(customer, 1, "待删", 50));

  constexpr int kWriters = 8, kReaders = 4, kRemovers = 4, kRounds = 25;
  std::mutex failuresLock;
  std::vector<std::string> failures;
  // Catches errors inside the thread, because an exception that leaves a thread function ends the
  // whole process. A text listed in allowed is an expected outcome of the race; any other is
  // recorded under the lock, since several threads may fail at once.
  auto run = [&](auto&& body, const std::set<std::string>& allowed) {
    try {
      body();
    } catch (const Error& e) {
      if (!allowed.count(e.text())) {
        std::lock_guard lock(failuresLock);
        failures.push_back(e.text());
      }
    } catch (const std::exception& e) {
      std::lock_guard lock(failuresLock);
      failures.push_back(std::string("not a service message: ") + e.what());
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kWriters; ++t) {
    // t is captured by value because the loop changes it while the thread runs. The other captures
    // are references to locals that outlive the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        run([&] { addRecord(steady, 0.10); }, {});
        run([&] { addLog(steady, "第" + std::to_string(i) + "条"); }, {});
        // The victim may already be gone; then the add is refused and stores nothing.
        run([&] { addRecord(victims[(t + i) % victims.size()], 1); }, {"记录不存在"});
        // The index wraps round the 16 victims: writer 7 in round 24 gets 31 % 16 = 15. The
        // writers start at different victims, so they meet the removers at different moments.
        run([&] { addLog(victims[(t + i) % victims.size()]); }, {"记录不存在"});
      }
    });
  }
  for (int t = 0; t < kReaders; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        run([&] { svc.ListProjects(Filter().keyword("常驻")); }, {});
        run([&] {
          const auto detail = svc.GetProjectDetail(steady);
          // One read of the detail agrees with itself: its receipts are what it reports paid.
          if (detail.project.paidAmount != model::fromCents(10 * static_cast<std::int64_t>(detail.records.size()))) {
            // Thrown so that run records it with the other failures. Each receipt here is 10
            // cents, so 30 receipts must read as 3.00; a receipt added between two separate reads
            // would break that.
            throw Error("paid amount disagrees with the receipts read with it");
          }
        }, {});
      }
    });
  }
  for (int t = 0; t < kRemovers; ++t) {
    threads.emplace_back([&, t] {
      // i % 6 == 5 holds for i = 5, 11, 17 and 23, where i / 6 is 0 to 3, so remover 3 takes
      // victims 12 to 15 and each victim is removed once. That is why the removal allows no error.
      // With kRounds at 30, i = 29 would give i / 6 = 4 and index 16 for the last remover, past
      // the end of victims.
      for (int i = 0; i < kRounds; ++i) {
        // The plan is added and deleted in one go, so no plan may be left when the threads are
        // done.
        run([&] { svc.DeletePaymentPlan(addPlan(steady)); }, {});
        // Each remover takes four victims away, spread over the run.
        if (i % 6 == 5) run([&] { svc.DeleteProject(victims[t * 4 + i / 6]); }, {});
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // The threads are joined, so the list can be read without the lock. The streamed front() is
  // evaluated only when the check fails, and then the list is not empty.
  EXPECT_TRUE(failures.empty()) << failures.front();
  const auto detail = svc.GetProjectDetail(steady);
  EXPECT_EQ(detail.records.size(), static_cast<std::size_t>(kWriters * kRounds));
  EXPECT_EQ(detail.logs.size(), static_cast<std::size_t>(kWriters * kRounds));
  EXPECT_TRUE(detail.plans.empty());
  // 8 writers times 25 rounds make 200 receipts of 0.10, which is 20 out of a contract of 100. A
  // single lost receipt would show.
  EXPECT_EQ(detail.project.paidAmount, 20);
  EXPECT_EQ(detail.project.dueAmount, 80);
  for (auto victim : victims) EXPECT_EQ(rowsOf(victim), 0) << victim;
  // Looks at the whole tables, so a row that slipped in behind a removal is found whichever
  // project it named.
  for (const char* table : {"project_payment_plan", "project_payment_record", "project_log", "project_attachment"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE project_id NOT IN (SELECT id FROM project)"),
              0)
        << table;
  }
}

// Makes the same calls by name with JSON arguments. The dispatcher works on the fixture's svc, so
// sign-ins and rows set up through the fixture apply to these calls as well.
class ProjectBridgeTest : public ProjectTest {
 protected:
  bridge::Json call(std::string_view name, std::string_view args) {
    // args is a JSON array with one element for each parameter, such as "[5]" for
    // GetProjectDetail.
    const auto reply = dispatcher.call(name, args);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.error;
    // A refused call has already been reported by the EXPECT above. Parsing "null" then gives the
    // caller a null value instead of a parse error.
    return bridge::Json::parse(reply.ok ? reply.value : "null");
  }
  bridge::Dispatcher dispatcher{svc};
};

TEST_F(ProjectBridgeTest, DetailCarriesItsKeysAndEmptyArrays) {
  signInAdmin();
  const auto customer = addCustomer(1, "华东建设");
  // A null createTime must be accepted on the way in. The reply is the bare id as a number.
  const auto id = call("SaveProject", R"([{"customerId": )" + std::to_string(customer) +
                                          R"(, "projectName": "机房", "contractAmount": 100, "createTime": null}])")
                      .get<std::int64_t>();

  const auto detail = call("GetProjectDetail", "[" + std::to_string(id) + "]");
  for (const char* list : {"plans", "records", "logs", "attachments"}) {
    // A list without rows must arrive as [] and not as null or a missing key.
    EXPECT_TRUE(detail[list].is_array() && detail[list].empty()) << list;
  }
  const auto& project = detail["project"];
  std::vector<std::string> keys;
  for (auto it = project.begin(); it != project.end(); ++it) keys.push_back(it.key());
  // Compares the order as well as the names, so Json has to keep keys in the order they were
  // written instead of sorting them. A field added to the project has to be added here in its
  // place.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "customerId", "projectName", "contractNo", "contractAmount",
                                             "signDate", "ownerUserId", "status", "remark", "createTime", "isDelete",
                                             "customerName", "ownerName", "paidAmount", "dueAmount"}));
  EXPECT_EQ(project["customerName"], "华东建设");
  EXPECT_EQ(project["status"], "洽谈中");
  EXPECT_EQ(project["dueAmount"], 100);
  EXPECT_TRUE(project["createTime"].get<std::string>().ends_with("Z"));
}

TEST_F(ProjectBridgeTest, ListTakesThePagesKeysAndAnswersAnEmptyArray) {
  signInAdmin();
  // Page and size of 0 are corrected as in a direct call, and the reply carries the corrected
  // values.
  const auto list = call("ListProjects", R"([{"keyword": "无此项", "page": 0, "pageSize": 0, "status": ""}])");
  EXPECT_EQ(list["total"], 0);
  EXPECT_EQ(list["page"], 1);
  EXPECT_EQ(list["pageSize"], 20);
  EXPECT_EQ(list["totalPage"], 0);
  EXPECT_TRUE(list["list"].is_array() && list["list"].empty());
}

TEST_F(ProjectBridgeTest, RowsAddedThroughTheBridgeShowInTheDetail) {
  signInAdmin();
  const auto id = std::to_string(addProject(addCustomer(1), 1, "机房", 1));
  for (int i = 0; i < 10; ++i) {
    // The id and the remark are left out, so missing keys must be accepted. Ten receipts of 0.1
    // must still read as exactly 1.0 after passing through JSON text, leaving 0 due on a contract
    // of 1.
    call("AddPaymentRecord", R"([{"projectId": )" + id + R"(, "realDate": "2024-01-01", "realAmount": 0.1}])");
  }
  call("AddProjectLog", R"([{"projectId": )" + id + R"(, "content": "开工", "createUserId": 77, "logTime": null}])");
  const auto detail = call("GetProjectDetail", "[" + id + "]");
  EXPECT_EQ(detail["records"].size(), 10u);
  EXPECT_EQ(detail["project"]["paidAmount"], 1.0);
  EXPECT_EQ(detail["project"]["dueAmount"], 0);
  // The author sent was 77; what is stored is the signed-in administrator, whose id is 1.
  EXPECT_EQ(detail["logs"][0]["createUserId"], 1);
  EXPECT_EQ(detail["logs"][0]["createUserName"], "admin");
}

}  // namespace
}  // namespace velmora::service
