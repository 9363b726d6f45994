#pragma once
// The pass phrase rule of the team server: a package sealed with the phrase every copy of the
// program knows is open to anyone on the network who gets hold of it.
#include <string_view>

namespace velmora::service {

inline constexpr std::string_view kBuiltInPassphraseOnServer =
    "服务器模式下不能使用内置的备份密码，请先在 installation.json 中设置本机的备份密码";

// Whether packages are sealed with the built-in phrase: no installation.json of this installation
// sets its own, or one names the built-in phrase itself.
bool sealsWithBuiltInPassphrase();

// On the team server, "服务器模式下不能使用内置的备份密码，…" while packages would be sealed with the
// built-in phrase; nothing on the desktop. Backups check it right after the administrator check.
void refuseBuiltInPassphraseOnServer();

}  // namespace velmora::service
