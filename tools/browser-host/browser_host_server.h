#pragma once
// The HTTP side of the browser host, on 127.0.0.1 only:
//   POST /bridge/NAME      the operation NAME with a JSON array of arguments → {"result": …} or {"error": "…"}
//   GET  /bridge/events?stream=ID   the page's stream of progress reports (server-sent events)
//   GET  /                 the embedded index.html with the bridge script in front of the page's own scripts
//   GET  /assets/…         the embedded tree
//   POST|GET /test/dialogs, GET /test/clipboard, POST /test/context   the scripted window host, for tests
// Every /bridge/ and /test/ request needs the run's token in X-Bridge-Token; a request from any other
// origin (Origin header) or addressed to any other host (Host header) is refused with 403 before anything
// runs. Everything else answers 404. A request without exactly one non-empty Host, whose framing is
// unsound, whose body is over the cap or that arrives too slowly is refused (400, 411, 413, 408 …)
// before it is routed, and its connection closed.
#include <httplib.h>

#include <memory>
#include <string>

#include "bridge/dispatcher.h"
#include "loopback_server.h"
#include "progress_streams.h"
#include "scripted_host.h"

namespace velmora::browser_host {

class BrowserHostServer {
 public:
  // Installs itself as the sink of progress reports for as long as it lives.
  BrowserHostServer(const bridge::Dispatcher& dispatcher, std::shared_ptr<ScriptedHostContext> context,
                    std::string token);
  ~BrowserHostServer();
  BrowserHostServer(const BrowserHostServer&) = delete;
  BrowserHostServer& operator=(const BrowserHostServer&) = delete;

  // Binds 127.0.0.1:port, or any free port when port is 0, and answers the port bound.
  // Throws velmora::Error when the port cannot be had.
  int bind(int port);
  // Serves on the bound port until stop(); answers false when serving ended by a failure.
  bool serve();
  // Safe from any thread, before or during serve().
  void stop();
  bool running() const;

 private:
  void installRoutes();
  void installTestRoutes();
  httplib::Server::HandlerResponse checkCaller(const httplib::Request& req, httplib::Response& res) const;
  void answerBridge(const httplib::Request& req, httplib::Response& res) const;
  void answerPage(httplib::Response& res) const;
  void answerAsset(const httplib::Request& req, httplib::Response& res) const;

  const bridge::Dispatcher& dispatcher_;
  std::shared_ptr<ScriptedHostContext> context_;
  std::string token_;
  std::string script_;      // the bridge script; fixed for the run
  std::string ownHost_;     // "127.0.0.1:PORT", set by bind()
  std::string ownOrigin_;   // "http://127.0.0.1:PORT", set by bind()
  ProgressStreams progress_;
  LoopbackServer server_;
};

// Sends a JSON body.
void answerJson(httplib::Response& res, const std::string& json, int status = 200);
// {"error": text} as JSON text, with invalid UTF-8 replaced rather than thrown on.
std::string errorJson(const std::string& text);

}  // namespace velmora::browser_host
