/*
 * Builds the browser script that provides the page's service object. Each operation name becomes a
 * function that posts its arguments as a JSON array to /bridge/ and the name. The shared post
 * helper fetches a CSRF token from /session when it has none, and after a first 403 asks again and
 * sends once more; callers asking at the same moment share one request through `asking`.
 * SelectFile uploads the chosen file and answers its handle, while SaveFile and SelectDirectory
 * answer "download:" texts the server later swaps for real paths. A download address in an answer
 * is opened through a clicked link.
 */
#include "server_page.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "page.h"

namespace velmora::server {
namespace {

// Kept plain (no modules, no build step): it must run before the page's own module script. The
// CSRF token lives only in this closure; the session token only in an HttpOnly cookie.
constexpr std::string_view kScriptTemplate = R"JS((function () {
  "use strict";
  var names = @NAMES@;
  var csrf = null;
  var asking = null;
  var unreachable = "无法连接服务器，请确认服务器仍在运行";

  function askSession() {
    if (asking) return asking;
    asking = fetch("/session", { cache: "no-store", credentials: "same-origin" })
      .then(function (response) {
        if (response.status !== 200) throw new Error("服务器拒绝了请求（HTTP " + response.status + "）");
        return response.json();
      }, function () {
        throw new Error(unreachable);
      })
      .then(function (answer) {
        csrf = String(answer.csrfToken);
      })
      .finally(function () {
        asking = null;
      });
    return asking;
  }

  // A refused call never ran: when the session behind it has ended (idle, or signed out in
  // another tab), it is sent once more under the session the server hands out now.
  async function post(url, contentType, body) {
    if (csrf === null) await askSession();
    for (var attempt = 0; ; attempt++) {
      var response;
      try {
        response = await fetch(url, {
          method: "POST",
          headers: { "Content-Type": contentType, "X-CSRF-Token": csrf },
          body: body,
          cache: "no-store",
          credentials: "same-origin",
        });
      } catch (e) {
        throw new Error(unreachable);
      }
      var renewed = response.headers.get("X-CSRF-Token");
      if (renewed) csrf = renewed;
      if (response.status === 403 && attempt === 0) {
        await askSession();
        continue;
      }
      return response;
    }
  }

  async function answerOf(response) {
    var answer = null;
    try {
      answer = await response.json();
    } catch (e) {
      // answered below
    }
    if (answer !== null && typeof answer === "object" && Object.prototype.hasOwnProperty.call(answer, "error")) {
      throw new Error(String(answer.error));
    }
    if (response.status !== 200) throw new Error("服务器拒绝了请求（HTTP " + response.status + "）");
    if (answer === null || typeof answer !== "object") throw new Error("服务器的应答无法解析");
    return answer;
  }

  function startDownload(address) {
    var link = document.createElement("a");
    link.href = address;
    link.download = "";
    link.style.display = "none";
    document.body.appendChild(link);
    link.click();
    link.remove();
  }

  async function call(name, args) {
    var answer = await answerOf(await post("/bridge/" + name, "application/json", JSON.stringify(args)));
    if (typeof answer.download === "string") startDownload(answer.download);
    return answer.result;
  }

  // "*.xlsx;*.xls" filters as an accept list ".xlsx,.xls"; "*" or "*.*" accepts anything.
  function acceptOf(options) {
    var kinds = [];
    ((options && options.filters) || []).forEach(function (filter) {
      String(filter.pattern || "").split(";").forEach(function (pattern) {
        var p = pattern.trim();
        if (p.indexOf("*.") === 0 && p !== "*.*") kinds.push(p.slice(1));
      });
    });
    return kinds.join(",");
  }

  function pickFile(options) {
    return new Promise(function (resolve) {
      var input = document.createElement("input");
      input.type = "file";
      var accept = acceptOf(options);
      if (accept) input.accept = accept;
      input.style.display = "none";
      var done = false;
      function finish(file) {
        if (done) return;
        done = true;
        input.remove();
        resolve(file);
      }
      input.addEventListener("change", function () {
        finish(input.files && input.files.length > 0 ? input.files[0] : null);
      });
      input.addEventListener("cancel", function () {
        finish(null);
      });
      document.body.appendChild(input);
      input.click();
    });
  }

  async function upload(file) {
    var answer = await answerOf(
      await post("/upload?name=" + encodeURIComponent(file.name), "application/octet-stream", file));
    return answer.result;
  }

  var service = {};
  names.forEach(function (name) {
    service[name] = function () {
      return call(name, Array.prototype.slice.call(arguments));
    };
  });
  service.SelectFile = async function (options) {
    var file = await pickFile(options);
    return file ? upload(file) : "";
  };
  service.SaveFile = function (options) {
    return Promise.resolve("download:" + String((options && options.defaultName) || ""));
  };
  service.SelectDirectory = function () {
    return Promise.resolve("download:");
  };
  window.go = window.go || {};
  window.go.service = window.go.service || {};
  window.go.service.Service = Object.freeze(service);

  function openEvents(stream, signal) {
    return (csrf === null ? askSession() : Promise.resolve()).then(function () {
      return fetch("/bridge/events?stream=" + stream, {
        headers: { "X-CSRF-Token": csrf },
        cache: "no-store",
        credentials: "same-origin",
        signal: signal,
      });
    });
  }
@PROGRESS@})();
)JS";

}  // namespace

// Fills the template's two markers and returns the finished script; the team server does this
// once, in its constructor, and puts the same text into each page it sends. The script assigns
// SelectFile, SaveFile and SelectDirectory after its loop over the names, so those browser
// versions win even if the list holds operations of the same names.
std::string serverBridgeScript(const std::vector<std::string>& operationNames) {
  std::string script(kScriptTemplate);
  // The names become a JavaScript array literal: Login and Logout give ["Login","Logout"]. The 7
  // is the length of the marker, so the two must change together, and a template without the
  // marker would make replace throw std::out_of_range. dump writes compact UTF-8 and substitutes
  // invalid bytes instead of throwing. scriptSafe is applied because the text ends up inside an
  // inline script, which a literal closing script tag would cut short.
  script.replace(script.find("@NAMES@"), 7,
                 browser_host::scriptSafe(nlohmann::json(operationNames).dump(-1, ' ', false,
                                                                               nlohmann::json::error_handler_t::replace)));
  const std::string_view progress = browser_host::progressChannelScript();
  // The marker stands just before the closure's end, so the progress code shares its scope and can
  // reach openEvents and the CSRF token, which are not visible outside. The 10 is the marker's
  // length. This search runs over text that already holds the names, so no operation name may
  // contain the marker.
  script.replace(script.find("@PROGRESS@"), 10, progress.data(), progress.size());
  return script;
}

}  // namespace velmora::server
