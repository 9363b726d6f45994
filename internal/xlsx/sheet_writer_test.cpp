// The sheet writer: its escaping of text for XML, and its workbooks read back by our own reader and
// by an independent one (openpyxl, with Python's zipfile checking every entry's CRC), a failing
// file operation at every step leaving the target as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/fault_injection.h"
#include "testing/error_of.h"
#include "testing/run_script.h"
#include "testing/temp_dir.h"
#include "xlsx/cell_text.h"
#include "xlsx/sheet_writer.h"
#include "xlsx/workbook_reader.h"

namespace velmora::xlsx {
namespace {

using nlohmann::json;
using velmora::testing::errorOf;
using velmora::testing::runPython;
namespace fs = std::filesystem;

// The script prints a JSON object: the result of the zip check, the sheet names, the last row,
// each cell as a value with its type, and the cached formula results.
const std::string kReadCells = std::string(VELMORA_XLSX_TESTDATA) + "/read_cells.py";

std::string slurp(const std::string& path) {
  // Binary, so the comparison is byte for byte. A file that cannot be opened reads as empty text,
  // which the caller's comparison then reports.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The default limit is longer than any text in the escaping cases, so nothing is cut there.
std::string escapedText(std::string_view text, std::size_t limit = 1000) {
  std::string out;
  appendCellText(out, text, limit);
  return out;
}

TEST(CellText, EscapesWhatXmlCannotCarryAndKeepsEverythingElse) {
  // The texts are std::string because some hold a NUL, which needs an explicit length. Text that
  // already looks like an escape has its own underscore escaped, so a reader gives back the
  // literal _x0041_ and not an A; a capital X, two digits or a letter that is not hexadecimal make
  // no escape and stay as they are.
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"客户 ABC-1", "客户 ABC-1"},
      {"a&b<c>d\"e'", "a&amp;b&lt;c&gt;d&quot;e'"},
      {"tab\tline\nfeed", "tab\tline\nfeed"},
      {"cr\rhere", "cr_x000D_here"},  // XML would read a bare CR as a line feed
      {std::string("nul\0x", 5), "nul_x0000_x"},
      {"\x01\x1f\x7f", "_x0001__x001F_\x7f"},
      {"_x0041_", "_x005F_x0041_"},
      {"_x00e9_ and _X0041_ and _x41_ and _x004G_", "_x005F_x00e9_ and _X0041_ and _x41_ and _x004G_"},
      // Digits without their closing underscore are escaped too: what follows may become one.
      {"_x0041 end", "_x005F_x0041 end"},
      {std::string("_x0041") + '\0', "_x005F_x0041_x0000_"},
      {"_x0041\r", "_x005F_x0041_x000D_"},
      {"__x0041_", "__x005F_x0041_"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
      {"\xEF\xBF\xBD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF", "\xEF\xBF\xBD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
      // Bytes that are not UTF-8 each become U+FFFD: a stray continuation, a cut sequence,
      // overlong forms, a surrogate, past U+10FFFF, a lead byte that never starts a sequence.
      {"a\x80z", "a\xEF\xBF\xBDz"},
      {"\xE4\xB8", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedText(c.in), c.out) << c.in;
}

TEST(CellText, CutsAtTheLimitInCodePointsWhateverTheirWidth) {
  EXPECT_EQ(escapedText("abcdef", 4), "abcd");
  EXPECT_EQ(escapedText("中文字符", 3), "中文字");
  // The limit counts the characters read, so a, & and < use up the 3 although the output is ten
  // characters long.
  EXPECT_EQ(escapedText("a&<b", 3), "a&amp;&lt;");
  EXPECT_EQ(escapedText("\x01\x02\x03", 2), "_x0001__x0002_");
  EXPECT_EQ(escapedText("\xF0\x9F\x98\x80x", 1), "\xF0\x9F\x98\x80");
  EXPECT_EQ(escapedText("ab", 0), "");
  // Space matters at either end of a text; space within it needs no marking.
  EXPECT_TRUE(needsPreservedSpace(" lead"));
  EXPECT_TRUE(needsPreservedSpace("trail\t"));
  EXPECT_FALSE(needsPreservedSpace("in side"));
  EXPECT_FALSE(needsPreservedSpace(""));
}

class SheetWriterTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for every test, so each one starts with an empty directory of
  // its own.
  velmora::testing::TempDir dir;
};

// Texts a ledger may hold, the odd ones included, with what a spreadsheet must show for each.
struct OddText {
  std::string stored;
  // Left empty in the list when the text must come back exactly as stored; oddTexts() then fills
  // it in.
  std::string shown;
};

std::vector<OddText> oddTexts() {
  // Texts with a NUL are joined from pieces, since a plain literal would end at it. The two
  // entries with broken UTF-8 name their own result, as each bad byte is to be shown as U+FFFD.
  std::vector<OddText> texts = {
      {"广东省茂名市电白区水东镇建设路一百二十八号三楼东侧办公室", ""},
      {"  前后留白  ", ""},
      {"\t制表开头", ""},
      {"结尾换行\n", ""},
      {"回车\r换行\r\n", ""},
      {"& < > \" ' 符号", ""},
      {"_x0041_ 与 _x005F_ 与 _x12_", ""},
      {std::string("_x0041") + '\0' + "_x0042\x01_x0043", ""},
      {std::string("空字符") + '\0' + "在中间", ""},
      {"\x01\x02\x1b\x1f 控制符", ""},
      {"\x7f 删除符", ""},
      {"\xEF\xBF\xBE\xEF\xBF\xBF 非字符", ""},
      {"表情 \xF0\x9F\x98\x80 与 \xF0\xA0\x80\x80 扩展汉字", ""},
      {"坏字节\xFF\xFE尾", "坏字节\xEF\xBF\xBD\xEF\xBF\xBD尾"},
      {"截断\xE4\xB8", "截断\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (auto& t : texts) {
    if (t.shown.empty()) t.shown = t.stored;
  }
  return texts;
}

TEST_F(SheetWriterTest, OddTextsNumbersAndFormulasReadBackInBothReaders) {
  const auto texts = oddTexts();
  const std::string path = dir.file("往返.xlsx");
  {
    // The inner scope destroys the writer before either reader opens the file.
    SheetWriter sheet(path);
    sheet.addSheet("客户清单");
    // Has to come before the first cell, which starts the sheet and fixes the widths.
    sheet.setColumnWidth(1, 2, 20.5);
    sheet.writeText(1, 1, "文本");
    sheet.writeText(1, 2, "数");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Row 1 holds the headings and rows count from 1, so text 0 goes to row 2.
      const auto row = static_cast<std::uint32_t>(i + 2);
      sheet.writeText(row, 1, texts[i].stored);
      // Gives a negative value first, -3, and then fractions such as 97.25.
      sheet.writeNumber(row, 2, static_cast<double>(i) * 100.25 - 3);
    }
    // The row after the last text: 15 texts fill rows 2 to 16, so the formula stands in row 17.
    const auto total = static_cast<std::uint32_t>(texts.size() + 2);
    // 42.5 is not the real sum, so finding it later proves that the stored value is the one handed
    // in and not a recalculated one.
    sheet.writeFormula(total, 2, "SUM(B2:B" + std::to_string(total - 1) + ")", 42.5);
    // Cells that come too late are dropped, not written out of order.
    sheet.writeText(2, 1, "迟到的行");
    // Column 1 lies left of the formula in column 2 of the same row.
    sheet.writeText(total, 1, "左边迟到");
    sheet.writeText(total, 3, "");
    sheet.save();
  }

  WorkbookReader ours(path);
  EXPECT_EQ(ours.sheetNames(), std::vector<std::string>{"客户清单"});
  const auto rows = ours.readRows("客户清单");
  // The heading row and the formula row come on top of the texts; the dropped cells must add none.
  ASSERT_EQ(rows.size(), texts.size() + 2);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(rows[i + 1].text(1), texts[i].shown) << "row " << i + 2;
  }
  EXPECT_EQ(rows.back().text(1), "");
  // One cell, the formula: neither the late text in column 1 nor the empty text in column 3 may
  // leave a trace.
  EXPECT_EQ(rows.back().cells().size(), 1u);

  const json book = json::parse(runPython(kReadCells, {path}));
  // Null means that the check of the entries found nothing wrong; otherwise the value is printed
  // with the failure.
  EXPECT_TRUE(book["zip"].is_null()) << book["zip"];
  EXPECT_EQ(book["sheets"], json::array({"客户清单"}));
  EXPECT_EQ(book["maxRow"], texts.size() + 2);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string row = std::to_string(i + 2);
    EXPECT_EQ(book["cells"]["A" + row][0].get<std::string>(), texts[i].shown) << "row " << row;
    // "s" marks text and "n" a number, so a text that came back as a number would fail even if it
    // looked the same.
    EXPECT_EQ(book["cells"]["A" + row][1], "s");
    EXPECT_DOUBLE_EQ(book["cells"]["B" + row][0].get<double>(), static_cast<double>(i) * 100.25 - 3);
    EXPECT_EQ(book["cells"]["B" + row][1], "n");
  }
  const std::string total = "B" + std::to_string(texts.size() + 2);
  EXPECT_EQ(book["cells"][total][0], "=SUM(B2:B" + std::to_string(texts.size() + 1) + ")");
  // The formula and its stored result are compared apart, because the cells hold the formula
  // itself.
  EXPECT_DOUBLE_EQ(book["cached"][total].get<double>(), 42.5);
  EXPECT_FALSE(book["cells"].contains("A" + std::to_string(texts.size() + 2)));
  EXPECT_FALSE(book["cells"].contains("C" + std::to_string(texts.size() + 2)));
}

TEST_F(SheetWriterTest, TextsAreCutAtTheCellLimitAndManyRowsStayInOrder) {
  const std::string path = dir.file("长.xlsx");
  std::string longest;
  // Three bytes a character, so a limit wrongly applied to bytes would show in the size checked
  // below.
  for (int i = 0; i < 40000; ++i) longest += "中";
  const int rows = 30000;  // enough for the sheet to pass through several compressed chunks
  {
    SheetWriter sheet(path);
    sheet.addSheet("Sheet1");
    sheet.writeText(1, 1, longest);
    // Cut to 32767 spaces, which come back only if the cell is marked to preserve them.
    sheet.writeText(1, 2, std::string(40000, ' '));
    for (int r = 2; r <= rows; ++r) {
      sheet.writeText(static_cast<std::uint32_t>(r), 1, "客户" + std::to_string(r));
      // Column 27 is AA, the first reference with two letters; it also leaves a gap of empty
      // columns in each row.
      sheet.writeText(static_cast<std::uint32_t>(r), 27, std::to_string(r * 7));
    }
    sheet.save();
  }
  WorkbookReader ours(path);
  const auto read = ours.readRows("Sheet1");
  ASSERT_EQ(read.size(), static_cast<std::size_t>(rows));
  // 32767 characters of three bytes each, 98301 bytes in all.
  EXPECT_EQ(read[0].text(1).size(), 32767u * 3);
  EXPECT_EQ(read[0].text(2), std::string(32767, ' '));
  for (int r = 2; r <= rows; ++r) {
    const auto& row = read[static_cast<std::size_t>(r - 1)];
    ASSERT_EQ(row.text(1), "客户" + std::to_string(r)) << r;
    ASSERT_EQ(row.text(27), std::to_string(r * 7)) << r;
  }
  const json book = json::parse(runPython(kReadCells, {path}));
  EXPECT_TRUE(book["zip"].is_null());
  // Looks the last row up by its reference, so the independent reader confirms both the column
  // letters and the row number.
  EXPECT_EQ(book["cells"]["AA" + std::to_string(rows)][0], std::to_string(rows * 7));
}

TEST_F(SheetWriterTest, BadSheetNamesAreRefusedWithTheirReason) {
  const struct {
    std::string name;
    std::string cause;
  } cases[] = {{"", "不能为空"},
               {std::string(32, 'x'), "31"},
               {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二", "31"},
               {"a/b", "不能包含"},
               {"[表]", "不能包含"},
               {"'引号'", "单引号"}};
  for (const auto& c : cases) {
    // A new writer for each case, so no case depends on what an earlier addSheet() left behind.
    SheetWriter sheet(dir.file("名称.xlsx"));
    const std::string error = errorOf([&] { sheet.addSheet(c.name); });
    EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
  }
  SheetWriter sheet(dir.file("名称.xlsx"));
  // Exactly 31 characters but 93 bytes: the limit must count characters. errorOf() gives empty
  // text when nothing was thrown.
  EXPECT_EQ(errorOf([&] { sheet.addSheet("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一"); }), "");
  // The name is a valid one, so the refusal comes from the sheet that was already added.
  EXPECT_EQ(errorOf([&] { sheet.addSheet("第二张"); }), "工作簿只能有一张工作表");
}

TEST_F(SheetWriterTest, TheTargetIsCheckedBeforeAnyRow) {
  EXPECT_NE(errorOf([&] { SheetWriter sheet(dir.file("a.xls")); }).find("扩展名"), std::string::npos);
  EXPECT_NE(errorOf([&] { SheetWriter sheet(dir.file("missing/a.xlsx")); }).find("不存在"), std::string::npos);
  // The file name alone passes 207 units, so the result does not depend on how long the temporary
  // directory's path is.
  EXPECT_NE(errorOf([&] { SheetWriter sheet(dir.file(std::string(220, 'x') + ".xlsx")); }).find("207"),
            std::string::npos);
  // A writer dropped without saving leaves nothing.
  {
    SheetWriter sheet(dir.file("dropped.xlsx"));
    sheet.writeText(1, 1, "x");
  }
  // Covers the refused constructors above as well: none of them may leave a file.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Every file operation of a save fails in turn: the failure is told by save(), the old file stays
// whole and no temporary is left, however far the sheet had got.
TEST_F(SheetWriterTest, AFailingFileOperationAtAnyStepLeavesTheOldFile) {
  const std::string path = dir.file("old.xlsx");
  std::ofstream(path, std::ios::binary) << "the old workbook";
  // A fixed seed gives the same texts on every run of the test.
  std::mt19937 rng(7);
  std::vector<std::string> noise;  // texts that barely compress, so the file is written in many pieces
  for (int i = 0; i < 4000; ++i) {
    std::string t;
    // Draws from 90 printable ASCII characters, "!" to "z", among them the ampersand and angle
    // brackets that must be escaped.
    for (int k = 0; k < 200; ++k) t += static_cast<char>('!' + rng() % 90);
    noise.push_back(t);
  }
  // Each call builds the whole workbook anew. A fault while rows are written is kept by the
  // writer, so it surfaces from save() at the end.
  auto writeBook = [&] {
    SheetWriter sheet(path);
    sheet.addSheet("Sheet1");
    for (std::size_t r = 0; r < noise.size(); ++r) sheet.writeText(static_cast<std::uint32_t>(r + 1), 1, noise[r]);
    sheet.save();
  };
  int failures = 0;
  // Has no upper bound of its own: it ends with the first run in which the fault did not fire,
  // when nth has gone past the last file operation.
  for (long nth = 1;; ++nth) {
    std::string error;
    bool fired = false;
    {
      // The guard lives in its own scope, so the fault is gone before the checks below open files
      // themselves.
      platform::FileFaultGuard fault(nth, ENOSPC);
      error = errorOf(writeBook);
      fired = fault.fired();
    }
    if (!fired) {
      // A run without a fault must also succeed, or the loop would end on an unrelated error.
      EXPECT_EQ(error, "");
      break;
    }
    ++failures;
    EXPECT_NE(error.find("磁盘空间不足"), std::string::npos) << nth << ": " << error;
    // An assertion that stops the test, since later rounds rely on the old file still being there.
    ASSERT_EQ(slurp(path), "the old workbook") << "after a fault at operation " << nth;
    const auto entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
    // The one entry is the old workbook itself.
    ASSERT_EQ(entries, 1) << "a temporary was left after a fault at operation " << nth;
  }
  // The file went out in several writes, each of which failed once.
  std::printf("a save of %zu rows has %d file operations\n", noise.size(), failures);
  // Keeps the test from passing emptily, as it would if the fault never fired and the loop ended
  // in its first round.
  EXPECT_GT(failures, 5);
  // The last run had no fault, so the old file must now have been replaced by the complete
  // workbook.
  const auto rows = WorkbookReader(path).readRows("Sheet1");
  ASSERT_EQ(rows.size(), noise.size());
  EXPECT_EQ(rows.back().text(1), noise.back());
}

}  // namespace
}  // namespace velmora::xlsx
