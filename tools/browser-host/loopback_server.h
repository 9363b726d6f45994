#pragma once
// cpp-httplib's server with the connection handling the browser host needs on 127.0.0.1:
//   - the port is its own: the library's default socket options set SO_REUSEPORT, with which a
//     second server may bind the same port and take a share of its connections at random;
//   - a listen backlog wide enough for a page that opens its connections all at once;
//   - a worker for every open connection, up to a ceiling, so idle or slow clients cannot take
//     them all (ElasticThreadPool);
//   - its own keep-alive loop over a ConnectionStream: a deadline for every request, byte caps for
//     head and body (a chunked body included), short read and write time-outs, and a way for a
//     handler to close the connection after answering a request whose body it did not read.
#include <httplib.h>

#include <cstddef>
#include <string>

#include "connection_stream.h"

struct ssl_ctx_st;

namespace velmora::browser_host {

class LoopbackServer : public httplib::Server {
 public:
  // The largest request body taken, as sent (a chunked body with its chunk framing).
  static constexpr std::size_t kMaxBodyBytes = 64u << 20;

  LoopbackServer();

  // Binds 127.0.0.1:port, or any free port when port is 0, and answers the port bound.
  // Throws velmora::Error naming the address when it cannot be had.
  int bindLoopback(int port);
  // The same on one address of this computer's (the team server's chosen address).
  int bindAddress(const std::string& host, int port);

  // Every connection speaks TLS with this context from its first byte: a connection whose
  // handshake fails (a plain HTTP request among them) is closed without an answer. Set before
  // serving; the caller keeps the context alive while the server runs.
  void useTls(ssl_ctx_st* context) { tls_ = context; }
  // The largest request body taken from here on; kMaxBodyBytes unless set. Set before serving.
  void setMaxBodyBytes(std::size_t bytes);
  std::size_t maxBodyBytes() const { return limits_.bodyBytes; }

  // For a handler running on a connection's worker: after this answer the connection is closed,
  // because what follows the request's head was not read and cannot be taken for the next request.
  static void closeAfterAnswer(const httplib::Request& req);
  // Why reading the request being answered on this worker stopped short, if it did.
  static ConnectionStream::CutOff cutOff();

 private:
  bool process_and_close_socket(socket_t sock) override;

  ConnectionLimits limits_;
  ssl_ctx_st* tls_ = nullptr;
};

}  // namespace velmora::browser_host
