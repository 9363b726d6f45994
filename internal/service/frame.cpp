#include "service/frame.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "base/text.h"
#include "database/rows.h"
#include "model/money.h"

namespace velmora::service {
namespace {

struct AuthContext {
  std::shared_mutex lock;
  UserSnapshot user;
};

AuthContext& authContext() {
  static AuthContext context;
  return context;
}

}  // namespace

UserSnapshot CurrentUser() {
  auto& ctx = authContext();
  std::shared_lock lock(ctx.lock);
  return ctx.user;
}

void SetUser(model::SysUser user) {
  auto snapshot = std::make_shared<const model::SysUser>(std::move(user));
  auto& ctx = authContext();
  std::unique_lock lock(ctx.lock);
  ctx.user = std::move(snapshot);
}

void ClearUser() {
  UserSnapshot old;
  auto& ctx = authContext();
  std::unique_lock lock(ctx.lock);
  old.swap(ctx.user);  // the old snapshot is released after the lock, by whoever holds it last
}

UserSnapshot requireUser() {
  auto user = CurrentUser();
  if (!user) throw Error(std::string(kNotSignedIn));
  return user;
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
  if (!(cents > 0) || !std::isfinite(cents)) throw Error(std::string(message));
  return cents;
}

double nonNegativeAmount(double amount, std::string_view message) {
  const double cents = model::roundToCents(amount);
  if (!(cents >= 0) || !std::isfinite(cents)) throw Error(std::string(message));
  return cents;
}

}  // namespace velmora::service
