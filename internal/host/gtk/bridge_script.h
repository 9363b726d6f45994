#pragma once
// The script put into the page's top frame before any of its own: it defines
// window.go.service.Service with one function per operation. Each function sends one text,
// "KEY\nNAME\nARGS" (ARGS being the arguments as a JSON array, which holds no raw line break),
// to the native message handler and returns a promise; the native side answers with the text of a small envelope,
// {"ok":true,"value":…} or {"ok":false,"error":"…"}, which the script unwraps so that an error
// rejects with an Error whose message is the text unchanged.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/work.h"

namespace velmora::host::gtk {

// The message handler the script posts to (window.webkit.messageHandlers.NAME).
inline constexpr const char* kBridgeHandlerName = "velmoraBridge";

// The key is what tells the page's own calls from any other. The handler is reachable from every
// frame of the view (window.webkit.messageHandlers is there in a child frame too) and WebKit does
// not say which frame a message came from; the key lives only in the closure of the script that
// runs in the top frame before any page script, so a message from elsewhere cannot carry it.
std::string bridgeScript(const std::vector<std::string>& operationNames, std::string_view key);

// A fresh key: 128 bits from the kernel's random source, as hex. Throws velmora::Error when the
// source cannot be read.
std::string newCallKey();

// A call as the script sends it. A single text rather than an object: the handler then reads
// one string instead of three properties, which took a fifth off a round trip.
struct CallMessage {
  std::string key, name, args;
};
// std::nullopt when the text is not of that shape.
std::optional<CallMessage> parseCallMessage(std::string_view text);

// Compares in time independent of where the texts differ.
bool sameKey(std::string_view a, std::string_view b);

// The script that hands one progress report to the page's listeners (window.go.progress).
std::string progressScript(const work::Report& report);

// The envelopes the script unwraps. value must be JSON text.
std::string successEnvelope(const std::string& valueJson);
std::string errorEnvelope(const std::string& text);

}  // namespace velmora::host::gtk
