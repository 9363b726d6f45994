// The data directory's instance lock, in this process: flock locks belong to an open file, so a
// second lock here conflicts exactly as a second program would.
#include "platform/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>

#include "base/error.h"
#include "testing/temp_dir.h"

namespace velmora::platform {
namespace {

using velmora::testing::TempDir;

std::optional<std::string> refusal(const std::string& dir) {
  try {
    InstanceLock lock(dir);
    return std::nullopt;
  } catch (const Error& e) {
    return e.text();
  }
}

TEST(InstanceLock, ASecondLockOnTheSameDirectoryIsRefusedUntilTheFirstIsReleased) {
  TempDir dir;
  TempDir other;
  auto first = std::make_unique<InstanceLock>(dir.path().string());
  const auto refused = refusal(dir.path().string());
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "另一个墨衡簿程序（进程号 " + std::to_string(getpid()) + "）正在使用数据目录 " +
                          dir.path().string() + "，请先关闭它再启动");
  // Another directory is another program's business.
  EXPECT_FALSE(refusal(other.path().string()));

  first.reset();
  EXPECT_FALSE(refusal(dir.path().string()));
  // The file stays, so the next start finds it; it is never the reason for a refusal.
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / InstanceLock::kFileName));
}

TEST(InstanceLock, ALockHeldByAnotherProcessIsRefusedAndDroppedWhenItDies) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstanceLock lock(dir.path().string());
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const auto refused = refusal(dir.path().string());
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("进程号 " + std::to_string(child)), std::string::npos) << *refused;

  // Killed without a chance to clean up: the kernel releases the lock with the process.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(refusal(dir.path().string()));
  close(ready[0]);
  close(ready[1]);
}

TEST(InstanceLock, AFileThatCannotBeOpenedIsNamedWithItsCause) {
  TempDir dir;
  const std::string missing = (dir.path() / "nowhere").string();
  EXPECT_EQ(refusal(missing), "无法打开锁文件 " + missing + "/velmora.lock: 目录不存在");
  // A directory where the lock file should be.
  std::filesystem::create_directory(dir.path() / InstanceLock::kFileName);
  const auto refused = refusal(dir.path().string());
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused, "无法打开锁文件 " + (dir.path() / "velmora.lock").string() + ": 同名的目录已存在");
}

}  // namespace
}  // namespace velmora::platform
