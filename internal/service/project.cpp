// The project ledger: projects (list, detail, save, remove) and the rows that hang on them
// (payment plans, payment records, log entries). Staff reach only the projects they own.
//
// Every operation that checks access and then writes holds the one connection from the check to
// the write: no other call can remove the project or its customer in between, so a row is never
// added to a project that is already gone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "database/keyword_filter.h"
#include "database/rows.h"
#include "database/sql.h"
#include "model/money.h"
#include "platform/clock.h"
#include "service/ageing_bucket.h"
#include "service/frame.h"
#include "service/ledger_access.h"
#include "service/list_order.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using database::ConnectionLock;
using database::Statement;

constexpr std::string_view kProjectFrom =
    " FROM project p JOIN customer c ON c.id = p.customer_id LEFT JOIN sys_user u ON u.id = p.owner_user_id";

// The columns the project list can be sorted by. What is still owed is read in whole cents from
// the project summary, as the list's figure is taken.
constexpr SortColumn kProjectSortColumns[] = {
    {"projectName", " FROM project k", "k.id", "k.project_name", "", "p.project_name"},
    {"contractAmount", " FROM project k", "k.id", "k.contract_amount", "", "p.contract_amount"},
    {"dueAmount", " FROM project_summary k", "k.id", "MAX(0, k.contract_cents - k.received_cents)",
     " JOIN project_summary ps ON ps.id = p.id", "MAX(0, ps.contract_cents - ps.received_cents)"},
};

const std::string& projectSelect() {
  static const std::string sql = "SELECT " + database::selectList<model::Project>() + std::string(kProjectFrom);
  return sql;
}

// The derived figure a read leaves unset: what is still owed.
void fillDue(model::Project& project) { project.dueAmount = model::dueAmount(project.contractAmount, project.paidAmount); }

model::Project readProject(const Statement& row) {
  auto project = database::readRecord<model::Project>(row);
  fillDue(project);
  return project;
}

// The projects a filtered query yields, in its order. Preparing, binding and the first step fail
// with "PREFIX: cause"; a later row's failure is passed on as reported.
template <class... Tail>
std::vector<model::Project> readProjects(ConnectionLock& conn, std::string_view failurePrefix, const std::string& sql,
                                         const database::Conditions& filter, const Tail&... tail) {
  auto projects = database::readRecords<model::Project>(conn, failurePrefix, sql, filter, tail...);
  for (auto& project : projects) fillDue(project);
  return projects;
}

model::Project projectAccessOn(ConnectionLock& conn, const model::SysUser& user, std::int64_t projectId) {
  static const std::string sql = projectSelect() + " WHERE p.id = ?";
  model::Project project;
  {
    Statement query(conn, sql);
    query.bind(1, projectId);
    if (!query.step()) throw Error("记录不存在");
    project = readProject(query);
  }
  requireReach(user, project.ownerUserId);
  return project;
}

// The connection after the project access check, to be held on to the write that follows it.
ConnectionLock connectForProject(const model::SysUser& user, std::int64_t projectId) {
  auto conn = database::connect();
  projectAccessOn(conn, user, projectId);
  return conn;
}

// The project id of a plan or record row, or 0 when there is no such row; a read failure as reported.
std::int64_t projectOfRow(ConnectionLock& conn, const std::string& sql, std::int64_t rowId) {
  Statement query(conn, sql);
  query.bind(1, rowId);
  return query.step() ? query.columnInt(0) : 0;
}

bool isKnownStatus(std::string_view status) {
  return status == "洽谈中" || status == "执行中" || status == "已完工" || status == "暂停";
}

// A date the row cannot do without: the shape first, then presence.
std::string requiredDate(std::string_view value, std::string_view emptyMessage) {
  auto date = validDate(value);
  if (date.empty()) throw Error(std::string(emptyMessage));
  return date;
}

std::int64_t insertRow(ConnectionLock& conn, std::string_view failurePrefix, std::string_view sql, const auto&... values) {
  return withPrefix(failurePrefix, [&] {
    Statement insert(conn, sql);
    insert.bindAll(values...).run();
    return insert.lastInsertId();
  });
}

void runById(ConnectionLock& conn, std::string_view failurePrefix, std::string_view sql, std::int64_t id) {
  withPrefix(failurePrefix, [&] { Statement(conn, sql).bind(1, id).run(); });
}

// Removes a plan or record row: a missing id succeeds and changes nothing; otherwise the caller
// needs access to the row's project. The table name is one of two constants, never input.
void deleteMoneyRow(const std::string& table, std::int64_t id, std::string_view failurePrefix) {
  const auto user = requireUser();
  auto conn = database::connect();
  const auto projectId = projectOfRow(conn, "SELECT project_id FROM " + table + " WHERE id = ?", id);
  if (projectId == 0) return;
  projectAccessOn(conn, *user, projectId);
  runById(conn, failurePrefix, "DELETE FROM " + table + " WHERE id = ?", id);
}

}  // namespace

model::Project projectAccess(const model::SysUser& user, std::int64_t projectId) {
  auto conn = database::read();
  return projectAccessOn(conn, user, projectId);
}

std::vector<model::Project> listProjectsByCustomer(const model::SysUser& user, std::int64_t customerId) {
  database::Conditions filter;
  filter.add("p.customer_id = ?", customerId);
  limitToLiveReach(filter, user, "p");
  auto conn = withPrefix("查询关联项目失败", [] { return database::read(); });
  return readProjects(conn, "查询关联项目失败", projectSelect() + filter.where() + " ORDER BY p.id DESC", filter);
}

model::PageResult<model::Project> Service::ListProjects(model::ProjectQuery query) {
  const auto user = requireUser();
  const auto keyword = trimWhiteSpace(query.keyword);
  if (codePointCount(keyword) > 64) throw Error("搜索关键字过长");
  const ListOrder order(kProjectSortColumns, query.sortBy, query.sortOrder);
  if (!query.ageing.empty() && !isAgeingBucket(query.ageing)) throw Error("账龄分组无效");

  // The filter runs on the narrow per-project summary (kept by triggers) where it can (see
  // database/keyword_filter); the status is only on the project row.
  auto conn = withPrefix("查询项目列表失败", [] { return database::read(); });
  const auto match = withPrefix("查询项目列表失败", [&] {
    return database::KeywordFilter::on(conn, database::kProjectKeyword, keyword,
                                       {!query.includeDeleted, ownerReach(*user)});
  });
  const std::string_view joins =
      match.onDerivedTable() && !query.status.empty() ? " JOIN project p ON p.id = s.id" : "";
  database::Conditions filter;
  match.addMatch(filter);
  if (!query.status.empty()) filter.add("p.status = ?", query.status);
  if (query.customerId > 0) filter.add(match.column("customer_id") + " = ?", query.customerId);
  if (!query.ageing.empty()) {
    // The home screen's ageing chart opens the list of one bucket, as the chart counted it today.
    const AgeingBucketSql bucket(platform::today());
    filter.add(match.column("id") + " IN (SELECT r.id FROM project_receivable r WHERE r.due_cents > 0 AND " +
                   AgeingBucketSql::kExpression + " = ?)",
               bucket.today, bucket.from30, bucket.from90, bucket.from180, query.ageing);
  }

  // Unless the trigram index hands over a few candidates, a sorted page tests the rows of the
  // value's index one by one against the filter, each by its id, and stops once the page is
  // full (see ListOrder::ofIds): never more work than the scan the filter would make anyway.
  database::Conditions correlated = filter;
  if (order.byColumn()) correlated.add(match.column("id") + " = " + std::string(order.id()));
  const auto paging = Paging::of(query.page, query.pageSize);
  model::PageResult<model::Project> result;
  result.page = paging.page;
  result.pageSize = paging.pageSize;

  // The page's ids are picked on the filter alone, so a deep offset skips ids rather than joined
  // rows with their paid sums; a short page tells the total without a second pass (see Paging).
  const std::string sql =
      order.byColumn()
          ? projectSelect() + std::string(order.rowJoin()) + " WHERE p.id IN (" +
                order.ofIds(match.newestIds(match.throughIndex() ? filter : correlated, joins),
                            match.throughIndex()) + ")" + order.rowOrder("p.id")
          : projectSelect() + " WHERE p.id IN (" + match.newestIds(filter, joins) +
                " LIMIT ? OFFSET ?) ORDER BY p.id DESC";
  result.list = readProjects(conn, "查询项目列表失败", sql, filter, paging.pageSize, paging.offset);
  result.total = paging.total(static_cast<std::int64_t>(result.list.size()), [&] {
    return database::scalarInt(conn, "统计项目数量失败", match.count(filter, joins), filter);
  });
  result.totalPage = paging.totalPages(result.total);
  return result;
}

model::ProjectDetail Service::GetProjectDetail(std::int64_t id) {
  const auto user = requireUser();
  static const std::string plansSql = "SELECT " + database::selectList<model::ProjectPaymentPlan>() +
                                      " FROM project_payment_plan WHERE project_id = ? ORDER BY plan_date, id";
  static const std::string recordsSql =
      "SELECT " + database::selectList<model::ProjectPaymentRecord>() +
      " FROM project_payment_record WHERE project_id = ? ORDER BY real_date DESC, id DESC";
  static const std::string logsSql = "SELECT " + database::selectList<model::ProjectLog>() +
                                     " FROM project_log l LEFT JOIN sys_user u ON u.id = l.create_user_id"
                                     " WHERE l.project_id = ? ORDER BY l.log_time DESC, l.id DESC";
  static const std::string attachmentsSql =
      "SELECT " + database::selectList<model::ProjectAttachment>() +
      " FROM project_attachment WHERE project_id = ? ORDER BY upload_time DESC, id DESC";

  // One hold of the connection for the whole detail, so its lists agree with each other.
  auto conn = database::read();
  model::ProjectDetail detail;
  detail.project = projectAccessOn(conn, *user, id);
  detail.plans = database::readRecords<model::ProjectPaymentPlan>(conn, "查询回款计划失败", plansSql, id);
  detail.records = database::readRecords<model::ProjectPaymentRecord>(conn, "查询回款记录失败", recordsSql, id);
  detail.logs = database::readRecords<model::ProjectLog>(conn, "查询项目日志失败", logsSql, id);
  detail.attachments = database::readRecords<model::ProjectAttachment>(conn, "查询项目附件失败", attachmentsSql, id);
  return detail;
}

std::int64_t Service::SaveProject(model::Project project) {
  const auto user = requireUser();
  const auto name = validateStr("项目名称", project.projectName, 100);
  const auto contractNo = optionalStr(project.contractNo, 50);
  const double contractAmount = nonNegativeAmount(project.contractAmount, "合同金额不能为负数");
  const auto signDate = validDate(project.signDate);
  const auto remark = optionalStr(project.remark, 500);
  std::string status(trimWhiteSpace(project.status));
  if (status.empty()) status = "洽谈中";
  if (!isKnownStatus(status)) throw Error("项目状态只能是 洽谈中 / 执行中 / 已完工 / 暂停");
  if (project.customerId < 1) throw Error("请选择关联客户");

  auto conn = database::connect();
  customerAccess(*user, project.customerId);
  if (project.id != 0) {
    projectAccessOn(conn, *user, project.id);
    withPrefix("保存项目失败", [&] {
      Statement(conn,
                "UPDATE project SET customer_id = ?, project_name = ?, contract_no = ?, contract_amount = ?, "
                "sign_date = ?, status = ?, remark = ? WHERE id = ?")
          .bindAll(project.customerId, name, contractNo, contractAmount, signDate, status, remark, project.id)
          .run();
    });
    return project.id;
  }
  return insertRow(conn, "新增项目失败",
                   "INSERT INTO project (customer_id, project_name, contract_no, contract_amount, sign_date, "
                   "owner_user_id, status, remark, create_time, is_delete) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, 0)",
                   project.customerId, name, contractNo, contractAmount, signDate, user->id, status, remark);
}

void Service::DeleteProject(std::int64_t id) {
  const auto user = requireUser();
  auto conn = connectForProject(*user, id);
  if (!isAdmin(*user)) {
    runById(conn, "作废项目失败", "UPDATE project SET is_delete = 1 WHERE id = ?", id);
    return;
  }
  database::Transaction transaction(conn);
  for (const char* sql : {"DELETE FROM project_payment_plan WHERE project_id = ?",
                          "DELETE FROM project_payment_record WHERE project_id = ?",
                          "DELETE FROM project_log WHERE project_id = ?",
                          "DELETE FROM project_attachment WHERE project_id = ?", "DELETE FROM project WHERE id = ?"}) {
    runById(conn, "删除项目数据失败", sql, id);
  }
  transaction.commit();
}

std::int64_t Service::AddPaymentPlan(model::ProjectPaymentPlan plan) {
  const auto user = requireUser();
  auto conn = connectForProject(*user, plan.projectId);
  const auto date = requiredDate(plan.planDate, "计划回款日期不能为空");
  const double amount = positiveAmount(plan.planAmount, "计划回款金额必须大于0");
  return insertRow(conn, "新增回款计划失败",
                   "INSERT INTO project_payment_plan (project_id, plan_date, plan_amount) VALUES (?, ?, ?)",
                   plan.projectId, date, amount);
}

void Service::DeletePaymentPlan(std::int64_t id) {
  deleteMoneyRow("project_payment_plan", id, "删除回款计划失败");
}

std::int64_t Service::AddPaymentRecord(model::ProjectPaymentRecord record) {
  const auto user = requireUser();
  auto conn = connectForProject(*user, record.projectId);
  const auto date = requiredDate(record.realDate, "实际回款日期不能为空");
  const double amount = positiveAmount(record.realAmount, "实际回款金额必须大于0");
  const auto remark = optionalStr(record.remark, 200);
  return insertRow(conn, "新增回款记录失败",
                   "INSERT INTO project_payment_record (project_id, real_date, real_amount, remark) VALUES (?, ?, ?, ?)",
                   record.projectId, date, amount, remark);
}

void Service::DeletePaymentRecord(std::int64_t id) {
  deleteMoneyRow("project_payment_record", id, "删除回款记录失败");
}

std::int64_t Service::AddProjectLog(model::ProjectLog log) {
  const auto user = requireUser();
  auto conn = connectForProject(*user, log.projectId);
  const auto content = validateStr("日志内容", log.content, 1000);
  // The path is the user's own note of where a file lies on his disk: kept exactly as sent.
  return insertRow(conn, "新增项目日志失败",
                   "INSERT INTO project_log (project_id, log_time, content, attachment_path, create_user_id) "
                   "VALUES (?, CURRENT_TIMESTAMP, ?, ?, ?)",
                   log.projectId, content, log.attachmentPath, user->id);
}

void Service::DeleteProjectLog(std::int64_t id) {
  const auto user = requireUser();
  auto conn = database::connect();
  std::int64_t creator = 0;
  {
    Statement query(conn, "SELECT create_user_id FROM project_log WHERE id = ?");
    query.bind(1, id);
    if (!query.step()) throw Error("记录不存在");
    creator = query.columnInt(0);
  }
  // Only the writer of an entry, or an administrator, may take it back; owning the project is not enough.
  requireReach(*user, creator);
  runById(conn, "删除项目日志失败", "DELETE FROM project_log WHERE id = ?", id);
}

}  // namespace velmora::service
