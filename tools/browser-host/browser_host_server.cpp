#include "browser_host_server.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/error.h"
#include "page.h"
#include "plain_answers.h"
#include "host/embedded_files.h"
#include "request_framing.h"
#include "secure_token.h"

namespace velmora::browser_host {
namespace {

constexpr const char* kTokenHeader = "X-Bridge-Token";

bool anyHeaderDiffers(const httplib::Request& req, const char* name, const std::string& expected) {
  auto [begin, end] = req.headers.equal_range(name);
  for (auto it = begin; it != end; ++it) {
    if (it->second != expected) return true;
  }
  return false;
}

bool needsToken(std::string_view path) { return path.starts_with("/bridge/") || path.starts_with("/test/"); }

}  // namespace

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
  installRoutes();
  installTestRoutes();
  work::setSink([this](const work::Report& report) { progress_.publish(report); });
}

BrowserHostServer::~BrowserHostServer() {
  work::setSink(nullptr);
  progress_.close();
}

int BrowserHostServer::bind(int port) {
  const int bound = server_.bindLoopback(port);
  ownHost_ = "127.0.0.1:" + std::to_string(bound);
  ownOrigin_ = "http://" + ownHost_;
  return bound;
}

bool BrowserHostServer::serve() { return server_.listen_after_bind(); }

void BrowserHostServer::stop() {
  // The event streams would otherwise hold their workers until their next keep-alive.
  progress_.close();
  server_.stop();
}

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
  refuseAndClose(req, res, 403, "拒绝访问");
  return httplib::Server::HandlerResponse::Handled;
}

void BrowserHostServer::installRoutes() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // On loopback, compressing every answer costs far more than sending it: the Debian build of
    // the library compresses text whenever the client offers, so the offer is dropped here. The
    // library owns the request object and hands it over only as const.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (!namesOneHost(req)) {
      refuseAndClose(req, res, 400, "请求的 Host 缺失、为空或重复");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (auto fault = framingFault(req, LoopbackServer::kMaxBodyBytes)) {
      refuseAndClose(req, res, fault->status, fault->text);
      return httplib::Server::HandlerResponse::Handled;
    }
    return checkCaller(req, res);
  });
  server_.Post(R"(/bridge/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) { answerBridge(req, res); });
  server_.Get("/bridge/events", [this](const httplib::Request& req, httplib::Response& res) {
    progress_.serve(req.get_param_value("stream"), res);
  });
  server_.Get("/", [this](const httplib::Request&, httplib::Response& res) { answerPage(res); });
  server_.Get(R"(/assets/.+)", [this](const httplib::Request& req, httplib::Response& res) { answerAsset(req, res); });

  installPlainAnswers(server_);
}

void BrowserHostServer::answerBridge(const httplib::Request& req, httplib::Response& res) const {
  const std::string name = req.matches[1];
  if (!dispatcher_.has(name)) {
    // Answered in the bridge's own form, so a caller over HTTP reads why as it reads any refusal.
    answerJson(res, errorJson("未知的操作: " + name));
    res.status = 404;
    return;
  }
  const bridge::Reply reply = dispatcher_.call(name, req.body);
  answerJson(res, reply.ok ? "{\"result\":" + reply.value + "}" : errorJson(reply.error));
}

void BrowserHostServer::answerPage(httplib::Response& res) const {
  const host::EmbeddedFile* index = host::findEmbeddedFile("index.html");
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
  answerEmbeddedAsset(req, res);
  res.set_header("X-Content-Type-Options", "nosniff");
}

}  // namespace velmora::browser_host
