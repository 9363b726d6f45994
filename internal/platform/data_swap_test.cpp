#include "platform/data_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/error.h"
#include "testing/temp_dir.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An undo that cannot tell whether a moved file is where the swap put it must fail and keep its
// journal, so the next start finishes it, rather than take the file for gone, skip the move back
// and report the old data set restored.
TEST(DataSwap, AnUndoThatCannotLookAMoveUpFailsAndKeepsItsJournal) {
  testing::TempDir dir;
  const fs::path data = dir.path();
  std::ofstream(data / "velmora.db") << "old ledger";
  fs::create_directories(data / "zvr_restore_x" / "new");
  fs::create_directories(data / "zvr_restore_x" / "old");
  std::ofstream(data / "zvr_restore_x" / "new" / "velmora.db") << "new ledger";
  SwapPlan plan;
  plan.moves = {{"velmora.db", "zvr_restore_x/old/velmora.db"}, {"zvr_restore_x/new/velmora.db", "velmora.db"}};
  beginSwap(data, plan);
  ASSERT_EQ(readAll(data / "velmora.db"), "new ledger");

  // The folder that holds the old file can no longer be looked into: a link that leads to itself.
  fs::rename(data / "zvr_restore_x" / "old", data / "zvr_restore_x" / "held");
  fs::create_symlink("old", data / "zvr_restore_x" / "old");
  EXPECT_THROW(undoSwap(data, plan), Error);
  EXPECT_TRUE(fs::exists(data / kSwapJournalName));

  // Once it can be looked into again, the next start puts the old file back.
  fs::remove(data / "zvr_restore_x" / "old");
  fs::rename(data / "zvr_restore_x" / "held", data / "zvr_restore_x" / "old");
  recoverInterruptedSwap(data);
  EXPECT_EQ(readAll(data / "velmora.db"), "old ledger");
  EXPECT_FALSE(fs::exists(data / kSwapJournalName));
}

}  // namespace
}  // namespace velmora::platform
