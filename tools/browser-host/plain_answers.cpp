/*
 * Gives refused, failed and unmatched requests a short Chinese text. The error handler first asks
 * LoopbackServer whether reading was cut short, because that case needs its own status and a
 * closed connection. Otherwise it fills in only a body left empty, so a text already set by a
 * route survives. answerEmbeddedAsset builds on this: for an unknown path it sets 404 alone and
 * leaves the text to the handler.
 */
#include "plain_answers.h"

#include <iterator>
#include <utility>

#include "host/embedded_files.h"
#include "loopback_server.h"

namespace velmora::browser_host {
namespace {

// The answer for a request whose reading was cut short; status 0 when it was not.
std::pair<int, const char*> cutOffAnswer() {
  switch (LoopbackServer::cutOff()) {
    case ConnectionStream::CutOff::BodyTooLarge:
      return {413, "请求内容过大"};
    case ConnectionStream::CutOff::HeadTooLarge:
      return {431, "请求头过大"};
    case ConnectionStream::CutOff::TooSlow:
      return {408, "请求超时"};
    case ConnectionStream::CutOff::None:
      break;
  }
  return {0, ""};
}

}  // namespace

bool namesOneHost(const httplib::Request& req) {
  const auto [begin, end] = req.headers.equal_range("Host");
  // The empty range is ruled out first, since std::next may not step past its end.
  return begin != end && std::next(begin) == end && !begin->second.empty();
}

void refuseAndClose(const httplib::Request& req, httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, kPlainTextType);
  LoopbackServer::closeAfterAnswer(req);
}

void installPlainAnswers(httplib::Server& server) {
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (const auto [status, text] = cutOffAnswer(); status != 0) {
      refuseAndClose(req, res, status, text);
    } else if (res.body.empty()) {
      res.set_content(res.status == 404 ? "未找到" : res.status == 413 ? "请求内容过大" : "请求无法处理",
                      kPlainTextType);
    }
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("内部错误", kPlainTextType);
  });
}

void answerEmbeddedAsset(const httplib::Request& req, httplib::Response& res) {
  const host::EmbeddedFile* file = host::findEmbeddedFile(req.path);
  if (file == nullptr) {
    res.status = 404;
    return;
  }
  res.set_header("Cache-Control", "no-cache");
  // Passed with its length, so a file holding zero bytes is not cut at the first one.
  res.set_content(file->data.data(), file->data.size(), std::string(file->mimeType));
}

}  // namespace velmora::browser_host
