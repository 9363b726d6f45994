/*
 * Holds the signed-in user of a session and the checks that operations run before they touch data.
 * The user calls go through activeSlot(), which picks the slot of the thread's innermost scope or
 * else the process's one. requireAdmin builds on requireUser and that on requireSignedIn, so the
 * first check to fail decides the message. The reach functions give one ownership rule as a direct
 * check, a query condition or an optional owner id, and the validators answer the cleaned value to
 * use instead of the raw input.
 */
#include "service/frame.h"

#include <cmath>
#include <mutex>

#include "base/text.h"
#include "database/rows.h"
#include "model/money.h"

namespace velmora::service {
namespace {

// The process's one session, used while no scope is active on the thread.
UserSlot& processSlot() {
  static UserSlot slot;
  return slot;
}

// Not an owner: the scope's slot_ keeps the target alive. A thread started inside a scope begins
// with nullptr here, so it sees the process's session.
thread_local UserSlot* scopedSlot = nullptr;

UserSlot& activeSlot() { return scopedSlot != nullptr ? *scopedSlot : processSlot(); }

}  // namespace

UserSnapshot UserSlot::get() const {
  std::shared_lock lock(lock_);
  return user_;
}

void UserSlot::set(UserSnapshot user) {
  std::unique_lock lock(lock_);
  user_.swap(user);
  // the old snapshot (now in `user`) is released after the lock, by whoever holds it last
}

bool UserSlot::replaceIf(const UserSnapshot& expected, UserSnapshot user) {
  std::unique_lock lock(lock_);
  // Compares pointers, not contents: a second sign-in by the same account is a different snapshot
  // and is left alone.
  if (user_ != expected) return false;
  user_.swap(user);  // the old one is released after the lock
  return true;
}

UserSnapshot UserSlot::take() {
  UserSnapshot old;
  std::unique_lock lock(lock_);
  old.swap(user_);
  return old;
}

// outer_ must read scopedSlot before the body overwrites it. An empty slot pointer makes the
// thread use the process's slot.
SessionScope::SessionScope(std::shared_ptr<UserSlot> slot) : slot_(std::move(slot)), outer_(scopedSlot) {
  scopedSlot = slot_.get();
}

// Scopes must end in reverse order, on the thread that made them, or a stale pointer is restored.
SessionScope::~SessionScope() { scopedSlot = outer_; }

UserSnapshot CurrentUser() { return activeSlot().get(); }

void SetUser(model::SysUser user) { activeSlot().set(std::make_shared<const model::SysUser>(std::move(user))); }

void ClearUser() { activeSlot().take(); }

UserSnapshot requireSignedIn() {
  auto user = CurrentUser();
  if (!user) throw Error(std::string(kNotSignedIn));
  return user;
}

UserSnapshot requireUser() {
  auto user = requireSignedIn();
  if (user->mustChangePassword) throw Error(std::string(kMustChangePassword));
  return user;
}

void refuseWhilePasswordMustChange() {
  const auto user = CurrentUser();
  if (user && user->mustChangePassword) throw Error(std::string(kMustChangePassword));
}

void passwordChanged(const UserSnapshot& from) {
  if (!from || !from->mustChangePassword) return;
  auto updated = *from;
  // Other holders may still be reading the old snapshot, so a copy is edited.
  updated.mustChangePassword = false;
  activeSlot().replaceIf(from, std::make_shared<const model::SysUser>(std::move(updated)));
}

UserSnapshot requireAdmin() {
  auto user = requireUser();
  if (!isAdmin(*user)) throw Error(std::string(kNoPermission));
  return user;
}

void requireReach(const model::SysUser& user, std::int64_t ownerId) {
  if (!mayReach(user, ownerId)) throw Error(std::string(kNoPermission));
}

void limitToReach(database::Conditions& where, const model::SysUser& user, std::string_view ownerColumn) {
  if (isAdmin(user)) return;
  where.add(std::string(ownerColumn) + " = ?", user.id);
}

std::optional<std::int64_t> ownerReach(const model::SysUser& user) {
  if (isAdmin(user)) return std::nullopt;
  return user.id;
}

void limitToLiveReach(database::Conditions& where, const model::SysUser& user, std::string_view alias) {
  const std::string table(alias);
  where.add(table + ".is_delete = 0");
  limitToReach(where, user, table + ".owner_user_id");
}

std::string validateStr(std::string_view label, std::string_view value, int limit) {
  const auto trimmed = trimWhiteSpace(value);
  if (trimmed.empty()) throw Error(std::string(label) + "不能为空");
  // A negative limit would turn into a huge size_t here and refuse nothing.
  if (codePointCount(trimmed) > static_cast<size_t>(limit)) {
    throw Error(std::string(label) + "长度不能超过" + std::to_string(limit) + "个字符");
  }
  return std::string(trimmed);
}

std::string optionalStr(std::string_view value, int limit) {
  const auto trimmed = trimWhiteSpace(value);
  if (codePointCount(trimmed) > static_cast<size_t>(limit)) {
    throw Error("内容长度不能超过" + std::to_string(limit) + "个字符");
  }
  return std::string(trimmed);
}

std::string validDate(std::string_view value) {
  const auto trimmed = trimWhiteSpace(value);
  if (trimmed.empty()) return {};
  if (trimmed.size() == 10 && trimmed[4] == '-' && trimmed[7] == '-') return std::string(trimmed);
  throw Error("日期格式应为 YYYY-MM-DD");
}

double positiveAmount(double amount, std::string_view message) {
  const double cents = model::roundToCents(amount);
  // Written negated because every comparison with NaN is false; infinity passes the first test and
  // needs the second. 0.004 rounds to 0 and is refused.
  if (!(cents > 0) || !std::isfinite(cents)) throw Error(std::string(message));
  return cents;
}

double nonNegativeAmount(double amount, std::string_view message) {
  const double cents = model::roundToCents(amount);
  if (!(cents >= 0) || !std::isfinite(cents)) throw Error(std::string(message));
  return cents;
}

}  // namespace velmora::service
