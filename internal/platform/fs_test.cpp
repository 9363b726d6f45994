/*
 * Runs the files seam against real files in a temporary directory and compares both what is left
 * on disk and the exact Chinese message. Failure paths are reached through FileFaultGuard, which
 * makes the nth file operation fail with a chosen errno; failEveryStep moves n through a whole
 * operation until nothing fails. Tests that list a directory expect an exact set of names, so a
 * forgotten temporary fails them as surely as wrong content does. Links, hard links, a pipe, a
 * killed child process and several threads cover the cases that plain files cannot show.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/atomic_file.h"
#include "platform/beneath.h"
#include "platform/fault_injection.h"
#include "platform/temp_file.h"
#include "testing/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so the comparisons with non-empty content
// also prove that the file exists.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The fixed seed gives the same bytes on every run, so a failure can be repeated. Random content
// also shows up chunks that were swapped or written twice, which a repeated byte would hide.
std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 engine(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(engine());
  return s;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Runs op with the nth file operation failing, for n = 1, 2, … until a run meets no fault;
// check sees each failed run. Answers how many failure steps there were.
template <typename Op, typename Check>
long failEveryStep(int errnum, Op op, Check check) {
  // An operation of five steps runs six times: n = 1 to 5 each meet the fault, n = 6 goes past the
  // end and the answer is 5. That last run succeeds, so callers can check the finished result
  // afterwards. Earlier failed runs must leave a state from which op can start again.
  for (long n = 1;; ++n) {
    std::string message;
    {
      // The guard ends with this block, before check runs, so file operations made by check are
      // neither counted nor failed.
      FileFaultGuard fault(n, errnum);
      try {
        op();
      } catch (const Error& e) {
        // Only Error is caught; another exception type passes through and fails the test.
        message = e.text();
      }
      if (!fault.fired()) {
        EXPECT_EQ(message, "") << "a run without a fault failed";
        return n - 1;
      }
    }
    SCOPED_TRACE("fault at file operation " + std::to_string(n));
    // An empty message here means op met the fault and returned as if all had gone well.
    EXPECT_NE(message, "") << "the fault went unreported";
    check(message);
  }
}

// The test framework builds a new fixture object for each test, so the tests can reuse names such
// as src.bin without meeting each other's files.
class FilesTest : public ::testing::Test {
 protected:
  fs::path file(const std::string& name) const { return dir.path() / name; }
  testing::TempDir dir;
};

TEST_F(FilesTest, CopiesAFileOfSeveralChunksByteForByteIntoNewDirectories) {
  // With chunks of 1048576 bytes this makes 2109497 bytes: two full chunks and a short one of
  // 12345, so the end of the file does not fall on a chunk boundary.
  const std::string bytes = randomBytes(2 * kCopyChunkBytes + 12345, 1);
  writeAll(file("src.bin"), bytes);
  copyFile(file("src.bin"), file("out/deep/copy.bin"));
  EXPECT_EQ(readAll(file("out/deep/copy.bin")), bytes);
  // The copy is written under a temporary name beside the target; finding one name here shows that
  // it was renamed and not left behind.
  EXPECT_EQ(namesIn(file("out/deep")), std::set<std::string>{"copy.bin"});
  // An ordinary file the user may change.
  EXPECT_NE(fs::status(file("out/deep/copy.bin")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(FilesTest, AFailedCopyLeavesTheOldTargetAndNoPartialFile) {
  // Three full chunks and 7 bytes more, so the fault also lands on reads and writes in the middle
  // of the file, when part of the new content is already in the temporary.
  const std::string bytes = randomBytes(3 * kCopyChunkBytes + 7, 2);
  writeAll(file("src.bin"), bytes);
  fs::create_directory(file("out"));
  writeAll(file("out/copy.bin"), "old copy");
  const long steps = failEveryStep(
      EIO, [&] { copyFile(file("src.bin"), file("out/copy.bin")); },
      [&](const std::string& message) {
        EXPECT_NE(message.find("磁盘读写错误"), std::string::npos) << message;
        // The message names the path at fault, which changes with the step: the source when it is
        // examined or read, the target when it is examined or written, the parent when ensureDir
        // looks at it.
        EXPECT_TRUE(message.rfind("复制文件失败 " + file("src.bin").string() + ": ", 0) == 0 ||
                    message.rfind("复制文件失败 " + file("out/copy.bin").string() + ": ", 0) == 0 ||
                    message.rfind("创建目录失败 " + file("out").string() + ": ", 0) == 0)
            << message;
        EXPECT_EQ(readAll(file("out/copy.bin")), "old copy");
        EXPECT_EQ(namesIn(file("out")), std::set<std::string>{"copy.bin"});
      });
  EXPECT_GE(steps, 8);  // at the least the opens, four reads, four writes, the flush and the rename
  // The closing run without a fault has replaced the old copy.
  EXPECT_EQ(readAll(file("out/copy.bin")), bytes);
}

// The copy recognises the file by device and inode, not by comparing paths, so each pair below
// must return early without writing.
TEST_F(FilesTest, CopyOntoItselfByAnyNameLeavesTheFileIntact) {
  const std::string bytes = randomBytes(kCopyChunkBytes + 99, 3);
  // The path sub/../a.bin is resolved by the system, which needs sub to exist.
  fs::create_directory(file("sub"));
  writeAll(file("a.bin"), bytes);
  fs::create_hard_link(file("a.bin"), file("hard.bin"));
  fs::create_symlink(file("a.bin"), file("link.bin"));
  const struct {
    fs::path source, target;
  } cases[] = {
      {file("a.bin"), file("a.bin")},
      {file("a.bin"), file("sub/../a.bin")},
      {file("a.bin"), file("hard.bin")},
      {file("hard.bin"), file("a.bin")},
      {file("a.bin"), file("link.bin")},
      {file("link.bin"), file("a.bin")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source.string() + " -> " + c.target.string());
    EXPECT_NO_THROW(copyFile(c.source, c.target));
    EXPECT_EQ(readAll(file("a.bin")), bytes);
    EXPECT_TRUE(fs::is_symlink(file("link.bin")));
    // Renaming a new file over one of the two hard links would give that name an inode of its own
    // and drop this count to 1.
    EXPECT_EQ(fs::hard_link_count(file("a.bin")), 2u);
  }
}

TEST_F(FilesTest, CopyReportsAMissingSourceOrADirectoryInChinese) {
  try {
    copyFile(file("none.pdf"), file("x.pdf"));
    FAIL() << "copied a missing file";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "复制文件失败 " + file("none.pdf").string() + ": 文件或文件夹不存在");
  }
  try {
    // A directory can be examined without error, so this case depends on copyFile's own check,
    // which reports EISDIR.
    copyFile(dir.path(), file("x.pdf"));
    FAIL() << "copied a directory";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "复制文件失败 " + dir.path().string() + ": 这是一个文件夹，不是文件");
  }
  // Both failures come before a writer is created, so the target's name is never taken.
  EXPECT_FALSE(fs::exists(file("x.pdf")));
}

TEST_F(FilesTest, CopiesATreeOfFilesAndDirectoriesButNoLinksAndNotIntoItself) {
  fs::create_directories(file("src/project/12"));
  writeAll(file("src/project/12/合同.pdf"), "contract");
  writeAll(file("src/top.txt"), "top");
  writeAll(file("secret.txt"), "outside");
  // The link leads out of the source tree; following it would carry the content of secret.txt into
  // the copy.
  fs::create_symlink(file("secret.txt"), file("src/project/leak.txt"));
  copyTree(file("src"), file("dst"));
  EXPECT_EQ(readAll(file("dst/project/12/合同.pdf")), "contract");
  EXPECT_EQ(readAll(file("dst/top.txt")), "top");
  // symlink_status looks at the name itself, so a copied link would be noticed even if it led
  // nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(file("dst/project/leak.txt"))));

  // The target does not exist yet, but its path can still be resolved and compared with the
  // source. That happens before ensureDir, which is why no folder named again appears below.
  EXPECT_THROW(copyTree(file("src"), file("src/project/again")), Error);
  // A target equal to the source counts as inside it.
  EXPECT_THROW(copyTree(file("src"), file("src")), Error);
  EXPECT_FALSE(fs::exists(file("src/project/again")));
}

TEST_F(FilesTest, AtomicWriteFailingAtAnyStepLeavesTheOldFileAndNoTemporary) {
  writeAll(file("data.bin"), "old content");
  // Two full chunks and one byte, so the last of the three writes carries a single byte.
  const std::string fresh = randomBytes(2 * kCopyChunkBytes + 1, 4);
  // One text serves for all steps because this writer names the target whichever operation failed,
  // never its temporary.
  const std::string expected = "写入文件失败 " + file("data.bin").string() + ": 磁盘空间不足";
  const long steps = failEveryStep(
      ENOSPC, [&] { writeFileAtomically(file("data.bin"), fresh); },
      [&](const std::string& message) {
        EXPECT_EQ(message, expected);
        EXPECT_EQ(readAll(file("data.bin")), "old content");
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"data.bin"});
      });
  EXPECT_GE(steps, 5);  // the open, three chunk writes, the flush and the rename at the least
  EXPECT_EQ(readAll(file("data.bin")), fresh);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"data.bin"});
}

// Three writers in turn: one dropped over an existing file, one dropped where no file was, and one
// committed.
TEST_F(FilesTest, AStreamingWriterShowsNothingUntilCommitAndCleansUpWithout) {
  fs::permissions(dir.path(), fs::perms::all);
  writeAll(file("kept.txt"), "before");
  // An uncommon mode, 0640, so that the check after the commit can tell a mode taken over from the
  // old file from a default one.
  fs::permissions(file("kept.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    AtomicFileWriter writer(file("kept.txt"));
    writer.write("after");
    EXPECT_EQ(readAll(file("kept.txt")), "before");
    EXPECT_EQ(namesIn(dir.path()).size(), 2u);  // the temporary sits beside the target
  }
  // Leaving the block without commit discards the temporary; the destructor does not publish half
  // a file.
  EXPECT_EQ(readAll(file("kept.txt")), "before");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"kept.txt"});

  {
    AtomicFileWriter writer(file("new.txt"));
    writer.write("part one, ");
    writer.write("part two");
    EXPECT_FALSE(fs::exists(file("new.txt")));
  }
  EXPECT_FALSE(fs::exists(file("new.txt")));

  AtomicFileWriter writer(file("kept.txt"));
  writer.write("after");
  writer.commit();
  EXPECT_EQ(readAll(file("kept.txt")), "after");
  // The rename puts a new inode in place, so the old permissions have to be carried over to it to
  // be found here.
  EXPECT_EQ(fs::status(file("kept.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A commit ends the writer: later bytes would have no temporary to go to, so they are refused
  // with an Error.
  EXPECT_THROW(writer.write("more"), Error);
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"kept.txt"});
}

TEST_F(FilesTest, AtomicWriteRefusesADirectoryAndAMissingFolderBeforeWriting) {
  fs::create_directory(file("folder"));
  try {
    writeFileAtomically(file("folder"), "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "写入文件失败 " + file("folder").string() + ": 这是一个文件夹，不是文件");
  }
  try {
    writeFileAtomically(file("nowhere/x.txt"), "x");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "写入文件失败 " + file("nowhere/x.txt").string() + ": 文件或文件夹不存在");
  }
  // Neither refusal leaves a temporary behind, and the missing folder has not been created: unlike
  // copyFile, an atomic write does not make the parent.
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"folder"});
  EXPECT_TRUE(fs::is_empty(file("folder")));
}

TEST_F(FilesTest, EnsureDirNamesTheDirectoryAndTheCause) {
  writeAll(file("plain"), "x");
  try {
    // Examining plain/sub gives ENOTDIR, the climb goes on to plain and finds a file there. The
    // message still names the directory that was asked for.
    ensureDir(file("plain/sub"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "创建目录失败 " + file("plain/sub").string() + ": 不是目录");
  }
  // EACCES is used because ensureDir reads ENOENT and ENOTDIR as a missing level and handles
  // EEXIST apart; an injected one of those would not be reported as an ordinary failure.
  const long steps = failEveryStep(
      EACCES, [&] { ensureDir(file("a/b")); },
      [&](const std::string& message) {
        EXPECT_EQ(message, "创建目录失败 " + file("a/b").string() + ": 没有访问权限");
      });
  // The run with n = 5 fails at a/b after a has been made, so the sixth run needs only three
  // operations, fewer than its n, and meets no fault.
  EXPECT_EQ(steps, 5);  // a look at a/b, at a, at the fixture's directory, then mkdir a, mkdir a/b
  EXPECT_TRUE(fs::is_directory(file("a/b")));
}

TEST_F(FilesTest, EntryKindTellsLinksApartAndSaysWhenItCannotTell) {
  writeAll(file("a.txt"), "a");
  fs::create_directory(file("d"));
  fs::create_symlink(file("a.txt"), file("to-file"));
  fs::create_symlink(file("d"), file("to-dir"));
  fs::create_symlink(file("nowhere"), file("dangling"));
  // A pipe stands for the special files. It is only examined, never opened, since opening one for
  // reading would wait for a writer.
  ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
  // entry is the answer about the name itself, target the answer once links are followed; they
  // differ only in the rows for links.
  struct Case {
    std::string name;
    EntryKind entry;
    EntryKind target;
  };
  const std::vector<Case> cases = {
      {"a.txt", EntryKind::regularFile, EntryKind::regularFile},
      {"d", EntryKind::directory, EntryKind::directory},
      {"to-file", EntryKind::other, EntryKind::regularFile},
      {"to-dir", EntryKind::other, EntryKind::directory},
      {"dangling", EntryKind::other, EntryKind::missing},
      {"pipe", EntryKind::other, EntryKind::other},
      {"missing", EntryKind::missing, EntryKind::missing},
      {"a.txt/below", EntryKind::missing, EntryKind::missing},  // a file where a folder should be
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entryKind(file(c.name)), c.entry);
    EXPECT_EQ(targetKind(file(c.name)), c.target);
    // A dangling link counts as existing, since its name is taken even though its target is
    // missing.
    EXPECT_EQ(entryExists(file(c.name)), c.entry != EntryKind::missing);
  }
  // The check is a file operation of the seam: a fault is reported, never taken for "missing".
  FileFaultGuard fault(1, EIO);
  try {
    // The first operation is the lstat. EIO is neither ENOENT nor ENOTDIR, so it must come out as
    // an exception.
    entryKind(file("a.txt"));
    ADD_FAILURE() << "the fault went unreported";
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "读取文件信息失败 " + file("a.txt").string() + ": 磁盘读写错误");
  }
}

TEST_F(FilesTest, FreeSpaceOfTheFileSystemOrAChineseCause) {
  EXPECT_GT(freeSpace(dir.path()), 0u);
  try {
    // The query needs an existing path; it does not fall back to the parent folder.
    freeSpace(file("gone"));
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "查询磁盘空间失败 " + file("gone").string() + ": 文件或文件夹不存在");
  }
}

// A leftover is recognised by its whole name, .zvr_ with eight letters or digits and .tmp, by
// being a regular file, and by its lock being free. The files below each miss one of these.
TEST_F(FilesTest, AWriterRemovesOnlyTheTemporariesKilledWritersLeftInItsFolder) {
  // What a writer killed mid-write leaves: its temporary, with no one holding its lock.
  writeAll(file(".zvr_Ab3dE6gH.tmp"), "abandoned");
  writeAll(file(".zvr_00000000.tmp"), "abandoned too");
  // Not ours, though they look alike.
  const std::vector<std::string> foreign = {".zvr_short.tmp", ".zvr_Ab3dE6gH.tmp.bak", "zvr_Ab3dE6gH.tmp",
                                            ".zvr_Ab3d-6gH.tmp", "notes.txt"};
  for (const auto& name : foreign) writeAll(file(name), "keep");
  // The folder and the link carry names that fit the pattern, eight characters included, so only
  // their type can save them.
  fs::create_directory(file(".zvr_DIRECTRY.tmp"));
  fs::create_symlink(file("notes.txt"), file(".zvr_LINKLINK.tmp"));

  // A writer that is still writing keeps its temporary.
  AtomicFileWriter live(file("live.bin"));
  live.write("half");
  // The name of the live temporary is not known in advance, so it is found by leaving out the
  // names the test made itself. The two abandoned ones are left out as well, whether or not the
  // first writer has already removed them.
  std::set<std::string> liveTemps;
  for (const auto& name : namesIn(dir.path())) {
    if (name.rfind(".zvr_", 0) == 0 && name != ".zvr_Ab3dE6gH.tmp" && name != ".zvr_00000000.tmp" &&
        name != ".zvr_DIRECTRY.tmp" && name != ".zvr_LINKLINK.tmp" && name != ".zvr_short.tmp" &&
        name != ".zvr_Ab3dE6gH.tmp.bak" && name != ".zvr_Ab3d-6gH.tmp") {
      liveTemps.insert(name);
    }
  }
  ASSERT_EQ(liveTemps.size(), 1u);

  // A second writer in the same folder must leave the first one's temporary alone while that
  // writer is still open.
  writeFileAtomically(file("next.bin"), "next");
  std::set<std::string> expected(foreign.begin(), foreign.end());
  expected.insert({".zvr_DIRECTRY.tmp", ".zvr_LINKLINK.tmp", "next.bin", *liveTemps.begin()});
  // live.bin is absent, as it has not been committed, and so are the two abandoned temporaries.
  EXPECT_EQ(namesIn(dir.path()), expected);

  // The commit works only if the temporary is still there to be renamed.
  live.commit();
  EXPECT_EQ(readAll(file("live.bin")), "half");
}

TEST_F(FilesTest, ATemporaryKilledWithItsProcessIsRemovedByTheNextWriter) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child kills itself with SIGKILL, so no destructor runs and its temporary stays on disk,
  // while the system releases the locks of the dead process.
  if (child == 0) {
    AtomicFileWriter writer(file("package.zip"));
    writer.write(std::string(1 << 20, 'x'));
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Death by signal has to be confirmed: a child that ended normally could have cleaned up, and
  // the test would show nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
  std::size_t left = 0;
  for (const auto& name : namesIn(dir.path())) left += name.rfind(".zvr_", 0) == 0 ? 1 : 0;
  // Exactly one leftover must exist first, or the final listing would prove nothing about its
  // removal.
  ASSERT_EQ(left, 1u);
  writeFileAtomically(file("package2.zip"), "whole");
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"package2.zip"});
}

// The links lead to real files in out, so a walk that followed one would succeed or change
// something visible there, not merely fail to find a name.
TEST_F(FilesTest, WalkingBeneathARootNeverFollowsALink) {
  fs::create_directories(file("root/project/1"));
  writeAll(file("root/project/1/a.pdf"), "inside");
  fs::create_directories(file("out"));
  writeAll(file("out/a.pdf"), "outside");
  fs::create_symlink(file("out"), file("root/project/2"));
  fs::create_symlink(file("out/a.pdf"), file("root/project/1/link.pdf"));
  fs::create_symlink(file("root"), file("root-link"));

  // The last row gives its length, 16, to keep the zero byte inside the string: 9 characters
  // before it, the byte itself, and 6 after it. Without the length the string would end at
  // project/1.
  const struct {
    std::string relative;
    int err;  // 0: opens
  } cases[] = {
      {"project/1/a.pdf", 0},
      {"project\\1\\a.pdf", 0},
      {"./project//1/a.pdf", 0},
      {"project/2/a.pdf", ELOOP},        // a linked folder on the way
      {"project/1/link.pdf", ELOOP},     // a link at the end
      {"project/1/gone.pdf", ENOENT},
      {"project/1/../1/a.pdf", EINVAL},
      {"/project/1/a.pdf", EINVAL},
      {"C:project", EINVAL},
      {"", EINVAL},
      {std::string("project/1\0/a.pdf", 16), EINVAL},
  };
  for (const auto& c : cases) {
    // Cleared so that an error left by the previous case cannot pass for this one's.
    errno = 0;
    const file_ops::Fd fd = openBeneath(file("root"), c.relative, O_RDONLY);
    EXPECT_EQ(fd.valid(), c.err == 0) << c.relative;
    // A linked folder on the way is refused as a link or as no directory, depending on the flags.
    if (c.err != 0 && !fd.valid()) {
      EXPECT_TRUE(errno == c.err || (c.err == ELOOP && errno == ENOTDIR)) << c.relative << " " << errno;
    }
  }
  // The root itself may be reached through a link.
  EXPECT_TRUE(openBeneath(file("root-link"), "project/1/a.pdf", O_RDONLY).valid());
  // The temporary descriptor stays open until the whole expression ends, long enough for its path
  // to be looked up. The expected side is canonical because the temporary directory may itself be
  // reached through a link.
  EXPECT_EQ(pathOfOpenFile(openBeneath(file("root"), "project/1/a.pdf", O_RDONLY).get()),
            fs::canonical(file("root/project/1/a.pdf")));

  // Creating walks the same way: new folders inside, never through the linked one.
  EXPECT_TRUE(openBeneathCreating(file("root"), "customer/7/new.pdf", O_WRONLY | O_CREAT, 0644).valid());
  // The folders customer and 7 did not exist before, so both were created on the way.
  EXPECT_TRUE(fs::is_regular_file(file("root/customer/7/new.pdf")));
  EXPECT_FALSE(openBeneathCreating(file("root"), "project/2/new.pdf", O_WRONLY | O_CREAT, 0644).valid());
  // With O_TRUNC, following this link would empty out/a.pdf even if nothing were written; the
  // content check below would show it.
  EXPECT_FALSE(openBeneathCreating(file("root"), "project/1/link.pdf", O_WRONLY | O_CREAT | O_TRUNC, 0644).valid());
  EXPECT_FALSE(fs::exists(file("out/new.pdf")));
  EXPECT_EQ(readAll(file("out/a.pdf")), "outside");

  // Removing takes the name itself, never what a link names, and never a folder.
  EXPECT_NE(removeBeneath(file("root"), "project/2/a.pdf"), 0);
  EXPECT_EQ(removeBeneath(file("root"), "project/1/link.pdf"), 0);
  // The folder still holds a.pdf at this point; it is refused here and must still stand after its
  // file has been removed.
  EXPECT_NE(removeBeneath(file("root"), "project/1"), 0);
  EXPECT_EQ(removeBeneath(file("root"), "project/1/a.pdf"), 0);
  EXPECT_EQ(readAll(file("out/a.pdf")), "outside");
  EXPECT_TRUE(fs::is_directory(file("root/project/1")));
}

TEST(TempFiles, CarryThePrefixAndAreGoneAfterAnException) {
  // Declared outside the try block so that the paths can be checked after their owners are gone.
  fs::path filePath, dirPath;
  try {
    TempFile file("unit_", ".zip");
    TempDir dir("unit_");
    filePath = file.path();
    dirPath = dir.path();
    // A nested file makes the directory non-empty, so its removal has to take the content with it.
    fs::create_directories(dirPath / "nested");
    writeAll(dirPath / "nested" / "entry.bin", "x");
    EXPECT_TRUE(fs::is_regular_file(filePath));
    // Stack unwinding destroys dir and file before the handler runs; no code here removes them.
    throw std::runtime_error("the operation failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(filePath.parent_path(), fs::temp_directory_path());
  // The given prefix unit_ follows a fixed zvr_, so the full start of the name is zvr_unit_.
  EXPECT_EQ(filePath.filename().string().rfind("zvr_unit_", 0), 0u);
  EXPECT_EQ(filePath.extension(), ".zip");
  EXPECT_EQ(dirPath.filename().string().rfind("zvr_unit_", 0), 0u);
  EXPECT_FALSE(fs::exists(filePath));
  EXPECT_FALSE(fs::exists(dirPath));
}

TEST(TempFiles, AMovedTemporaryLivesAsLongAsItsNewOwner) {
  auto make = [] { return TempFile("move_"); };
  TempFile kept = make();
  EXPECT_TRUE(fs::exists(kept.path()));
  fs::path first = kept.path();
  // Assigning over a temporary must remove the file it held before it takes the new one.
  kept = TempFile("move_");
  EXPECT_FALSE(fs::exists(first));
  {
    // Moving hands the file on, so it goes when other ends, although kept is still in scope.
    TempFile other(std::move(kept));
    EXPECT_TRUE(fs::exists(other.path()));
    first = other.path();
  }
  EXPECT_FALSE(fs::exists(first));
}

// These messages have no path: the name would be a generated one that tells the user nothing.
TEST(TempFiles, ACreationFailureIsTheTextBackupAndRestoreShow) {
  FileFaultGuard fault(1, ENOSPC);
  try {
    TempFile file("backup_", ".zip");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "创建临时文件失败: 磁盘空间不足");
  }
  // The first guard is still in scope, but its single fault has been used, so the new one decides
  // what fails next.
  FileFaultGuard again(1, EROFS);
  try {
    TempDir dir("restore_");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.text(), "创建临时目录失败: 磁盘为只读状态，无法写入");
  }
}

// freeSpace asks the injection once per call, so 8 threads with 25 calls each make 200 operations,
// and the 77th falls in the midst of them. Which thread meets it is left open; only the totals are
// fixed.
TEST(FaultInjection, FailsExactlyTheNthOperationAcrossThreads) {
  testing::TempDir dir;
  constexpr int kThreads = 8, kEach = 25;
  std::atomic<int> failures{0};
  FileFaultGuard fault(77, EIO);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        try {
          freeSpace(dir.path());
        } catch (const Error&) {
          ++failures;
        }
      }
    });
  }
  // All threads must have ended before the counts are read, or operations still under way would be
  // missed.
  for (auto& th : threads) th.join();
  EXPECT_TRUE(fault.fired());
  EXPECT_EQ(fault.operations(), kThreads * kEach);
  // One failure in 200 calls shows that two threads never receive the same fault and that it does
  // not repeat.
  EXPECT_EQ(failures.load(), 1);
}

TEST(FaultInjection, NothingFailsOnceTheGuardIsGone) {
  testing::TempDir dir;
  { FileFaultGuard fault(1, ENOSPC); }
  // The guard above ended with its fault unused; a fault that outlived it would fail the first
  // operation of this write.
  EXPECT_NO_THROW(writeFileAtomically(dir.path() / "a.txt", "x"));
  EXPECT_EQ(readAll(dir.path() / "a.txt"), "x");
}

}  // namespace
}  // namespace velmora::platform
