#pragma once
// Test and benchmark support: the program's web view in a real window, driven from C++.
// It loads a page through the same asset scheme and bridge transport as the program and
// runs scripts in it. Main thread only; needs a display.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "host/gtk/app_web_view.h"

namespace velmora::host::gtk::testing {

// gtk_init_check once; false without a display.
bool initGtk();

// Runs the main loop until done() holds or the time is up; answers done().
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
// Runs the main loop for a while.
void runFor(std::chrono::milliseconds duration);

class WebViewHarness {
 public:
  WebViewHarness(AssetLookup assets, const bridge::Dispatcher& dispatcher, int width = 1180, int height = 800);
  ~WebViewHarness();
  WebViewHarness(const WebViewHarness&) = delete;
  WebViewHarness& operator=(const WebViewHarness&) = delete;

  // Loads the address and waits for the load to finish; false when it failed or timed out.
  bool load(const std::string& uri = kStartUri);
  // Runs the body of an async function in the page ("return await …;") and answers what it
  // returned, converted to JSON text; std::nullopt when the script threw or timed out.
  std::optional<std::string> evaluate(const std::string& body);
  // The last error text of evaluate().
  const std::string& lastError() const { return lastError_; }

  GtkWindow* window() const { return window_; }
  // The X window of the test window, for tools that send real input (xdotool).
  unsigned long xid() const;
  WebKitWebView* view() const { return web_.view; }
  BridgeTransport& transport() const { return *web_.transport; }
  int finishedLoads() const { return finishedLoads_; }

  // Destroys the window and the view now; the transport stays for inspection.
  void destroyWindow();

  static constexpr const char* kStartUri = "velmora://app/";

 private:
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);

  GtkWindow* window_ = nullptr;
  AppWebView web_;
  int finishedLoads_ = 0;
  int failedLoads_ = 0;
  std::string lastError_;
};

}  // namespace velmora::host::gtk::testing
