#pragma once
// The real velmora-browser-host as a child process, for the tests and the benchmarks alike: the
// process itself, and a host on a data directory with an HTTP client that speaks to it as the page
// and outside tools do.
#include <httplib.h>
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace velmora::browser_host::testing {

using nlohmann::json;

using velmora::testing::TempDir;

// The executable this build made.
std::string builtHostExecutable();

struct SpawnOptions {
  std::string executable = builtHostExecutable();
  // A command that runs the host, in front of it (for example one that drops privileges).
  std::vector<std::string> launcher;
};

// The host process. Killed (SIGKILL) and reaped on destruction if still running.
class HostProcess {
 public:
  explicit HostProcess(const std::vector<std::string>& args, const SpawnOptions& options = {});
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Reads the first line of standard output; true when it is a well-formed READY line, whose
  // port and token are then set. False when the process ends or stays silent for half a minute.
  bool waitReady();
  // Sends the signal and waits for the process to end; answers the wait status.
  int signalAndWait(int signal);
  // Waits for the process to end on its own; answers the wait status.
  int waitExit();
  pid_t pid() const { return pid_; }

  const std::string& readyLine() const { return readyLine_; }
  // Everything the process wrote, complete once it has ended.
  const std::string& standardOutput() const { return stdout_; }
  const std::string& standardError() const { return stderr_; }

  int port = 0;
  std::string token;

 private:
  void drainOutput();

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::string stdout_;
  std::string stderr_;
  std::string readyLine_;
};

// A host started on a fresh data directory, or the one given, and ready to answer; throws otherwise.
class RunningHost {
 public:
  explicit RunningHost(const SpawnOptions& options = {});
  explicit RunningHost(const std::filesystem::path& dataDir, const SpawnOptions& options = {});

  HostProcess& process() { return *process_; }
  const std::string& token() const { return process_->token; }
  int port() const { return process_->port; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  const std::filesystem::path& dataDir() const { return dataDir_; }

  // A client for this host, with short time-outs so a stuck call fails the test instead of hanging it.
  httplib::Client client() const;
  // The token header, plus any others given.
  httplib::Headers withToken(httplib::Headers extra = {}) const;

  // POST /bridge/NAME with the token; the raw answer.
  httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers) const;
  // Calls an operation with the token; expects 200 and answers the parsed body.
  json call(const std::string& name, const json& args = json::array()) const;
  // The result of an operation that must succeed, or the error text of one that must fail.
  json result(const std::string& name, const json& args = json::array()) const;
  std::string error(const std::string& name, const json& args = json::array()) const;

 private:
  void start(const SpawnOptions& options);

  std::unique_ptr<TempDir> ownDir_;
  std::filesystem::path dataDir_;
  std::unique_ptr<HostProcess> process_;
};

}  // namespace velmora::browser_host::testing
