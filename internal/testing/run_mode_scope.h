#pragma once
// For tests: the process runs in the given mode while the scope lives, and in the one before after.
#include "service/run_mode.h"

namespace velmora::testing {

class RunModeScope {
 public:
  explicit RunModeScope(service::RunMode mode) : previous_(service::runMode()) { service::setRunMode(mode); }
  ~RunModeScope() { service::setRunMode(previous_); }
  RunModeScope(const RunModeScope&) = delete;
  RunModeScope& operator=(const RunModeScope&) = delete;

 private:
  service::RunMode previous_;
};

}  // namespace velmora::testing
