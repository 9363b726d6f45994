// Placeholder until the project ledger lands on this branch.
#include "base/error.h"
#include "service/ledger_access.h"
#include "service/service.h"

namespace velmora::service {
namespace {
[[noreturn]] void pending() { throw Error("尚未实现"); }
}  // namespace

model::Project projectAccess(const model::SysUser&, std::int64_t) { pending(); }
std::vector<model::Project> listProjectsByCustomer(const model::SysUser&, std::int64_t) { pending(); }
model::PageResult<model::Project> Service::ListProjects(model::ProjectQuery) { pending(); }
model::ProjectDetail Service::GetProjectDetail(std::int64_t) { pending(); }
std::int64_t Service::SaveProject(model::Project) { pending(); }
void Service::DeleteProject(std::int64_t) { pending(); }
std::int64_t Service::AddPaymentPlan(model::ProjectPaymentPlan) { pending(); }
void Service::DeletePaymentPlan(std::int64_t) { pending(); }
std::int64_t Service::AddPaymentRecord(model::ProjectPaymentRecord) { pending(); }
void Service::DeletePaymentRecord(std::int64_t) { pending(); }
std::int64_t Service::AddProjectLog(model::ProjectLog) { pending(); }
void Service::DeleteProjectLog(std::int64_t) { pending(); }

}  // namespace velmora::service
