#pragma once
// The browser host's command line: velmora-browser-host --data-dir DIR [--port N] | --help.
#include <string>

namespace velmora::browser_host {

struct CommandLine {
  std::string dataDir;  // as given; made absolute by the caller
  int port = 0;         // 0: any free port
  bool help = false;    // --help or -h: print usageText() and exit 0; nothing else is read
};

// What --help prints: the options, the READY line and how the host ends.
const char* usageText();

// Accepts "--help" or "-h" anywhere, or "--data-dir DIR" or "--data-dir=DIR", "--port N" or "--port=N", each at most once.
// Throws velmora::Error with a one-line text naming the fault.
CommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace velmora::browser_host
