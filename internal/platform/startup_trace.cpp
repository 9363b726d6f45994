/*
 * Reads the environment switch once and, when it is on, writes each startup stage to standard
 * error as a single line. Both public functions go through trace(), whose first call fixes the
 * flag and the zero point for the elapsed time.
 */
#include "platform/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmora::platform {
namespace {

double millisOf(clockid_t clock) noexcept {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Trace {
  bool on = false;
  double first = 0;  // the first stage's time
  Trace() {
    const char* value = std::getenv("VELMORA_TRACE_STARTUP");
    on = value != nullptr && std::strcmp(value, "1") == 0;
    first = millisOf(CLOCK_MONOTONIC);
  }
};

const Trace& trace() noexcept {
  // Initialised on first use, and the language makes concurrent first calls wait until it is
  // complete.
  static const Trace instance;
  return instance;
}

}  // namespace

bool startupTraceEnabled() noexcept { return trace().on; }

void traceStartupStage(std::string_view stage) noexcept {
  const Trace& t = trace();
  if (!t.on) return;
  const double monotonic = millisOf(CLOCK_MONOTONIC);
  const double sinceFirst = monotonic - t.first;
  // One write per line, so lines of different threads never interleave.
  char line[256];
  const int n = std::snprintf(line, sizeof line, "velmora-startup %.3f %.1f %.*s\n", monotonic, sinceFirst,
                              static_cast<int>(stage.size()), stage.data());
  // snprintf returns the untruncated length, so a result of 300 is cut to the 255 characters that
  // line really holds.
  if (n > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
}

}  // namespace velmora::platform
