#pragma once
// The desktop program's window: its options and its run.
#include "host/window_host.h"

namespace velmora::bridge {
class Dispatcher;
}

namespace velmora::app {

// The window options: title, sizes, the embedded front end, the bound service and the
// start-up hook that hands the host's context to the service.
host::WindowOptions windowOptions(const bridge::Dispatcher& bound);

// Builds the one Service and its operation table and runs the window host until the window
// has been closed. Throws velmora::Error when the host cannot run.
void runWindow();

}  // namespace velmora::app
