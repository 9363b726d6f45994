/*
 * Serves the page and runs its calls over HTTPS. The pre-routing handler checks framing, host,
 * origin and, for calls and uploads, the session and its CSRF token before a route runs. A call
 * has the staged handle in its arguments swapped for a real path, runs in the dispatcher as the
 * session's user, and may leave a file for the page to fetch from /download. Sessions and staged
 * files live in stores the caller owns; a sweeper thread clears expired ones about once a second.
 * bind comes before serve, since it sets the host and origin requests are compared with.
 */
#include "team_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "browser_host_server.h"
#include "cookies.h"
#include "host/embedded_files.h"
#include "page.h"
#include "plain_answers.h"
#include "platform/fs.h"
#include "request_framing.h"
#include "secure_token.h"
#include "service/frame.h"
#include "server_page.h"
#include "upload_name.h"

namespace velmora::server {
namespace fs = std::filesystem;
namespace {

using browser_host::answerJson;
using browser_host::errorJson;
using browser_host::LoopbackServer;
using browser_host::namesOneHost;
using browser_host::refuseAndClose;

constexpr const char* kTextType = browser_host::kPlainTextType;
constexpr const char* kCsrfHeader = "X-CSRF-Token";
constexpr std::string_view kStaleRequest = "请求已失效，请刷新页面";
constexpr std::string_view kNotStaged = "服务器模式下只能使用上传的文件或下载保存，不能指定服务器上的路径";
constexpr std::string_view kUploadGone = "上传的文件已失效，请重新选择文件";
constexpr std::string_view kNoFileManager = "服务器模式下不能打开附件所在位置，请使用另存下载";
// The bridge's own calls never come near this; only an upload may be larger.
constexpr std::size_t kMaxCallBytes = LoopbackServer::kMaxBodyBytes;

// Upload arguments become the path of a staged file. For DownloadFile the server picks the full
// path, name included; for DownloadFolder it gives just a folder and the call names the file
// itself.
enum class PathKind { Upload, DownloadFile, DownloadFolder };

struct PathArgument {
  std::string_view operation;
  // Counted from 0 in the JSON argument array, so 1 is the second argument.
  std::size_t index;
  PathKind kind;
};

// Every argument through which a call names a file: in server mode it must be a staged one.
constexpr std::array<PathArgument, 10> kPathArguments{{
    {"UploadProjectAttachment", 1, PathKind::Upload},
    {"UploadCustomerAttachment", 1, PathKind::Upload},
    {"ImportCustomers", 0, PathKind::Upload},
    {"RestoreBackup", 0, PathKind::Upload},
    {"ExportCustomers", 0, PathKind::DownloadFile},
    {"ExportProjectSummary", 0, PathKind::DownloadFile},
    {"DownloadCustomerImportTemplate", 0, PathKind::DownloadFile},
    {"SaveAttachmentAs", 1, PathKind::DownloadFile},
    {"CreateBackup", 0, PathKind::DownloadFolder},
}};

// Answers null for an operation that names no file; its body then goes to the dispatcher
// untouched. The pointer is into a static table and stays valid.
const PathArgument* pathArgumentOf(std::string_view operation) {
  for (const auto& p : kPathArguments) {
    if (p.operation == operation) return &p;
  }
  return nullptr;
}

// Looks at every copy of a repeated header, and the match is exact. A header that is absent does
// not differ, so a request without Origin passes here.
bool anyHeaderDiffers(const httplib::Request& req, const char* name, const std::string& expected) {
  auto [begin, end] = req.headers.equal_range(name);
  for (auto it = begin; it != end; ++it) {
    if (it->second != expected) return true;
  }
  return false;
}

// The page's script reacts to this 403 by asking /session for a token and sending the call once
// more.
void refuseStale(httplib::Response& res) { answerJson(res, errorJson(std::string(kStaleRequest)), 403); }

std::string percentEncoded(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned so that bytes above 0x7F do not give a negative index. A space, 0x20, becomes
  // "%20", and a Chinese character of three UTF-8 bytes becomes three such groups.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0f];
    }
  }
  return out;
}

// The one file a call wrote into a fresh folder; nothing when it wrote none.
std::optional<fs::path> onlyFileIn(const fs::path& folder) {
  // If the folder cannot be opened, the error code leaves the iterator at its end and the answer
  // is nothing.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec)) return entry.path();
  }
  return std::nullopt;
}

// What a call staged, removed on every way out unless handed on as a download.
struct StagedFiles {
  std::vector<fs::path> used;  // uploads and fresh folders
  ~StagedFiles() {
    for (const auto& p : used) FileStaging::discard(p);
  }
};

}  // namespace

TeamServer::TeamServer(const bridge::Dispatcher& dispatcher, SessionStore& sessions, FileStaging& staging,
                       ssl_ctx_st* tls)
    : dispatcher_(dispatcher),
      sessions_(sessions),
      staging_(staging),
      script_(serverBridgeScript(dispatcher.names())) {
  server_.useTls(tls);
  // One cap covers the whole server, so it must fit the larger of a call and an upload. The 4096
  // bytes on top keep a file of exactly the permitted size from meeting this cap first; calls are
  // held to their smaller one in the pre-routing handler.
  server_.setMaxBodyBytes(std::max<std::size_t>(kMaxCallBytes, staging.uploadLimitBytes() + 4096));
  installRoutes();
  // The sink and the routes capture this, so the object has to stay where it is; the destructor
  // clears the sink before progress_ goes.
  work::setSink([this](const work::Report& report) { progress_.publish(report); });
  sweeper_ = std::thread([this] { sweepLoop(); });
}

TeamServer::~TeamServer() {
  {
    // stopping_ changes under the mutex so the sweeper cannot miss the wake-up between testing it
    // and going to sleep. The thread must be joined before its std::thread is destroyed, which
    // would otherwise terminate the process.
    std::lock_guard lock(sweepMutex_);
    stopping_ = true;
  }
  sweepWake_.notify_all();
  sweeper_.join();
  work::setSink(nullptr);
  progress_.close();
}

void TeamServer::sweepLoop() {
  std::unique_lock lock(sweepMutex_);
  // wait_for answers the predicate: true ends the loop, false after a second means it is time to
  // sweep.
  while (!sweepWake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
    // Sweeping deletes files and may take a while, so the destructor is not kept waiting for the
    // mutex meanwhile. A stop set during the sweep is seen by the next wait before it sleeps.
    lock.unlock();
    sessions_.sweep();
    staging_.sweep();
    lock.lock();
  }
}

int TeamServer::bind(const std::string& address, int port) {
  const int bound = server_.bindAddress(address, port);
  const bool v6 = address.find(':') != std::string::npos;
  // Uses the port actually bound, which matters when 0 was asked for. An IPv6 address needs
  // brackets: "::1" on 8443 gives "[::1]:8443".
  ownHost_ = (v6 ? "[" + address + "]" : address) + ":" + std::to_string(bound);
  ownOrigin_ = "https://" + ownHost_;
  return bound;
}

bool TeamServer::serve() { return server_.listen_after_bind(); }

void TeamServer::stop() {
  // Closed before the server stops, so long-lived event streams do not hold up its worker threads.
  // The destructor closes it again, so closing twice has to work.
  progress_.close();
  server_.stop();
}

bool TeamServer::running() const { return server_.is_running(); }

// The views point into the request's own headers and are used just within this call. A successful
// lookup also restarts the session's idle time.
std::optional<SessionHandle> TeamServer::sessionOf(const httplib::Request& req) const {
  std::vector<std::string_view> headers;
  auto [begin, end] = req.headers.equal_range("Cookie");
  for (auto it = begin; it != end; ++it) headers.emplace_back(it->second);
  const auto token = cookieValue(headers, kSessionCookie);
  if (!token || token->empty()) return std::nullopt;
  return sessions_.find(*token);
}

// On a refusal the 403 is already written to res, so callers simply return.
std::optional<SessionHandle> TeamServer::checkedSession(const httplib::Request& req, httplib::Response& res) const {
  auto session = sessionOf(req);
  if (!session || !req.has_header(kCsrfHeader) ||
      !browser_host::tokenMatches(req.get_header_value(kCsrfHeader), session->csrf)) {
    refuseStale(res);
    return std::nullopt;
  }
  return session;
}

// The script's post helper reads the CSRF header from each answer and adopts it, so a renewed
// session needs no extra trip to /session.
void TeamServer::giveTokens(httplib::Response& res, const SessionHandle& session) const {
  res.set_header("Set-Cookie", sessionCookie(session.token));
  res.set_header(kCsrfHeader, session.csrf);
}

void TeamServer::installRoutes() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // httplib picks a compression from this header; with it gone, answers are sent uncompressed.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (!namesOneHost(req)) {
      refuseAndClose(req, res, 400, "请求的 Host 缺失、为空或重复");
      return httplib::Server::HandlerResponse::Handled;
    }
    const bool upload = req.path == "/upload";
    // Runs before the body is read, with the larger cap for the upload path alone.
    if (auto fault = browser_host::framingFault(req, upload ? server_.maxBodyBytes() : kMaxCallBytes)) {
      refuseAndClose(req, res, fault->status, fault->text);
      return httplib::Server::HandlerResponse::Handled;
    }
    // Only an upload may be larger than a call; a call's length is known before its body is read,
    // so a chunked body cannot grow past the cap of calls.
    if (!upload && req.has_header("Transfer-Encoding")) {
      refuseAndClose(req, res, 411, "请求缺少 Content-Length");
      return httplib::Server::HandlerResponse::Handled;
    }
    // Another site's page may point its own name at this address (Host) or call it from the
    // browser (Origin): neither may run anything.
    if (anyHeaderDiffers(req, "Host", ownHost_) || anyHeaderDiffers(req, "Origin", ownOrigin_)) {
      refuseAndClose(req, res, 403, "拒绝访问");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A caller without its session's CSRF token is refused before its body is read.
    if ((req.path.starts_with("/bridge/") || upload) && !checkedSession(req, res)) {
      LoopbackServer::closeAfterAnswer(req);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server_.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    // An answer that set its own caching rule keeps it.
    if (!res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
  });
  server_.Get("/session", [this](const httplib::Request& req, httplib::Response& res) { answerSession(req, res); });
  server_.Post(R"(/bridge/([^/]+))",
               [this](const httplib::Request& req, httplib::Response& res) { answerBridge(req, res); });
  server_.Get("/bridge/events", [this](const httplib::Request& req, httplib::Response& res) {
    if (!checkedSession(req, res)) return;
    progress_.serve(req.get_param_value("stream"), res);
  });
  // Taking a ContentReader makes httplib hand over the body piece by piece, so a large file goes
  // to disk without being held in memory.
  server_.Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) { answerUpload(req, res, reader); });
  server_.Get(R"(/download/([0-9a-f]+))",
              [this](const httplib::Request& req, httplib::Response& res) { answerDownload(req, res); });
  server_.Get("/", [this](const httplib::Request&, httplib::Response& res) { answerPage(res); });
  server_.Get(R"(/assets/.+)", [this](const httplib::Request& req, httplib::Response& res) { answerAsset(req, res); });

  browser_host::installPlainAnswers(server_);
}

// Needs no CSRF token, because this is where the page gets one. A live session is answered with
// its present tokens, so several tabs can share it.
void TeamServer::answerSession(const httplib::Request& req, httplib::Response& res) const {
  auto session = sessionOf(req);
  if (!session) session = sessions_.open();
  giveTokens(res, *session);
  answerJson(res, nlohmann::json{{"csrfToken", session->csrf}}.dump());
}

void TeamServer::answerBridge(const httplib::Request& req, httplib::Response& res) const {
  const auto session = checkedSession(req, res);
  if (!session) return;
  // Declared before the staged files, so it is destroyed after them: the session still counts as
  // busy while they are removed, and also through a sign-in delay or a long call.
  const SessionStore::Busy busy(sessions_, session->state);
  const std::string name = req.matches[1];
  if (!dispatcher_.has(name)) {
    answerJson(res, errorJson("未知的操作: " + name), 404);
    return;
  }
  if (name == "OpenAttachment") {
    answerJson(res, errorJson(std::string(kNoFileManager)));
    return;
  }

  std::string body = req.body;
  StagedFiles staged;
  std::optional<fs::path> downloadFile;
  std::optional<fs::path> downloadFolder;
  if (const PathArgument* path = pathArgumentOf(name)) {
    auto args = nlohmann::json::parse(body, nullptr, false);
    // A body of another shape goes on as it is: the bridge answers it with its own message.
    if (args.is_array() && args.size() > path->index && args[path->index].is_string() &&
        !args[path->index].get_ref<const std::string&>().empty()) {
      const std::string given = args[path->index].get<std::string>();
      if (path->kind == PathKind::Upload) {
        if (!given.starts_with(kUploadPrefix)) return answerJson(res, errorJson(std::string(kNotStaged)));
        // The handle is used up here, whatever comes of the call: staged removes the file at the
        // end, so another try needs another upload.
        const auto file = staging_.takeUpload(session->state->id, given);
        if (!file) return answerJson(res, errorJson(std::string(kUploadGone)));
        staged.used.push_back(*file);
        args[path->index] = platform::pathToUtf8(*file);
      } else {
        if (!given.starts_with(kDownloadPrefix)) return answerJson(res, errorJson(std::string(kNotStaged)));
        fs::path folder;
        try {
          folder = staging_.freshFolder(session->state->id);
        } catch (const Error& e) {
          return answerJson(res, errorJson(e.text()));
        }
        // Recorded as soon as the folder exists, so each later return removes it.
        staged.used.push_back(folder);
        if (path->kind == PathKind::DownloadFolder) {
          downloadFolder = folder;
          args[path->index] = platform::pathToUtf8(folder);
        } else {
          // For "download:a.xlsx" the prefix's 9 characters are cut off and "a.xlsx" goes through
          // safeUploadName before it joins the folder.
          const std::string fileName = safeUploadName(given.substr(kDownloadPrefix.size()));
          // No name leaves the argument empty, so the call answers its own "choose where" message.
          downloadFile = folder / platform::pathFromUtf8(fileName);
          args[path->index] = fileName.empty() ? std::string() : platform::pathToUtf8(*downloadFile);
        }
      }
      body = args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }

  const bool signingIn = name == "Login";
  std::string username;
  if (signingIn && gate_.before) {
    const auto args = nlohmann::json::parse(body, nullptr, false);
    if (args.is_array() && !args.empty() && args[0].is_string()) username = args[0].get<std::string>();
    // Asked before the password is looked at. A body without a name still goes through, with an
    // empty username and the caller's address.
    const auto [delay, refusal] = gate_.before(username, req.remote_addr);
    if (!refusal.empty()) return answerJson(res, errorJson(refusal));
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
  }

  bridge::Reply reply;
  {
    // The scope makes this session's user the one the call acts as, and its block ends before the
    // token is renewed or the session closed.
    service::SessionScope scope(session->state->slot);
    reply = dispatcher_.call(name, body);
  }
  // An empty text reports success, otherwise the call's error is passed on.
  if (signingIn && gate_.after) gate_.after(username, req.remote_addr, reply.ok ? std::string() : reply.error);

  std::string download;
  if (reply.ok && (downloadFile || downloadFolder)) {
    const auto file = downloadFile ? std::optional<fs::path>(*downloadFile) : onlyFileIn(*downloadFolder);
    std::error_code ec;
    // A call may succeed without writing a file; then no download is offered and staged removes
    // the folder.
    if (file && fs::is_regular_file(*file, ec)) {
      // Offered before the list is cleared, so if the offer throws, staged still cleans up.
      download = staging_.offerDownload(session->state->id, *file);
      staged.used.clear();  // the download takes them; it removes them once sent or expired
      // The page learns the name it will download, never where the server keeps it.
      auto value = nlohmann::json::parse(reply.value, nullptr, false);
      if (value.is_object() && value.contains("filePath")) {
        value["filePath"] = platform::pathToUtf8(file->filename());
        reply.value = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
    }
  }

  if (reply.ok && signingIn) {
    // The token from before the sign-in stops working, while user and staging folder stay. If the
    // session was ended during the call, no tokens are sent and the page's next call asks /session
    // for new ones.
    if (auto renewed = sessions_.renew(session->token)) giveTokens(res, *renewed);
  } else if (name == "Logout") {
    // Signing out ends this session everywhere its token went; the page goes on with a new one.
    sessions_.end(session->token);
    giveTokens(res, sessions_.open());
  }
  if (!reply.ok) return answerJson(res, errorJson(reply.error));
  // reply.value is JSON text already and is spliced in as it is; quoting it again would turn it
  // into a string. A value of 3 with a file gives {"result":3,"download":"/download/…"}.
  std::string envelope = "{\"result\":" + reply.value;
  if (!download.empty()) envelope += ",\"download\":" + nlohmann::json(download).dump();
  answerJson(res, envelope + "}");
}

void TeamServer::answerUpload(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) const {
  // Refused before a byte of the body is read: the connection cannot carry another request then.
  auto refuse = [&](int status, const std::string& text) {
    answerJson(res, errorJson(text), status);
    LoopbackServer::closeAfterAnswer(req);
  };
  const auto session = sessionOf(req);
  if (!session || !req.has_header(kCsrfHeader) ||
      !browser_host::tokenMatches(req.get_header_value(kCsrfHeader), session->csrf)) {
    return refuse(403, std::string(kStaleRequest));
  }
  const SessionStore::Busy busy(sessions_, session->state);
  const std::string tooLarge = "上传的文件过大（上限 " + std::to_string(staging_.uploadLimitBytes() >> 20) + " MB）";
  // Refuses by the declared length before any byte is stored; exactly the limit is allowed. A
  // chunked upload declares none, so its size is caught while writing.
  if (req.has_header("Content-Length") &&
      std::stoull(req.get_header_value("Content-Length")) > staging_.uploadLimitBytes()) {
    return refuse(413, tooLarge);
  }
  std::string failure;
  std::string handle;
  try {
    auto upload = staging_.beginUpload(session->state->id, req.get_param_value("name"));
    const bool whole = reader([&](const char* data, std::size_t size) {
      // Caught inside the callback so that no exception passes through httplib's reader; answering
      // false stops the reading, and the text is kept for the answer.
      try {
        upload.write(data, size);
        return true;
      } catch (const Error& e) {
        failure = e.text();
        return false;
      }
    });
    if (!whole) {
      // No text from write means the reading itself broke off.
      if (failure.empty()) failure = "上传中断，请重试";
      // The status hangs on the wording: 413 is sent just when write's text equals tooLarge, so
      // both must be changed together. Returning drops the unfinished upload, which removes its
      // file.
      return refuse(failure == tooLarge ? 413 : 400, failure);
    }
    handle = upload.finish();
  } catch (const Error& e) {
    return refuse(400, e.text());
  }
  answerJson(res, nlohmann::json{{"result", handle}}.dump());
}

void TeamServer::answerDownload(const httplib::Request& req, httplib::Response& res) const {
  const auto session = sessionOf(req);
  // Checks the cookie alone, since a clicked link cannot send the CSRF header. No session, another
  // session's id and a used or expired one all get the same 404.
  const auto file = session ? staging_.takeDownload(session->state->id, req.matches[1].str()) : std::nullopt;
  if (!file) {
    res.status = 404;
    res.set_content("下载已失效，请重新操作", kTextType);
    return;
  }
  // Shared by the two callbacks below, which run after this method has returned.
  auto fd = std::make_shared<platform::file_ops::Fd>(::open(file->c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd->valid() || ::fstat(fd->get(), &st) != 0) {
    // The file has already been taken from the list of offers, so the sweep for untaken downloads
    // will not remove it.
    FileStaging::discard(*file);
    res.status = 404;
    res.set_content("下载已失效，请重新操作", kTextType);
    return;
  }
  // The open descriptor keeps the bytes readable; the file and its folder go now, so nothing is
  // left behind however the sending ends.
  FileStaging::discard(*file);
  const std::string name = platform::pathToUtf8(file->filename());
  res.set_header("Content-Disposition", "attachment; filename*=UTF-8''" + percentEncoded(name));
  res.set_content_provider(
      static_cast<std::size_t>(st.st_size), "application/octet-stream",
      [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char buffer[65536];
        // At most 65536 bytes go out per round, and httplib calls again with a higher offset. With
        // full reads, 150000 bytes take 65536, 65536 and 18928.
        const std::size_t want = std::min(length, sizeof buffer);
        const ssize_t n = ::pread(fd->get(), buffer, want, static_cast<off_t>(offset));
        // The length was announced from fstat, so an early end of file has to break off the
        // transfer just as a read error does.
        if (n <= 0) return false;
        return sink.write(buffer, static_cast<std::size_t>(n));
      },
      [fd](bool) { fd->reset(); });
}

void TeamServer::answerPage(httplib::Response& res) const {
  const host::EmbeddedFile* index = host::findEmbeddedFile("index.html");
  if (index == nullptr) {
    res.status = 404;
    return;
  }
  // Drawn anew for each page, because the policy header and the script tag must carry the same
  // value and a reused one would lose its point.
  const std::string nonce = browser_host::randomHex(16);
  res.set_header("Content-Security-Policy", browser_host::contentSecurityPolicy(nonce));
  res.set_content(browser_host::pageWithScript(index->data, script_, nonce), std::string(index->mimeType));
}

// Needs no session: the page loads its assets before it has called /session.
void TeamServer::answerAsset(const httplib::Request& req, httplib::Response& res) const {
  browser_host::answerEmbeddedAsset(req, res);
}

}  // namespace velmora::server
