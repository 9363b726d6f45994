// Where the data lives: beside a writable executable, else in the user's data folder.
#include "platform/app_directory.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/error.h"
#include "testing/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;

TEST(DataDirectory, UserDataFolderFollowsTheEnvironment) {
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/srv/xdg", "/home/li", "/srv/xdg/velmora"},
      {nullptr, "/home/li", "/home/li/.local/share/velmora"},
      {"", "/home/li", "/home/li/.local/share/velmora"},
      {"relative/xdg", "/home/li", "/home/li/.local/share/velmora"},  // a relative value is ignored
      {"/srv/xdg", nullptr, "/srv/xdg/velmora"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
    EXPECT_EQ(userDataDirectory(c.xdg, c.home), c.expected);
  }
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    try {
      userDataDirectory(nullptr, home);
      ADD_FAILURE() << "no HOME accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.text(), "无法确定用户数据目录: 没有设置 HOME");
    }
  }
}

TEST(DataDirectory, AWritableExecutableFolderKeepsTheData) {
  TempDir exe;
  TempDir xdg;
  EXPECT_EQ(chooseDataDirectory(exe.path().string(), xdg.path().c_str(), "/nonexistent"), exe.path().string());
  EXPECT_TRUE(fs::is_empty(exe.path())) << "the write check leaves its file behind";
  EXPECT_TRUE(fs::is_empty(xdg.path())) << "the user's data folder is made although unused";
}

// Runs body in a child process in which dir is a read-only mount (root writes through permission
// bits, so only a read-only file system refuses it as it refuses an installed program's user) or,
// for an ordinary user, a folder without write permission. Answers the child's exit status, or -1
// when no read-only folder can be had here.
template <typename Body>
int inReadOnlyFolder(const fs::path& dir, Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0) {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        _exit(100);
      }
    } else if (chmod(dir.c_str(), 0555) != 0) {
      _exit(100);
    }
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  chmod(dir.c_str(), 0755);
  if (!WIFEXITED(status)) return 99;
  return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

TEST(DataDirectory, AReadOnlyExecutableFolderSendsTheDataToTheUsersFolder) {
  TempDir exe;
  TempDir base;
  const fs::path xdg = base.path() / "not" / "yet";
  // Each failed expectation in the child is one bit of its exit status.
  const int status = inReadOnlyFolder(exe.path(), [&] {
    int faults = 0;
    if (canCreateFilesIn(exe.path().string())) faults |= 1;
    std::string chosen;
    try {
      chosen = chooseDataDirectory(exe.path().string(), xdg.c_str(), "/nonexistent");
    } catch (const Error&) {
      faults |= 2;
    }
    if (chosen != (xdg / "velmora").string()) faults |= 4;
    return faults;
  });
  if (status == -1) GTEST_SKIP() << "no read-only folder can be made here (no mount namespace)";
  EXPECT_EQ(status & 1, 0) << "files could be made in the read-only folder";
  EXPECT_EQ(status & 2, 0) << "the choice failed";
  EXPECT_EQ(status & 4, 0) << "the user's data folder was not chosen";
  EXPECT_EQ(status & ~7, 0) << "the child ended with " << status;
  ASSERT_TRUE(fs::is_directory(xdg / "velmora"));
  EXPECT_EQ(fs::status(xdg / "velmora").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(exe.path()));
}

TEST(DataDirectory, AUserDataFolderThatCannotBeMadeIsAnErrorNamingIt) {
  TempDir exe;
  TempDir base;
  const fs::path blocker = base.path() / "file";
  std::ofstream(blocker) << "x";
  const int status = inReadOnlyFolder(exe.path(), [&] {
    try {
      chooseDataDirectory(exe.path().string(), blocker.c_str(), nullptr);
    } catch (const Error& e) {
      return e.text().rfind("创建数据目录失败 " + (blocker / "velmora").string() + ": ", 0) == 0 ? 0 : 1;
    }
    return 2;
  });
  if (status == -1) GTEST_SKIP() << "no read-only folder can be made here (no mount namespace)";
  EXPECT_EQ(status, 0) << "1: the text names another folder, 2: no error";
}

}  // namespace
}  // namespace velmora::platform
