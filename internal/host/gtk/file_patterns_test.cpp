/*
 * Checks the filter text functions on plain strings, with no display or main loop. Most checks run
 * over tables of input and expected output, and each failure prints the input, so a broken row can
 * be found without a debugger. The Chinese names make sure that multi-byte text comes through
 * whole.
 */
#include "host/gtk/file_patterns.h"

#include <gtest/gtest.h>

namespace velmora::host::gtk {

using platform::FileFilter;
namespace {

using Filters = std::vector<FileFilter>;

TEST(SplitPatterns, SplitsAtSemicolonsAndDropsBlanks) {
  EXPECT_EQ(splitPatterns("*.xlsx"), (std::vector<std::string>{"*.xlsx"}));
  // The doubled semicolon and the one at the end both leave empty entries, which must not come out
  // as patterns.
  EXPECT_EQ(splitPatterns("*.jpg; *.png ;;*.gif;"), (std::vector<std::string>{"*.jpg", "*.png", "*.gif"}));
  EXPECT_TRUE(splitPatterns("").empty());
  EXPECT_TRUE(splitPatterns(" ; ").empty());
}

// In "a[1].txt" the "[" becomes "[[]" and the "]" becomes "[]]", each a class of one character,
// while the digit and the dot stay bare.
TEST(ToGtkGlob, IgnoresCaseAndTreatsStarDotStarAsEveryFile) {
  struct Case {
    const char* pattern;
    const char* glob;
  } cases[] = {
      {"*.*", "*"},
      {"*", "*"},
      {"*.xlsx", "*.[xX][lL][sS][xX]"},
      {"*.ZIP", "*.[zZ][iI][pP]"},
      {"*.7z", "*.7[zZ]"},
      {"报告*.pdf", "报告*.[pP][dD][fF]"},
      {"a[1].txt", "[aA][[]1[]].[tT][xX][tT]"},
  };
  for (const auto& c : cases) EXPECT_EQ(toGtkGlob(c.pattern), c.glob) << c.pattern;
}

TEST(DefaultExtension, IsThePlainExtensionOfTheFirstPatternOfTheFirstFilter) {
  struct Case {
    Filters filters;
    const char* extension;
  } cases[] = {
      {{{"Excel 文件 (*.xlsx)", "*.xlsx"}, {"所有文件", "*.*"}}, ".xlsx"},
      {{{"压缩包", " *.zip;*.7z"}}, ".zip"},
      {{{"备份", "*.tar.gz"}}, ".tar.gz"},
      {{{"所有文件", "*.*"}, {"Excel", "*.xlsx"}}, ""},
      {{{"任意", "*"}}, ""},
      {{{"前缀", "data*"}}, ""},
      {{{"问号", "*.x?s"}}, ""},
      {{{"空", ""}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(defaultExtension(c.filters), c.extension) << (c.filters.empty() ? "(none)" : c.filters[0].pattern);
  }
}

// ".profile" gains ".xlsx" because its only dot is its first character; a path ending in a slash
// has no name to extend.
TEST(WithDefaultExtension, AddsItOnlyToANameWithoutOne) {
  const Filters excel{{"Excel 文件 (*.xlsx)", "*.xlsx"}};
  struct Case {
    const char* typed;
    Filters filters;
    const char* answered;
  } cases[] = {
      {"/home/u/客户清单", excel, "/home/u/客户清单.xlsx"},
      {"/home/u/客户清单.xlsx", excel, "/home/u/客户清单.xlsx"},
      {"/home/u/客户清单.csv", excel, "/home/u/客户清单.csv"},
      {"/home/u/v1.2/客户清单", excel, "/home/u/v1.2/客户清单.xlsx"},
      {"/home/u/.profile", excel, "/home/u/.profile.xlsx"},
      {"/home/u/报告", {{"所有文件", "*.*"}}, "/home/u/报告"},
      {"/home/u/报告", {}, "/home/u/报告"},
      {"/home/u/", excel, "/home/u/"},
  };
  for (const auto& c : cases) EXPECT_EQ(withDefaultExtension(c.typed, c.filters), c.answered) << c.typed;
}

}  // namespace
}  // namespace velmora::host::gtk
