// The exchange by which a second start brings the running program's window to the front, over a
// real socket in a temporary data folder.
#include "platform/present_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/instance_lock.h"
#include "testing/temp_dir.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using velmora::testing::TempDir;

std::string socketPath(const TempDir& dir) { return dir.file(PresentListener::kFileName); }

// Connects by hand, sends the bytes, half-closes, and answers what came back before the
// listener closed (it closes unanswered on anything but the request).
std::string exchangeByHand(const TempDir& dir, const std::string& bytes) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath(dir).c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
  // The listener may close in the middle of a flood; what matters is what it answers.
  (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[256];
  pollfd waiting{fd, POLLIN, 0};
  while (poll(&waiting, 1, 5000) > 0) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

struct Listening {
  TempDir dir;
  InstanceLock lock{dir.path().string()};
  std::atomic<int> presented{0};
  std::unique_ptr<PresentListener> listener;
  explicit Listening(uid_t peer = PresentListener::getuidOfProcess())
      : listener(std::make_unique<PresentListener>(dir.path().string(), lock, [this] { ++presented; }, peer)) {}
};

TEST(PresentChannel, TheRequestOfTheSameUserPresentsAndTheSocketIsTheUsersAlone) {
  Listening running;
  ASSERT_TRUE(running.listener->listening());
  struct stat info{};
  ASSERT_EQ(stat(socketPath(running.dir).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  EXPECT_EQ(askToPresent(running.dir.path().string()), "");
  EXPECT_EQ(askToPresent(running.dir.path().string()), "");
  EXPECT_EQ(running.presented, 2);

  // A closing run takes its socket with it.
  running.listener.reset();
  EXPECT_FALSE(std::filesystem::exists(socketPath(running.dir)));
  EXPECT_EQ(askToPresent(running.dir.path().string(), 200ms), "没有响应");
}

TEST(PresentChannel, AnythingButTheOneRequestIsClosedUnansweredAndTheListenerGoesOn) {
  Listening running;
  ASSERT_TRUE(running.listener->listening());
  const std::string request(kPresentRequest);
  const std::string cases[] = {
      "",                                      // connects and says nothing
      "hello\n",                               // another program's words
      "velmora present 2\n",                   // another version
      request.substr(0, request.size() - 1),   // cut short
      "x" + request,                           // the request behind other bytes
      std::string(100000, 'a'),                // a flood
  };
  for (const auto& bytes : cases) {
    EXPECT_EQ(exchangeByHand(running.dir, bytes), "") << bytes.substr(0, 40);
  }
  EXPECT_EQ(running.presented, 0);
  // The exact request by hand is answered, and the listener still serves after all that.
  EXPECT_EQ(exchangeByHand(running.dir, request), std::string(kPresentAnswer));
  EXPECT_EQ(askToPresent(running.dir.path().string()), "");
  EXPECT_EQ(running.presented, 2);
}

TEST(PresentChannel, APeerOfAnotherUserIsNotServed) {
  // The listener expects a user this process is not, so this process plays the foreign peer.
  Listening running(PresentListener::getuidOfProcess() + 1);
  ASSERT_TRUE(running.listener->listening());
  EXPECT_EQ(askToPresent(running.dir.path().string(), 200ms), "没有响应");
  EXPECT_EQ(exchangeByHand(running.dir, std::string(kPresentRequest)), "");
  EXPECT_EQ(running.presented, 0);
}

TEST(PresentChannel, WithoutAListenerTheAskSaysSo) {
  TempDir empty;
  EXPECT_EQ(askToPresent(empty.path().string(), 200ms), "没有响应");
  EXPECT_EQ(askToPresent(empty.file("nowhere"), 200ms), "无法打开数据目录");
  // The name taken by something that is no socket: the program runs without a listener.
  TempDir taken;
  std::filesystem::create_directory(taken.path() / PresentListener::kFileName);
  InstanceLock lock(taken.path().string());
  int presented = 0;
  PresentListener listener(taken.path().string(), lock, [&] { ++presented; });
  EXPECT_FALSE(listener.listening());
  EXPECT_EQ(askToPresent(taken.path().string(), 200ms), "没有响应");
  EXPECT_EQ(presented, 0);
}

TEST(PresentChannel, ASocketLeftByAKilledRunIsReplacedByTheNextHolderOfTheLock) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock lock(dir.path().string());
    PresentListener listener(dir.path().string(), lock, [] {});
    (void)!write(ready[1], listener.listening() ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(askToPresent(dir.path().string()), "");
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  // The file stays behind; nobody answers on it.
  struct stat info{};
  ASSERT_EQ(stat(socketPath(dir).c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(askToPresent(dir.path().string(), 200ms), "没有响应");

  InstanceLock lock(dir.path().string());
  int presented = 0;
  PresentListener listener(dir.path().string(), lock, [&] { ++presented; });
  ASSERT_TRUE(listener.listening());
  EXPECT_EQ(askToPresent(dir.path().string()), "");
  EXPECT_EQ(presented, 1);
}

// A folder whose path is longer than a socket address can hold still works.
TEST(PresentChannel, ADeepDataFolderStillListens) {
  TempDir dir;
  std::filesystem::path deep = dir.path();
  for (int i = 0; i < 8; ++i) deep /= "数据目录的一个很长的名字";
  std::filesystem::create_directories(deep);
  ASSERT_GT(deep.string().size(), sizeof(sockaddr_un::sun_path));
  InstanceLock lock(deep.string());
  int presented = 0;
  PresentListener listener(deep.string(), lock, [&] { ++presented; });
  ASSERT_TRUE(listener.listening());
  EXPECT_EQ(askToPresent(deep.string()), "");
  EXPECT_EQ(presented, 1);
}

}  // namespace
}  // namespace velmora::platform
