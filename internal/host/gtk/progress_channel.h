#pragma once
// The desktop side of progress reports: while open, every report of a long call becomes a tiny
// script the web view runs on the main thread, handing the report to the page's listeners (see
// bridgeScript). After close() reports are dropped, so a call that reports after the window has
// gone never touches it.
#include <memory>

#include <webkit2/webkit2.h>

namespace velmora::host::gtk {

class ProgressChannel {
 public:
  // Main thread. Installs itself as the sink of progress reports.
  explicit ProgressChannel(WebKitWebView* view);
  ~ProgressChannel();
  ProgressChannel(const ProgressChannel&) = delete;
  ProgressChannel& operator=(const ProgressChannel&) = delete;

  // Main thread. No report reaches the view after this.
  void close();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora::host::gtk
