/*
 * Stands in for a window: answers, recorded requests and clipboard share one mutex, so tests and
 * the service may call from different threads. queueAnswers fills the queue that showDialog
 * empties from the front, and the readers return copies.
 */
#include "scripted_host.h"

namespace velmora::browser_host {

const char* operationName(platform::DialogKind kind) {
  switch (kind) {
    case platform::DialogKind::OpenFile:
      return "SelectFile";
    case platform::DialogKind::SaveFile:
      return "SaveFile";
    case platform::DialogKind::SelectDirectory:
      return "SelectDirectory";
  }
  return "";
}

std::string ScriptedHostContext::showDialog(platform::DialogKind kind, const platform::DialogRequest& request) {
  std::lock_guard lock(mutex_);
  if (dialogs_.size() == kMaxRecordedDialogs) dialogs_.pop_front();
  // Recorded before the queue is looked at, so a dialog that finds no answer is on record too.
  dialogs_.push_back({kind, request});
  if (answers_.empty()) return {};
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void ScriptedHostContext::setClipboardText(const std::string& text) {
  std::lock_guard lock(mutex_);
  clipboard_ = text;
}

bool ScriptedHostContext::queueAnswers(const std::vector<std::string>& answers) {
  std::lock_guard lock(mutex_);
  // The queue never exceeds the limit, so the subtraction cannot wrap: with 990 waiting, 10 more
  // fit and 11 are refused.
  if (answers.size() > kMaxQueuedAnswers - answers_.size()) return false;
  answers_.insert(answers_.end(), answers.begin(), answers.end());
  return true;
}

std::vector<RecordedDialog> ScriptedHostContext::recordedDialogs() const {
  std::lock_guard lock(mutex_);
  return {dialogs_.begin(), dialogs_.end()};
}

std::string ScriptedHostContext::clipboardText() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

}  // namespace velmora::browser_host
