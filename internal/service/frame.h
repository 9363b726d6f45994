#pragma once
// What every operation shares: who is signed in, the two standing checks and the text checks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/account.h"

namespace velmora::database {
class Conditions;
}

namespace velmora::service {

using UserSnapshot = std::shared_ptr<const model::SysUser>;

// The signed-in user of the process: an immutable snapshot taken at sign-in, replaced whole.
// The lock guards only the reference, so a caller may go on using a snapshot it has read.
UserSnapshot CurrentUser();
void SetUser(model::SysUser user);
void ClearUser();

inline constexpr std::string_view kNotSignedIn = "尚未登录";
inline constexpr std::string_view kNoPermission = "没有操作权限";

// The sign-in check: the snapshot, or "尚未登录".
UserSnapshot requireUser();
// Sign-in check, then the administrator check ("没有操作权限").
UserSnapshot requireAdmin();

// An administrator's role text is exactly "admin"; anything else is staff.
inline bool isAdmin(const model::SysUser& user) { return user.role == "admin"; }
inline std::string roleName(std::string_view role) { return role == "admin" ? "管理员" : "普通员工"; }

// The staff rule: a staff user reaches only what he owns (or wrote), an administrator everything.
inline bool mayReach(const model::SysUser& user, std::int64_t ownerId) { return isAdmin(user) || ownerId == user.id; }
// "没有操作权限" when the user may not reach what ownerId owns.
void requireReach(const model::SysUser& user, std::int64_t ownerId);
// The same rule in a query: adds "ownerColumn = ?" with the user's id, unless he is an administrator.
void limitToReach(database::Conditions& where, const model::SysUser& user, std::string_view ownerColumn);
// The owner whose rows alone the user reaches: none for an administrator, who reaches everyone's.
std::optional<std::int64_t> ownerReach(const model::SysUser& user);
// What lists and counters show: the rows of table `alias` that are not voided, limited as above
// ("alias.is_delete = 0", "alias.owner_user_id = ?").
void limitToLiveReach(database::Conditions& where, const model::SysUser& user, std::string_view alias);

// Trims Unicode white space; empty gives "LABEL不能为空", more code points than the limit
// "LABEL长度不能超过N个字符". Answers the trimmed value.
std::string validateStr(std::string_view label, std::string_view value, int limit);
// Trims; more code points than the limit gives "内容长度不能超过N个字符". Empty is allowed.
std::string optionalStr(std::string_view value, int limit);
// Trims; empty passes as empty; otherwise 10 bytes with "-" at the 5th and 8th, or
// "日期格式应为 YYYY-MM-DD". Only the shape is tested, not the calendar.
std::string validDate(std::string_view value);

// Money at the door: the amount rounded to whole cents (half away from zero) before its check and
// answered so, to be stored as it is, so what is stored is what the sums count. NaN and infinite
// amounts are no money and fail the check.
// Above 0 after rounding, or `message`:
double positiveAmount(double amount, std::string_view message);
// 0 or above after rounding, or `message`:
double nonNegativeAmount(double amount, std::string_view message);

}  // namespace velmora::service
