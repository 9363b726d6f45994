#pragma once
// When the page's first screen has been drawn. The page's entry fires the DOM event
// "velmora:first-screen" once its first screen (the sign-in form) is in the document; a script
// of the host's, put into the top frame before any of the page's, then waits for that screen's
// frame and tells the host. The host starts what the first screen does not need only then.
// With the start-up trace on, the same script also reports when the page's scripts have run.
#include <functional>
#include <memory>
#include <string_view>

#include <webkit2/webkit2.h>

namespace velmora::host::gtk {

// The message handler the script posts to (window.webkit.messageHandlers.NAME).
inline constexpr const char* kFirstFrameHandlerName = "velmoraStartup";

// The script's text; traceStages adds the trace's page stages.
std::string firstFrameScript(bool traceStages);

// The stage a message names, or the empty view when the text is none of the script's.
std::string_view startupStageOf(std::string_view message);
// The stage after which the first screen is on the screen.
inline constexpr std::string_view kFirstFrameStage = "first frame";

class FirstFrameWatch {
 public:
  // Main thread. Adds the script and its handler to the manager; afterFirstFrame runs once, on
  // the main thread, when both the first frame has been reported and start() has been called, or
  // when the page has said nothing within fallbackSeconds of start() (a page that failed to load
  // must not hold that work back for ever).
  FirstFrameWatch(WebKitUserContentManager* manager, std::function<void()> afterFirstFrame);
  ~FirstFrameWatch();
  FirstFrameWatch(const FirstFrameWatch&) = delete;
  FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;

  // Main thread: the window is shown; the fallback's time starts.
  void start(unsigned fallbackSeconds = 10);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velmora::host::gtk
