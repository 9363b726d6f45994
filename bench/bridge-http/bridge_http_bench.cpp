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
// round trip on this machine, which the host's checks and the call itself add to.
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/dispatcher.h"
#include "service/service.h"
#include "service/startup.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  std::string host = VELMORA_BROWSER_HOST_EXE;
  double seconds = 2.0;
};

// The host as a child process, SIGTERMed and reaped on destruction.
class Host {
 public:
  Host(const std::string& exe, const std::string& dataDir) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{exe, "--data-dir", dataDir};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("cannot start " + exe);
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    std::smatch m;
    static const std::regex kReady(R"(READY http://127\.0\.0\.1:([0-9]+)/ ([0-9a-f]+))");
    if (!std::regex_match(line, m, kReady)) throw std::runtime_error("host not ready: " + line);
    port = std::stoi(m[1]);
    token = m[2];
  }
  ~Host() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  int port = 0;
  std::string token;

 private:
  pid_t pid_ = -1;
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
  std::printf("%-28s %-28s %7d %12.0f %10.1f %10.1f %8ld\n", call, transport, threads, f.callsPerSecond, f.p50us,
              f.p99us, f.failures);
  std::fflush(stdout);
}

// A server with the host's connection settings that answers every call with a fixed body.
class BareServer {
 public:
  BareServer() {
    server_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.set_tcp_nodelay(true);
    server_.set_keep_alive_max_count(100000);
    server_.Post(R"(/bridge/([^/]+))", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"error\":\"尚未登录\"}", "application/json; charset=utf-8");
    });
    port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~BareServer() {
    server_.stop();
    thread_.join();
  }
  int port = 0;

 private:
  httplib::Server server_;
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

  Host host(options.host, hostDir.path().string());
  const std::vector<int> threadCounts{1, 4, 8, 16};
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("bridge round trip, %.1f s per row, %u cores; latency in microseconds per call\n", options.seconds,
              cores);
  std::printf("%-28s %-28s %7s %12s %10s %10s %8s\n", "call", "transport", "threads", "calls/s", "p50", "p99",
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
  return 0;
}
