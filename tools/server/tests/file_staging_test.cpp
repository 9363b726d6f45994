/*
 * Checks FileStaging against real files on disk. An upload or download belongs to one session and
 * is handed out once, and its files go when it is abandoned, refused, expired or its session ends.
 * Each test builds a FileStaging on a root inside the fixture's temporary directory, giving it the
 * upload limit in bytes and a lifetime. It then checks the answers together with the files left
 * under that root, so a correct refusal that leaks a file still fails.
 */
#include "file_staging.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/error.h"
#include "platform/fault_injection.h"
#include "testing/error_of.h"
#include "testing/temp_dir.h"

namespace velmora::server {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::errorOf;

// Counts regular files only, so an empty leftover folder goes unnoticed here. A root that cannot
// be opened sets ec and gives the end iterator at once, hence an empty list.
std::vector<fs::path> filesUnder(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) out.push_back(it->path());
  }
  return out;
}

// Reads in binary so the bytes compare unchanged. A file that cannot be opened reads as an empty
// string, so compare with non-empty content.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileStagingTest : public ::testing::Test {
 protected:
  fs::path root() const { return fs::path(dir.path()) / "server-staging"; }
  // The upload object dies on return, so the staged file has to outlive it once finish() has
  // answered the handle. When a step throws, unwinding destroys the unfinished upload here.
  std::string stage(FileStaging& staging, const std::string& session, const std::string& name, const std::string& body) {
    auto upload = staging.beginUpload(session, name);
    upload.write(body.data(), body.size());
    return upload.finish();
  }
  velmora::testing::TempDir dir;
};

TEST_F(FileStagingTest, AnUploadIsTheSessionsForOneTakeUnderItsOwnName) {
  FileStaging staging(root(), 1 << 20, 10min);
  const auto handle = stage(staging, "s1", "报价单.pdf", "内容");
  EXPECT_TRUE(handle.starts_with("upload:"));
  // The refused take must not use the handle up: the session's own take right after it still
  // succeeds.
  EXPECT_FALSE(staging.takeUpload("s2", handle));  // another session's
  const auto file = staging.takeUpload("s1", handle);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->filename(), "报价单.pdf");
  EXPECT_EQ(slurp(*file), "内容");
  EXPECT_FALSE(staging.takeUpload("s1", handle));  // once
  FileStaging::discard(*file);
  EXPECT_TRUE(filesUnder(root()).empty());
  // The folder is checked separately because filesUnder sees no empty folders.
  EXPECT_FALSE(fs::exists(file->parent_path()));
}

TEST_F(FileStagingTest, AnUnfinishedOrOversizedUploadLeavesNothing) {
  FileStaging staging(root(), 1 << 20, 10min);
  {
    auto upload = staging.beginUpload("s1", "a.txt");
    upload.write("12345", 5);
  }  // never finished: the client went away
  EXPECT_TRUE(filesUnder(root()).empty());
  {
    // 1 << 20 is 1048576 bytes, the very limit given above, so the single byte after it is the
    // first one refused.
    const std::string mebibyte(1 << 20, 'x');
    auto upload = staging.beginUpload("s1", "b.txt");
    upload.write(mebibyte.data(), mebibyte.size());  // exactly the limit
    EXPECT_EQ(errorOf([&] { upload.write("1", 1); }), "上传的文件过大（上限 1 MB）");
  }
  EXPECT_TRUE(filesUnder(root()).empty());
  EXPECT_EQ(errorOf([&] { staging.beginUpload("s1", ".."); }), "上传文件名无效");
}

TEST_F(FileStagingTest, AFullDiskAtAnyStepOfAnUploadLeavesNoFileAndSaysSo) {
  FileStaging staging(root(), 1 << 20, 10min);
  const std::string body(100000, 'x');
  bool reachedTheEnd = false;
  // Fails a later file operation on each round until an upload completes without meeting the
  // fault, which covers each failing step without knowing how many there are. The cap of 50 keeps
  // the loop finite, and the check after it fails if no round got through.
  for (long nth = 1; !reachedTheEnd && nth < 50; ++nth) {
    SCOPED_TRACE(nth);
    std::string handle;
    std::string error;
    {
      // The guard covers the upload alone. fired() is read while it still lives, and the block
      // closes before the file is taken and read back.
      platform::FileFaultGuard fault(nth, ENOSPC);
      error = errorOf([&] { handle = stage(staging, "s1", "满盘.bin", body); });
      reachedTheEnd = !fault.fired();
    }
    if (reachedTheEnd) {
      EXPECT_EQ(error, "");
      const auto file = staging.takeUpload("s1", handle);
      ASSERT_TRUE(file);
      EXPECT_EQ(slurp(*file), body);
      FileStaging::discard(*file);
    } else {
      EXPECT_EQ(error, "服务器磁盘空间不足，上传失败");
    }
    EXPECT_TRUE(filesUnder(root()).empty());
  }
  EXPECT_TRUE(reachedTheEnd);
}

TEST_F(FileStagingTest, ADownloadIsHandedOutOnceToItsSessionAndExpires) {
  // With a lifetime of 0ms the offer is already due when sweep() runs.
  FileStaging staging(root(), 1 << 20, 0ms);
  const auto folder = staging.freshFolder("s1");
  std::ofstream(folder / "客户清单.xlsx") << "PK";
  const auto address = staging.offerDownload("s1", folder / "客户清单.xlsx");
  ASSERT_TRUE(address.starts_with("/download/"));
  // "/download/" is 10 characters long, so what remains is the bare id.
  const auto id = address.substr(10);
  EXPECT_FALSE(staging.takeDownload("s2", id));
  staging.sweep();  // its time (none) is up
  EXPECT_FALSE(staging.takeDownload("s1", id));
  EXPECT_TRUE(filesUnder(root()).empty());

  // A second staging on the same root empties it on starting, which is harmless here as nothing of
  // the first is used again.
  FileStaging lasting(root(), 1 << 20, 10min);
  const auto again = lasting.freshFolder("s1");
  std::ofstream(again / "模板.xlsx") << "PK";
  const auto kept = lasting.offerDownload("s1", again / "模板.xlsx").substr(10);
  lasting.sweep();
  const auto file = lasting.takeDownload("s1", kept);
  ASSERT_TRUE(file);
  EXPECT_EQ(slurp(*file), "PK");
  EXPECT_FALSE(lasting.takeDownload("s1", kept));
}

TEST_F(FileStagingTest, EndingASessionRemovesItsFilesAndNoOther) {
  FileStaging staging(root(), 1 << 20, 10min);
  const auto mine = stage(staging, "s1", "a.txt", "a");
  const auto theirs = stage(staging, "s2", "b.txt", "b");
  const auto folder = staging.freshFolder("s1");
  std::ofstream(folder / "c.xlsx") << "c";
  const auto download = staging.offerDownload("s1", folder / "c.xlsx").substr(10);
  staging.endSession("s1");
  EXPECT_FALSE(staging.takeUpload("s1", mine));
  EXPECT_FALSE(staging.takeDownload("s1", download));
  // Of the three files a.txt, b.txt and c.xlsx, only the other session's b.txt remains.
  EXPECT_EQ(filesUnder(root()).size(), 1u);
  EXPECT_TRUE(staging.takeUpload("s2", theirs));
}

TEST_F(FileStagingTest, StartingEmptiesWhatAnEarlierRunLeft) {
  // The leftovers must exist before the constructor runs, since that is what clears them.
  fs::create_directories(root() / "old" / "up-1");
  std::ofstream(root() / "old" / "up-1" / "left.txt") << "x";
  FileStaging staging(root(), 1 << 20, 10min);
  EXPECT_TRUE(filesUnder(root()).empty());
  EXPECT_TRUE(fs::is_directory(root()));
}

}  // namespace
}  // namespace velmora::server
