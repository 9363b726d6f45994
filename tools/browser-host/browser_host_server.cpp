#include "browser_host_server.h"

#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"
#include "page.h"
#include "platform/embedded_files.h"
#include "secure_token.h"

namespace velmora::browser_host {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kTokenHeader = "X-Bridge-Token";
constexpr const char* kTextType = "text/plain; charset=utf-8";

// Each call holds a worker for its whole run, and each keep-alive connection of the page holds one
// while idle; a generous pool keeps a slow call (a large export, a dialog) from stalling the others.
constexpr std::size_t kWorkerThreads = 64;
constexpr std::size_t kMaxRequestBytes = 64u << 20;
constexpr std::size_t kKeepAliveRequests = 100000;

bool anyHeaderDiffers(const httplib::Request& req, const char* name, const std::string& expected) {
  auto [begin, end] = req.headers.equal_range(name);
  for (auto it = begin; it != end; ++it) {
    if (it->second != expected) return true;
  }
  return false;
}

bool needsToken(std::string_view path) { return path.starts_with("/bridge/") || path.starts_with("/test/"); }

void refuse(httplib::Response& res) {
  res.status = 403;
  res.set_content("拒绝访问", kTextType);
}

}  // namespace

bool LoopbackServer::widenBacklog() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

void answerJson(httplib::Response& res, const std::string& json, int status) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(json, "application/json; charset=utf-8");
}

std::string errorJson(const std::string& text) {
  return nlohmann::json{{"error", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

BrowserHostServer::BrowserHostServer(const bridge::Dispatcher& dispatcher,
                                     std::shared_ptr<ScriptedHostContext> context, std::string token)
    : dispatcher_(dispatcher),
      context_(std::move(context)),
      token_(std::move(token)),
      script_(bridgeScript(dispatcher.names(), token_)) {
  server_.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server_.set_payload_max_length(kMaxRequestBytes);
  // Answers are written as head and body; without this the body of a small answer waits for
  // the client's delayed acknowledgement.
  server_.set_tcp_nodelay(true);
  // The library's default closes a connection after five requests; a page makes thousands.
  server_.set_keep_alive_max_count(kKeepAliveRequests);
  installRoutes();
  installTestRoutes();
}

int BrowserHostServer::bind(int port) {
  int bound = -1;
  if (port == 0) {
    bound = server_.bind_to_any_port(kLoopback);
  } else if (server_.bind_to_port(kLoopback, port)) {
    bound = port;
  }
  if (bound <= 0) {
    throw Error("无法监听 " + std::string(kLoopback) + ":" + std::to_string(port) + "（端口可能已被占用）");
  }
  // Linux takes a second listen() on a listening socket as a change of its backlog.
  if (!server_.widenBacklog()) throw Error("无法监听 " + std::string(kLoopback) + ":" + std::to_string(bound));
  ownHost_ = std::string(kLoopback) + ":" + std::to_string(bound);
  ownOrigin_ = "http://" + ownHost_;
  return bound;
}

bool BrowserHostServer::serve() { return server_.listen_after_bind(); }

void BrowserHostServer::stop() { server_.stop(); }

bool BrowserHostServer::running() const { return server_.is_running(); }

httplib::Server::HandlerResponse BrowserHostServer::checkCaller(const httplib::Request& req,
                                                                httplib::Response& res) const {
  // A page of another site may reach a loopback port too: through the browser (Origin names it) or by
  // pointing its own host name at 127.0.0.1 (Host names it). Neither may run anything or read the token.
  bool refused = anyHeaderDiffers(req, "Host", ownHost_) || anyHeaderDiffers(req, "Origin", ownOrigin_);
  if (!refused && needsToken(req.path)) {
    refused = !req.has_header(kTokenHeader) || !tokenMatches(req.get_header_value(kTokenHeader), token_);
  }
  if (!refused) return httplib::Server::HandlerResponse::Unhandled;
  refuse(res);
  return httplib::Server::HandlerResponse::Handled;
}

void BrowserHostServer::installRoutes() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // On loopback, compressing every answer costs far more than sending it: the Debian build of
    // the library compresses text whenever the client offers, so the offer is dropped here. The
    // library owns the request object and hands it over only as const.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return checkCaller(req, res);
  });
  server_.Post(R"(/bridge/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) { answerBridge(req, res); });
  server_.Get("/", [this](const httplib::Request&, httplib::Response& res) { answerPage(res); });
  server_.Get(R"(/assets/.+)", [this](const httplib::Request& req, httplib::Response& res) { answerAsset(req, res); });

  server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) res.set_content(res.status == 404 ? "未找到" : "请求无法处理", kTextType);
  });
  server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("内部错误", kTextType);
  });
}

void BrowserHostServer::answerBridge(const httplib::Request& req, httplib::Response& res) const {
  const std::string name = req.matches[1];
  if (!dispatcher_.has(name)) {
    res.status = 404;
    return;
  }
  const bridge::Reply reply = dispatcher_.call(name, req.body);
  answerJson(res, reply.ok ? "{\"result\":" + reply.value + "}" : errorJson(reply.error));
}

void BrowserHostServer::answerPage(httplib::Response& res) const {
  const platform::EmbeddedFile* index = platform::findEmbeddedFile("index.html");
  if (index == nullptr) {
    res.status = 404;
    return;
  }
  const std::string nonce = randomHex(16);
  res.set_header("Content-Security-Policy", contentSecurityPolicy(nonce));
  // The page carries the token: never keep it in a cache, never hand it to another site.
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(pageWithScript(index->data, script_, nonce), std::string(index->mimeType));
}

void BrowserHostServer::answerAsset(const httplib::Request& req, httplib::Response& res) const {
  const platform::EmbeddedFile* file = platform::findEmbeddedFile(req.path);
  if (file == nullptr) {
    res.status = 404;
    return;
  }
  res.set_header("Cache-Control", "no-cache");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(file->data.data(), file->data.size(), std::string(file->mimeType));
}

}  // namespace velmora::browser_host
