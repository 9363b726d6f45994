#pragma once
// Accounts and the answers about them.
#include <cstdint>
#include <string>

#include "base/timestamp.h"
#include "model/record.h"

namespace velmora::model {

// One row of sys_user; also the snapshot kept for the signed-in user.
struct SysUser {
  std::int64_t id = 0;
  std::string username;
  std::string passwordHash;  // never sent to the page
  std::string role;
  std::int64_t enable = 0;
  Timestamp createTime;
  // Of the snapshot only: on the team server, signed in with the installation's initial
  // password, which every copy of the program prints; a new one must be chosen first.
  bool mustChangePassword = false;
};

template <>
struct RecordFields<SysUser> {
  static constexpr auto fields = std::make_tuple(
      field("id", &SysUser::id, "id"), field("username", &SysUser::username, "username"),
      field("", &SysUser::passwordHash, "password_hash"), field("role", &SysUser::role, "role"),
      field("enable", &SysUser::enable, "enable"), field("createTime", &SysUser::createTime, "create_time"),
      field("", &SysUser::mustChangePassword));
};

// The answer of Login and CurrentUserInfo.
struct LoginResult {
  std::int64_t userId = 0;
  std::string username;
  std::string role;
  std::string roleName;
  // Only other calls than ChangePassword, Logout, CurrentUserInfo and GetRunMode are refused until
  // a new password is chosen. Always false on the desktop.
  bool mustChangePassword = false;
};

template <>
struct RecordFields<LoginResult> {
  static constexpr auto fields = std::make_tuple(
      field("userId", &LoginResult::userId), field("username", &LoginResult::username),
      field("role", &LoginResult::role), field("roleName", &LoginResult::roleName),
      field("mustChangePassword", &LoginResult::mustChangePassword));
};

// One row of the account list; roleName is derived from the role.
struct UserItem {
  std::int64_t id = 0;
  std::string username;
  std::string role;
  std::string roleName;
  std::int64_t enable = 0;
  Timestamp createTime;
};

template <>
struct RecordFields<UserItem> {
  static constexpr auto fields = std::make_tuple(
      field("id", &UserItem::id, "id"), field("username", &UserItem::username, "username"),
      field("role", &UserItem::role, "role"), field("roleName", &UserItem::roleName),
      field("enable", &UserItem::enable, "enable"), field("createTime", &UserItem::createTime, "create_time"));
};

}  // namespace velmora::model
