/*
 * Builds the texts that cross between the page and the native side. bridgeScript wraps the
 * operation names and the key into the script that sends calls, parseCallMessage takes such a call
 * apart again, and the two envelope functions write the answer the script unwraps. Nothing here
 * keeps state: the caller makes a key with newCallKey, passes it to bridgeScript and later
 * compares it through sameKey.
 */
#include "host/gtk/bridge_script.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace velmora::host::gtk {
namespace {

// Compact output with non-ASCII text left as it is. Broken UTF-8 becomes U+FFFD, where the default
// handler would throw.
std::string jsonText(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Relies on names, key and post, which bridgeScript declares ahead of it, and closes the function
// opened there. Arguments that JSON.stringify cannot take reject the promise before anything is
// posted. A report goes to a copy of the listener set, so a listener may remove itself while it
// runs.
constexpr const char* kScriptBody = R"JS(
  const call = (name, args) => {
    let payload;
    try {
      payload = JSON.stringify(args);
    } catch (e) {
      return Promise.reject(new Error("参数无法转换为 JSON"));
    }
    return post(key + "\n" + name + "\n" + payload).then(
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
  // Progress reports of long calls: the host runs the delivery below with each one.
  const listeners = new Set();
  const stream = Array.from(crypto.getRandomValues(new Uint8Array(12)), (b) => b.toString(16).padStart(2, "0")).join("");
  const progress = Object.freeze({
    stream,
    listen: (fn) => {
      listeners.add(fn);
      return Promise.resolve(() => listeners.delete(fn));
    },
  });
  Object.defineProperty(window, "__velmoraProgress", {
    value: (report) => {
      for (const fn of [...listeners]) {
        try {
          fn(report);
        } catch (e) {
          // one listener's fault must not keep the report from the others
        }
      }
    },
  });
  Object.defineProperty(window, "go", {
    value: Object.freeze({ service: Object.freeze({ Service: Object.freeze(service) }), progress }),
    enumerable: true,
  });
})();
)JS";

}  // namespace

// The names and the key go in as JSON, which makes them valid JavaScript literals whatever
// characters they hold.
std::string bridgeScript(const std::vector<std::string>& operationNames, std::string_view key) {
  // postMessage is bound now, before any page script runs: a page or frame that later replaces
  // the handler's postMessage never sees the key go by.
  return "(() => {\n  \"use strict\";\n  const names = " + jsonText(operationNames) + ";\n  const key = " +
         jsonText(std::string(key)) + ";\n  const handler = window.webkit.messageHandlers[" +
         jsonText(kBridgeHandlerName) + "];\n  const post = handler.postMessage.bind(handler);" + kScriptBody;
}

std::string newCallKey() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from filled until all 16 are there.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Error("无法生成调用密钥");
    }
    filled += static_cast<std::size_t>(got);
  }
  std::string hex;
  for (unsigned char byte : bytes) {
    // Two digits and the closing NUL; %02x keeps a leading zero, so 16 bytes always give 32
    // digits.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    hex += pair;
  }
  return hex;
}

std::optional<CallMessage> parseCallMessage(std::string_view text) {
  const auto afterKey = text.find('\n');
  if (afterKey == std::string_view::npos) return std::nullopt;
  const auto afterName = text.find('\n', afterKey + 1);
  if (afterName == std::string_view::npos) return std::nullopt;
  CallMessage message;
  message.key = text.substr(0, afterKey);
  // For "k1\nLogin\n[]" the breaks are at 2 and 8, so the name is the 8 - 2 - 1 = 5 characters
  // from 3 on, and the arguments start at 9.
  message.name = text.substr(afterKey + 1, afterName - afterKey - 1);
  message.args = text.substr(afterName + 1);
  return message;
}

bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Differing bits are collected rather than returned on at once: "00ff" and "00fe" leave 'f' ^
  // 'e' = 3. Only a difference in length ends the comparison early.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string progressScript(const work::Report& report) {
  const nlohmann::json body{{"id", report.id},       {"phase", report.phase}, {"done", report.done},
                            {"total", report.total}, {"last", report.last}};
  // The check in front makes the report a no-op in a document where the bridge script has not run.
  return "window.__velmoraProgress && window.__velmoraProgress(" + jsonText(body) + ");";
}

// The value is spliced in unparsed, so text that is not JSON would break the whole envelope.
std::string successEnvelope(const std::string& valueJson) { return "{\"ok\":true,\"value\":" + valueJson + "}"; }

std::string errorEnvelope(const std::string& text) { return jsonText({{"ok", false}, {"error", text}}); }

}  // namespace velmora::host::gtk
