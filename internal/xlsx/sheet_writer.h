#pragma once
// A workbook of one sheet of plain cells, written row after row. Rows go to disk as they are
// written (the writer's constant-memory mode), so memory stays flat however many rows an export
// has; rows must therefore be written top to bottom. The file the caller names is replaced only
// by a complete workbook, on save().
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/temp_file.h"

struct lxw_workbook;
struct lxw_worksheet;

namespace velmora::xlsx {

class SheetWriter {
 public:
  // Starts the workbook in a temporary file. Throws velmora::Error with the cause when it cannot.
  SheetWriter();
  ~SheetWriter();
  SheetWriter(const SheetWriter&) = delete;
  SheetWriter& operator=(const SheetWriter&) = delete;

  // Adds the one sheet, before anything is written to it. Throws velmora::Error with the cause
  // when the name is not one a spreadsheet accepts.
  void addSheet(std::string_view name);

  // Columns and rows count from 1. Widths are in the spreadsheet's column-width unit and are stored
  // as given. Call before the rows are written.
  void setColumnWidth(std::uint32_t firstColumn, std::uint32_t lastColumn, double width);

  // A single cell reports nothing, as a spreadsheet program would not: a row written above one
  // already written is dropped; text past the cell limit of 32,767 characters is cut there; empty
  // text leaves the cell empty.
  void writeText(std::uint32_t row, std::uint32_t column, std::string_view text);
  void writeNumber(std::uint32_t row, std::uint32_t column, double value);
  // A formula without its "=", with the value it computes, so a viewer that does not recalculate
  // still shows the right figure.
  void writeFormula(std::uint32_t row, std::uint32_t column, std::string_view formula, double value);

  // Finishes the workbook and puts it at target in one step. Throws velmora::Error with the
  // cause: a path over 207 UTF-16 units, an extension other than .xlsx (any case), a directory that
  // does not exist, a write that fails. On failure a file already at target is left as it was.
  // The writer can be saved once.
  void save(const std::filesystem::path& target);

  // The checks save() makes of the path alone, for a caller that wants to know before it writes.
  static void checkTarget(const std::filesystem::path& target);

 private:
  platform::TempFile file_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
};

}  // namespace velmora::xlsx
