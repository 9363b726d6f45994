#pragma once
// Start-up steps of Init that are not about the connection itself.
#include <string>

#include "database/database.h"

namespace velmora::database {

// The directory as UTF-8 text, created with its missing parents by the files seam
// (platform::ensureDir, rwxr-xr-x). Throws "创建目录失败 DIR: cause".
void ensureDir(const std::string& dir);

// Creates the account "admin" with the given password when no account of role 'admin' exists
// (disabled ones count). Throws "查询管理员账号失败: …", "生成密码哈希失败: …" or
// "创建默认管理员失败: …".
void seedAdmin(const std::string& initialPassword);

}  // namespace velmora::database
