#pragma once
// The plain-text answers both HTTP hosts give outside their operations: a refused request, one whose
// reading was cut short, an unknown path, an internal fault, and the embedded files.
#include <httplib.h>

#include <string>

namespace velmora::browser_host {

inline constexpr const char* kPlainTextType = "text/plain; charset=utf-8";

// Exactly one Host header, and not empty. HTTP/1.1 asks for that, and without it the host-name check
// would have nothing to compare: a request that names none, an empty one or several is malformed.
bool namesOneHost(const httplib::Request& req);

// Answers without reading the body, so the connection cannot carry another request after it.
void refuseAndClose(const httplib::Request& req, httplib::Response& res, int status, const std::string& text);

// The error and exception handlers: a request cut short (too large, too slow) gets its status and
// its connection closed; any other error without a body a short Chinese text; a fault 500.
void installPlainAnswers(httplib::Server& server);

// The embedded file at the request's path, or 404.
void answerEmbeddedAsset(const httplib::Request& req, httplib::Response& res);

}  // namespace velmora::browser_host
