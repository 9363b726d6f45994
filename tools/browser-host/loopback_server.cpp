#include "loopback_server.h"

#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "base/error.h"
#include "elastic_thread_pool.h"

namespace velmora::browser_host {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLoopback = "127.0.0.1";

// A browser keeps about six connections per page; tests and tools open some more. Far more than
// any of them, so slow clients run out of patience (the deadline below) before the host runs out
// of workers.
constexpr std::size_t kMaxWorkers = 512;
// The library's default closes a connection after five requests; a page makes thousands.
constexpr std::size_t kKeepAliveRequests = 100000;
constexpr auto kKeepAliveIdle = 5s;

// On loopback a whole request takes microseconds to arrive; these only ever cut off a client that
// stopped sending, or sends on purpose a little at a time.
constexpr ConnectionLimits kDefaultLimits{
    .readTimeout = 1000ms,
    .writeTimeout = 5000ms,
    .requestDeadline = 5000ms,
    .headBytes = 64u << 10,
    .bodyBytes = LoopbackServer::kMaxBodyBytes,
};

// A refused request may leave part of its body unsent or unread. Closing with unread data makes
// the kernel reset the connection, which can destroy the answer before the client reads it; so
// stop writing, give the client a moment to read the answer and stop sending, then close.
constexpr auto kLingerBeforeClose = 500ms;

thread_local ConnectionStream* currentStream = nullptr;
thread_local bool closeRequested = false;

void lingeringClose(int fd) {
  shutdown(fd, SHUT_WR);
  const auto until = std::chrono::steady_clock::now() + kLingerBeforeClose;
  char discard[16384];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    if (recv(fd, discard, sizeof discard, 0) <= 0) break;
  }
  close(fd);
}

// SO_REUSEADDR only: a restart may bind while old connections linger in TIME_WAIT, but a port
// that another socket listens on stays refused.
void exclusivePortOptions(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// The longest a TLS handshake may go quiet before the connection is dropped.
constexpr auto kHandshakeSilence = 5s;

void setSocketTimeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
  auto tv = [](std::chrono::milliseconds ms) {
    return timeval{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
  };
  const timeval r = tv(receive);
  const timeval w = tv(send);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &w, sizeof w);
}

// Frees the connection's TLS state on every way out.
struct TlsConnection {
  SSL* ssl = nullptr;
  ~TlsConnection() {
    if (ssl != nullptr) SSL_free(ssl);
  }
};

}  // namespace

LoopbackServer::LoopbackServer() : limits_(kDefaultLimits) {
  new_task_queue = [] { return new ElasticThreadPool(kMaxWorkers); };
  set_socket_options(exclusivePortOptions);
  set_payload_max_length(kMaxBodyBytes);
  // Answers are written as head and body; without this the body of a small answer waits for
  // the client's delayed acknowledgement.
  set_tcp_nodelay(true);
  set_keep_alive_max_count(kKeepAliveRequests);
}

void LoopbackServer::setMaxBodyBytes(std::size_t bytes) {
  limits_.bodyBytes = bytes;
  set_payload_max_length(bytes);
}

int LoopbackServer::bindLoopback(int port) { return bindAddress(kLoopback, port); }

int LoopbackServer::bindAddress(const std::string& host, int port) {
  int bound = -1;
  if (port == 0) {
    bound = bind_to_any_port(host);
  } else if (bind_to_port(host, port)) {
    bound = port;
  }
  const std::string address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  if (bound <= 0) throw Error("无法监听 " + address + "（端口可能已被占用）");
  // cpp-httplib listens with a backlog of 5: a page that opens its connections all at once would
  // see some dropped and retried a second later. Linux takes a second listen() as a new backlog.
  if (::listen(svr_sock_, SOMAXCONN) != 0) throw Error("无法监听 " + address);
  return bound;
}

void LoopbackServer::closeAfterAnswer(const httplib::Request& req) {
  closeRequested = true;
  // The library writes "Connection: close" on the answer when the request asked for it; the
  // library owns the request object and hands it over only as const.
  auto& headers = const_cast<httplib::Request&>(req).headers;
  headers.erase("Connection");
  headers.emplace("Connection", "close");
}

ConnectionStream::CutOff LoopbackServer::cutOff() {
  return currentStream != nullptr ? currentStream->cutOff() : ConnectionStream::CutOff::None;
}

bool LoopbackServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, limits_);
  TlsConnection tls;
  if (tls_ != nullptr) {
    setSocketTimeouts(sock, kHandshakeSilence, kHandshakeSilence);
    tls.ssl = SSL_new(tls_);
    if (tls.ssl == nullptr || SSL_set_fd(tls.ssl, sock) != 1 || SSL_accept(tls.ssl) != 1) {
      close(sock);
      return false;
    }
    // A blocking TLS read waits for a whole record; these keep a client that stops halfway from
    // holding the worker past the stream's own time-outs.
    setSocketTimeouts(sock, limits_.readTimeout, limits_.writeTimeout);
    stream.useTls(tls.ssl);
  }
  currentStream = &stream;
  bool ok = true;
  bool unreadDataMayRemain = false;
  for (std::size_t served = 0; served < keep_alive_max_count_; ++served) {
    if (!stream.awaitRequest(kKeepAliveIdle, [this] { return svr_sock_ != INVALID_SOCKET; })) break;
    closeRequested = false;
    bool clientClosed = false;
    ok = process_request(stream, served + 1 == keep_alive_max_count_, clientClosed,
                         [&stream](httplib::Request&) { stream.headRead(); });
    unreadDataMayRemain = closeRequested || stream.cutOff() != ConnectionStream::CutOff::None;
    if (!ok || clientClosed || unreadDataMayRemain) break;
  }
  currentStream = nullptr;
  // Tells the client the answer is whole, so it need not take the close for a cut.
  if (tls.ssl != nullptr) SSL_shutdown(tls.ssl);
  if (unreadDataMayRemain) {
    lingeringClose(sock);
  } else {
    shutdown(sock, SHUT_RDWR);
    close(sock);
  }
  return ok;
}

}  // namespace velmora::browser_host
