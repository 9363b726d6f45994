#pragma once
// A workbook of one sheet of plain cells, written row after row straight into the file being
// saved: each row is formatted into one reused buffer and compressed on several cores as the
// sheet grows, so memory stays flat however many rows an export has; rows must therefore be
// written top to bottom. Texts are inline strings (no table of shared strings to hold or to write
// after the sheet). The file the caller names is replaced only by a complete workbook, on save().
//
// Hand-written for speed in place of a general workbook library: it writes the few parts a
// spreadsheet needs and nothing else (no styles beyond the default, one sheet).
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {
class AtomicFileWriter;
}
namespace velmora::archive {
class ZipStreamWriter;
}

namespace velmora::xlsx {

class SheetWriter {
 public:
  // Checks target as checkTarget() does and opens the file that will take its place. Throws
  // velmora::Error with the cause: the path's checks, a directory that does not exist.
  explicit SheetWriter(const std::filesystem::path& target);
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
  // already written, or a cell left of one already written in its row, is dropped; text past the
  // cell limit of 32,767 characters is cut there; empty text leaves the cell empty; a number that
  // is not finite leaves it empty too. A failure to write the file is kept for save() to throw.
  void writeText(std::uint32_t row, std::uint32_t column, std::string_view text);
  void writeNumber(std::uint32_t row, std::uint32_t column, double value);
  // A formula without its "=", with the value it computes, so a viewer that does not recalculate
  // still shows the right figure.
  void writeFormula(std::uint32_t row, std::uint32_t column, std::string_view formula, double value);

  // Finishes the workbook and puts it at the target in one step. Throws velmora::Error with the
  // cause of the first write that failed. On failure a file already at the target is left as it
  // was. The writer can be saved once.
  void save();

  // The checks of the path alone, for a caller that wants to know before it writes: a path over
  // 207 UTF-16 units, an extension other than .xlsx (any case).
  static void checkTarget(const std::filesystem::path& target);

 private:
  bool startCell(std::uint32_t row, std::uint32_t column);
  void startSheet();
  void pass();  // hands the row buffer on when it has grown
  template <class Step>
  void guarded(Step&& step);

  std::unique_ptr<platform::AtomicFileWriter> file_;
  std::unique_ptr<archive::ZipStreamWriter> zip_;
  std::exception_ptr failure_;
  std::string sheetName_;
  std::string columns_;  // the <cols> element's content
  std::string buffer_;   // formatted rows not yet handed on
  bool sheetStarted_ = false;
  bool saved_ = false;
  std::uint32_t row_ = 0;     // the row open in buffer_, 0 for none
  std::uint32_t column_ = 0;  // the last column written in it
  char rowDigits_[10] = {};
  std::size_t rowDigitCount_ = 0;
};

}  // namespace velmora::xlsx
