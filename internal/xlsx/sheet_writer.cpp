/*
 * Streams a one-sheet workbook into a file that takes the target's place on save. Cells arrive in
 * row and column order, are formatted as XML into buffer_, and pass through the zip writer to the
 * atomic file writer each time a row ends with enough gathered. The sheet's entry opens at the
 * first cell, so the column widths must be set before it; the other parts are written by save().
 * The first failure to write is kept in failure_, after which cells are dropped, and save() throws
 * it in place of committing.
 */
#include "xlsx/sheet_writer.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <utility>

#include "archive/parallel_deflate.h"
#include "archive/zip_stream_writer.h"
#include "base/error.h"
#include "base/work.h"
#include "platform/atomic_file.h"
#include "xlsx/cell_text.h"

namespace velmora::xlsx {
namespace {

constexpr std::size_t kMaxCellCharacters = 32767;
// Measured by utf16Units, not in bytes: a Chinese character of three bytes counts as one.
constexpr std::size_t kMaxPathUnits = 207;
constexpr std::size_t kMaxSheetNameCharacters = 31;
// Rows gathered before they are compressed: large enough that the hand-over costs nothing.
constexpr std::size_t kBufferBytes = std::size_t{64} << 10;
// Fast Deflate: an export's time was mostly zlib at its default level, for files a fifth smaller.
constexpr int kDeflateLevel = 1;
// Three cores keep up with one thread formatting rows at level 1; more only hold more chunks.
constexpr unsigned kDeflateThreads = 3;

// UTF-16 code units of UTF-8 text: one per code point, two for those beyond the BMP.
std::size_t utf16Units(std::string_view text) {
  // Only lead bytes are counted, and a lead of 0xF0 or more starts a four-byte sequence, which
  // needs a surrogate pair. One Chinese character and one emoji, 7 bytes, make 3 units.
  std::size_t units = 0;
  for (unsigned char ch : text) {
    if ((ch & 0xC0) == 0x80) continue;
    units += ch >= 0xF0 ? 2 : 1;
  }
  return units;
}

// Counts the bytes that are not continuation bytes, so the text is taken to be UTF-8. Unlike
// utf16Units, an emoji counts once.
std::size_t codePoints(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char ch : text) n += (ch & 0xC0) == 0x80 ? 0 : 1;
  return n;
}

// The case is ignored, so REPORT.XLSX passes. A file named just ".xlsx" has no extension by the
// rules of std::filesystem and is refused.
bool hasWorkbookExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  for (char& ch : ext) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return ext == ".xlsx";
}

// The limit is in code points and the size in bytes, which is never smaller, so nothing is cut.
std::string escaped(std::string_view text) {
  std::string out;
  appendCellText(out, text, text.size());
  return out;
}

// to_chars gives the shortest digits that read back as the same double, with a point whatever the
// locale; 32 characters are enough for any double.
void appendNumber(std::string& out, double value) {
  char digits[32];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  if (ec == std::errc()) out.append(digits, end);
}

// The package's creation time, now, as the core properties write it.
std::string nowUtc() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The part names must match the entries save() adds. A new part needs its type here, or the
// generic XML type applies, and a relationship that leads to it.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(</Types>)";

constexpr std::string_view kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(</Relationships>)";

// rId1 is the id workbookPart gives its sheet, so the two must change together. Targets are
// relative to the xl folder.
constexpr std::string_view kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// The default look only: one font, the two fills every workbook has, no border, one cell format.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium9" defaultPivotStyle="PivotStyleLight16"/>)"
    R"(</styleSheet>)";

// Ends before the column widths, which the format wants between these elements and the rows;
// startSheet() adds them and opens the sheetData element that kSheetEnd closes.
constexpr std::string_view kSheetStart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheetViews><sheetView tabSelected="1" workbookViewId="0"/></sheetViews>)"
    R"(<sheetFormatPr defaultRowHeight="15"/>)";

constexpr std::string_view kSheetEnd =
    R"(</sheetData><pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";

// The clock is read once, so the created and modified times are equal.
std::string coreProperties() {
  const std::string now = nowUtc();
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
         R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
         R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
         R"(xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
         R"(<dcterms:created xsi:type="dcterms:W3CDTF">)" +
         now + R"(</dcterms:created><dcterms:modified xsi:type="dcterms:W3CDTF">)" + now +
         R"(</dcterms:modified></cp:coreProperties>)";
}

// The name lands inside a quoted attribute, so it relies on escaped() to turn quotes into entities
// as well. fullCalcOnLoad asks the spreadsheet to recompute formulas on opening, whatever value
// was stored with them.
std::string workbookPart(const std::string& sheetName) {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\n" +
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
         R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<bookViews><workbookView xWindow="240" yWindow="15" windowWidth="16095" windowHeight="9660"/></bookViews>)"
         R"(<sheets><sheet name=")" +
         escaped(sheetName) + R"(" sheetId="1" r:id="rId1"/></sheets><calcPr calcId="124519" fullCalcOnLoad="1"/></workbook>)";
}

// Why a spreadsheet would refuse the name, empty when it would not.
std::string sheetNameFault(std::string_view name) {
  // Comes first because front() and back() below need a name that is not empty.
  if (name.empty()) return "不能为空";
  if (codePoints(name) > kMaxSheetNameCharacters) return "不能超过31个字符";
  if (name.find_first_of("[]:*?/\\") != std::string_view::npos) return "不能包含 [ ] : * ? / \\";
  if (name.front() == '\'' || name.back() == '\'') return "不能以单引号开头或结尾";
  return {};
}

}  // namespace

SheetWriter::SheetWriter(const std::filesystem::path& target) {
  // Before the file is opened, so a refused path creates nothing.
  checkTarget(target);
  file_ = std::make_unique<platform::AtomicFileWriter>(target);
  // The sink holds a bare pointer to the file writer. It stays valid because file_ is declared
  // before zip_ and is therefore destroyed after it.
  platform::AtomicFileWriter* file = file_.get();
  zip_ = std::make_unique<archive::ZipStreamWriter>(
      [file](const void* data, std::size_t size) { file->write(data, size); }, kDeflateLevel,
      std::min(kDeflateThreads, archive::defaultDeflateThreads()));
  // Room for a full buffer plus one cell of the greatest length at 8 bytes a character; an escape
  // such as _x0001_ takes 7.
  buffer_.reserve(kBufferBytes + kMaxCellCharacters * 8);
}

// Defined here because the header only declares the two classes that the unique_ptr members
// delete.
SheetWriter::~SheetWriter() = default;

// Runs a step unless an earlier one failed and keeps its exception for save(), so the first cause
// is the one reported and a caller writing cells sees no throw from the steps run through here.
template <class Step>
void SheetWriter::guarded(Step&& step) {
  if (failure_) return;
  try {
    step();
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void SheetWriter::addSheet(std::string_view name) {
  // A sheet that has started without a name can no longer be given one; save() then calls it
  // Sheet1.
  if (!sheetName_.empty() || sheetStarted_) throw Error("工作簿只能有一张工作表");
  const std::string fault = sheetNameFault(name);
  if (!fault.empty()) throw Error("工作表名称无效（" + fault + "）");
  sheetName_ = std::string(name);
}

void SheetWriter::setColumnWidth(std::uint32_t firstColumn, std::uint32_t lastColumn, double width) {
  // Ignored in silence like a bad cell. Once the sheet has started, the widths are already in the
  // buffer and a later one would have no place.
  if (sheetStarted_ || firstColumn == 0 || lastColumn < firstColumn || !std::isfinite(width) || width < 0) return;
  columns_ += "<col min=\"" + std::to_string(firstColumn) + "\" max=\"" + std::to_string(lastColumn) + "\" width=\"";
  appendNumber(columns_, width);
  columns_ += "\" customWidth=\"1\"/>";
}

void SheetWriter::startSheet() {
  sheetStarted_ = true;
  buffer_ += kSheetStart;
  // Left out when there are no widths, since the format does not allow an empty cols element.
  if (!columns_.empty()) buffer_ += "<cols>" + columns_ + "</cols>";
  buffer_ += "<sheetData>";
  guarded([&] { zip_->beginEntry("xl/worksheets/sheet1.xml"); });
}

void SheetWriter::pass() {
  if (buffer_.size() < kBufferBytes) return;
  guarded([&] { zip_->write(buffer_); });
  // Cleared even when the write failed or was skipped, so the buffer does not keep growing after a
  // failure.
  buffer_.clear();
}

// Opens the cell's row when it is a new one and writes the cell's reference; false when the
// cell comes too late to be written.
bool SheetWriter::startCell(std::uint32_t row, std::uint32_t column) {
  // Tested before the sheet is started, so a cell with a zero coordinate does not close the door
  // on column widths.
  if (row == 0 || column == 0 || saved_ || failure_) return false;
  if (!sheetStarted_) startSheet();
  // A second write to the same cell is dropped as well, so the first one stands.
  if (row < row_ || (row == row_ && column <= column_)) return false;
  if (row != row_) {
    if (row_ != 0) buffer_ += "</row>";
    // Between the end of one row and the start of the next, so what is handed on ends with a
    // complete row.
    pass();
    // The digits are kept for the references of later cells in this row; ten places hold the
    // largest 32-bit number.
    const auto [end, ec] = std::to_chars(rowDigits_, rowDigits_ + sizeof rowDigits_, row);
    rowDigitCount_ = ec == std::errc() ? static_cast<std::size_t>(end - rowDigits_) : 0;
    buffer_ += "<row r=\"";
    buffer_.append(rowDigits_, rowDigitCount_);
    buffer_ += "\">";
    row_ = row;
  }
  column_ = column;
  char letters[8];
  std::size_t count = 0;
  // Letters count from 1 with no zero digit, hence the n - 1, and come out last first: column 28
  // gives B, then A, and is written as AB. Eight places are enough, as a 32-bit column needs at
  // most seven.
  for (std::uint32_t n = column; n > 0; n = (n - 1) / 26) letters[count++] = static_cast<char>('A' + (n - 1) % 26);
  buffer_ += "<c r=\"";
  while (count > 0) buffer_ += letters[--count];
  buffer_.append(rowDigits_, rowDigitCount_);
  // The cell's tag is left open, so each caller must go on with an attribute or the closing
  // bracket.
  buffer_ += '"';
  return true;
}

void SheetWriter::writeText(std::uint32_t row, std::uint32_t column, std::string_view text) {
  // Empty text is turned away before startCell(), so it neither opens a row nor moves column_.
  if (text.empty() || !startCell(row, column)) return;
  // A text cut at the limit may end in a space, so a cut text keeps its spaces too.
  const bool preserve = needsPreservedSpace(text) || text.size() > kMaxCellCharacters;
  buffer_ += preserve ? R"( t="inlineStr"><is><t xml:space="preserve">)" : R"( t="inlineStr"><is><t>)";
  // The limit counts characters of the text, not of its escaped form, so an ampersand counts once
  // though five are written.
  appendCellText(buffer_, text, kMaxCellCharacters);
  buffer_ += "</t></is></c>";
}

void SheetWriter::writeNumber(std::uint32_t row, std::uint32_t column, double value) {
  if (!std::isfinite(value) || !startCell(row, column)) return;
  buffer_ += "><v>";
  appendNumber(buffer_, value);
  buffer_ += "</v></c>";
}

void SheetWriter::writeFormula(std::uint32_t row, std::uint32_t column, std::string_view formula, double value) {
  if (formula.empty() || !startCell(row, column)) return;
  buffer_ += "><f>";
  appendCellText(buffer_, formula, formula.size());
  buffer_ += "</f>";
  // Without a finite value the formula is still written, just with no stored result.
  if (std::isfinite(value)) {
    buffer_ += "<v>";
    appendNumber(buffer_, value);
    buffer_ += "</v>";
  }
  buffer_ += "</c>";
}

void SheetWriter::checkTarget(const std::filesystem::path& target) {
  if (utf16Units(target.string()) > kMaxPathUnits) throw Error("文件路径过长，不能超过207个字符");
  if (!hasWorkbookExtension(target)) throw Error("文件扩展名应为 .xlsx");
}

void SheetWriter::save() {
  if (saved_) throw Error("工作簿已保存");
  // Set before anything can fail, so a save that failed cannot be repeated.
  saved_ = true;
  if (sheetName_.empty()) sheetName_ = "Sheet1";
  // A workbook without cells still gets its sheet, with no rows.
  if (!sheetStarted_) startSheet();
  if (row_ != 0) buffer_ += "</row>";
  buffer_ += kSheetEnd;
  guarded([&] {
    // The rest of the sheet goes out first, while its entry is still the open one.
    zip_->write(buffer_);
    zip_->addEntry("[Content_Types].xml", kContentTypes);
    zip_->addEntry("_rels/.rels", kPackageRels);
    zip_->addEntry("docProps/core.xml", coreProperties());
    zip_->addEntry("xl/workbook.xml", workbookPart(sheetName_));
    zip_->addEntry("xl/_rels/workbook.xml.rels", kWorkbookRels);
    zip_->addEntry("xl/styles.xml", kStyles);
    zip_->finish();
  });
  buffer_.clear();
  buffer_.shrink_to_fit();
  // Must stay ahead of commit(), the one call that replaces the target.
  if (failure_) std::rethrow_exception(failure_);
  // A cancel that came while the package was being written still leaves the target as it was.
  work::checkCancel();
  file_->commit();
}

}  // namespace velmora::xlsx
