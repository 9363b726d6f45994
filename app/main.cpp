// 墨衡簿: the entry point. The program takes no arguments and writes no log; a start-up
// failure ends it with exit status 1 and one line with the reason on standard error.
#include <exception>
#include <iostream>

#include "app/app.h"
#include "base/error.h"
#include "platform/app_directory.h"
#include "platform/instance_lock.h"
#include "service/startup.h"

namespace {

int failWith(const char* reason) {
  std::cerr << reason << '\n';
  return 1;
}

}  // namespace

int main() {
  try {
    // Data lives beside the executable, whatever the working directory.
    const std::string dataDir = velmora::platform::applicationDirectory();
    // A second copy on the same data would write beside the first; it stops here instead.
    const velmora::platform::InstanceLock lock(dataDir);
    velmora::service::startServices(dataDir);
    velmora::app::runWindow();
    velmora::service::stopServices();
  } catch (const velmora::Error& e) {
    // The database is left open on purpose: its journal is folded in on the next open.
    return failWith(e.what());
  } catch (const std::exception& e) {
    return failWith(e.what());
  }
  return 0;
}
