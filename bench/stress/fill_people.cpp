// Accounts and customers.
#include "base/error.h"
#include "database/sql.h"
#include "fill_context.h"
#include "vocabulary.h"

namespace velmora::stress {

void expectId(database::Statement& insert, std::int64_t expected, const char* table) {
  if (insert.lastInsertId() != expected) {
    throw Error(std::string("表 ") + table + " 的新行编号为 " + std::to_string(insert.lastInsertId()) + "，应为 " +
                std::to_string(expected));
  }
}

void fillUsers(FillContext& ctx, const std::string& staffHash) {
  constexpr const char* kInsert =
      "INSERT INTO sys_user (username, password_hash, role, enable, create_time) VALUES (?, ?, 'staff', 1, ?)";
  const std::int64_t created = ctx.now() - 3 * kYear - 30 * kSecondsPerDay;
  for (std::int64_t i = 1; i <= ctx.targets.staff + 1; ++i) {
    database::Statement insert(ctx.conn, kInsert);
    insert.bindAll(userName(kAdminId + i), staffHash, Calendar::utcTime(created + i * 3600)).run();
    expectId(insert, kAdminId + i, "sys_user");
  }
  // The last account is removed again: its id stays taken (AUTOINCREMENT never hands it out
  // again), so the customers and projects it owned keep an owner that no longer exists, and an
  // account a benchmark creates later does not inherit them.
  ctx.lastStaffId = kAdminId + ctx.targets.staff;
  ctx.departedUserId = ctx.lastStaffId + 1;
  database::Statement remove(ctx.conn, "DELETE FROM sys_user WHERE id = ?");
  remove.bind(1, ctx.departedUserId).run();
}

namespace {

// Owners: about 1% the departed account, 9% the administrator, the rest spread unevenly over
// the staff, as some sales people carry more customers than others.
std::int64_t customerOwner(const FillContext& ctx, Random& r) {
  const double roll = r.unit();
  if (roll < 0.01) return ctx.departedUserId;
  if (roll < 0.10) return kAdminId;
  const std::int64_t staff = ctx.lastStaffId - kAdminId;
  std::int64_t totalWeight = 0;
  for (std::int64_t k = 0; k < staff; ++k) totalWeight += 1 + (k * 7) % 5;
  std::int64_t pick = r.between(0, totalWeight - 1);
  for (std::int64_t k = 0; k < staff; ++k) {
    pick -= 1 + (k * 7) % 5;
    if (pick < 0) return kAdminId + 1 + k;
  }
  return ctx.lastStaffId;
}

}  // namespace

void fillCustomers(FillContext& ctx) {
  constexpr const char* kInsert =
      "INSERT INTO customer (name, type, contact_name, phone, address, source, tags, level, owner_user_id, remark, "
      "create_time, is_delete) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  static const char* const kTypes[] = {"潜在客户", "工程客户", "商贸客户", "维保客户"};
  static const char* const kLevels[] = {"A", "B", "C"};
  Random r = ctx.rng(kCustomersStream);
  const std::int64_t n = ctx.targets.customers;

  // The busy customers are old ones (created in the first year, before the follow-ups begin),
  // owned by two staff members and the administrator, so both roles have a heavy detail to open.
  const std::int64_t busyOwners[] = {kAdminId + 1, kAdminId + 2, kAdminId};
  for (int k = 0; k < 3; ++k) ctx.busyCustomerIds.push_back(std::max<std::int64_t>(1, n * (k + 1) / 20) + k);

  // Creation times climb with the id over three years, as rows are added one after another.
  const std::int64_t start = ctx.now() - 3 * kYear;
  const std::int64_t span = 3 * kYear - kSecondsPerDay;
  ctx.customers.reserve(static_cast<size_t>(n));
  for (std::int64_t id = 1; id <= n; ++id) {
    const std::int64_t step = span / n;
    CustomerRow row;
    row.createTime = start + (id - 1) * span / n + r.between(0, std::max<std::int64_t>(0, step - 1));
    row.owner = customerOwner(ctx, r);
    bool voided = r.chance(0.03);
    for (int k = 0; k < 3; ++k) {
      if (ctx.busyCustomerIds[k] == id) {
        row.owner = busyOwners[k];
        voided = false;
      }
    }
    const CustomerTexts t = customerTexts(r);
    const char* type = kTypes[r.weighted({40, 25, 20, 15})];
    const char* level = kLevels[r.weighted({15, 35, 50})];
    database::Statement insert(ctx.conn, kInsert);
    insert
        .bindAll(t.name, type, t.contact, t.phone, t.address, t.source, t.tags, level, row.owner, t.remark,
                 Calendar::utcTime(row.createTime), voided ? 1 : 0)
        .run();
    expectId(insert, id, "customer");
    ctx.customers.push_back(row);
  }
}

}  // namespace velmora::stress
