// velmora-browser-host --data-dir DIR [--port N] | --help
// Serves the embedded front end and the operation table on 127.0.0.1 for development and tests.
// Prints "READY http://127.0.0.1:PORT/ TOKEN" once it answers, runs until SIGTERM or SIGINT, then
// closes the database and exits 0. A start-up failure, a second copy on the same data directory
// included, prints one line on stderr and exits 1.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "base/error.h"
#include "bridge/dispatcher.h"
#include "browser_host_server.h"
#include "command_line.h"
#include "data_directory.h"
#include "platform/instance_lock.h"
#include "scripted_host.h"
#include "secure_token.h"
#include "service/auto_backup.h"
#include "service/service.h"
#include "service/startup.h"

namespace {

using namespace velmora;

int fail(std::string reason) {
  for (char& c : reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::cerr << "velmora-browser-host: " << reason << std::endl;
  return 1;
}

// Closes the database on every way out once it has been opened.
struct ServicesStarted {
  explicit ServicesStarted(const std::string& dir) { service::startServices(dir); }
  ~ServicesStarted() {
    service::Service::SetContext(nullptr);
    service::stopServices();
  }
  ServicesStarted(const ServicesStarted&) = delete;
  ServicesStarted& operator=(const ServicesStarted&) = delete;
};

// Waits for SIGTERM or SIGINT; answers false when serving ended on its own first.
bool waitForStopSignal(const sigset_t& stopSignals, const std::atomic<bool>& servingEnded) {
  const timespec tick{0, 100'000'000};
  while (!servingEnded) {
    if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) return true;
  }
  return false;
}

int run(int argc, char** argv, const sigset_t& stopSignals) {
  const auto commandLine = browser_host::parseCommandLine(argc, argv);
  if (commandLine.help) {
    std::cout << browser_host::usageText() << std::flush;
    return 0;
  }
  const std::string dataDir = browser_host::usableDataDirectory(commandLine.dataDir);

  auto context = std::make_shared<browser_host::ScriptedHostContext>();
  service::Service service;
  const bridge::Dispatcher dispatcher(service);
  const std::string token = browser_host::randomHex(32);
  browser_host::BrowserHostServer server(dispatcher, context, token);
  // The port first: a port already taken ends the start before anything is written.
  const int port = server.bind(commandLine.port);

  // Held until the process ends, after the database is closed.
  const platform::InstanceLock lock(dataDir);
  ServicesStarted services(dataDir);
  // The browser host is "ready" at once: no window has to appear first.
  service::Service::SetContext(context);

  std::atomic<bool> servingEnded = false;
  std::thread serving([&] {
    server.serve();
    servingEnded = true;
  });
  // Announce only once requests are being taken, so a caller may connect the moment it reads the line.
  while (!server.running() && !servingEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (server.running()) std::cout << "READY http://127.0.0.1:" << port << "/ " << token << std::endl;
  // As the window does once it is shown; the services' end stops a run still under way.
  service::startAutomaticBackupIfDue();

  const bool stopped = !servingEnded && waitForStopSignal(stopSignals, servingEnded);
  server.stop();
  serving.join();
  if (!stopped) return fail("HTTP 服务意外停止");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread exists, so every thread inherits the mask and only the wait below takes them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A client that hangs up mid-answer must not end the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    return run(argc, argv, stopSignals);
  } catch (const Error& e) {
    return fail(e.text());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
