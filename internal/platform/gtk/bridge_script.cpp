/*
 * Builds the page script and the reply envelopes as text. Operation names and error texts go
 * through one JSON dump, which escapes quotes and backslashes, while a success value is spliced in
 * as it stands.
 */
#include "platform/gtk/bridge_script.h"

#include <nlohmann/json.hpp>

namespace velmora::platform::gtk {
namespace {

std::string jsonText(const nlohmann::json& value) {
  // An invalid UTF-8 byte becomes U+FFFD; the default strict handler would throw instead.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

constexpr const char* kScriptBody = R"JS(
  const call = (name, args) => {
    let payload;
    try {
      payload = JSON.stringify(args);
    } catch (e) {
      return Promise.reject(new Error("参数无法转换为 JSON"));
    }
    return handler.postMessage({ name, args: payload }).then(
      (text) => {
        if (typeof text !== "string") throw new Error("后端没有应答");
        const reply = JSON.parse(text);
        if (!reply.ok) throw new Error(reply.error);
        return reply.value;
      },
      (e) => {
        throw e instanceof Error ? e : new Error(String(e));
      });
  };
  const service = {};
  for (const name of names) service[name] = (...args) => call(name, args);
  Object.defineProperty(window, "go", {
    value: Object.freeze({ service: Object.freeze({ Service: Object.freeze(service) }) }),
    enumerable: true,
  });
})();
)JS";

}  // namespace

std::string bridgeScript(const std::vector<std::string>& operationNames) {
  // The function opened here is closed by the end of kScriptBody, whose code relies on the names
  // and handler constants declared in this prefix.
  return "(() => {\n  \"use strict\";\n  const names = " + jsonText(operationNames) +
         ";\n  const handler = window.webkit.messageHandlers[" + jsonText(kBridgeHandlerName) + "];" + kScriptBody;
}

// An operation without a result needs "null": an empty string would give {"ok":true,"value":},
// which JSON.parse refuses.
std::string successEnvelope(const std::string& valueJson) { return "{\"ok\":true,\"value\":" + valueJson + "}"; }

std::string errorEnvelope(const std::string& text) { return jsonText({{"ok", false}, {"error", text}}); }

}  // namespace velmora::platform::gtk
