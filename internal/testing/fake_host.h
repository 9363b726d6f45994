#pragma once
// The one fake window host of the tests: answers dialogs from a script, remembers what it was
// asked and what went to the clipboard, and can be told to fail like a host that cannot show one.
#include <deque>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/host_context.h"

namespace velmora::testing {

class FakeHost : public platform::HostContext {
 public:
  std::string showDialog(platform::DialogKind kind, const platform::DialogRequest& request) override {
    kinds.push_back(kind);
    requests.push_back(request);
    if (failWith) throw Error(failWith);
    if (answers.empty()) return "";
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void setClipboardText(const std::string& text) override { clipboard = text; }

  const platform::DialogRequest& last() const { return requests.back(); }

  std::deque<std::string> answers;  // the paths "chosen", in order; "" (or none left) is a cancel
  std::vector<platform::DialogKind> kinds;
  std::vector<platform::DialogRequest> requests;
  std::string clipboard;
  const char* failWith = nullptr;
};

}  // namespace velmora::testing
