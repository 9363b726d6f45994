#pragma once
// An opt-in trace of the program's start, stage by stage: with VELMORA_TRACE_STARTUP=1 in the
// environment each stage writes one line to standard error,
//
//   velmora-startup MONOTONIC_MS SINCE_FIRST_STAGE_MS STAGE
//
// MONOTONIC_MS is CLOCK_MONOTONIC, the same clock in every process, so whoever started the
// program (bench/desktop/run) subtracts its own reading taken before the fork to count from the
// process's start. Without the variable a stage costs one test of a flag set once.
#include <string_view>

namespace velmora::platform {

bool startupTraceEnabled() noexcept;

// Any thread. Writes the stage's line when the trace is on.
void traceStartupStage(std::string_view stage) noexcept;

}  // namespace velmora::platform
