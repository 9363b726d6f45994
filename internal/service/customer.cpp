// The customer file: customers (list, read, save, remove), their follow-ups and quotations, and
// the detail bundle. Every read and write is limited to the caller's own customers for staff.
#include <limits>
#include <string>

#include "base/error.h"
#include "base/text.h"
#include "database/rows.h"
#include "database/sql.h"
#include "service/frame.h"
#include "service/ledger_access.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using database::Query;
using database::Statement;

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
    auto conn = database::connect();
    static const std::string sql = customerSelect() + " WHERE c.id = ?";
    Statement query(conn, sql);
    query.bind(1, customerId);
    if (!query.step()) throw Error("记录不存在");
    customer = database::readRecord<model::Customer>(query);
  }
  if (!isAdmin(user) && customer.ownerUserId != user.id) throw Error(std::string(kNoPermission));
  return customer;
}

model::Customer Service::GetCustomer(std::int64_t id) { return customerAccess(*requireUser(), id); }


// Placeholders until the customer file is complete.
namespace {
[[noreturn]] void pending() { throw Error("尚未实现"); }
}  // namespace
model::PageResult<model::Customer> Service::ListCustomers(model::CustomerQuery) { pending(); }
std::int64_t Service::SaveCustomer(model::Customer) { pending(); }
void Service::DeleteCustomer(std::int64_t) { pending(); }
model::CustomerDetail Service::GetCustomerDetail(std::int64_t) { pending(); }
std::int64_t Service::AddFollow(model::CustomerFollow) { pending(); }
void Service::DeleteFollow(std::int64_t) { pending(); }
std::int64_t Service::AddQuote(model::CustomerQuote) { pending(); }
void Service::DeleteQuote(std::int64_t) { pending(); }

}  // namespace velmora::service
