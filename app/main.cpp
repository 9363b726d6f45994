// 墨衡簿: the entry point. The program takes no arguments and writes no log; a start-up
// failure ends it with exit status 1 and one line with the reason on standard error.
#include <exception>
#include <iostream>

#include "app/app.h"
#include "base/error.h"
#include "platform/app_directory.h"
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
    velmora::service::startServices(velmora::platform::applicationDirectory());
    velmora::app::runWindow();
  } catch (const velmora::Error& e) {
    // The database is left open on purpose: its journal is folded in on the next open.
    return failWith(e.what());
  } catch (const std::exception& e) {
    return failWith(e.what());
  }
  velmora::service::stopServices();
  return 0;
}
