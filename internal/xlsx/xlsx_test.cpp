// The workbook reader and its helpers, against workbooks written by openpyxl and packages put
// together by hand, hostile ones included.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "xlsx/cell_ref.h"
#include "xlsx/number_format.h"
#include "xlsx/workbook_reader.h"
#include "testing/error_of.h"
#include "testing/run_script.h"
#include "testing/temp_dir.h"

namespace velmora::xlsx {
namespace {

using velmora::testing::errorOf;
using velmora::testing::runPython;

const std::string kScript = std::string(VELMORA_XLSX_TESTDATA) + "/workbooks.py";

class WorkbookFiles : public ::testing::Test {
 protected:
  std::string raw(const std::string& name) {
    const std::string out = dir.file(name + ".xlsx");
    runPython(kScript, {"raw", name, out});
    return out;
  }
  std::string openpyxl(const nlohmann::json& layout) {
    const std::string out = dir.file("openpyxl" + std::to_string(++made) + ".xlsx");
    runPython(kScript, {"openpyxl", out}, layout.dump());
    return out;
  }
  velmora::testing::TempDir dir;
  int made = 0;
};

// Row r (1-based) as the texts of columns 1..n.
std::vector<std::string> texts(const std::vector<SheetRow>& rows, std::size_t r, std::uint32_t n) {
  std::vector<std::string> out;
  for (std::uint32_t c = 1; c <= n; ++c) out.emplace_back(rows.at(r - 1).text(c));
  return out;
}

TEST(CellRef, NamesAndReadsColumnsAsBase26WithAOne) {
  const std::pair<std::uint32_t, const char*> cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {703, "AAA"},
                                                         {16384, "XFD"}};
  for (const auto& [number, name] : cases) {
    EXPECT_EQ(columnName(number), name);
    const auto pos = parseCellName(std::string(name) + "7");
    ASSERT_TRUE(pos) << name;
    EXPECT_EQ(pos->column, number);
    EXPECT_EQ(pos->row, 7u);
  }
  EXPECT_EQ(cellName(4, 27), "D27");
  EXPECT_EQ(parseCellName("$b$3")->column, 2u);
  EXPECT_EQ(parseCellName("C")->row, 0u);
  for (const char* bad : {"XFE1", "A1048577", "A0", "1A", "", "A1:B2", "Ａ1"}) {
    EXPECT_FALSE(parseCellName(bad)) << bad;
  }
}

TEST(NumberFormat, ShowsNumbersAsASpreadsheetWould) {
  struct Case {
    double value;
    NumberFormat format;
    const char* shown;
  };
  const NumberFormat general;
  const Case cases[] = {
      {13800000000, general, "13800000000"},
      {0.1 + 0.2, general, "0.3"},
      {1234.5, general, "1234.5"},
      {-0.0, general, "0"},
      {1e20, general, "1E+20"},
      {123456789012345678.0, general, "1.23456789012346E+17"},
      {45356, builtInFormat(14), "2024-03-05"},
      {45356.75, builtInFormat(22), "2024-03-05 18:00:00"},
      {0.5, builtInFormat(21), "12:00:00"},
      {1, builtInFormat(14), "1900-01-01"},
      {60, builtInFormat(14), "1900-02-29"},
      {61, builtInFormat(14), "1900-03-01"},
      {12.5, builtInFormat(2), "12.50"},
      {1.005, builtInFormat(2), "1.01"},
      {1234.5, builtInFormat(4), "1,234.50"},
      {0.1234, builtInFormat(10), "12.34%"},
      {2.5, builtInFormat(1), "3"},
      {-1234567.891, builtInFormat(3), "-1,234,568"},
      {12345, builtInFormat(11), "1.23E+04"},
      {45356, parseFormatCode("yyyy\"年\"m\"月\"d\"日\""), "2024-03-05"},
      {45356.5, parseFormatCode("yyyy-mm-dd hh:mm"), "2024-03-05 12:00:00"},
      {0.25, parseFormatCode("h:mm AM/PM"), "06:00:00"},
      {12.5, parseFormatCode("0.00\"元\""), "12.50元"},
      {1234.5, parseFormatCode("[$¥-804]#,##0.00"), "¥1,234.50"},
      {1234.5, parseFormatCode("\"¥\"#,##0.00;[Red]-\"¥\"#,##0.00"), "¥1,234.50"},
      {13800000000, parseFormatCode("General"), "13800000000"},
      {13800000000, parseFormatCode("@"), "13800000000"},
      {13800000000, parseFormatCode("0"), "13800000000"},
      {-5, builtInFormat(14), "-5"},  // before the first day: shown as the number
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.format, false), c.shown) << c.value;
  EXPECT_EQ(formatNumber(0, builtInFormat(14), true), "1904-01-01");
  EXPECT_EQ(formatNumber(1, builtInFormat(14), true), "1904-01-02");
}

TEST_F(WorkbookFiles, ReadsEveryKindOfCellWhereItsReferencePutsIt) {
  WorkbookReader book(raw("cells"));
  ASSERT_EQ(book.sheetNames(), std::vector<std::string>{"Sheet1"});
  const auto rows = book.readRows("Sheet1");
  ASSERT_EQ(rows.size(), 5u);
  // Shared strings, rich-text runs without their phonetic guide, inline strings and their runs.
  // A character written as _xHHHH_ is that character; _x005F_ keeps an underscore that looks like one.
  EXPECT_EQ(texts(rows, 1, 5), (std::vector<std::string>{"共享", "富文本", "内联", "分段", "\t制表_x0041_"}));
  // Cells given out of order land in their columns.
  EXPECT_EQ(texts(rows, 2, 3), (std::vector<std::string>{"0.3", "-12.5", "13800000000"}));
  // Booleans, an error, cached formula results; a formula without a cached value is empty.
  EXPECT_EQ(texts(rows, 3, 6), (std::vector<std::string>{"TRUE", "FALSE", "#DIV/0!", "公式文本", "3", ""}));
  EXPECT_EQ(rows[2].cells().size(), 5u);
  // Dates under built-in and own formats, money and percent formats, an ISO date cell.
  EXPECT_EQ(texts(rows, 4, 5),
            (std::vector<std::string>{"2024-03-05", "2024-03-05", "¥1,234.50", "12.34%", "2024-03-05"}));
  // A cell named twice keeps its last value.
  EXPECT_EQ(texts(rows, 5, 2), (std::vector<std::string>{"", "7"}));
}

TEST_F(WorkbookFiles, ReadsWorkbooksThatOpenpyxlWrote) {
  const nlohmann::json layout = {
      {"sheets",
       {{{"name", "说明"}, {"rows", {{"首页"}}}},
        {{"name", "客户导入模板"},
         {"rows",
          {{"客户名称", "联系电话", "金额", "日期", "时间"},
           {"甲", 13800000000LL, 12.5, {{"date", "2024-03-05"}}, {{"datetime", "2024-03-05T08:30:00"}}},
           nlohmann::json::array(),
           {"乙", 0.30000000000000004, 1234.5, nullptr, {{"formula", "=1+2"}}},
           {nullptr, nullptr, nullptr, nullptr, "末行"}}},
         {"formats", {{"C2", "0.00"}, {"C4", "#,##0.00"}, {"B4", "0.0%"}}}}}}};
  WorkbookReader book(openpyxl(layout));
  EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"说明", "客户导入模板"}));
  const auto rows = book.readRows("客户导入模板");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(texts(rows, 2, 5),
            (std::vector<std::string>{"甲", "13800000000", "12.50", "2024-03-05", "2024-03-05 08:30:00"}));
  EXPECT_TRUE(rows[2].empty());
  // openpyxl stores no cached value for a formula: the cell reads empty.
  EXPECT_EQ(texts(rows, 4, 5), (std::vector<std::string>{"乙", "30.0%", "1,234.50", "", ""}));
  EXPECT_EQ(texts(rows, 5, 5), (std::vector<std::string>{"", "", "", "", "末行"}));
  EXPECT_EQ(rows[4].text(6), "");
}

TEST_F(WorkbookFiles, RefusesHostileWorkbooksWithAReasonAndNeverMore) {
  struct Case {
    const char* name;
    bool failsOnOpen;  // else the sheet's rows fail
    const char* cause;
  };
  const Case cases[] = {
      {"not_zip", true, "不是 xlsx"},
      {"path_outside", true, "指向压缩包之外"},
      {"external_target", true, "指向压缩包之外"},
      {"small_part_bomb", true, "上限"},
      {"zip_bomb", false, "上限"},
      {"xml_bomb", false, "文档类型声明"},
      {"broken_xml", false, "不是有效的 XML"},
      {"column_past_end", false, "XFE2"},
      {"row_past_end", false, "1048577"},
      {"missing_shared_strings", false, "共享字符串"},
      {"shared_string_out_of_range", false, "第 5 项共享字符串"},
  };
  for (const auto& c : cases) {
    const std::string path = raw(c.name);
    std::string error;
    if (c.failsOnOpen) {
      error = errorOf([&] { WorkbookReader book(path); });
    } else {
      WorkbookReader book(path);
      error = errorOf([&] { book.readRows(book.sheetNames().at(0)); });
    }
    EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
  }
  EXPECT_NE(errorOf([&] { WorkbookReader book(dir.file("missing.xlsx")); }), "");
}

// One token of 3 MiB, past the 2 MB cap on a piece of markup, a run of text and the text of a cell:
// refused with where it stands, wherever in the package it is.
TEST_F(WorkbookFiles, RefusesOneLongTokenSayingWhereItStands) {
  const std::string inSheet = "部件 xl/worksheets/sheet1.xml 中有一段内容超过 2 MB 上限";
  const std::pair<const char*, std::string> cases[] = {
      {"long_row_attribute", inSheet},
      {"long_comment", inSheet},
      {"long_formula", inSheet},  // text the reader does not keep
      {"long_cell_value", "单元格 B2 的内容超过 2 MB 上限"},
      {"long_inline_string", "单元格 C2 的内容超过 2 MB 上限"},
      {"long_shared_string", "第 1 项共享字符串超过 2 MB 上限"},
      {"long_shared_string_runs", "第 0 项共享字符串超过 2 MB 上限"},  // runs each within the cap
      {"long_shared_attribute", "部件 xl/sharedStrings.xml 中有一段内容超过 2 MB 上限"},
  };
  for (const auto& [name, cause] : cases) {
    WorkbookReader book(raw(name));
    EXPECT_EQ(errorOf([&] { book.readRows("Sheet1"); }), cause) << name;
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST_F(WorkbookFiles, CellsAsLongAsASpreadsheetAllowsReadWholeHoweverTheyAreWritten) {
  WorkbookReader book(raw("longest_cells"));
  const auto rows = book.readRows("Sheet1");
  ASSERT_EQ(rows.size(), 2u);
  constexpr std::size_t kLongest = 32767;
  const std::pair<std::uint32_t, std::string> cells[] = {
      {3, repeated("文", kLongest)},   // a shared string of two runs
      {4, repeated("\"", kLongest)},   // &quot; each
      {5, repeated("&", kLongest)},    // &amp; each
      {6, repeated("中", kLongest)},   // _x4E2D_ each
      {7, repeated("中", kLongest)},   // &#x4E2D; each
      {9, repeated("中", kLongest)},   // as UTF-8
  };
  for (const auto& [column, expected] : cells) {
    const std::string_view text = rows[1].text(column);
    EXPECT_TRUE(text == expected) << "column " << column << ": " << text.size() << " bytes, "
                                  << expected.size() << " expected";
  }
  EXPECT_EQ(texts(rows, 2, 2), (std::vector<std::string>{"最长单元格", "工程客户"}));
}

// A token within the cap that comes in many pieces is read with all that follows it, up to the
// end of the part.
TEST_F(WorkbookFiles, ALongTokenWithinTheCapIsReadWithWhatFollows) {
  WorkbookReader book(raw("long_attribute_within_cap"));
  const auto rows = book.readRows("Sheet1");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(texts(rows, 1, 1), std::vector<std::string>{"客户名称"});
  EXPECT_EQ(texts(rows, 2, 2), (std::vector<std::string>{"甲", "乙"}));
  EXPECT_EQ(texts(rows, 3, 1), std::vector<std::string>{"丙"});
}

TEST_F(WorkbookFiles, AMillionEmptyRowsAfterTheDataAreNotReturned) {
  WorkbookReader book(raw("million_empty_rows"));
  const auto rows = book.readRows("Sheet1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].text(1), "客户甲");
}

TEST_F(WorkbookFiles, ListsSheetsInWorkbookOrder) {
  WorkbookReader book(raw("many_sheets"));
  EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"说明", "客户清单", "客户导入模板"}));
  WorkbookReader none(raw("no_sheets"));
  EXPECT_TRUE(none.sheetNames().empty());
}

}  // namespace
}  // namespace velmora::xlsx
