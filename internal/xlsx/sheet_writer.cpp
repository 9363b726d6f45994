#include "xlsx/sheet_writer.h"

#include "base/work.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <string>

#include "base/error.h"
#include "base/os_cause.h"
#include "platform/atomic_file.h"
#include "platform/file_ops.h"

namespace velmora::xlsx {

namespace file_ops = platform::file_ops;
using platform::AtomicFileWriter;
namespace {

constexpr std::size_t kMaxCellCharacters = 32767;
constexpr std::size_t kMaxPathUnits = 207;

// UTF-16 code units of UTF-8 text: one per code point, two for those beyond the BMP.
std::size_t utf16Units(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char ch : text) {
    if ((ch & 0xC0) == 0x80) continue;
    units += ch >= 0xF0 ? 2 : 1;
  }
  return units;
}

bool hasWorkbookExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext == ".xlsx";
}

// The first `limit` code points of text.
std::string_view firstCodePoints(std::string_view text, std::size_t limit) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == limit) return text.substr(0, i);
    ++seen;
  }
  return text;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Spreadsheets read _xHHHH_ in a text as the character HHHH (that is how control characters are
// written, and the writer writes them so), so a text that holds such a pattern itself keeps it
// only with its underscore written as _x005F_.
std::string escapeUnderscorePatterns(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && isHex(text[i + 2]) && isHex(text[i + 3]) &&
        isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == '_') {
      out += "_x005F_";
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string writerCause(lxw_error error) {
  return std::string("生成工作簿失败（") + lxw_strerror(error) + "）";
}

}  // namespace

SheetWriter::SheetWriter() : file_("xlsx_", ".xlsx") {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_FALSE;
  const std::string path = file_.path().string();
  workbook_ = workbook_new_opt(path.c_str(), &options);
  if (workbook_ == nullptr) throw Error("无法创建工作簿");
}

void SheetWriter::addSheet(std::string_view sheetName) {
  if (workbook_ == nullptr || sheet_ != nullptr) throw Error("工作簿只能有一张工作表");
  const std::string name(sheetName);
  const lxw_error nameError = workbook_validate_sheet_name(workbook_, name.c_str());
  if (nameError != LXW_NO_ERROR) throw Error(std::string("工作表名称无效（") + lxw_strerror(nameError) + "）");
  sheet_ = workbook_add_worksheet(workbook_, name.c_str());
  if (sheet_ == nullptr) throw Error("无法创建工作表");
}

SheetWriter::~SheetWriter() {
  // Closing, not freeing: lxw_workbook_free leaves the sheet's row file of constant-memory mode
  // open. What the close writes goes to our temporary file, which goes with this object.
  if (workbook_ != nullptr) workbook_close(workbook_);
}

void SheetWriter::setColumnWidth(std::uint32_t firstColumn, std::uint32_t lastColumn, double width) {
  if (sheet_ == nullptr || firstColumn == 0 || lastColumn < firstColumn) return;
  // The writer stores a width as a spreadsheet program does for one typed by a user: the given
  // characters plus the cell padding of 5 pixels at 7 pixels a character. Taking the padding off
  // first makes the stored width exactly the one asked for.
  const double typed = width >= 1 ? width - 5.0 / 7.0 : width;
  worksheet_set_column(sheet_, static_cast<lxw_col_t>(firstColumn - 1), static_cast<lxw_col_t>(lastColumn - 1),
                       typed, nullptr);
}

void SheetWriter::writeText(std::uint32_t row, std::uint32_t column, std::string_view text) {
  if (sheet_ == nullptr || row == 0 || column == 0) return;
  const std::string value = escapeUnderscorePatterns(firstCodePoints(text, kMaxCellCharacters));
  worksheet_write_string(sheet_, row - 1, static_cast<lxw_col_t>(column - 1), value.c_str(), nullptr);
}

void SheetWriter::writeNumber(std::uint32_t row, std::uint32_t column, double value) {
  if (sheet_ == nullptr || row == 0 || column == 0) return;
  worksheet_write_number(sheet_, row - 1, static_cast<lxw_col_t>(column - 1), value, nullptr);
}

void SheetWriter::writeFormula(std::uint32_t row, std::uint32_t column, std::string_view formula, double value) {
  if (sheet_ == nullptr || row == 0 || column == 0) return;
  const std::string text(formula);
  worksheet_write_formula_num(sheet_, row - 1, static_cast<lxw_col_t>(column - 1), text.c_str(), nullptr, value);
}

void SheetWriter::checkTarget(const std::filesystem::path& target) {
  if (utf16Units(target.string()) > kMaxPathUnits) throw Error("文件路径过长，不能超过207个字符");
  if (!hasWorkbookExtension(target)) throw Error("文件扩展名应为 .xlsx");
}

void SheetWriter::save(const std::filesystem::path& target) {
  if (workbook_ == nullptr) throw Error("工作簿已保存");
  checkTarget(target);

  // The target is checked and its temporary opened before the workbook is finished, so a
  // missing folder is told before any work.
  AtomicFileWriter out(target);

  lxw_workbook* workbook = workbook_;
  workbook_ = nullptr;
  sheet_ = nullptr;
  const lxw_error closed = workbook_close(workbook);  // writes the package and frees the workbook
  if (closed != LXW_NO_ERROR) throw Error(writerCause(closed));
  // A cancel that came while the package was being written still leaves the target as it was.
  work::checkCancel();

  file_ops::Fd in(file_ops::open(file_.path(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) throw Error("读取临时文件失败: " + osErrorCause(errno));
  std::string chunk(256 * 1024, '\0');
  for (;;) {
    const ssize_t n = file_ops::read(in.get(), chunk.data(), chunk.size());
    if (n < 0) throw Error("读取临时文件失败: " + osErrorCause(errno));
    if (n == 0) break;
    out.write(chunk.data(), static_cast<std::size_t>(n));
  }
  work::checkCancel();
  out.commit();
}

}  // namespace velmora::xlsx
