// The HTTP side under requests no page sends: no single Host, unsound framing, bodies over the cap, clients that
// send their request a little at a time, and a scripted-dialog record fed without end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host_process.h"

namespace velmora::browser_host::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBodyCap = 64u << 20;

// A raw connection to the host, for requests an HTTP client library would not send.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
  }
  ~RawConnection() { close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool send(const std::string& data) const {
    return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }
  // Whether the host has answered or closed: something to read, without waiting.
  bool readable(std::chrono::milliseconds wait = 0ms) const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }
  // Everything the host sends until it closes the connection, or until the wait runs out
  // (closedByHost then false).
  std::string readToEnd(std::chrono::milliseconds wait = 5000ms) {
    std::string data;
    const auto until = Clock::now() + wait;
    char buf[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0 || !readable(left)) return data;
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closedByHost = true;
        return data;
      }
      data.append(buf, static_cast<size_t>(n));
    }
  }
  int fd() const { return fd_; }
  bool closedByHost = false;

 private:
  int fd_ = -1;
};

std::string head(const RunningHost& host, const std::string& requestLine, const std::string& headers) {
  return requestLine + "\r\nHost: 127.0.0.1:" + std::to_string(host.port()) + "\r\nX-Bridge-Token: " +
         host.token() + "\r\n" + headers + "\r\n";
}

std::string chunk(const std::string& data) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

const std::string kLogin = R"(["admin","tulip4Rx"])";

TEST(BrowserHostFraming, AmbiguousOrMissingLengthsAreRefusedBeforeTheBodyIsRead) {
  RunningHost host;
  struct Case {
    const char* what;
    std::string headers;
    const char* status;
  };
  const std::string length = "Content-Length: " + std::to_string(kLogin.size()) + "\r\n";
  const std::vector<Case> cases = {
      {"two different lengths", length + "Content-Length: 40\r\n", "400"},
      {"a list of lengths", "Content-Length: " + std::to_string(kLogin.size()) + ", 40\r\n", "400"},
      {"a signed length", "Content-Length: +" + std::to_string(kLogin.size()) + "\r\n", "400"},
      {"a length beside chunks", length + "Transfer-Encoding: chunked\r\n", "400"},
      {"chunks behind another coding", "Transfer-Encoding: gzip, chunked\r\n", "501"},
      {"two codings", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "501"},
      {"no length at all", "", "411"},
      {"a length over the cap", "Content-Length: " + std::to_string(kBodyCap + 1) + "\r\n", "413"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection conn(host.port());
    // What follows the head would be a second request if the host took the shorter reading.
    ASSERT_TRUE(conn.send(head(host, "POST /bridge/Login HTTP/1.1", c.headers) + kLogin +
                          head(host, "POST /bridge/Logout HTTP/1.1", "Content-Length: 2\r\n") + "[]"));
    const std::string answer = conn.readToEnd();
    EXPECT_TRUE(answer.starts_with(std::string("HTTP/1.1 ") + c.status)) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    // One answer only, then the connection ends: nothing after the head was taken as a request.
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;
    EXPECT_TRUE(conn.closedByHost);
    EXPECT_EQ(host.error("CurrentUserInfo"), "尚未登录");
  }
  // The same length given twice is one length.
  RawConnection conn(host.port());
  ASSERT_TRUE(conn.send(head(host, "POST /bridge/Login HTTP/1.1", length + length + "Connection: close\r\n") + kLogin));
  EXPECT_TRUE(conn.readToEnd().starts_with("HTTP/1.1 200"));
  EXPECT_EQ(host.result("CurrentUserInfo")["username"], "admin");
}

TEST(BrowserHostFraming, ARequestWithoutExactlyOneHostIsRefusedBeforeItIsRouted) {
  RunningHost host;
  const std::string ownHost = "Host: 127.0.0.1:" + std::to_string(host.port()) + "\r\n";
  const std::string token = "X-Bridge-Token: " + host.token() + "\r\n";
  const std::string login = "Content-Length: " + std::to_string(kLogin.size()) + "\r\n\r\n" + kLogin;
  struct Case {
    const char* what;
    std::string request;
  };
  const std::vector<Case> cases = {
      {"no Host", "POST /bridge/Login HTTP/1.1\r\n" + token + login},
      {"an empty Host", "POST /bridge/Login HTTP/1.1\r\nHost:\r\n" + token + login},
      {"a Host of blanks", "POST /bridge/Login HTTP/1.1\r\nHost:  \t \r\n" + token + login},
      {"two Hosts", "POST /bridge/Login HTTP/1.1\r\n" + ownHost + ownHost + token + login},
      {"two Hosts spelled apart", "POST /bridge/Login HTTP/1.1\r\n" + ownHost + "host: 127.0.0.1:" +
                                      std::to_string(host.port()) + "\r\n" + token + login},
      {"the page without Host", "GET / HTTP/1.1\r\n\r\n"},
      {"an HTTP/1.0 call without Host", "POST /bridge/Login HTTP/1.0\r\n" + token + login},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection conn(host.port());
    ASSERT_TRUE(conn.send(c.request));
    const std::string answer = conn.readToEnd();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400")) << answer;
    EXPECT_NE(answer.find("请求的 Host 缺失、为空或重复"), std::string::npos) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_EQ(answer.find(host.token()), std::string::npos) << answer;
    EXPECT_TRUE(conn.closedByHost);
    EXPECT_EQ(host.error("CurrentUserInfo"), "尚未登录");
  }
  // With its one Host the same call runs.
  RawConnection conn(host.port());
  ASSERT_TRUE(conn.send("POST /bridge/Login HTTP/1.1\r\n" + ownHost + token + "Connection: close\r\n" + login));
  EXPECT_TRUE(conn.readToEnd().starts_with("HTTP/1.1 200"));
  EXPECT_EQ(host.result("CurrentUserInfo")["username"], "admin");
}

TEST(BrowserHostFraming, AChunkedBodyIsTakenUpToTheCapAndRefusedPastIt) {
  RunningHost host;
  {
    // A sound chunked call runs as any other.
    RawConnection conn(host.port());
    ASSERT_TRUE(conn.send(head(host, "POST /bridge/Login HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                          chunk(kLogin.substr(0, 5)) + chunk(kLogin.substr(5)) + "0\r\n\r\n"));
    std::string answer;
    while (answer.find("}") == std::string::npos && conn.readable(5000ms)) {
      char buf[4096];
      const ssize_t n = recv(conn.fd(), buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    EXPECT_NE(answer.find("\"username\":\"admin\""), std::string::npos) << answer;
    EXPECT_EQ(host.result("Logout"), nullptr);
  }

  // Past the cap the host answers 413 while the client is still sending, and hangs up.
  RawConnection conn(host.port());
  ASSERT_TRUE(conn.send(head(host, "POST /bridge/Login HTTP/1.1", "Transfer-Encoding: chunked\r\n")));
  const std::string piece = chunk(std::string(1 << 20, ' '));
  std::size_t sent = 0;
  fcntl(conn.fd(), F_SETFL, O_NONBLOCK);
  while (!conn.readable() && sent < 3 * kBodyCap) {
    const std::size_t at = sent % piece.size();
    const ssize_t n = ::send(conn.fd(), piece.data() + at, piece.size() - at, MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<size_t>(n);
    if (n < 0 && errno != EAGAIN) break;
    if (n < 0) conn.readable(10ms);
  }
  fcntl(conn.fd(), F_SETFL, 0);
  const std::string answer = conn.readToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
  EXPECT_NE(answer.find("请求内容过大"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  EXPECT_LT(sent, 2 * kBodyCap);
  EXPECT_EQ(host.error("CurrentUserInfo"), "尚未登录");
}

TEST(BrowserHostSlowClients, ConnectionsTricklingTheirHeadsDoNotKeepCallsWaiting) {
  RunningHost host;
  // More than the host ever had workers for when each connection pinned one; each sends a header
  // line more often than the read time-out, so only the request deadline ends them.
  constexpr int kSlow = 100;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(host.port()));
    ASSERT_TRUE(slow.back()->send("POST /bridge/Login HTTP/1.1\r\n"));
  }
  const auto started = Clock::now();
  std::atomic<bool> stop = false;
  std::thread trickle([&] {
    for (int line = 0; !stop; ++line) {
      std::this_thread::sleep_for(300ms);
      for (auto& c : slow) c->send("X-Slow-" + std::to_string(line) + ": 1\r\n");
    }
  });

  int answered = 0;
  auto cli = host.client();
  cli.set_read_timeout(2);
  while (Clock::now() - started < 2s) {
    auto res = cli.Post("/bridge/CurrentUserInfo", host.withToken(), "[]", "application/json");
    if (res && res->status == 200) ++answered;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(answered, 15);

  // Each slow connection is answered 408 and closed once its request has had its time.
  for (auto& c : slow) {
    const std::string answer = c->readToEnd(8000ms - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          Clock::now() - started));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 408")) << answer;
    EXPECT_TRUE(c->closedByHost);
  }
  stop = true;
  trickle.join();
}

TEST(BrowserHostDialogs, TheQueueAndTheRecordAreBounded) {
  RunningHost host;
  auto cli = host.client();
  // A thousand answers wait at most; a queue that would hold more is refused whole.
  const json many = json(std::vector<std::string>(999, "/tmp/x"));
  auto first = cli.Post("/test/dialogs", host.withToken(), many.dump(), "application/json");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  auto over = cli.Post("/test/dialogs", host.withToken(), R"(["/tmp/y", "/tmp/z"])", "application/json");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 400);
  EXPECT_EQ(json::parse(over->body), json({{"error", "待用的对话框答复过多（最多 1000 个）"}}));
  auto last = cli.Post("/test/dialogs", host.withToken(), R"(["/tmp/last"])", "application/json");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->status, 200);

  // The record keeps the latest thousand requests, oldest first.
  for (int i = 0; i < 1003; ++i) {
    const std::string answer = host.result("SelectFile", json::array({{{"title", "第 " + std::to_string(i) + " 次"}}}));
    EXPECT_EQ(answer, i < 999 ? "/tmp/x" : i == 999 ? "/tmp/last" : "") << i;
  }
  auto record = cli.Get("/test/dialogs", host.withToken());
  ASSERT_TRUE(record);
  const json dialogs = json::parse(record->body);
  ASSERT_EQ(dialogs.size(), 1000u);
  EXPECT_EQ(dialogs.front()["title"], "第 3 次");
  EXPECT_EQ(dialogs.back()["title"], "第 1002 次");
}

}  // namespace
}  // namespace velmora::browser_host::testing
