#include "host/gtk/helper_preload.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::host::gtk {
namespace {

std::optional<std::string> preloadNow() {
  const char* value = std::getenv("LD_PRELOAD");
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void setPreload(const std::optional<std::string>& value) {
  if (value) {
    setenv("LD_PRELOAD", value->c_str(), 1);
  } else {
    unsetenv("LD_PRELOAD");
  }
}

TEST(HelperPreload, FindsALoadedLibraryByItsFileNameOnly) {
  const std::string libc = loadedLibraryPath("libc.so.6");
  ASSERT_FALSE(libc.empty());
  EXPECT_TRUE(std::filesystem::path(libc).is_absolute()) << libc;
  EXPECT_EQ(std::filesystem::path(libc).filename(), "libc.so.6");
  EXPECT_TRUE(std::filesystem::exists(libc)) << libc;
  // A name is the whole file name, not a part of one.
  EXPECT_EQ(loadedLibraryPath("libc.so"), "");
  EXPECT_EQ(loadedLibraryPath("ibc.so.6"), "");
  EXPECT_EQ(loadedLibraryPath("libvelmora_not_there.so.1"), "");
}

// Whatever LD_PRELOAD held before, the loaded library goes in front of it for the helpers, and
// the value comes back exactly once they have been started.
TEST(HelperPreload, PutsTheLibraryFirstAndGivesTheEarlierValueBack) {
  const std::string libc = loadedLibraryPath("libc.so.6");
  ASSERT_FALSE(libc.empty());
  const struct {
    std::optional<std::string> before;
    std::string during;
  } cases[] = {
      {std::nullopt, libc},
      {"", libc},
      {"/opt/other.so", libc + ":/opt/other.so"},
      {"/opt/a.so:/opt/b.so", libc + ":/opt/a.so:/opt/b.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.value_or("(unset)"));
    setPreload(c.before);
    beginHelperPreload("libc.so.6");
    EXPECT_EQ(preloadNow(), c.during);
    // A second begin neither stacks the library twice nor forgets the first value.
    beginHelperPreload("libc.so.6");
    EXPECT_EQ(preloadNow(), c.during);
    endHelperPreload();
    EXPECT_EQ(preloadNow(), c.before);
    // An end without a begin leaves a value set since alone.
    setPreload("/opt/later.so");
    endHelperPreload();
    EXPECT_EQ(preloadNow(), "/opt/later.so");
  }
  unsetenv("LD_PRELOAD");
}

TEST(HelperPreload, ALibraryThisProcessHasNotLoadedChangesNothing) {
  for (const std::optional<std::string>& before : {std::optional<std::string>(), std::optional<std::string>("/opt/x.so")}) {
    setPreload(before);
    beginHelperPreload("libvelmora_not_there.so.1");
    EXPECT_EQ(preloadNow(), before);
    endHelperPreload();
    EXPECT_EQ(preloadNow(), before);
  }
  unsetenv("LD_PRELOAD");
}

}  // namespace
}  // namespace velmora::host::gtk
