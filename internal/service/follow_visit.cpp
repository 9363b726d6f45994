// A follow-up's next visit after the fact: the visit took place (the date is cleared) or it moves
// to another day. Either is allowed to whoever may reach the follow-up's customer, as adding one is.
#include <string>

#include "base/error.h"
#include "database/sql.h"
#include "service/frame.h"
#include "service/ledger_access.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using database::Statement;

// The customer access check on the follow-up's customer: "记录不存在" for no follow-up (or for a
// follow-up whose customer row is gone), "没有操作权限" for a staff user who does not own it.
void followAccess(const model::SysUser& user, std::int64_t followId) {
  std::int64_t customerId = 0;
  {
    auto conn = database::read();
    Statement query(conn, "SELECT customer_id FROM customer_follow WHERE id = ?");
    query.bind(1, followId);
    if (!query.step()) throw Error("记录不存在");
    customerId = query.columnInt(0);
  }
  customerAccess(user, customerId);
}

void setNextVisit(std::int64_t followId, const std::string& date) {
  withPrefix("更新回访日期失败", [&] {
    auto conn = database::connect();
    Statement(conn, "UPDATE customer_follow SET next_visit_time = ? WHERE id = ?").bindAll(date, followId).run();
  });
}

}  // namespace

void Service::MarkFollowVisited(std::int64_t id) {
  const auto user = requireUser();
  followAccess(*user, id);
  setNextVisit(id, "");
}

void Service::RescheduleFollowVisit(std::int64_t id, std::string nextVisitTime) {
  const auto user = requireUser();
  followAccess(*user, id);
  const std::string date = validDate(nextVisitTime);
  if (date.empty()) throw Error("下次回访日期不能为空");
  setNextVisit(id, date);
}

}  // namespace velmora::service
