#include "platform/present_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/instance_lock.h"

namespace velmora::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A peer has this long to send the request or the answer.
constexpr milliseconds kExchangeLimit{1500};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The socket's address through the data folder's descriptor, so a folder of any length fits
// into sun_path (108 bytes): "/proc/self/fd/N/velmora.sock".
std::optional<sockaddr_un> addressIn(int dirFd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(dirFd) + "/" + PresentListener::kFileName;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::optional<uid_t> peerUidOf(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

// Reads until `expected` has come whole, something else has, or the time is up; answers whether
// exactly `expected` arrived. Never reads more than one byte past it.
bool receiveExactly(int fd, std::string_view expected, Clock::time_point deadline) {
  std::string got;
  while (got.size() < expected.size()) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[64];
    const size_t want = std::min(sizeof buffer, expected.size() - got.size());
    const ssize_t n = recv(fd, buffer, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got.append(buffer, static_cast<size_t>(n));
    if (expected.substr(0, got.size()) != got) return false;
  }
  return true;
}

bool sendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

struct PresentListener::State {
  Fd dir, socket, wake;
  std::function<void()> onPresent;
  uid_t peerUid = 0;
  std::thread thread;

  void serve(int client) const {
    const auto peer = peerUidOf(client);
    if (!peer || *peer != peerUid) return;  // another user's process: not a word
    if (!receiveExactly(client, kPresentRequest, Clock::now() + kExchangeLimit)) return;
    onPresent();
    (void)sendAll(client, kPresentAnswer);
  }

  void run() const {
    while (true) {
      pollfd waiting[2] = {{socket.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
      if (poll(waiting, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waiting[1].revents != 0) return;
      if ((waiting[0].revents & POLLIN) == 0) continue;
      Fd client(accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (client) serve(client.get());
    }
  }
};

uid_t PresentListener::getuidOfProcess() { return getuid(); }

PresentListener::PresentListener(const std::string& dataDir, const InstanceLock& lock,
                                 std::function<void()> onPresent, uid_t peerUid)
    : state_(std::make_unique<State>()) {
  // Without the lock another program may own the socket; never touch it then.
  if (!lock.held()) return;
  State& s = *state_;
  s.onPresent = std::move(onPresent);
  s.peerUid = peerUid;
  s.dir = Fd(open(dataDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!s.dir) return;
  const auto address = addressIn(s.dir.get());
  if (!address) return;
  s.socket = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.socket) return;
  // Holding the lock, any socket file here is one a crashed run left: nobody listens on it.
  if (unlinkat(s.dir.get(), kFileName, 0) != 0 && errno != ENOENT) {
    s.socket = Fd();
    return;
  }
  // The mode is set right after binding; until then the peer check keeps other users out.
  if (bind(s.socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      fchmodat(s.dir.get(), kFileName, 0600, 0) != 0 || listen(s.socket.get(), 4) != 0) {
    (void)unlinkat(s.dir.get(), kFileName, 0);
    s.socket = Fd();
    return;
  }
  s.wake = Fd(eventfd(0, EFD_CLOEXEC));
  if (!s.wake) {
    (void)unlinkat(s.dir.get(), kFileName, 0);
    s.socket = Fd();
    return;
  }
  s.thread = std::thread([&s] { s.run(); });
}

PresentListener::~PresentListener() {
  State& s = *state_;
  if (!s.socket) return;
  const uint64_t one = 1;
  (void)!write(s.wake.get(), &one, sizeof one);
  if (s.thread.joinable()) s.thread.join();
  // Still under the lock (it outlives the listener), so the file is this run's own.
  (void)unlinkat(s.dir.get(), kFileName, 0);
}

bool PresentListener::listening() const { return static_cast<bool>(state_->socket); }

std::string askToPresent(const std::string& dataDir, milliseconds patience) {
  const Fd dir(open(dataDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return "无法打开数据目录";
  const auto address = addressIn(dir.get());
  if (!address) return "没有响应";
  const auto deadline = Clock::now() + patience;
  while (true) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return "没有响应";
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      // Only a program of this user is asked; a socket someone else made here is not.
      const auto peer = peerUidOf(fd.get());
      if (!peer || *peer != getuid()) return "没有响应";
      if (!sendAll(fd.get(), kPresentRequest)) return "没有响应";
      return receiveExactly(fd.get(), kPresentAnswer, Clock::now() + kExchangeLimit) ? "" : "没有响应";
    }
    // No socket yet, or one a crash left: the running program may still be starting.
    const bool mayComeUp = errno == ENOENT || errno == ECONNREFUSED;
    if (!mayComeUp || Clock::now() >= deadline) return "没有响应";
    std::this_thread::sleep_for(milliseconds(100));
  }
}

}  // namespace velmora::platform
