#pragma once
// The desktop program's window: its options and its run.
#include <functional>
#include <future>

#include "host/window_host.h"

namespace velmora::bridge {
class Dispatcher;
}

namespace velmora::app {

// The window options: title, sizes, the embedded front end, the bound service and the
// start-up hook that hands the host's context to the service.
host::WindowOptions windowOptions(const bridge::Dispatcher& bound);

// Builds the one Service and its operation table and runs the window host until the window
// has been closed. servicesReady is the opening of the data, running beside the window's start:
// calls wait for it, the window is shown once it has finished, and its failure is thrown from
// here. afterFirstFrame is where work the sign-in screen does not need is started (main thread,
// once the first screen has been drawn). Throws velmora::Error when the host cannot run.
void runWindow(std::shared_future<void> servicesReady, std::function<void()> afterFirstFrame = {});

}  // namespace velmora::app
