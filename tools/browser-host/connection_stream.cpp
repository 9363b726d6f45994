/*
 * Hands a client's bytes to the HTTP library through a small buffer, charging each request against
 * a deadline and a byte allowance. A request starts in awaitRequest, which arms both limits; its
 * head is read, then headRead swaps in the body allowance. The first limit crossed is kept in
 * cutOff_ and fails further reads until awaitRequest clears it. Bytes left in the buffer outlive
 * the request, so a pipelined follower starts from there.
 */
#include "connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora::browser_host {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Answers > 0 when the descriptor is ready, 0 on time-out, < 0 on failure.
int waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

void addressOf(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  ip = text;
}

}  // namespace

bool ConnectionStream::awaitRequest(milliseconds idle, const std::function<bool()>& serving) {
  // A pipelined request may already be waiting in the buffer.
  bool ready = bytesWaiting();
  const auto until = Clock::now() + idle;
  while (!ready && serving()) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    const int rc = waitFor(fd_, POLLIN, static_cast<int>(std::min<long long>(left, 100)));
    if (rc < 0) return false;
    ready = rc > 0;
  }
  if (!ready) return false;
  deadline_ = Clock::now() + limits_.requestDeadline;
  allowance_ = limits_.headBytes;
  inBody_ = false;
  cutOff_ = CutOff::None;
  return true;
}

void ConnectionStream::headRead() {
  inBody_ = true;
  // Replaces whatever the head left over. Body bytes that arrived along with the head are still
  // uncharged, since read() counts bytes as it hands them over.
  allowance_ = limits_.bodyBytes;
}

int ConnectionStream::readWaitMs() const {
  // Rounded up, so 0.4 ms left still waits 1 ms instead of polling with 0. The floor at 0 matters
  // because poll takes a negative time-out as no limit.
  const auto left = std::chrono::ceil<milliseconds>(deadline_ - Clock::now());
  return static_cast<int>(std::max<long long>(0, std::min(left, limits_.readTimeout).count()));
}

bool ConnectionStream::bytesWaiting() const { return begin_ < end_ || (tls_ != nullptr && SSL_pending(tls_) > 0); }

// Overwrites the buffer from its start, so call it only once begin_ has reached end_. Answers 0
// when the peer closed in order and -1 on failure, leaving the buffer empty either way.
ssize_t ConnectionStream::fill() {
  ssize_t n;
  if (tls_ != nullptr) {
    n = SSL_read(tls_, buffer_, sizeof buffer_);
    if (n <= 0) return SSL_get_error(tls_, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
  } else {
    do {
      n = recv(fd_, buffer_, sizeof buffer_, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return n;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(n);
  return n;
}

bool ConnectionStream::is_readable() const {
  return bytesWaiting() || (Clock::now() < deadline_ && waitFor(fd_, POLLIN, readWaitMs()) > 0);
}

bool ConnectionStream::is_writable() const {
  return waitFor(fd_, POLLOUT, static_cast<int>(limits_.writeTimeout.count())) > 0;
}

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  if (cutOff_ != CutOff::None) return -1;
  // Tested on the read after the allowance is spent: with headBytes at 65536, that many bytes pass
  // and the next read is cut off.
  if (allowance_ == 0) {
    cutOff_ = inBody_ ? CutOff::BodyTooLarge : CutOff::HeadTooLarge;
    return -1;
  }
  if (begin_ == end_) {
    if (Clock::now() >= deadline_) {
      cutOff_ = CutOff::TooSlow;
      return -1;
    }
    if (tls_ == nullptr || SSL_pending(tls_) == 0) {
      const int rc = waitFor(fd_, POLLIN, readWaitMs());
      if (rc == 0) {
        // Silent past the read time-out, or still sending when the deadline came.
        cutOff_ = CutOff::TooSlow;
        return -1;
      }
      if (rc < 0) return -1;
    }
    if (const ssize_t n = fill(); n <= 0) return n;
  }
  // With size 8192, 4096 bytes buffered and 1000 allowed, 1000 are copied and 3096 stay in the
  // buffer.
  const std::size_t n = std::min({size, end_ - begin_, allowance_});
  std::memcpy(ptr, buffer_ + begin_, n);
  begin_ += n;
  allowance_ -= n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  if (!is_writable()) return -1;
  if (tls_ != nullptr) {
    // SSL_write takes an int length. The cap keeps the cast in range; a larger block goes out in
    // part, as the returned count tells.
    const int n = SSL_write(tls_, ptr, static_cast<int>(std::min<std::size_t>(size, 1u << 30)));
    return n > 0 ? n : -1;
  }
  ssize_t n;
  do {
    n = send(fd_, ptr, size, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // On failure ip and port keep the values the caller gave them.
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) addressOf(addr, ip, port);
}

}  // namespace velmora::browser_host
