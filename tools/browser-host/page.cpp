/*
 * Builds the script that lets a page in a browser call the host, puts it into the page's HTML and
 * writes the policy that permits it. The script offers one function per operation name, each
 * posting its arguments as a JSON array to /bridge/NAME with the token, and a progress channel fed
 * by an event stream. bridgeScript produces the text and pageWithScript inserts it. pageWithScript
 * and contentSecurityPolicy must get the same nonce for one response, or the browser refuses to
 * run the script.
 */
#include "page.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace velmora::browser_host {
namespace {

// Kept plain (no modules, no build step): it must run before the page's own module script.
constexpr std::string_view kScriptTemplate = R"JS((function () {
  "use strict";
  var token = @TOKEN@;
  var names = @NAMES@;
  async function call(name, args) {
    var response;
    try {
      response = await fetch("/bridge/" + name, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Bridge-Token": token },
        body: JSON.stringify(args),
        cache: "no-store",
        credentials: "omit",
      });
    } catch (e) {
      throw new Error("无法连接后端服务，请确认浏览器宿主仍在运行");
    }
    if (response.status !== 200) {
      throw new Error("后端服务拒绝了请求（HTTP " + response.status + "）");
    }
    var answer = null;
    try {
      answer = await response.json();
    } catch (e) {
      // answered below
    }
    if (answer === null || typeof answer !== "object") throw new Error("后端服务的应答无法解析");
    if (Object.prototype.hasOwnProperty.call(answer, "error")) throw new Error(String(answer.error));
    return answer.result;
  }
  var service = {};
  names.forEach(function (name) {
    service[name] = function () {
      return call(name, Array.prototype.slice.call(arguments));
    };
  });
  window.go = window.go || {};
  window.go.service = window.go.service || {};
  window.go.service.Service = Object.freeze(service);

  function openEvents(stream, signal) {
    return fetch("/bridge/events?stream=" + stream, {
      headers: { "X-Bridge-Token": token },
      cache: "no-store",
      credentials: "omit",
      signal: signal,
    });
  }
@PROGRESS@})();
)JS";

// The page's progress channel, window.go.progress, for either host's script: it opens its one
// event stream with the openEvents(stream, signal) the host's script defines.
constexpr std::string_view kProgressChannel = R"JS(  // Progress reports of long calls: one event stream for this page, opened when first listened to.
  var stream = Array.prototype.map.call(crypto.getRandomValues(new Uint8Array(12)), function (b) {
    return ("0" + b.toString(16)).slice(-2);
  }).join("");
  var listeners = [];
  var opened = null;
  function deliver(report) {
    listeners.slice().forEach(function (fn) {
      try {
        fn(report);
      } catch (e) {
        // one listener's fault must not keep the report from the others
      }
    });
  }
  function readEvents(response) {
    var reader = response.body.getReader();
    var decoder = new TextDecoder();
    var pending = "";
    function pump() {
      return reader.read().then(function (step) {
        if (step.done) throw new Error("ended");
        pending += decoder.decode(step.value, { stream: true });
        var at;
        while ((at = pending.indexOf("\n\n")) >= 0) {
          var block = pending.slice(0, at);
          pending = pending.slice(at + 2);
          if (block.indexOf("data: ") === 0) deliver(JSON.parse(block.slice(6)));
        }
        return pump();
      });
    }
    return pump();
  }
  var abort = null;
  function open() {
    if (opened) return opened;
    abort = new AbortController();
    var signal = abort.signal;
    opened = openEvents(stream, signal).then(function (response) {
      if (response.status !== 200) throw new Error("HTTP " + response.status);
      readEvents(response).catch(function () {
        if (signal.aborted) return;
        opened = null;
        if (listeners.length > 0) setTimeout(open, 1000);
      });
    });
    opened.catch(function () {
      opened = null;
    });
    return opened;
  }
  // The stream stays open while anyone listens.
  function leave(fn) {
    return function () {
      listeners = listeners.filter(function (other) { return other !== fn; });
      if (listeners.length === 0 && abort) {
        abort.abort();
        abort = null;
        opened = null;
      }
    };
  }
  window.go.progress = Object.freeze({
    stream: stream,
    listen: function (fn) {
      listeners.push(fn);
      return open().then(
        function () {
          return leave(fn);
        },
        function () {
          return leave(fn);
        });
    },
  });
)JS";

std::string scriptJson(const nlohmann::json& value) {
  // Kept on one line with UTF-8 left as it is. The replace handler turns invalid UTF-8 into
  // U+FFFD, where the default handler would throw.
  return scriptSafe(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Changes the first occurrence only. A placeholder that is not found leaves the text as it was,
// without an error.
void replaceOnce(std::string& text, std::string_view placeholder, const std::string& value) {
  auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

// Answers an offset into the original haystack, so callers can cut the document there without
// making a lower-case copy; npos when nothing matches.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle) {
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(), [](char a, char b) {
    // The casts are needed because tolower is undefined for negative values, which the bytes of
    // non-ASCII UTF-8 text are wherever char is signed.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it == haystack.end() ? std::string_view::npos : static_cast<std::size_t>(it - haystack.begin());
}

}  // namespace

std::string bridgeScript(const std::vector<std::string>& operationNames, std::string_view token) {
  std::string script(kScriptTemplate);
  // The template has no quotes around its placeholders because the JSON brings its own: a token
  // ab12 gives var token = "ab12", and an empty name list gives [].
  replaceOnce(script, "@TOKEN@", scriptJson(std::string(token)));
  replaceOnce(script, "@NAMES@", scriptJson(operationNames));
  // Inserted raw, since it is code and not data. It lands inside the template's function, where
  // openEvents is in scope.
  replaceOnce(script, "@PROGRESS@", std::string(kProgressChannel));
  return script;
}

// The view refers to a constant, so it stays valid for the whole run. A script that embeds this
// text must have created window.go first, because the channel only adds a member to it.
std::string_view progressChannelScript() { return kProgressChannel; }

std::string scriptSafe(std::string_view jsonText) {
  std::string out;
  out.reserve(jsonText.size());
  for (char c : jsonText) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string pageWithScript(std::string_view document, std::string_view script, std::string_view nonce) {
  // Placing the script ahead of the first one in the page makes window.go exist before page code
  // looks for it. Without a script tag it goes before the end of the head, and failing that to the
  // very front: "<head></head>" gives offset 6.
  std::size_t at = findIgnoringCase(document, "<script");
  if (at == std::string_view::npos) at = findIgnoringCase(document, "</head");
  if (at == std::string_view::npos) at = 0;
  std::string out;
  // The added tags and line breaks take 28 bytes, which leaves 36 for the nonce; a longer one
  // merely costs a reallocation.
  out.reserve(document.size() + script.size() + 64);
  out.append(document.substr(0, at));
  // Neither nonce nor script is escaped here, so the nonce must hold no quote and the script no
  // closing script tag.
  out.append("<script nonce=\"").append(nonce).append("\">\n").append(script).append("</script>\n");
  out.append(document.substr(at));
  return out;
}

std::string contentSecurityPolicy(std::string_view nonce) {
  // The desktop window's policy, plus the nonce of the one inline script this host adds: a page
  // that breaks the policy breaks here too, where the end-to-end tests see it.
  std::string policy = "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self' 'nonce-";
  policy.append(nonce);
  // Opens with the quote that closes the nonce source: nonce abc yields script-src 'self'
  // 'nonce-abc'. The script's fetch calls go to the page's own origin, which connect-src 'self'
  // allows.
  policy.append(
      "'; connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'self'; frame-ancestors 'none'");
  return policy;
}

}  // namespace velmora::browser_host
