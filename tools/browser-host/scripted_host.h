#pragma once
// The browser host's window-host context: there is no window, so dialogs answer from a queue
// that tests fill beforehand, and the clipboard is a variable tests can read back. Every
// request is recorded so tests can check what the service asked for.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_context.h"

namespace velmora::browser_host {

struct RecordedDialog {
  platform::DialogKind kind;
  platform::DialogRequest request;
};

// The operation that asks for a dialog of this kind: "SelectFile", "SaveFile" or "SelectDirectory".
const char* operationName(platform::DialogKind kind);

class ScriptedHostContext : public platform::HostContext {
 public:
  // Answers the oldest queued answer ("" is a cancel), or "" when the queue is empty. Never blocks.
  std::string showDialog(platform::DialogKind kind, const platform::DialogRequest& request) override;
  void setClipboardText(const std::string& text) override;

  // Appends answers for the next dialogs, in order.
  void queueAnswers(const std::vector<std::string>& answers);
  // Every dialog request since start, oldest first.
  std::vector<RecordedDialog> recordedDialogs() const;
  // The last text given to the clipboard; "" before the first.
  std::string clipboardText() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> answers_;
  std::vector<RecordedDialog> dialogs_;
  std::string clipboard_;
};

}  // namespace velmora::browser_host
