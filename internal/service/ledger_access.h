#pragma once
// The ledger's shared reads, for the operations that build on customers and projects: the two
// access checks and a customer's project list. Each takes the caller's snapshot, read once at
// the start of the operation.
#include <cstdint>
#include <vector>

#include "model/account.h"
#include "model/customer.h"
#include "model/project.h"

namespace velmora::service {

// The customer, voided or not: "记录不存在" when there is no row, "没有操作权限" when a staff user
// does not own it; a read failure as reported.
model::Customer customerAccess(const model::SysUser& user, std::int64_t customerId);

// The project with its customer's name, owner's name and paid and due amounts, voided or not:
// "记录不存在" (no row, or its customer row is gone), "没有操作权限" when a staff user does not own it.
model::Project projectAccess(const model::SysUser& user, std::int64_t projectId);

// The customer's live projects, only the caller's own for a staff user, newest first:
// "查询关联项目失败: …"; a row's read failure as reported.
std::vector<model::Project> listProjectsByCustomer(const model::SysUser& user, std::int64_t customerId);

// The paging every list uses: a page below 1 is 1, a size below 1 is 20 and above 200 is 200.
struct Paging {
  std::int64_t page;
  std::int64_t pageSize;
  std::int64_t offset;  // saturates instead of overflowing for an absurd page number
  static Paging of(std::int64_t page, std::int64_t pageSize);
  std::int64_t totalPages(std::int64_t total) const { return (total + pageSize - 1) / pageSize; }

  // The number of rows the filter matches, once `served` rows of this page have been read. A page
  // that is short but not empty is the last one, and an empty first page means none: then the
  // total is known without running the filter a second time; otherwise count() tells it.
  template <class Count>
  std::int64_t total(std::int64_t served, Count&& count) const {
    if (served > 0 && served < pageSize) return offset + served;
    if (served == 0 && offset == 0) return 0;
    return count();
  }
};

}  // namespace velmora::service
