#pragma once
// Whether this process is the desktop program (one person at one window) or the team server (many
// people in their browsers). A few rules apply only on a network: the forced change of the initial
// password, the refusal of the built-in backup pass phrase.
#include <string_view>

namespace velmora::service {

enum class RunMode { Desktop, Server };

// Desktop unless a host says otherwise; the server sets it once, before it serves any call.
void setRunMode(RunMode mode);
RunMode runMode();
inline bool inServerMode() { return runMode() == RunMode::Server; }

// "desktop" or "server", as GetRunMode answers it.
std::string_view runModeName(RunMode mode);

}  // namespace velmora::service
