/*
 * Runs resolveInside on a real directory tree that is built again for each test, with symbolic
 * links among its entries. A table pairs relative paths with the resolution and location expected;
 * a missing root throws instead of answering, so it has a test of its own.
 */
#include "platform/inside_root.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/error.h"
#include "testing/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// root/attachment/project/12/a.pdf, a link inside the root, one out of it, one to nothing.
class InsideRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "project" / "12");
    std::ofstream(root() / "project" / "12" / "a.pdf") << "pdf";
    fs::create_directories(dir.path() / "outside");
    std::ofstream(dir.path() / "outside" / "secret.txt") << "secret";
    fs::create_directory_symlink(root() / "project", root() / "alias");
    fs::create_directory_symlink(dir.path() / "outside", root() / "out");
    fs::create_directory_symlink("../outside", root() / "project" / "up");
    // lstat finds the link itself, so the path does not count as missing; following it then fails,
    // and that gives refused.
    fs::create_symlink(dir.path() / "nothing-here", root() / "dangling");
  }
  fs::path root() const { return dir.path() / "attachment"; }
  // resolveInside answers with links resolved, and the temporary directory may itself be reached
  // through one, so expected paths are resolved the same way before comparing.
  fs::path real(const fs::path& p) const { return fs::weakly_canonical(p); }

  testing::TempDir dir;
};

TEST_F(InsideRootTest, ResolvesNestedPathsWithEitherSeparatorAndRefusesEveryWayOut) {
  const fs::path pdf = real(root() / "project" / "12" / "a.pdf");
  // For customer\7\b.pdf the walk stops at customer, which does not exist, and appends 7 and b.pdf
  // unchecked: missing. A refused case expects an empty path.
  const struct {
    const char* relative;
    Resolution resolution;
    fs::path path;
  } cases[] = {
      {"project\\12\\a.pdf", Resolution::found, pdf},
      {"project/12/a.pdf", Resolution::found, pdf},
      {"project\\\\12\\.\\a.pdf", Resolution::found, pdf},
      {"alias\\12\\a.pdf", Resolution::found, pdf},  // a link that stays inside
      {"project\\12", Resolution::found, real(root() / "project" / "12")},
      {"", Resolution::found, real(root())},
      {"project\\12\\new.pdf", Resolution::missing, real(root()) / "project" / "12" / "new.pdf"},
      {"customer\\7\\b.pdf", Resolution::missing, real(root()) / "customer" / "7" / "b.pdf"},
      {"..\\velmora.db", Resolution::refused, {}},
      {"project\\..\\..\\velmora.db", Resolution::refused, {}},
      {"project/12/../12/a.pdf", Resolution::refused, {}},
      {"/etc/passwd", Resolution::refused, {}},
      {"\\etc\\passwd", Resolution::refused, {}},
      {"D:\\Windows\\win.ini", Resolution::refused, {}},
      {"out\\secret.txt", Resolution::refused, {}},
      {"out", Resolution::refused, {}},
      {"project\\up\\secret.txt", Resolution::refused, {}},
      {"dangling", Resolution::refused, {}},
      {"dangling\\x.pdf", Resolution::refused, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    const ResolvedPath r = resolveInside(root(), c.relative);
    EXPECT_EQ(r.resolution, c.resolution);
    EXPECT_EQ(r.path, c.path);
  }
  // The length is explicit because the text holds a NUL: 7 + 1 + 3 = 11 characters. Built from the
  // bare literal, the view would end at "project", an existing folder, and the answer would be
  // found.
  EXPECT_EQ(resolveInside(root(), std::string_view("project\0/12", 11)).resolution, Resolution::refused);
}

TEST_F(InsideRootTest, AMissingRootIsAChineseError) {
  try {
    resolveInside(dir.path() / "gone", "a.pdf");
    FAIL();
  } catch (const Error& e) {
    // The message names the root, not the relative path, since resolving the root fails before any
    // element is looked up.
    EXPECT_EQ(e.text(), "解析路径失败 " + (dir.path() / "gone").string() + ": 文件或文件夹不存在");
  }
}

}  // namespace
}  // namespace velmora::platform
