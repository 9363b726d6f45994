#pragma once
// The generator's command line:
//   stress_generate --data-dir DIR [--seed N] [--scale F] [--force]
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::stress {

struct Options {
  std::string dataDir;
  std::uint64_t seed = 1;
  double scale = 1.0;
  bool force = false;  // replace a velmora.db already in the directory
};

inline constexpr const char* kUsage = "用法: stress_generate --data-dir DIR [--seed N] [--scale F] [--force]";

// Throws velmora::Error naming the fault and ending with the usage line.
Options parseOptions(const std::vector<std::string>& args);

}  // namespace velmora::stress
