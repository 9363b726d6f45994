// The customer file: customers (list, read, save, remove), their follow-ups and quotations, and
// the detail bundle. Every read and write is limited to the caller's own customers for staff.
#include <limits>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "database/keyword_filter.h"
#include "database/rows.h"
#include "database/sql.h"
#include "service/frame.h"
#include "service/ledger_access.h"
#include "service/list_order.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using database::Statement;

using database::Conditions;

constexpr const char* kCustomerTypes[] = {"潜在客户", "工程客户", "商贸客户", "维保客户"};
constexpr const char* kFollowTypes[] = {"电话", "微信", "上门"};

template <size_t N>
bool isOneOf(const std::string& value, const char* const (&allowed)[N]) {
  for (const char* a : allowed) {
    if (value == a) return true;
  }
  return false;
}

// The level is upper-cased before its check. Only ASCII letters can pass the check, and no other
// character upper-cases to A, B or C, so ASCII upper-casing gives the same answer as Unicode's.
std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

// The next visit of the customer's latest follow-up that has one; empty when none has.
constexpr std::string_view kNextVisitColumn =
    "COALESCE((SELECT f.next_visit_time FROM customer_follow f WHERE f.customer_id = c.id "
    "AND f.next_visit_time <> '' ORDER BY f.follow_time DESC, f.id DESC LIMIT 1), '')";

// The columns the customer list can be sorted by. The next visit it shows is kept per customer
// in customer_next_visit (NULL for none, which sorts before any date).
constexpr SortColumn kCustomerSortColumns[] = {
    {"name", " FROM customer k", "k.id", "k.name", "", "c.name"},
    {"nextVisitTime", " FROM customer_next_visit k", "k.customer_id", "k.next_visit_time",
     " LEFT JOIN customer_next_visit nv ON nv.customer_id = c.id", "nv.next_visit_time"},
};

const std::string& customerSelect() {
  static const std::string sql = "SELECT " + database::selectList<model::Customer>() +
                                 " FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id";
  return sql;
}

}  // namespace

Paging Paging::of(std::int64_t page, std::int64_t pageSize) {
  Paging p{page < 1 ? 1 : page, pageSize < 1 ? 20 : (pageSize > 200 ? 200 : pageSize), 0};
  const std::int64_t skipped = p.page - 1;
  p.offset = skipped > std::numeric_limits<std::int64_t>::max() / p.pageSize ? std::numeric_limits<std::int64_t>::max()
                                                                            : skipped * p.pageSize;
  return p;
}

model::Customer customerAccess(const model::SysUser& user, std::int64_t customerId) {
  model::Customer customer;
  {
    auto conn = database::read();
    static const std::string sql = customerSelect() + " WHERE c.id = ?";
    Statement query(conn, sql);
    query.bind(1, customerId);
    if (!query.step()) throw Error("记录不存在");
    customer = database::readRecord<model::Customer>(query);
  }
  requireReach(user, customer.ownerUserId);
  return customer;
}

model::Customer Service::GetCustomer(std::int64_t id) { return customerAccess(*requireUser(), id); }
model::PageResult<model::Customer> Service::ListCustomers(model::CustomerQuery query) {
  const auto user = requireUser();
  const std::string keyword(trimWhiteSpace(query.keyword));
  if (codePointCount(keyword) > 64) throw Error("搜索关键字过长");
  const ListOrder order(kCustomerSortColumns, query.sortBy, query.sortOrder);

  // The filter runs on the narrow search table or its trigram index where it can (see
  // database/keyword_filter).
  auto conn = withPrefix("查询客户列表失败", [] { return database::read(); });
  const auto match = withPrefix("查询客户列表失败", [&] {
    return database::KeywordFilter::on(conn, database::kCustomerKeyword, keyword,
                                       {!query.includeDeleted, ownerReach(*user)});
  });
  Conditions filter;
  match.addMatch(filter);
  if (!query.type.empty()) filter.add(match.column("type") + " = ?", query.type);
  if (!query.level.empty()) filter.add(match.column("level") + " = ?", query.level);

  model::PageResult<model::Customer> result;
  // Unless the trigram index hands over a few candidates, a sorted page tests the rows of the
  // value's index one by one against the filter, each by its id, and stops once the page is
  // full (see ListOrder::ofIds): never more work than the scan the filter would make anyway.
  database::Conditions correlated = filter;
  if (order.byColumn()) correlated.add(match.column("id") + " = " + std::string(order.id()));
  const Paging paging = Paging::of(query.page, query.pageSize);
  result.page = paging.page;
  result.pageSize = paging.pageSize;

  // The page's ids are picked on the filter alone, so an offset deep into the list skips ids, not
  // joined rows; the owner's name and the next visit are read for the page's rows only.
  const std::string select = "SELECT " + database::selectList<model::Customer>({{"nextVisitTime", kNextVisitColumn}}) +
                             " FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id";
  const std::string sql =
      order.byColumn()
          ? select + std::string(order.rowJoin()) + " WHERE c.id IN (" +
                order.ofIds(match.newestIds(match.throughIndex() ? filter : correlated),
                            match.throughIndex()) + ")" + order.rowOrder("c.id")
          : select + " WHERE c.id IN (" + match.newestIds(filter) + " LIMIT ? OFFSET ?) ORDER BY c.id DESC";
  result.list = database::readRecords<model::Customer>(conn, "查询客户列表失败", sql, filter, paging.pageSize, paging.offset);
  result.total = paging.total(static_cast<std::int64_t>(result.list.size()), [&] {
    return database::scalarInt(conn, "统计客户数量失败", match.count(filter), filter);
  });
  result.totalPage = paging.totalPages(result.total);
  return result;
}

std::int64_t Service::SaveCustomer(model::Customer customer) {
  const auto user = requireUser();
  const std::string name = validateStr("客户名称", customer.name, 100);
  const std::string contactName = optionalStr(customer.contactName, 50);
  const std::string phone = optionalStr(customer.phone, 30);
  const std::string address = optionalStr(customer.address, 200);
  const std::string source = optionalStr(customer.source, 50);
  const std::string tags = optionalStr(customer.tags, 100);
  const std::string remark = optionalStr(customer.remark, 500);
  std::string type(trimWhiteSpace(customer.type));
  if (type.empty()) type = kCustomerTypes[0];
  if (!isOneOf(type, kCustomerTypes)) throw Error("客户类型不正确");
  std::string level = upperAscii(trimWhiteSpace(customer.level));
  if (level.empty()) level = "C";
  if (level != "A" && level != "B" && level != "C") throw Error("客户等级只能是 A / B / C");

  if (customer.id == 0) {
    return withPrefix("新增客户失败", [&] {
      auto conn = database::connect();
      Statement insert(conn,
                       "INSERT INTO customer (name, type, contact_name, phone, address, source, tags, level, "
                       "owner_user_id, remark, create_time, is_delete) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, 0)");
      insert.bindAll(name, type, contactName, phone, address, source, tags, level, user->id, remark).run();
      return insert.lastInsertId();
    });
  }

  customerAccess(*user, customer.id);
  withPrefix("保存客户失败", [&] {
    auto conn = database::connect();
    Statement update(conn,
                     "UPDATE customer SET name = ?, type = ?, contact_name = ?, phone = ?, address = ?, source = ?, "
                     "tags = ?, level = ?, remark = ? WHERE id = ?");
    update.bindAll(name, type, contactName, phone, address, source, tags, level, remark, customer.id).run();
  });
  return customer.id;
}

void Service::DeleteCustomer(std::int64_t id) {
  const auto user = requireUser();
  customerAccess(*user, id);
  auto conn = database::connect();
  if (!isAdmin(*user)) {
    withPrefix("作废客户失败", [&] {
      Statement(conn, "UPDATE customer SET is_delete = 1 WHERE id = ?").bindAll(id).run();
    });
    return;
  }
  // Everything that hangs on the customer goes with it, or nothing does. Stored files stay.
  static constexpr const char* kRemoval[] = {
      "DELETE FROM customer_follow WHERE customer_id = ?",
      "DELETE FROM customer_quote WHERE customer_id = ?",
      "DELETE FROM project_payment_plan WHERE project_id IN (SELECT id FROM project WHERE customer_id = ?)",
      "DELETE FROM project_payment_record WHERE project_id IN (SELECT id FROM project WHERE customer_id = ?)",
      "DELETE FROM project_log WHERE project_id IN (SELECT id FROM project WHERE customer_id = ?)",
      "DELETE FROM project_attachment WHERE project_id IN (SELECT id FROM project WHERE customer_id = ?)",
      "DELETE FROM project WHERE customer_id = ?",
      "DELETE FROM customer WHERE id = ?",
  };
  database::Transaction transaction(conn);
  withPrefix("删除客户数据失败", [&] {
    for (const char* sql : kRemoval) Statement(conn, sql).bindAll(id).run();
  });
  transaction.commit();
}

model::CustomerDetail Service::GetCustomerDetail(std::int64_t id) {
  const auto user = requireUser();
  // One read for the whole detail: the nested reads go on with it, so its lists agree.
  auto snapshot = database::read();
  model::CustomerDetail detail;
  detail.customer = customerAccess(*user, id);
  {
    static const std::string sql = "SELECT " + database::selectList<model::CustomerFollow>() +
                                   " FROM customer_follow f LEFT JOIN sys_user u ON u.id = f.create_user_id"
                                   " WHERE f.customer_id = ? ORDER BY f.follow_time DESC, f.id DESC";
    auto conn = withPrefix("查询跟进记录失败", [] { return database::read(); });
    detail.follows = database::readRecords<model::CustomerFollow>(conn, "查询跟进记录失败", sql, id);
  }
  {
    static const std::string sql = "SELECT " + database::selectList<model::CustomerQuote>() +
                                   " FROM customer_quote q LEFT JOIN sys_user u ON u.id = q.create_user_id"
                                   " WHERE q.customer_id = ? ORDER BY q.quote_date DESC, q.id DESC";
    auto conn = withPrefix("查询报价记录失败", [] { return database::read(); });
    detail.quotes = database::readRecords<model::CustomerQuote>(conn, "查询报价记录失败", sql, id);
  }
  detail.projects = listProjectsByCustomer(*user, id);
  return detail;
}

std::int64_t Service::AddFollow(model::CustomerFollow follow) {
  const auto user = requireUser();
  customerAccess(*user, follow.customerId);
  const std::string content = validateStr("沟通内容", follow.content, 1000);
  std::string followType(trimWhiteSpace(follow.followType));
  if (followType.empty()) followType = kFollowTypes[0];
  if (!isOneOf(followType, kFollowTypes)) throw Error("跟进方式只能是 电话 / 微信 / 上门");
  const std::string nextVisit = validDate(follow.nextVisitTime);
  return withPrefix("新增跟进记录失败", [&] {
    auto conn = database::connect();
    Statement insert(conn,
                     "INSERT INTO customer_follow (customer_id, follow_time, follow_type, content, next_visit_time, "
                     "attachment_path, create_user_id) VALUES (?, CURRENT_TIMESTAMP, ?, ?, ?, ?, ?)");
    insert.bindAll(follow.customerId, followType, content, nextVisit, follow.attachmentPath, user->id).run();
    return insert.lastInsertId();
  });
}

std::int64_t Service::AddQuote(model::CustomerQuote quote) {
  const auto user = requireUser();
  customerAccess(*user, quote.customerId);
  const std::string name = validateStr("报价名称", quote.quoteName, 100);
  const double amount = nonNegativeAmount(quote.quoteAmount, "报价金额不能为负数");
  const std::string date = validDate(quote.quoteDate);
  std::string version(trimWhiteSpace(quote.version));
  if (version.empty()) version = "V1";
  if (codePointCount(version) > 20) throw Error("报价版本长度不能超过20个字符");
  return withPrefix("新增报价失败", [&] {
    auto conn = database::connect();
    Statement insert(conn,
                     "INSERT INTO customer_quote (customer_id, quote_name, quote_amount, quote_date, version, "
                     "file_path, create_user_id) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bindAll(quote.customerId, name, amount, date, version, quote.filePath, user->id).run();
    return insert.lastInsertId();
  });
}

namespace {

// A follow-up or quotation may be removed by an administrator or by whoever wrote it.
void deleteOwnEntry(const char* table, std::int64_t id, const char* failurePrefix) {
  const auto user = requireUser();
  auto conn = database::connect();
  std::int64_t creator = 0;
  {
    Statement query(conn, std::string("SELECT create_user_id FROM ") + table + " WHERE id = ?");
    query.bind(1, id);
    if (!query.step()) throw Error("记录不存在");
    creator = query.columnInt(0);
  }
  requireReach(*user, creator);
  withPrefix(failurePrefix, [&] { Statement(conn, std::string("DELETE FROM ") + table + " WHERE id = ?").bindAll(id).run(); });
}

}  // namespace

void Service::DeleteFollow(std::int64_t id) { deleteOwnEntry("customer_follow", id, "删除跟进记录失败"); }

void Service::DeleteQuote(std::int64_t id) { deleteOwnEntry("customer_quote", id, "删除报价失败"); }

}  // namespace velmora::service
