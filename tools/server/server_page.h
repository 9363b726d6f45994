#pragma once
// The script the team server puts in front of the page's own: window.go.service.Service over
// HTTPS with the session cookie and the CSRF token, the file dialogs as uploads and downloads,
// and the progress reports of long calls.
#include <string>
#include <vector>

namespace velmora::server {

std::string serverBridgeScript(const std::vector<std::string>& operationNames);

}  // namespace velmora::server
