#pragma once
// The program's web view: its own ephemeral web context with the asset scheme, the guard and
// the bridge transport. The window host puts it into the window; the tests build one around
// a test page of their own to reach the same transport.
#include <memory>

#include <webkit2/webkit2.h>

#include "host/gtk/bridge_transport.h"
#include "host/gtk/progress_channel.h"
#include "host/window_host.h"

namespace velmora::host::gtk {

struct AppWebView {
  WebKitWebView* view = nullptr;  // floating until it is put into a container
  std::unique_ptr<BridgeTransport> transport;
  std::unique_ptr<ProgressChannel> progress;
};

// Main thread, before GTK starts and before any web view exists: settles how WebKit draws for
// the whole process. A choice the user made in the environment is kept.
void prepareWebKitProcess();

// Main thread. Nothing is loaded yet: load kAppStartUri when the view is in place. The view
// keeps no data on disk (no cache, cookies or storage survive the process).
AppWebView createAppWebView(AssetLookup assets, const bridge::Dispatcher& dispatcher);

}  // namespace velmora::host::gtk
