// Bridge round trip through the browser host's HTTP interface, side by side with the same call
// made in-process on the dispatcher (the floor the transport adds to). Starts the real host on a
// temporary data directory, prints calls per second and latency percentiles, stops the host.
//
//   bridge_http_bench [--host PATH] [--seconds S]
//
// Rows:
//   CurrentUserInfo signed out   sign-in check only, no database: the transport's own cost
//   ListUsers as admin           one read of sys_user and a list encoded
// over one keep-alive connection per client thread (as a browser page calls), and with a new
// connection for every call (a client without keep-alive). The "bare cpp-httplib" rows answer a
// fixed body from a server in this process with the host's settings: the HTTP library's own
// round trip on this machine, which the host's checks and the call itself add to. The "slow
// clients" rows make the same calls while that many other connections trickle a request head a
// line every half second, reconnecting whenever the host cuts them off.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "host_process.h"
#include "loopback_server.h"
#include "service/service.h"
#include "service/startup.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = velmora::browser_host::testing::builtHostExecutable();
  double seconds = 2.0;
};

struct Figures {
  double callsPerSecond = 0;
  double p50us = 0;
  double p99us = 0;
  long failures = 0;
};

// Runs `call` on `threads` threads for the given time; each thread gets its own state from `make`.
template <class Make>
Figures measure(int threads, double seconds, Make make) {
  std::vector<std::vector<double>> latencies(threads);
  std::atomic<long> failures = 0;
  std::atomic<bool> go = false;
  const auto duration = std::chrono::duration<double>(seconds);
  std::vector<std::thread> pool;
  Clock::time_point start;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      auto call = make();
      while (!go) std::this_thread::yield();
      const auto end = start + std::chrono::duration_cast<Clock::duration>(duration);
      auto& mine = latencies[t];
      for (auto now = Clock::now(); now < end;) {
        const bool ok = call();
        const auto after = Clock::now();
        mine.push_back(std::chrono::duration<double, std::micro>(after - now).count());
        if (!ok) ++failures;
        now = after;
      }
    });
  }
  start = Clock::now();
  go = true;
  for (auto& t : pool) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Figures f;
  f.failures = failures;
  if (all.empty()) return f;
  f.callsPerSecond = static_cast<double>(all.size()) / elapsed;
  f.p50us = all[all.size() / 2];
  f.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  return f;
}

void printRow(const char* call, const char* transport, int threads, const Figures& f) {
  std::printf("%-28s %-36s %7d %12.0f %10.1f %10.1f %8ld\n", call, transport, threads, f.callsPerSecond, f.p50us,
              f.p99us, f.failures);
  std::fflush(stdout);
}

// A server with the host's connection handling that answers every call with a fixed body.
class BareServer {
 public:
  BareServer() {
    server_.Post(R"(/bridge/([^/]+))", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"error\":\"尚未登录\"}", "application/json; charset=utf-8");
    });
    port = server_.bindLoopback(0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BareServer() {
    server_.stop();
    thread_.join();
  }
  int port = 0;

 private:
  velmora::browser_host::LoopbackServer server_;
  std::thread thread_;
};

// Connections that send a request head one header line every half second and never finish it.
class SlowClients {
 public:
  SlowClients(int port, int count) : port_(port), fds_(count, -1) {
    for (auto& fd : fds_) fd = open();
    thread_ = std::thread([this] {
      for (int line = 0; !stop_; ++line) {
        for (int waited = 0; waited < 500 && !stop_; waited += 10) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string header = "X-Slow-" + std::to_string(line) + ": 1\r\n";
        for (auto& fd : fds_) {
          if (send(fd, header.data(), header.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(header.size()) ||
              closedByHost(fd)) {
            close(fd);
            fd = open();
            ++reconnects;
          }
        }
      }
    });
  }
  ~SlowClients() {
    stop_ = true;
    thread_.join();
    for (int fd : fds_) close(fd);
  }
  std::atomic<long> reconnects = 0;

 private:
  int open() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      const std::string start = "POST /bridge/CurrentUserInfo HTTP/1.1\r\n";
      send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    }
    return fd;
  }
  static bool closedByHost(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;  // an answer (408) or the end of the connection
  }

  int port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// A client-side caller of one operation over HTTP; `keepAlive` false opens a connection per call.
template <class Host>
auto httpCaller(const Host& host, const std::string& name, const std::string& expect, bool keepAlive) {
  return [&host, name, expect, keepAlive] {
    auto cli = std::make_shared<httplib::Client>("127.0.0.1", host.port);
    cli->set_keep_alive(keepAlive);
    cli->set_tcp_nodelay(true);
    const httplib::Headers headers{{"X-Bridge-Token", host.token}};
    const std::string path = "/bridge/" + name;
    return [cli, headers, path, expect] {
      auto res = cli->Post(path.c_str(), headers, "[]", "application/json");
      return res && res->status == 200 && res->body.find(expect) != std::string::npos;
    };
  };
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--host") o.host = argv[i + 1];
    if (flag == "--seconds") o.seconds = std::stod(argv[i + 1]);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const Options options = parse(argc, argv);
  velmora::testing::TempDir hostDir;
  velmora::testing::TempDir localDir;

  // The in-process floor: the same dispatcher and service, on a database of its own.
  velmora::service::startServices(localDir.path().string());
  velmora::service::Service service;
  const velmora::bridge::Dispatcher dispatcher(service);
  auto inProcess = [&](const char* name, const char* expect) {
    return [&dispatcher, name, expect] {
      return [&dispatcher, name, expect] {
        const auto reply = dispatcher.call(name, "[]");
        return (reply.ok ? reply.value : reply.error).find(expect) != std::string::npos;
      };
    };
  };

  velmora::browser_host::testing::HostProcess host({"--data-dir", hostDir.path().string()}, {.executable = options.host, .launcher = {}});
  if (!host.waitReady()) {
    std::fprintf(stderr, "host not ready: %s\n", host.standardOutput().c_str());
    return 1;
  }
  const std::vector<int> threadCounts{1, 4, 8, 16};
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("bridge round trip, %.1f s per row, %u cores; latency in microseconds per call\n", options.seconds,
              cores);
  std::printf("%-28s %-36s %7s %12s %10s %10s %8s\n", "call", "transport", "threads", "calls/s", "p50", "p99",
              "failed");

  // Signed out: the call answers "尚未登录" after the sign-in check.
  const std::string signedOut = "尚未登录";
  for (int threads : {1, 8}) {
    printRow("CurrentUserInfo signed out", "in-process dispatcher", threads,
             measure(threads, options.seconds, inProcess("CurrentUserInfo", "尚未登录")));
  }
  {
    BareServer bare;
    struct {
      int port;
      std::string token;
    } bareHost{bare.port, host.token};
    for (int threads : threadCounts) {
      printRow("fixed answer", "bare cpp-httplib keep-alive", threads,
               measure(threads, options.seconds, httpCaller(bareHost, "CurrentUserInfo", signedOut, true)));
    }
  }
  for (int threads : threadCounts) {
    printRow("CurrentUserInfo signed out", "HTTP keep-alive", threads,
             measure(threads, options.seconds, httpCaller(host, "CurrentUserInfo", signedOut, true)));
  }
  for (int threads : {1, 8}) {
    printRow("CurrentUserInfo signed out", "HTTP connection per call", threads,
             measure(threads, options.seconds, httpCaller(host, "CurrentUserInfo", signedOut, false)));
  }
  for (int slow : {100, 400}) {
    SlowClients clients(host.port, slow);
    const std::string transport = "HTTP keep-alive, " + std::to_string(slow) + " slow clients";
    for (int threads : {1, 8}) {
      printRow("CurrentUserInfo signed out", transport.c_str(), threads,
               measure(threads, options.seconds, httpCaller(host, "CurrentUserInfo", signedOut, true)));
    }
    std::printf("  (%ld slow connections cut off by the host and reopened)\n", clients.reconnects.load());
  }

  // Signed in as the administrator on both sides: a call that reads the database.
  if (!dispatcher.call("Login", R"(["admin","tulip4Rx"])").ok) return 1;
  {
    httplib::Client cli("127.0.0.1", host.port);
    auto res = cli.Post("/bridge/Login", {{"X-Bridge-Token", host.token}}, R"(["admin","tulip4Rx"])",
                        "application/json");
    if (!res || res->body.find("\"result\"") == std::string::npos) return 1;
  }
  for (int threads : {1, 8}) {
    printRow("ListUsers as admin", "in-process dispatcher", threads,
             measure(threads, options.seconds, inProcess("ListUsers", "\"admin\"")));
  }
  for (int threads : threadCounts) {
    printRow("ListUsers as admin", "HTTP keep-alive", threads,
             measure(threads, options.seconds, httpCaller(host, "ListUsers", "\"admin\"", true)));
  }
  velmora::service::stopServices();
  host.signalAndWait(SIGTERM);
  return 0;
}
