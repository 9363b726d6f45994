#pragma once
// The page the browser host serves at "/": the embedded index.html with a script in front of the
// page's own scripts that gives it window.go.service.Service over HTTP.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::browser_host {

// A script defining window.go.service.Service with one function per name; each posts its
// arguments to /bridge/NAME with the token and answers a promise of the result.
std::string bridgeScript(const std::vector<std::string>& operationNames, std::string_view token);

// The script of window.go.progress, to be placed inside a host's script that defines
// openEvents(stream, signal): a promise of the fetch of /bridge/events?stream=STREAM with the
// host's credentials. One event stream per page, open while anyone listens.
std::string_view progressChannelScript();

// JSON text made safe inside a <script> element: "<" never appears, so neither can "</script".
std::string scriptSafe(std::string_view jsonText);

// The document with `<script nonce="NONCE">script</script>` placed before its first <script>
// (or before </head>, or at the very start when it has neither).
std::string pageWithScript(std::string_view document, std::string_view script, std::string_view nonce);

// The policy sent with the page: only this origin, and inline script only with the nonce.
std::string contentSecurityPolicy(std::string_view nonce);

}  // namespace velmora::browser_host
