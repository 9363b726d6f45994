#pragma once
// velmora-server --data-dir DIR --listen ADDR [--port N] [--cert FILE --key FILE]
//                [--idle-minutes N] [--upload-limit-mb N] | --help
#include <chrono>
#include <cstdint>
#include <string>

namespace velmora::server {

struct ServerCommandLine {
  std::string dataDir;
  std::string listen;          // one address of this computer, never a wildcard
  int port = 8443;             // 0: any free port
  std::string certificate;     // both or neither
  std::string key;
  std::chrono::milliseconds idle = std::chrono::minutes(30);
  std::uint64_t uploadLimitBytes = 512ull << 20;
  bool help = false;
};

const char* serverUsageText();

// Each option at most once, as "--name VALUE" or "--name=VALUE". The idle time may be a fraction
// of a minute ("0.05" is three seconds). Throws velmora::Error with a one-line text.
ServerCommandLine parseServerCommandLine(int argc, const char* const* argv);

}  // namespace velmora::server
