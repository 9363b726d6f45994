// velmora-server: the ledger for several seats at once, over HTTPS on one address of this computer.
// See server_command_line.h for the options and the README's team server section for its use.
// Prints "READY https://ADDR:PORT/ SHA256:FINGERPRINT" once it answers, runs until SIGTERM or
// SIGINT, then closes the database and exits 0. A start-up failure prints one line on stderr and
// exits 1.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "base/error.h"
#include "bridge/dispatcher.h"
#include "data_directory.h"
#include "file_staging.h"
#include "platform/fs.h"
#include "platform/instance_lock.h"
#include "server_command_line.h"
#include "service/account_events.h"
#include "service/auto_backup.h"
#include "service/run_mode.h"
#include "service/service.h"
#include "service/sign_in_throttle.h"
#include "service/startup.h"
#include "session_store.h"
#include "team_server.h"
#include "tls_identity.h"

namespace {

using namespace velmora;

constexpr const char* kStagingFolder = "server-staging";
// A download not fetched within this time is removed.
constexpr auto kDownloadLife = std::chrono::minutes(10);

int fail(std::string reason) {
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::cerr << "velmora-server: " << reason << std::endl;
  return 1;
}

struct ServicesStarted {
  explicit ServicesStarted(const std::string& dir) { service::startServices(dir); }
  ~ServicesStarted() { service::stopServices(); }
  ServicesStarted(const ServicesStarted&) = delete;
  ServicesStarted& operator=(const ServicesStarted&) = delete;
};

bool waitForStopSignal(const sigset_t& stopSignals, const std::atomic<bool>& servingEnded) {
  const timespec tick{0, 100'000'000};
  while (!servingEnded) {
    if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) return true;
  }
  return false;
}

int run(int argc, char** argv, const sigset_t& stopSignals) {
  const auto options = server::parseServerCommandLine(argc, argv);
  if (options.help) {
    std::cout << server::serverUsageText() << std::flush;
    return 0;
  }
  const std::string dataDir = browser_host::usableDataDirectory(options.dataDir);
  // Held until the process ends; taken before the staging folder is emptied, which a second
  // copy on the same data must never do to the first.
  const platform::InstanceLock lock(dataDir);
  const auto files = server::certificateFiles(dataDir, options.certificate, options.key, options.listen);
  const server::TlsContext tls(files);

  server::SessionStore sessions(options.idle);
  server::FileStaging staging(platform::pathFromUtf8(dataDir) / kStagingFolder, options.uploadLimitBytes,
                              kDownloadLife);
  sessions.setEndedListener([&staging](const server::SessionState& state) { staging.endSession(state.id); });

  // Before any call: the rules of a network (first password change, own backup pass phrase) apply.
  service::setRunMode(service::RunMode::Server);
  // A disabled account, a reset password or a restore ends the sessions at once, not at their
  // next sign-in.
  const auto accountEvents =
      service::onAccountEnded([&sessions](std::int64_t userId) { sessions.endAccount(userId); });

  service::Service service;
  const bridge::Dispatcher dispatcher(service);
  server::TeamServer server(dispatcher, sessions, staging, tls.get());
  const int port = server.bind(options.listen, options.port);
  ServicesStarted services(dataDir);
  // Its limits come from the installation settings, read as the services started.
  service::SignInThrottle throttle;
  server.setSignInGate(server::SignInGate{
      .before =
          [&throttle](const std::string& username, const std::string& address) {
            auto decision = throttle.before(username, address);
            return std::make_pair(decision.delay, std::move(decision.refusal));
          },
      .after =
          [&throttle](const std::string& username, const std::string& address, const std::string& refusal) {
            if (refusal.empty()) {
              throttle.succeeded(username, address);
            } else {
              throttle.failed(username, address, refusal);
            }
          },
  });

  std::atomic<bool> servingEnded = false;
  std::thread serving([&] {
    server.serve();
    servingEnded = true;
  });
  while (!server.running() && !servingEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (server.running()) {
    const bool v6 = options.listen.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options.listen + "]" : options.listen;
    if (files.generated) std::cout << "已生成自签名证书: " << files.certificate << std::endl;
    std::cout << "READY https://" << host << ":" << port << "/ SHA256:" << tls.fingerprint() << std::endl;
  }
  service::startAutomaticBackupIfDue();

  const bool stopped = !servingEnded && waitForStopSignal(stopSignals, servingEnded);
  server.stop();
  serving.join();
  if (!stopped) return fail("HTTPS 服务意外停止");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv, stopSignals);
  } catch (const Error& e) {
    return fail(e.text());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
