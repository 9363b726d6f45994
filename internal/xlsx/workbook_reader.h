#pragma once
// Reads the cells of an xlsx workbook as the texts a spreadsheet shows: shared strings, inline
// strings (rich-text runs joined), numbers under their number format, booleans as TRUE/FALSE,
// error values, and the cached results of formulas. Cells are placed by their references, not by
// the order they come in. Whatever a file holds, memory and time stay bounded: each part is
// capped in what it may inflate to, a document type declaration is refused, a token or the text
// of a cell past kMaxTokenBytes is refused, and a reference past the last row or column of a
// sheet is refused.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::xlsx {

class ZipPackage;

// One row: its non-empty cells, left to right. The texts of a row share one buffer, so a sheet of
// many small cells costs little more than its text.
class SheetRow {
 public:
  struct Cell {
    std::uint32_t column;  // 1-based
    std::uint32_t begin;   // in the row's text buffer
    std::uint32_t length;
  };

  // The text of the cell in that column; empty for an empty cell or one past the end of the row.
  std::string_view text(std::uint32_t column) const;
  const std::vector<Cell>& cells() const { return cells_; }
  std::string_view text(const Cell& cell) const { return std::string_view(data_).substr(cell.begin, cell.length); }
  bool empty() const { return cells_.empty(); }

  // For the reader: cells may come in any order; a column named twice keeps its last text.
  void add(std::uint32_t column, std::string_view text);
  void tidy();

 private:
  std::string data_;
  std::vector<Cell> cells_;
};

class WorkbookReader {
 public:
  // Opens the package and reads its sheet list. Throws velmora::Error with the cause when the
  // file is missing, not a ZIP archive, not a workbook, or names a part outside the package.
  explicit WorkbookReader(const std::filesystem::path& path);
  ~WorkbookReader();
  WorkbookReader(const WorkbookReader&) = delete;
  WorkbookReader& operator=(const WorkbookReader&) = delete;

  // In workbook order.
  const std::vector<std::string>& sheetNames() const { return names_; }

  // Every row from row 1 to the last one with a non-empty cell; rows in between without one come
  // back with no cells. Throws velmora::Error with the cause for a missing or damaged part,
  // broken XML, a missing shared string, a reference out of range, or a sheet, a token or a cell
  // past the caps.
  std::vector<SheetRow> readRows(std::string_view sheetName) const;

 private:
  struct Styles;
  struct SharedStrings;
  Styles readStyles() const;
  SharedStrings readSharedStrings() const;

  std::unique_ptr<ZipPackage> zip_;
  std::vector<std::string> names_;
  std::vector<std::string> sheetParts_;  // beside names_
  std::string stylesPart_;
  std::string sharedStringsPart_;
  bool date1904_ = false;
};

}  // namespace velmora::xlsx
