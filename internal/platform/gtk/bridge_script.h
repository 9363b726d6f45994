#pragma once
// The script put into the page before any of its own: it defines window.go.service.Service
// with one function per operation. Each function sends {name, args} to the native message
// handler and returns a promise; the native side answers with the text of a small envelope,
// {"ok":true,"value":…} or {"ok":false,"error":"…"}, which the script unwraps so that an error
// rejects with an Error whose message is the text unchanged.
#include <string>
#include <vector>

namespace velmora::platform::gtk {

// The message handler the script posts to (window.webkit.messageHandlers.NAME).
inline constexpr const char* kBridgeHandlerName = "velmoraBridge";

std::string bridgeScript(const std::vector<std::string>& operationNames);

// The envelopes the script unwraps. value must be JSON text.
std::string successEnvelope(const std::string& valueJson);
std::string errorEnvelope(const std::string& text);

}  // namespace velmora::platform::gtk
