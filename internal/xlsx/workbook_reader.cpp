/*
 * Turns an xlsx package into rows of display text in two stages. Opening follows the relationship
 * parts from the package root to the workbook, then records the sheet names, their parts and where
 * styles and shared strings live. Reading a sheet loads those two tables first, then streams the
 * sheet XML through a handler that gathers a cell between its start and end tags, converts it by
 * type and files it by row and column. Parts are parsed through parsePart, so each read carries an
 * inflate cap. Rows are put in column order only after the whole sheet is parsed.
 */
#include "xlsx/workbook_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>

#include "base/error.h"
#include "xlsx/cell_ref.h"
#include "xlsx/number_format.h"
#include "xlsx/xml_stream.h"
#include "xlsx/zip_package.h"

namespace velmora::xlsx {
namespace {

// What a part may inflate to. A sheet of a million filled rows stays well below its cap.
constexpr std::size_t kSmallPartBytes = std::size_t{16} << 20;
constexpr std::size_t kSharedStringsBytes = std::size_t{128} << 20;
constexpr std::size_t kSheetBytes = std::size_t{512} << 20;
// What the texts of one sheet's cells may add up to once read (a shared string is copied into
// every cell that names it, so a short sheet could otherwise ask for far more than it holds).
constexpr std::size_t kSheetTextBytes = std::size_t{256} << 20;

// Chunks go to the parser as they are inflated, so the handler sees a part as a stream and must
// keep its own state between calls. finish() has to come after the last chunk.
void parsePart(const ZipPackage& zip, const std::string& part, std::size_t cap, XmlHandler& handler) {
  XmlStream xml(part, handler);
  zip.read(part, cap, [&](const char* data, std::size_t n) { xml.feed(data, n); });
  xml.finish();
}

// A relationship's target as a part name inside the package, or nothing when it points outside
// it: another scheme, a path climbing above the root, or an external target.
std::optional<std::string> resolveTarget(std::string_view baseDir, std::string_view target) {
  // Any colon rejects the target, which covers schemes without slashes and drive letters as well
  // as "://".
  if (target.empty() || target.find("://") != std::string_view::npos || target.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string path;
  // A leading slash means the package root; anything else is relative to baseDir, which must be
  // empty or end in a slash because the two are simply joined.
  if (target.front() == '/') {
    path = std::string(target.substr(1));
  } else {
    path = std::string(baseDir) + std::string(target);
  }
  // Backslashes are turned into slashes before the split; otherwise "..\..\x" would count as one
  // ordinary name and slip past the check for climbing above the root.
  std::replace(path.begin(), path.end(), '\\', '/');
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Each ".." removes the piece before it. From "xl/", "../media/a.xml" gives "media/a.xml", while
  // "../../a.xml" finds nothing left to remove and is refused. Empty pieces and "." are dropped,
  // so "xl//./a.xml" becomes "xl/a.xml".
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (piece == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (parts.empty()) return std::nullopt;
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// Keeps the trailing slash, as resolveTarget needs: "xl/workbook.xml" gives "xl/", and a part at
// the root gives an empty string.
std::string directoryOf(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Relationships of a part sit in a "_rels" folder beside it: "xl/workbook.xml" has them in
// "xl/_rels/workbook.xml.rels".
std::string relsPartOf(const std::string& part) {
  const auto slash = part.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return dir + "_rels/" + file + ".rels";
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

struct Relationship {
  std::string type;
  std::string target;
  bool external = false;
};

// Collects a relationships part keyed by id; a repeated id keeps the last entry. Targets are
// stored as written, and callers resolve them because the base directory differs from part to
// part.
class RelsHandler : public XmlHandler {
 public:
  std::map<std::string, Relationship> byId;
  void start(std::string_view name, const char** attrs) override {
    if (name != "Relationship") return;
    const char* id = attribute(attrs, "Id");
    const char* type = attribute(attrs, "Type");
    const char* target = attribute(attrs, "Target");
    const char* mode = attribute(attrs, "TargetMode");
    // An entry without an id or target is skipped. One without a type is kept with an empty type:
    // it matches no lookup by type, but a sheet can still reach it by id.
    if (id == nullptr || target == nullptr) return;
    byId[id] = Relationship{type ? type : "", target, mode != nullptr && std::string_view(mode) == "External"};
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}
};

class WorkbookHandler : public XmlHandler {
 public:
  std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
  bool date1904 = false;
  void start(std::string_view name, const char** attrs) override {
    if (name == "sheet") {
      const char* sheetName = attribute(attrs, "name");
      const char* rid = attribute(attrs, "id");
      // A sheet lacking either attribute is left out of the list, so it is never offered by name.
      if (sheetName != nullptr && rid != nullptr) sheets.emplace_back(sheetName, rid);
    } else if (name == "workbookPr") {
      const char* flag = attribute(attrs, "date1904");
      date1904 = flag != nullptr && (std::string_view(flag) == "1" || std::string_view(flag) == "true");
    }
  }
  void end(std::string_view) override {}
  void text(std::string_view) override {}
};

// Succeeds only when the whole trimmed text is digits that fit 64 bits: "", "-1", "12a" and an
// overflowing number all fail. On failure out may still have been written, so callers must test
// the result before using it.
bool parseUnsigned(std::string_view text, std::uint64_t& out) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

bool parseNumber(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')) ++end;
  // Anything left after the number and its trailing blanks is a failure, so "12abc" is not read as
  // 12 and the cell shows its raw text instead.
  return end != nullptr && *end == '\0' && end != text.c_str();
}

// Gathers the format codes the file defines and, for each cell style in order, the id of its
// number format. The two are joined in readStyles after parsing.
class StylesHandler : public XmlHandler {
 public:
  std::map<int, std::string> codes;
  std::vector<int> xfFormatIds;
  void start(std::string_view name, const char** attrs) override {
    if (name == "numFmt") {
      const char* id = attribute(attrs, "numFmtId");
      const char* code = attribute(attrs, "formatCode");
      std::uint64_t n = 0;
      // The bound keeps the value within int for the cast; ids beyond it are ignored.
      if (id != nullptr && code != nullptr && parseUnsigned(id, n) && n < 100000) codes[static_cast<int>(n)] = code;
    } else if (name == "cellXfs") {
      // Other style lists hold xf elements too, but cells index only those inside cellXfs.
      // Counting the others would shift every style.
      inCellXfs_ = true;
    } else if (name == "xf" && inCellXfs_) {
      const char* id = attribute(attrs, "numFmtId");
      std::uint64_t n = 0;
      // An entry is pushed even when its id is missing or unusable, with 0 in its place, because a
      // cell names its style by position in this list.
      xfFormatIds.push_back(id != nullptr && parseUnsigned(id, n) && n < 100000 ? static_cast<int>(n) : 0);
    }
  }
  void end(std::string_view name) override {
    if (name == "cellXfs") inCellXfs_ = false;
  }
  void text(std::string_view) override {}

 private:
  bool inCellXfs_ = false;
};

// The shared-string table, each item the text of its runs joined; phonetic guides are left out.
class SharedStringsHandler : public XmlHandler {
 public:
  std::string data;
  // Item i runs from ends[i - 1], or 0 for the first, up to ends[i]. The items "ab", "" and "cde"
  // give data "abcde" and ends 2, 2, 5.
  std::vector<std::uint64_t> ends;
  void start(std::string_view name, const char**) override {
    if (name == "si") inItem_ = true;
    else if (name == "t" && inItem_) inText_ = true;
    else if (name == "rPh") inPhonetic_ = true;
  }
  void end(std::string_view name) override {
    if (name == "si") {
      inItem_ = false;
      // Pushed for every item, even an empty one, so that later indexes still line up.
      ends.push_back(data.size());
    } else if (name == "t") {
      inText_ = false;
    } else if (name == "rPh") {
      inPhonetic_ = false;
    }
  }
  void text(std::string_view chunk) override {
    if (!inText_ || inPhonetic_) return;
    data.append(chunk);
    // The open item starts where the last closed one ended. Measuring from there holds the sum of
    // all its runs to the cap, not just a single run, and ends.size() is the zero-based index of
    // the open item.
    const std::uint64_t itemStart = ends.empty() ? 0 : ends.back();
    if (data.size() - itemStart > kMaxTokenBytes) {
      throw Error("第 " + std::to_string(ends.size()) + " 项共享字符串" + pastTokenCap());
    }
  }

 private:
  bool inItem_ = false, inText_ = false, inPhonetic_ = false;
};

// Text in a workbook writes characters XML cannot carry as _xHHHH_ (a tab as _x0009_, an
// underscore before such a pattern as _x005F_); spreadsheets show the character itself.
std::string unescapeText(std::string text) {
  if (text.find("_x") == std::string::npos) return text;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The bound leaves room for all seven characters of the pattern. After a match the scan
    // resumes behind the closing underscore, so "_x005F_x0041_" yields "_" and then the plain text
    // "x0041_", which is not decoded again.
    if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
      unsigned code = 0;
      bool ok = true;
      for (std::size_t k = 2; k < 6; ++k) {
        const int d = hex(text[i + k]);
        ok = ok && d >= 0;
        code = code * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
      }
      // Surrogate halves are not characters on their own and have no valid UTF-8 form, so such a
      // pattern stays in the text as written.
      if (ok && (code < 0xD800 || code > 0xDFFF)) {
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          // Four hex digits reach at most FFFF, so three bytes are enough: 4E2D becomes E4 B8 AD.
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        i += 6;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

struct WorkbookReader::Styles {
  std::vector<NumberFormat> byXf;
};

struct WorkbookReader::SharedStrings {
  bool present = false;
  std::string data;
  std::vector<std::uint64_t> ends;
  // The view points into data, so it is valid only while this table lives and is unchanged. An
  // index past the end gives nothing, which the sheet handler turns into an error.
  std::optional<std::string_view> at(std::uint64_t index) const {
    if (index >= ends.size()) return std::nullopt;
    const std::uint64_t begin = index == 0 ? 0 : ends[index - 1];
    return std::string_view(data).substr(begin, ends[index] - begin);
  }
};

// A binary search, so it relies on tidy() having put the cells in ascending column order.
std::string_view SheetRow::text(std::uint32_t column) const {
  const auto it = std::lower_bound(cells_.begin(), cells_.end(), column,
                                   [](const Cell& cell, std::uint32_t c) { return cell.column < c; });
  return it != cells_.end() && it->column == column ? text(*it) : std::string_view();
}

void SheetRow::add(std::uint32_t column, std::string_view text) {
  // The offsets are 32-bit. They fit because the reader checks the sheet's total text against
  // kSheetTextBytes before it adds a cell.
  cells_.push_back(Cell{column, static_cast<std::uint32_t>(data_.size()), static_cast<std::uint32_t>(text.size())});
  data_.append(text);
}

void SheetRow::tidy() {
  const auto byColumn = [](const Cell& a, const Cell& b) { return a.column < b.column; };
  const auto sameColumn = [](const Cell& a, const Cell& b) { return a.column == b.column; };
  // Cells that already arrive in order without repeats, the usual case, need no sort and no second
  // vector.
  if (std::is_sorted(cells_.begin(), cells_.end(), byColumn) &&
      std::adjacent_find(cells_.begin(), cells_.end(), sameColumn) == cells_.end()) {
    return;
  }
  // The sort must be stable: cells of the same column keep their order of arrival, so the loop
  // below ends up with the last one. Replaced texts stay in data_, which keeps the offsets of the
  // others valid.
  std::stable_sort(cells_.begin(), cells_.end(), byColumn);
  std::vector<Cell> kept;
  for (const Cell& cell : cells_) {
    if (!kept.empty() && kept.back().column == cell.column) kept.back() = cell;
    else kept.push_back(cell);
  }
  cells_ = std::move(kept);
}

WorkbookReader::WorkbookReader(const std::filesystem::path& path) : zip_(std::make_unique<ZipPackage>(path)) {
  RelsHandler rootRels;
  std::string workbookPart = "xl/workbook.xml";
  if (zip_->has("_rels/.rels")) {
    parsePart(*zip_, "_rels/.rels", kSmallPartBytes, rootRels);
    for (const auto& [id, rel] : rootRels.byId) {
      // Only the end of the type is compared, since the standard's transitional and strict forms
      // use different prefixes before it.
      if (!endsWith(rel.type, "/officeDocument")) continue;
      const auto resolved = rel.external ? std::nullopt : resolveTarget("", rel.target);
      if (!resolved) throw Error("工作簿的部件路径指向压缩包之外");
      workbookPart = *resolved;
    }
  }
  if (!zip_->has(workbookPart)) throw Error("文件中没有工作簿部件");

  WorkbookHandler workbook;
  parsePart(*zip_, workbookPart, kSmallPartBytes, workbook);
  date1904_ = workbook.date1904;

  RelsHandler rels;
  const std::string relsPart = relsPartOf(workbookPart);
  if (zip_->has(relsPart)) parsePart(*zip_, relsPart, kSmallPartBytes, rels);
  const std::string baseDir = directoryOf(workbookPart);
  // Applied only to the relationships the reader uses, so an external link among the others does
  // not reject the workbook.
  auto inside = [&](const Relationship& rel) {
    const auto resolved = rel.external ? std::nullopt : resolveTarget(baseDir, rel.target);
    if (!resolved) throw Error("工作簿的部件路径指向压缩包之外");
    return *resolved;
  };
  for (const auto& [id, rel] : rels.byId) {
    if (endsWith(rel.type, "/styles")) stylesPart_ = inside(rel);
    if (endsWith(rel.type, "/sharedStrings")) sharedStringsPart_ = inside(rel);
  }
  for (const auto& [name, rid] : workbook.sheets) {
    const auto rel = rels.byId.find(rid);
    if (rel == rels.byId.end()) throw Error("工作表 " + name + " 没有对应的部件");
    // Both vectors grow together; readRows uses the index of a name to find its part.
    names_.push_back(name);
    sheetParts_.push_back(inside(rel->second));
  }
}

// Defined here because the header only forward-declares ZipPackage, and unique_ptr needs the
// complete type to destroy it.
WorkbookReader::~WorkbookReader() = default;

WorkbookReader::Styles WorkbookReader::readStyles() const {
  Styles styles;
  // Without styles the list stays empty, and numbers fall back to the general format.
  if (stylesPart_.empty() || !zip_->has(stylesPart_)) return styles;
  StylesHandler handler;
  parsePart(*zip_, stylesPart_, kSmallPartBytes, handler);
  for (int id : handler.xfFormatIds) {
    const auto code = handler.codes.find(id);
    // A code defined in the file wins over the built-in format of the same id.
    styles.byXf.push_back(code != handler.codes.end() ? parseFormatCode(code->second) : builtInFormat(id));
  }
  return styles;
}

WorkbookReader::SharedStrings WorkbookReader::readSharedStrings() const {
  SharedStrings strings;
  // A missing table is no error by itself; reading fails only once a cell refers to a shared
  // string.
  if (sharedStringsPart_.empty() || !zip_->has(sharedStringsPart_)) return strings;
  SharedStringsHandler handler;
  parsePart(*zip_, sharedStringsPart_, kSharedStringsBytes, handler);
  strings.present = true;
  strings.data = std::move(handler.data);
  strings.ends = std::move(handler.ends);
  return strings;
}

namespace {

// Converts one sheet as its XML streams by. The start of a cell fixes its position, type and
// style, text() gathers its content, and its end converts and places it. The formats and the
// lookup are held by reference and must outlive the handler.
class SheetHandler : public XmlHandler {
 public:
  SheetHandler(const std::vector<NumberFormat>& formats, const std::function<std::optional<std::string_view>(std::uint64_t)>& shared,
               bool date1904)
      : formats_(formats), shared_(shared), date1904_(date1904) {}

  std::vector<SheetRow> rows;

  void start(std::string_view name, const char** attrs) override {
    if (name == "sheetData") {
      inData_ = true;
    } else if (!inData_) {
      return;
    } else if (name == "row") {
      const char* r = attribute(attrs, "r");
      std::uint64_t number = 0;
      if (r != nullptr) {
        if (!parseUnsigned(r, number) || number == 0 || number > kMaxRows) {
          throw Error(std::string("行号 ") + r + " 超出工作表范围");
        }
      } else {
        // A row without a number follows the one before it, and the first is row 1.
        number = row_ + 1;
        if (number > kMaxRows) throw Error("行数超出工作表范围");
      }
      row_ = static_cast<std::uint32_t>(number);
      nextColumn_ = 1;
    } else if (name == "c") {
      const char* r = attribute(attrs, "r");
      cellRow_ = row_ == 0 ? 1 : row_;
      if (r != nullptr) {
        const auto pos = parseCellName(r);
        if (!pos) throw Error(std::string("单元格引用 ") + r + " 无效或超出工作表范围");
        cellColumn_ = pos->column;
        // The cell's own reference overrides the enclosing row; a reference that names only a
        // column, such as "C", leaves the row as it was.
        if (pos->row != 0) cellRow_ = pos->row;
      } else {
        cellColumn_ = nextColumn_;
        if (cellColumn_ > kMaxColumns) throw Error("单元格超出工作表的最后一列");
      }
      // A cell without a reference goes right after the previous one: following C2 it lands in
      // column 4.
      nextColumn_ = cellColumn_ + 1;
      const char* t = attribute(attrs, "t");
      type_ = t != nullptr ? t : "";
      const char* s = attribute(attrs, "s");
      std::uint64_t style = 0;
      style_ = s != nullptr && parseUnsigned(s, style) ? style : 0;
      // Cleared for every cell, so one without a value cannot inherit the last cell's text.
      value_.clear();
      inline_.clear();
    } else if (name == "v") {
      inValue_ = true;
    } else if (name == "is") {
      inInline_ = true;
    } else if (name == "t" && inInline_) {
      inText_ = true;
    } else if (name == "rPh") {
      inPhonetic_ = true;
    }
  }

  void end(std::string_view name) override {
    if (name == "v") inValue_ = false;
    else if (name == "t") inText_ = false;
    else if (name == "rPh") inPhonetic_ = false;
    else if (name == "is") inInline_ = false;
    else if (name == "c" && inData_) place(cellText());
    else if (name == "sheetData") inData_ = false;
  }

  void text(std::string_view chunk) override {
    // Text outside these elements, such as a formula's source, is dropped; only the cached result
    // in v is kept.
    if (inValue_) keep(value_, chunk);
    else if (inInline_ && inText_ && !inPhonetic_) keep(inline_, chunk);
  }

  void tidy() {
    for (auto& row : rows) row.tidy();
  }

 private:
  std::string cellText() {
    if (type_ == "s") {
      std::uint64_t index = 0;
      if (!parseUnsigned(value_, index)) throw Error("共享字符串编号 " + value_ + " 无效");
      const auto text = shared_(index);
      if (!text) throw Error("缺少第 " + std::to_string(index) + " 项共享字符串");
      // Decoded on a copy for each cell, because the table is shared by all cells that name the
      // item.
      return unescapeText(std::string(*text));
    }
    if (type_ == "inlineStr") return unescapeText(std::move(inline_));
    if (type_ == "str" || type_ == "e") return std::move(value_);
    if (type_ == "b") {
      if (value_ == "1") return "TRUE";
      if (value_ == "0") return "FALSE";
      return std::move(value_);
    }
    if (type_ == "d") return isoDate(value_);
    double number = 0;
    // No type, or one not handled above, means a number. Text that does not parse as one is shown
    // as it stands, and a formula without a cached result stays empty.
    if (!parseNumber(value_, number)) return std::move(value_);
    static const NumberFormat general;
    const NumberFormat& format = style_ < formats_.size() ? formats_[style_] : general;
    return formatNumber(number, format, date1904_);
  }

  void keep(std::string& text, std::string_view chunk) const {
    text.append(chunk);
    if (text.size() > kMaxTokenBytes) {
      throw Error("单元格 " + cellName(cellColumn_, cellRow_) + " 的内容" + pastTokenCap());
    }
  }

  // A date cell holds ISO 8601 text; midnight shows as the date alone.
  static std::string isoDate(std::string text) {
    const auto t = text.find('T');
    if (t == std::string::npos) return text;
    const std::string time = text.substr(t + 1);
    // "2024-03-05T00:00:00" becomes "2024-03-05", while "2024-03-05T18:30:00" becomes "2024-03-05
    // 18:30:00".
    if (time.empty() || time.rfind("00:00:00", 0) == 0) return text.substr(0, t);
    text[t] = ' ';
    return text;
  }

  void place(std::string text) {
    // Empty cells are dropped before the resize, so styled but blank rows after the data do not
    // lengthen the result.
    if (text.empty()) return;
    // Counts decoded text, including cells that a later duplicate replaces, since their bytes
    // remain in the row's buffer.
    textBytes_ += text.size();
    if (textBytes_ > kSheetTextBytes) throw Error("工作表内容超过 256 MB 上限");
    // Grows only as far as the furthest row so far. Skipped rows become empty entries, and a cell
    // for an earlier row still finds its place.
    if (rows.size() < cellRow_) rows.resize(cellRow_);
    rows[cellRow_ - 1].add(cellColumn_, text);
  }

  const std::vector<NumberFormat>& formats_;
  const std::function<std::optional<std::string_view>(std::uint64_t)>& shared_;
  bool date1904_;
  bool inData_ = false, inValue_ = false, inInline_ = false, inText_ = false, inPhonetic_ = false;
  std::uint32_t row_ = 0, nextColumn_ = 1, cellRow_ = 1, cellColumn_ = 1;
  std::uint64_t style_ = 0;
  std::string type_, value_, inline_;
  std::size_t textBytes_ = 0;
};

}  // namespace

std::vector<SheetRow> WorkbookReader::readRows(std::string_view sheetName) const {
  // If two sheets share a name, the first one is read.
  const auto it = std::find(names_.begin(), names_.end(), sheetName);
  if (it == names_.end()) throw Error("没有名为 " + std::string(sheetName) + " 的工作表");
  const std::string& part = sheetParts_[static_cast<std::size_t>(it - names_.begin())];

  // Both tables are loaded anew on each call and freed at the end; the returned rows hold their
  // own copies of the text.
  const Styles styles = readStyles();
  const SharedStrings strings = readSharedStrings();
  // A named std::function is needed because the handler keeps a reference to it; a lambda passed
  // directly would convert to a temporary that is gone before parsing starts.
  const std::function<std::optional<std::string_view>(std::uint64_t)> shared = [&](std::uint64_t index) {
    return strings.at(index);
  };
  SheetHandler handler(styles.byXf, shared, date1904_);
  parsePart(*zip_, part, kSheetBytes, handler);
  // Must run before the rows are handed out, as SheetRow's lookup by column depends on it.
  handler.tidy();
  // The explicit move matters: a member of a local object is not moved implicitly, so a plain
  // return would copy every row.
  return std::move(handler.rows);
}

}  // namespace velmora::xlsx
