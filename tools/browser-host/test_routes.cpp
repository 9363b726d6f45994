// The scripted window host, reachable by tests: queue dialog answers, read back what the dialogs were
// asked and what went to the clipboard, and take the host context away and give it back.
#include <nlohmann/json.hpp>

#include "browser_host_server.h"
#include "service/service.h"

namespace velmora::browser_host {
namespace {

using nlohmann::json;

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Written with the keys of DialogOptions, as the page would send them, plus the operation's name.
json dialogJson(const RecordedDialog& dialog) {
  json filters = json::array();
  for (const auto& filter : dialog.request.filters) {
    filters.push_back({{"pattern", filter.pattern}, {"name", filter.displayName}});
  }
  return {{"operation", operationName(dialog.kind)},
          {"title", dialog.request.title},
          {"defaultDir", dialog.request.defaultDirectory},
          {"defaultName", dialog.request.defaultFilename},
          {"filters", std::move(filters)}};
}

void badRequest(httplib::Response& res, const std::string& text) { answerJson(res, errorJson(text), 400); }

}  // namespace

void BrowserHostServer::installTestRoutes() {
  server_.Post("/test/dialogs", [this](const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_array()) return badRequest(res, "应为文本数组");
    std::vector<std::string> answers;
    for (const auto& item : body) {
      if (!item.is_string()) return badRequest(res, "应为文本数组");
      answers.push_back(item.get<std::string>());
    }
    if (!context_->queueAnswers(answers)) {
      return badRequest(res, "待用的对话框答复过多（最多 " +
                                   std::to_string(ScriptedHostContext::kMaxQueuedAnswers) + " 个）");
    }
    answerJson(res, dump({{"queued", answers.size()}}));
  });

  server_.Get("/test/dialogs", [this](const httplib::Request&, httplib::Response& res) {
    json list = json::array();
    for (const auto& dialog : context_->recordedDialogs()) list.push_back(dialogJson(dialog));
    answerJson(res, dump(list));
  });

  server_.Get("/test/clipboard", [this](const httplib::Request&, httplib::Response& res) {
    answerJson(res, dump({{"text", context_->clipboardText()}}));
  });

  server_.Post("/test/context", [this](const httplib::Request& req, httplib::Response& res) {
    const json body = json::parse(req.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || !body.contains("ready") || !body["ready"].is_boolean()) {
      return badRequest(res, "应为 {\"ready\": true} 或 {\"ready\": false}");
    }
    const bool ready = body["ready"].get<bool>();
    service::Service::SetContext(ready ? context_ : nullptr);
    answerJson(res, dump({{"ready", ready}}));
  });
}

}  // namespace velmora::browser_host
