#pragma once
// What every operation shares: who is signed in, the two standing checks and the text checks.
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "model/account.h"

namespace velmora::database {
class Conditions;
}

namespace velmora::service {

using UserSnapshot = std::shared_ptr<const model::SysUser>;

// Who is signed in to one session: an immutable snapshot taken at sign-in, replaced whole.
// The lock guards only the reference, so a caller may go on using a snapshot it has read.
class UserSlot {
 public:
  UserSnapshot get() const;
  void set(UserSnapshot user);
  // Puts user in place only while `expected` is still the one there; answers whether it did.
  bool replaceIf(const UserSnapshot& expected, UserSnapshot user);
  // Swaps in nothing and answers what was there, to be released outside the lock.
  UserSnapshot take();

 private:
  mutable std::shared_mutex lock_;
  UserSnapshot user_;
};

// While a scope lives, the user calls on its thread read and replace its slot's user instead of
// the process's one: a server runs each request under its browser session's slot. Scopes nest;
// the one made last counts until it ends.
class SessionScope {
 public:
  explicit SessionScope(std::shared_ptr<UserSlot> slot);
  ~SessionScope();
  SessionScope(const SessionScope&) = delete;
  SessionScope& operator=(const SessionScope&) = delete;

 private:
  std::shared_ptr<UserSlot> slot_;
  UserSlot* outer_;
};

// The signed-in user of the calling thread's session scope, or of the process when none is
// active (the desktop and the browser host have just the one session).
UserSnapshot CurrentUser();
void SetUser(model::SysUser user);
void ClearUser();

inline constexpr std::string_view kNotSignedIn = "尚未登录";
inline constexpr std::string_view kNoPermission = "没有操作权限";
inline constexpr std::string_view kMustChangePassword = "请先修改初始密码";

// The sign-in check alone: the snapshot, or "尚未登录". Only for what an account may still do while
// it must choose a new password (CurrentUserInfo, ChangePassword).
UserSnapshot requireSignedIn();
// The sign-in check, then "请先修改初始密码" while the signed-in user must choose a new password.
UserSnapshot requireUser();
// "请先修改初始密码" while someone is signed in who must choose a new password; nothing otherwise.
// For the calls that need no sign-in.
void refuseWhilePasswordMustChange();
// The snapshot `from`, still the signed-in one, is replaced by one that need not change its password.
// A sign-out or another sign-in in the meantime is left as it is.
void passwordChanged(const UserSnapshot& from);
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
