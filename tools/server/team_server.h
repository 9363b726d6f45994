#pragma once
// The HTTPS side of the team server, on the one address chosen:
//   GET  /session          the session (made when the browser has none) → {"csrfToken": "…"}
//   POST /bridge/NAME      the operation NAME under the session's user, with X-CSRF-Token
//   GET  /bridge/events?stream=ID   the page's progress reports, with X-CSRF-Token
//   POST /upload?name=N    a file streamed into the session's staging → {"result": "upload:<id>"}
//   GET  /download/<id>    a file a call wrote for the session, once
//   GET  /, /assets/…      the embedded front end, with the server's bridge script
// A request addressed to another host (Host), sent from another origin (Origin), or whose framing
// is unsound is refused before anything runs. Sign-in and sign-out give the session new tokens.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "bridge/dispatcher.h"
#include "file_staging.h"
#include "loopback_server.h"
#include "progress_streams.h"
#include "session_store.h"

struct ssl_ctx_st;

namespace velmora::server {

// Asked around a sign-in with the name as sent and the peer's address: may it go ahead (an empty
// refusal) after the delay, and how it went (the refusal the sign-in answered, empty when it went
// through).
struct SignInGate {
  std::function<std::pair<std::chrono::milliseconds, std::string>(const std::string& username,
                                                                  const std::string& address)>
      before;
  std::function<void(const std::string& username, const std::string& address, const std::string& refusal)> after;
};

class TeamServer {
 public:
  // Installs itself as the sink of progress reports for as long as it lives.
  TeamServer(const bridge::Dispatcher& dispatcher, SessionStore& sessions, FileStaging& staging, ssl_ctx_st* tls);
  ~TeamServer();
  TeamServer(const TeamServer&) = delete;
  TeamServer& operator=(const TeamServer&) = delete;

  // Set before serving.
  void setSignInGate(SignInGate gate) { gate_ = std::move(gate); }

  // Binds address:port (any free port when 0) and answers the port. Throws velmora::Error.
  int bind(const std::string& address, int port);
  bool serve();
  void stop();
  bool running() const;

 private:
  void installRoutes();
  std::optional<SessionHandle> sessionOf(const httplib::Request& req) const;
  // The session when the request carries its CSRF token; otherwise answers 403 and nothing.
  std::optional<SessionHandle> checkedSession(const httplib::Request& req, httplib::Response& res) const;
  void answerSession(const httplib::Request& req, httplib::Response& res) const;
  void answerBridge(const httplib::Request& req, httplib::Response& res) const;
  void answerUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) const;
  void answerDownload(const httplib::Request& req, httplib::Response& res) const;
  void answerPage(httplib::Response& res) const;
  void answerAsset(const httplib::Request& req, httplib::Response& res) const;
  void giveTokens(httplib::Response& res, const SessionHandle& session) const;
  void sweepLoop();

  const bridge::Dispatcher& dispatcher_;
  SessionStore& sessions_;
  FileStaging& staging_;
  SignInGate gate_;
  std::string script_;
  std::string ownHost_;
  std::string ownOrigin_;
  browser_host::ProgressStreams progress_;
  browser_host::LoopbackServer server_;
  std::mutex sweepMutex_;
  std::condition_variable sweepWake_;
  bool stopping_ = false;
  std::thread sweeper_;
};

}  // namespace velmora::server
