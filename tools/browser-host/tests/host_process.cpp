/*
 * Starts a host executable as a child process with its standard output and error on pipes, learns
 * its port and token from the first line it prints, and sends it JSON calls over HTTP. HostProcess
 * owns the process id and the read ends of both pipes; its port and token mean nothing until
 * waitReady has answered true. RunningHost does that wait in its constructors, so its HTTP helpers
 * can be used at once. Those helpers build on each other: result and error go through call, which
 * goes through post.
 */
#include "host_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace velmora::browser_host::testing {
namespace {

constexpr auto kReadyDeadline = std::chrono::seconds(30);

// A host that ends while a request is being written must fail that request, not the test binary.
const bool kIgnoreBrokenPipes = [] {
  // The child inherits an ignored signal across the spawn, so the host too starts with SIGPIPE
  // ignored.
  signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Closes a descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// Reads whatever is available now; answers false at end of file.
bool readAvailable(int fd, std::string& into) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) into.append(buf, static_cast<size_t>(n));
  // An interrupted read counts as still open though it adds nothing; other read errors end the
  // stream as end of file does.
  return n > 0 || (n < 0 && errno == EINTR);
}

}  // namespace

std::string builtHostExecutable() { return VELMORA_BROWSER_HOST_EXE; }

HostProcess::HostProcess(const std::vector<std::string>& args, const SpawnOptions& options) {
  int out[2];
  int err[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);

  std::vector<std::string> argvText = options.launcher;
  argvText.push_back(options.executable);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of argvText, which must stay unchanged until the spawn
  // has returned.
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  // With a launcher, argv[0] is its first word, looked up on PATH, and pid_ is the process started
  // from it.
  const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, the pipe would never reach end of file and waitExit could
  // not see the output finish.
  close(out[1]);
  close(err[1]);
  stdoutFd_ = out[0];
  stderrFd_ = err[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argvText[0]);
  }
}

HostProcess::~HostProcess() {
  // waitExit sets pid_ to -1 after reaping, so an id the system may have reused is not killed
  // here.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (stdoutFd_ >= 0) close(stdoutFd_);
  if (stderrFd_ >= 0) close(stderrFd_);
}

bool HostProcess::waitReady() {
  const auto deadline = std::chrono::steady_clock::now() + kReadyDeadline;
  while (stdout_.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{stdoutFd_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the deadline check; output without a newline
    // does not extend the deadline.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    if (!readAvailable(stdoutFd_, stdout_)) return false;
  }
  readyLine_ = stdout_.substr(0, stdout_.find('\n'));
  static const std::regex kReady(R"(READY http://127\.0\.0\.1:([0-9]+)/ ([0-9a-f]{32,}))");
  std::smatch m;
  if (!std::regex_match(readyLine_, m, kReady)) return false;
  port = std::stoi(m[1]);
  token = m[2];
  return true;
}

void HostProcess::drainOutput() {
  // The process has ended: both pipes are at end of file once their contents are read.
  for (int fd : {stdoutFd_, stderrFd_}) {
    std::string& into = fd == stdoutFd_ ? stdout_ : stderr_;
    while (readAvailable(fd, into)) {
    }
  }
}

int HostProcess::waitExit() {
  int status = 0;
  // Read while waiting, so a chatty child can never block on a full pipe.
  pollfd fds[2] = {{stdoutFd_, POLLIN, 0}, {stderrFd_, POLLIN, 0}};
  bool open[2] = {true, true};
  while (open[0] || open[1]) {
    if (poll(fds, 2, 60'000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writer has gone may report only POLLHUP, so that too must lead to the read
      // that finds end of file.
      if (open[i] && (fds[i].revents & (POLLIN | POLLHUP))) {
        open[i] = readAvailable(fds[i].fd, i == 0 ? stdout_ : stderr_);
        // poll skips negative descriptors; a finished pipe left in would wake it at once, over and
        // over, while the other is open.
        if (!open[i]) fds[i].fd = -1;
      }
    }
  }
  waitpid(pid_, &status, 0);
  pid_ = -1;
  drainOutput();
  return status;
}

// Call only while the process is unreaped: afterwards pid_ is -1, which kill takes as every
// process it may signal.
int HostProcess::signalAndWait(int signal) {
  kill(pid_, signal);
  return waitExit();
}

// Members are destroyed in reverse order, so the host is killed and reaped before ownDir_ is
// released.
RunningHost::RunningHost(const SpawnOptions& options) : ownDir_(std::make_unique<TempDir>()), dataDir_(ownDir_->path()) {
  start(options);
}

RunningHost::RunningHost(const std::filesystem::path& dataDir, const SpawnOptions& options) : dataDir_(dataDir) {
  start(options);
}

void RunningHost::start(const SpawnOptions& options) {
  process_ = std::make_unique<HostProcess>(std::vector<std::string>{"--data-dir", dataDir_.string()}, options);
  if (!process_->waitReady()) {
    throw std::runtime_error("host not ready: " + process_->standardOutput() + process_->standardError());
  }
}

httplib::Client RunningHost::client() const {
  httplib::Client cli("127.0.0.1", port());
  cli.set_connection_timeout(10);
  cli.set_read_timeout(30);
  return cli;
}

httplib::Headers RunningHost::withToken(httplib::Headers extra) const {
  // Headers is a multimap, so this adds to a token already in extra and does not replace it.
  extra.emplace("X-Bridge-Token", token());
  return extra;
}

// Sends the path and headers as given, adding no prefix or token, on a new client each time.
httplib::Result RunningHost::post(const std::string& path, const std::string& body, httplib::Headers headers) const {
  auto cli = client();
  return cli.Post(path.c_str(), headers, body, "application/json");
}

json RunningHost::call(const std::string& name, const json& args) const {
  auto res = post("/bridge/" + name, args.dump(), withToken());
  if (!res) throw std::runtime_error("no answer from /bridge/" + name);
  if (res->status != 200) throw std::runtime_error(name + " answered HTTP " + std::to_string(res->status));
  return json::parse(res->body);
}

json RunningHost::result(const std::string& name, const json& args) const {
  json answer = call(name, args);
  // Only the key's presence counts, so a null result is still a success.
  if (!answer.contains("result")) throw std::runtime_error(name + " failed: " + answer.dump());
  return answer["result"];
}

std::string RunningHost::error(const std::string& name, const json& args) const {
  json answer = call(name, args);
  if (!answer.contains("error")) throw std::runtime_error(name + " succeeded: " + answer.dump());
  return answer["error"].get<std::string>();
}

}  // namespace velmora::browser_host::testing
