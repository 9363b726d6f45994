#pragma once
// The host context of the GTK window: dialogs and the clipboard for the service. The service
// calls it on its worker threads; the work is handed to the main thread, where GTK lives, and
// the worker waits for the answer.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>

#include "platform/host_context.h"

namespace velmora::host::gtk {

class GtkHostContext final : public platform::HostContext, public std::enable_shared_from_this<GtkHostContext> {
 public:
  // Main thread. The window must stay alive until close() has been called.
  static std::shared_ptr<GtkHostContext> create(GtkWindow* window);

  // Worker threads. One dialog is shown at a time; a second caller waits its turn.
  // After close() both answer at once: "" for a dialog, nothing for the clipboard.
  std::string showDialog(platform::DialogKind kind, const platform::DialogRequest& request) override;
  void setClipboardText(const std::string& text) override;

  // Main thread, when the window is going away: callers still waiting get "".
  void close();

 private:
  explicit GtkHostContext(GtkWindow* window) : window_(window) {}

  struct Outcome;
  // Runs work on the main thread and waits until it has called finish() on the outcome,
  // or until close().
  void runOnMainThread(const std::shared_ptr<Outcome>& outcome, std::function<void()> work);
  void finish(const std::shared_ptr<Outcome>& outcome, std::string answer);

  GtkWindow* window_;  // main thread only; null after close()
  std::mutex dialogTurn_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closed_ = false;
};

}  // namespace velmora::host::gtk
