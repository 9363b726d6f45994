#include <optional>

#include "base/error.h"
#include "base/installation_settings.h"
#include "base/text.h"
#include "database/rows.h"
#include "database/sql.h"
#include "platform/bcrypt.h"
#include "service/account_events.h"
#include "service/frame.h"
#include "service/run_mode.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using database::Statement;

model::LoginResult loginResultOf(const model::SysUser& user) {
  return {user.id, user.username, user.role, roleName(user.role), user.mustChangePassword};
}

// On a network the initial password is no secret: every copy of the program prints it. Any account
// that holds it, not only the first administrator, must choose another before it does anything.
bool holdsPublishedPassword(const std::string& password) {
  return inServerMode() && password == installationSettings().initialAdminPassword;
}

// The password rules of every password that is set: 6 to 64 bytes, never trimmed.
void checkPasswordLength(const std::string& password, const char* tooShort, const char* tooLong) {
  if (password.size() < 6) throw Error(tooShort);
  if (password.size() > 64) throw Error(tooLong);
}

std::string hashPassword(const std::string& password) {
  try {
    return platform::bcryptHash(password);
  } catch (const Error& e) {
    throw Error::wrap("生成密码哈希失败", e.text());
  }
}

std::optional<model::SysUser> findUserByName(const std::string& username) {
  auto conn = database::read();
  static const std::string sql = "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE username = ?";
  Statement query(conn, sql);
  query.bind(1, username);
  if (!query.step()) return std::nullopt;
  return database::readRecord<model::SysUser>(query);
}

// A bcrypt hash of cost 10 of a password nobody knows. A refused sign-in of an account that does
// not exist is checked against it, so it costs as long as a wrong password of a real account and
// the answer's timing does not tell which accounts exist.
constexpr const char* kNoAccountHash = "$2a$10$SlfWiLODI/vfMPGYk6dYC.CDMzkMYu0WXMakwB5gb4bv1QWTLn6HW";

std::int64_t countUsers(const char* where, auto value) {
  try {
    auto conn = database::read();
    Statement count(conn, std::string("SELECT COUNT(*) FROM sys_user WHERE ") + where);
    count.bind(1, value);
    return count.step() ? count.columnInt(0) : 0;
  } catch (const Error& e) {
    throw Error::wrap("校验账号失败", e.text());
  }
}

void writeHash(std::int64_t id, const std::string& hash, const char* failurePrefix) {
  try {
    auto conn = database::connect();
    Statement update(conn, "UPDATE sys_user SET password_hash = ? WHERE id = ?");
    update.bindAll(hash, id).run();
  } catch (const Error& e) {
    throw Error::wrap(failurePrefix, e.text());
  }
}

// Flips the account's flag and answers the new one; the writer is let go on return.
std::int64_t flipEnable(std::int64_t id) {
  auto conn = database::connect();
  // The read, the last-administrator check and the write run in one transaction: two
  // administrators disabling each other at once cannot both succeed and lock everyone out.
  std::optional<database::Transaction> transaction;
  try {
    transaction.emplace(conn);
  } catch (const Error& e) {
    throw Error::wrap("更新账号状态失败", e.text());
  }
  std::int64_t flag;
  std::string role;
  {
    Statement query(conn, "SELECT enable, role FROM sys_user WHERE id = ?");
    query.bind(1, id);
    if (!query.step()) throw Error("记录不存在");
    flag = query.columnInt(0);
    role = query.columnText(1);
  }
  const std::int64_t newFlag = flag == 1 ? 0 : 1;
  if (newFlag == 0 && role == "admin" &&
      database::scalarInt(conn, "更新账号状态失败",
                          "SELECT COUNT(*) FROM sys_user WHERE role = 'admin' AND enable = 1 AND id <> ?", id) == 0) {
    throw Error("不能禁用最后一个启用的管理员账号");
  }
  withPrefix("更新账号状态失败", [&] {
    Statement update(conn, "UPDATE sys_user SET enable = ? WHERE id = ?");
    update.bindAll(newFlag, id).run();
    transaction->commit();
  });
  return newFlag;
}

}  // namespace

model::LoginResult Service::Login(std::string username, std::string password) {
  const std::string name(trimWhiteSpace(username));
  if (name.empty() || password.empty()) throw Error("账号和密码不能为空");

  std::optional<model::SysUser> user;
  try {
    user = findUserByName(name);
  } catch (const Error& e) {
    throw Error::wrap("查询账号失败", e.text());
  }
  if (!user) {
    platform::bcryptVerify(password, kNoAccountHash);
    throw Error("账号或密码错误");
  }
  // The password is compared before the flag, so a disabled account tells nothing to a guesser.
  if (!platform::bcryptVerify(password, user->passwordHash)) throw Error("账号或密码错误");
  if (user->enable != 1) throw Error("该账号已被禁用，请联系管理员");

  user->mustChangePassword = holdsPublishedPassword(password);
  auto result = loginResultOf(*user);
  SetUser(std::move(*user));
  return result;
}

void Service::Logout() { ClearUser(); }

model::LoginResult Service::CurrentUserInfo() { return loginResultOf(*requireSignedIn()); }

void Service::ChangePassword(std::string oldPassword, std::string newPassword, std::string confirmPassword) {
  const auto user = requireSignedIn();
  if (oldPassword.empty()) throw Error("原密码不能为空");
  if (newPassword.empty()) throw Error("新密码不能为空");
  if (newPassword != confirmPassword) throw Error("两次输入的新密码不一致");
  checkPasswordLength(newPassword, "新密码长度不能少于6位", "新密码长度不能超过64位");
  if (holdsPublishedPassword(newPassword)) throw Error("新密码不能与初始密码相同");

  std::string storedHash;
  {
    auto conn = database::read();
    Statement query(conn, "SELECT password_hash FROM sys_user WHERE id = ?");
    query.bind(1, user->id);
    if (!query.step()) throw Error("记录不存在");
    storedHash = query.columnText(0);
  }
  if (!platform::bcryptVerify(oldPassword, storedHash)) throw Error("原密码不正确");
  writeHash(user->id, hashPassword(newPassword), "保存密码失败");
  passwordChanged(user);
}

std::vector<model::UserItem> Service::ListUsers() {
  requireAdmin();
  std::vector<model::UserItem> items;
  static const std::string sql =
      "SELECT " + database::selectList<model::UserItem>() + " FROM sys_user ORDER BY id ASC";
  auto conn = withPrefix("查询账号列表失败", [] { return database::read(); });
  database::Query query(conn, "查询账号列表失败", sql);
  while (query.next()) {
    auto item = database::readRecord<model::UserItem>(query.row());
    item.roleName = roleName(item.role);
    items.push_back(std::move(item));
  }
  return items;
}

void Service::CreateUser(std::string username, std::string password, std::string role) {
  requireAdmin();
  const std::string name(trimWhiteSpace(username));
  if (name.empty()) throw Error("账号不能为空");
  if (codePointCount(name) > 32) throw Error("账号长度不能超过32个字符");
  if (password.empty()) throw Error("密码不能为空");
  checkPasswordLength(password, "密码长度不能少于6位", "密码长度不能超过64位");
  const std::string trimmedRole(trimWhiteSpace(role));
  if (trimmedRole != "admin" && trimmedRole != "staff") throw Error("角色只能是 admin 或 staff");
  if (countUsers("username = ?", name) > 0) throw Error("该账号已存在");

  const std::string hash = hashPassword(password);
  auto conn = database::connect();
  // The name may have been taken while the hash was made; asked again under the same lock as the
  // insert, a second call with the same name gets the service's message, not the constraint's.
  if (countUsers("username = ?", name) > 0) throw Error("该账号已存在");
  try {
    Statement insert(conn,
                     "INSERT INTO sys_user (username, password_hash, role, enable, create_time) "
                     "VALUES (?, ?, ?, 1, CURRENT_TIMESTAMP)");
    insert.bindAll(name, hash, trimmedRole).run();
  } catch (const Error& e) {
    throw Error::wrap("创建账号失败", e.text());
  }
}

void Service::ToggleUserEnable(std::int64_t id) {
  const auto user = requireAdmin();
  if (id == user->id) throw Error("不能禁用当前登录的账号");
  const std::int64_t newFlag = flipEnable(id);
  // Told once the writer is free: the server ends a disabled account's sessions; enabling one
  // ends nothing.
  if (newFlag == 0) notifyAccountEnded(id);
}

void Service::ResetUserPassword(std::int64_t id, std::string newPassword) {
  requireAdmin();
  if (newPassword.empty()) throw Error("新密码不能为空");
  checkPasswordLength(newPassword, "密码长度不能少于6位", "密码长度不能超过64位");
  if (countUsers("id = ?", id) == 0) throw Error("账号不存在");
  writeHash(id, hashPassword(newPassword), "重置密码失败");
  // Whoever was signed in with the old password is signed out of the server.
  notifyAccountEnded(id);
}

}  // namespace velmora::service
