#pragma once
// One client connection of the browser host as the HTTP library reads and writes it, with the
// limits the library itself does not keep: a request must arrive whole within a deadline (a client
// trickling its head a line at a time is cut off, however regular its trickle), its head and body
// within byte allowances (the library reads a line whole before measuring it, and a chunked body
// with no measure at all), and every read and write within a short time-out.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

struct ssl_st;

namespace velmora::browser_host {

struct ConnectionLimits {
  std::chrono::milliseconds readTimeout;      // the longest silence within a request
  std::chrono::milliseconds writeTimeout;     // the longest a client may leave an answer unread
  std::chrono::milliseconds requestDeadline;  // from a request's first byte to its last
  std::size_t headBytes;                      // request line and headers
  std::size_t bodyBytes;                      // the body as sent, chunk framing included
};

class ConnectionStream : public httplib::Stream {
 public:
  // Why reading a request stopped short, for the answer that follows.
  enum class CutOff { None, BodyTooLarge, HeadTooLarge, TooSlow };

  ConnectionStream(int fd, const ConnectionLimits& limits) : fd_(fd), limits_(limits) {}

  // From here on the bytes go through this TLS connection (its handshake done) instead of the
  // socket itself. The caller keeps it and frees it after the stream.
  void useTls(ssl_st* tls) { tls_ = tls; }

  // Waits up to `idle` for the first byte of the next request, asking `serving` between short
  // waits so a stopping server need not wait out an idle client. True once a request begins;
  // its deadline and allowances start then.
  bool awaitRequest(std::chrono::milliseconds idle, const std::function<bool()>& serving);
  // The head has been read; the body allowance applies from here.
  void headRead();
  CutOff cutOff() const { return cutOff_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

 private:
  // Whether bytes already wait to be read without asking the socket: in the buffer, or decrypted
  // by TLS beyond what the buffer took.
  bool bytesWaiting() const;
  // One read of the socket (or the TLS connection) into the buffer.
  ssize_t fill();

  // Milliseconds a read may still wait: the read time-out, or less when the deadline is nearer.
  int readWaitMs() const;

  int fd_;
  ssl_st* tls_ = nullptr;
  ConnectionLimits limits_;
  char buffer_[4096];
  std::size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  std::chrono::steady_clock::time_point deadline_{};
  std::size_t allowance_ = 0;  // bytes of this request still to be handed to the library
  bool inBody_ = false;
  CutOff cutOff_ = CutOff::None;
};

}  // namespace velmora::browser_host
