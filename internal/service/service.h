#pragma once
// The one object the page talks to. Every public member is an operation the page may call by
// name; each answers its value or throws velmora::Error with the text the user sees. Checks run
// before any write, in the order: signed in, administrator, record access, then the fields.
// Service holds no fields: all state is process-wide.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/account.h"
#include "model/dialog.h"
#include "platform/host_context.h"

namespace velmora::service {

class Service {
 public:
  // --- Accounts and sign-in ---------------------------------------------------------------
  // "账号和密码不能为空", "账号或密码错误", "该账号已被禁用，请联系管理员", "查询账号失败: …".
  model::LoginResult Login(std::string username, std::string password);
  // Never fails; signing out while signed out does nothing.
  void Logout();
  // "尚未登录". Built from the sign-in snapshot; the database is not read.
  model::LoginResult CurrentUserInfo();
  // "尚未登录", "原密码不能为空", "新密码不能为空", "两次输入的新密码不一致",
  // "新密码长度不能少于6位", "新密码长度不能超过64位", "记录不存在", "原密码不正确",
  // "生成密码哈希失败: …", "保存密码失败: …".
  void ChangePassword(std::string oldPassword, std::string newPassword, std::string confirmPassword);
  // "尚未登录", "没有操作权限", "查询账号列表失败: …". Always an array.
  std::vector<model::UserItem> ListUsers();
  // "尚未登录", "没有操作权限", "账号不能为空", "账号长度不能超过32个字符", "密码不能为空",
  // "密码长度不能少于6位", "密码长度不能超过64位", "角色只能是 admin 或 staff",
  // "校验账号失败: …", "该账号已存在", "生成密码哈希失败: …", "创建账号失败: …".
  void CreateUser(std::string username, std::string password, std::string role);
  // "尚未登录", "没有操作权限", "不能禁用当前登录的账号", "记录不存在", "更新账号状态失败: …".
  void ToggleUserEnable(std::int64_t id);
  // "尚未登录", "没有操作权限", "新密码不能为空", "密码长度不能少于6位", "密码长度不能超过64位",
  // "校验账号失败: …", "账号不存在", "生成密码哈希失败: …", "重置密码失败: …".
  void ResetUserPassword(std::int64_t id, std::string newPassword);

  // --- Native dialogs and clipboard (no sign-in needed) ------------------------------------
  // "应用尚未就绪" before the host context is set; "" when the user cancels; the host's own
  // error text when it cannot show the dialog.
  std::string SelectFile(model::DialogOptions options);
  std::string SaveFile(model::DialogOptions options);
  std::string SelectDirectory(model::DialogOptions options);
  // "应用尚未就绪" before the host context is set; whether the clipboard took the text is not reported.
  void SetClipboard(std::string text);

  // Called once by the window host's start-up hook; not part of the page's interface.
  static void SetContext(std::shared_ptr<platform::HostContext> context);
};

}  // namespace velmora::service
