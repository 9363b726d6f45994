#pragma once
// The browser host's window-host context: there is no window, so dialogs answer from a queue
// that tests fill beforehand, and the clipboard is a variable tests can read back. Dialog
// requests are recorded so tests can check what the service asked for. Both the queue and the
// record are bounded, so a long run or a careless client cannot grow them without end.
#include <cstddef>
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
  // Answers waiting at most; a queue that would hold more is refused whole.
  static constexpr std::size_t kMaxQueuedAnswers = 1000;
  // Requests kept; past this the oldest are dropped.
  static constexpr std::size_t kMaxRecordedDialogs = 1000;

  // Answers the oldest queued answer ("" is a cancel), or "" when the queue is empty. Never blocks.
  std::string showDialog(platform::DialogKind kind, const platform::DialogRequest& request) override;
  void setClipboardText(const std::string& text) override;

  // Appends answers for the next dialogs, in order; false, queueing none, when the queue would
  // then hold more than kMaxQueuedAnswers.
  bool queueAnswers(const std::vector<std::string>& answers);
  // The latest kMaxRecordedDialogs dialog requests, oldest first.
  std::vector<RecordedDialog> recordedDialogs() const;
  // The last text given to the clipboard; "" before the first.
  std::string clipboardText() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> answers_;
  std::deque<RecordedDialog> dialogs_;
  std::string clipboard_;
};

}  // namespace velmora::browser_host
