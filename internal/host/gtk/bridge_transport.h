#pragma once
// The desktop transport of the bridge: the page's calls arrive as script messages with a
// reply, each runs Dispatcher::call on a worker thread (threads are reused, and a new one
// starts whenever all are busy, so calls always run side by side), and its answer goes back to
// the page exactly once, on the main thread. Only the top frame's bridge script can make a
// call: any other message is refused unrun. After close() answers are dropped, so a call that
// finishes after the window has gone never touches it.
#include <cstddef>
#include <memory>

#include <webkit2/webkit2.h>

namespace velmora::bridge {
class Dispatcher;
}

namespace velmora::host::gtk {

class BridgeTransport {
 public:
  // Main thread. Registers the message handler and adds the bridge script for the dispatcher's
  // operations, with a key of this transport's own, to the manager. Throws velmora::Error when
  // no key can be made. The dispatcher must outlive every call: see waitForCalls().
  BridgeTransport(WebKitUserContentManager* manager, const bridge::Dispatcher& dispatcher);
  // Closes the transport (no wait).
  ~BridgeTransport();
  BridgeTransport(const BridgeTransport&) = delete;
  BridgeTransport& operator=(const BridgeTransport&) = delete;

  // Main thread. No further calls are taken; answers of calls still running are dropped.
  void close();
  // Blocks until every call that was started has finished on its worker thread.
  void waitForCalls();
  // How many answers were dropped because they came after close().
  std::size_t droppedReplies() const;

  struct Channel;

 private:
  std::shared_ptr<Channel> channel_;
};

}  // namespace velmora::host::gtk
