/*
 * Keeps the run mode in one process-wide atomic, desktop until setRunMode changes it, so threads
 * can read it without a lock.
 */
#include "service/run_mode.h"

#include <atomic>

#include "service/service.h"

namespace velmora::service {
namespace {

std::atomic<RunMode> gRunMode = RunMode::Desktop;

}  // namespace

void setRunMode(RunMode mode) { gRunMode = mode; }

RunMode runMode() { return gRunMode; }

std::string_view runModeName(RunMode mode) { return mode == RunMode::Server ? "server" : "desktop"; }

std::string Service::GetRunMode() { return std::string(runModeName(runMode())); }

}  // namespace velmora::service
