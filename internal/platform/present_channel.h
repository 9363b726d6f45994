#pragma once
// A second start on the same data asks the running program to bring its window to the front
// instead of ending without a word. The running program listens on a Unix socket,
// "velmora.sock" beside the lock file, made only while it holds the instance lock (so a socket
// file left by a crash is replaced safely: no live program can own it then). The socket is the
// user's alone (mode 0600), and the listener answers only a peer of its own user, and only the
// one fixed request; anything else is closed unanswered.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace velmora::platform {

class InstanceLock;

class PresentListener {
 public:
  static constexpr const char* kFileName = "velmora.sock";

  // Starts listening when lock is held; otherwise, or when the folder refuses the socket (a
  // read-only data folder), it does not listen and the program runs as before. onPresent runs
  // on the listener's own thread, once per accepted request. peerUid is the user a peer must
  // be (tests give another to play a foreign peer).
  PresentListener(const std::string& dataDir, const InstanceLock& lock, std::function<void()> onPresent,
                  uid_t peerUid = getuidOfProcess());
  // Stops the thread and removes the socket file.
  ~PresentListener();
  PresentListener(const PresentListener&) = delete;
  PresentListener& operator=(const PresentListener&) = delete;

  bool listening() const;

  static uid_t getuidOfProcess();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Asks the program holding dataDir's lock to present its window. Answers the empty text when it
// said it would, otherwise why not ("没有响应", …). Keeps trying within patience while the
// running program may still be starting (its socket not yet made).
std::string askToPresent(const std::string& dataDir,
                         std::chrono::milliseconds patience = std::chrono::milliseconds(2000));

// The exchange, for tests that speak it by hand.
inline constexpr std::string_view kPresentRequest = "velmora present 1\n";
inline constexpr std::string_view kPresentAnswer = "presented\n";

}  // namespace velmora::platform
