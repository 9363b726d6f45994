// Workbooks: the customer list and payment summary exports, the import template, and the
// customer import. The exports stream their rows from one query into the sheet, so neither the
// rows nor the workbook are ever held whole; the import reads the sheet first, then inserts in
// short transactions with a savepoint per row.
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "base/work.h"
#include "database/rows.h"
#include "database/sql.h"
#include "model/money.h"
#include "xlsx/cell_ref.h"
#include "xlsx/sheet_writer.h"
#include "xlsx/workbook_reader.h"
#include "service/behind_short_calls.h"
#include "service/data_set_guard.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using xlsx::SheetWriter;

constexpr const char* kCustomerHeaders[] = {"客户名称", "客户类型", "联系人", "联系电话", "地址",
                                            "来源",     "客户标签", "客户等级", "负责人",  "创建时间"};
constexpr const char* kSummaryHeaders[] = {"项目名称", "关联客户", "合同编号", "合同金额", "签约日期",
                                           "项目状态", "负责人",   "已回款",   "欠款"};
constexpr const char* kTemplateHeaders[] = {"客户名称", "客户类型", "联系人", "联系电话", "地址",
                                            "来源",     "客户标签", "客户等级", "备注"};
constexpr const char* kTemplateExample[] = {"示例客户名称", "工程客户", "王工",     "13800000000", "广东省茂名市",
                                            "老客户转介绍", "重点客户", "A",        "备注说明"};

void writeRow(SheetWriter& sheet, std::uint32_t row, std::span<const char* const> texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) sheet.writeText(row, static_cast<std::uint32_t>(i + 1), texts[i]);
}

// Names the workbook's one sheet; a name the writer refuses fails with "设置工作表名称失败: …".
void nameSheet(SheetWriter& sheet, std::string_view name) {
  withPrefix("设置工作表名称失败", [&] { sheet.addSheet(name); });
}

// The UTC date of a stored time, YYYY-MM-DD.
std::string utcDate(const Timestamp& t) {
  if (!t.valid) return "";
  const auto day = std::chrono::floor<std::chrono::days>(t.value);
  const std::chrono::year_month_day ymd{day};
  // Digit by digit: one per row of an export, where a formatted print showed in the profile.
  const int year = static_cast<int>(ymd.year());
  const unsigned month = static_cast<unsigned>(ymd.month());
  const unsigned dayOfMonth = static_cast<unsigned>(ymd.day());
  if (year < 0 || year > 9999) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, dayOfMonth);
    return buf;
  }
  const char text[] = {static_cast<char>('0' + year / 1000),      static_cast<char>('0' + year / 100 % 10),
                       static_cast<char>('0' + year / 10 % 10),   static_cast<char>('0' + year % 10),
                       '-',                                       static_cast<char>('0' + month / 10),
                       static_cast<char>('0' + month % 10),       '-',
                       static_cast<char>('0' + dayOfMonth / 10),  static_cast<char>('0' + dayOfMonth % 10)};
  return std::string(text, sizeof text);
}

// The trimmed path, after the first checks of every workbook write: emptyMessage when there is
// none, then the refusal of the ledger's own files.
std::string workbookTarget(const std::string& path, std::string_view emptyMessage) {
  std::string target(trimWhiteSpace(path));
  if (target.empty()) throw Error(std::string(emptyMessage));
  refuseDataSetTarget(target);
  return target;
}

// The save step's checks of the path, run before the rows are written so that a path the writer
// will refuse costs no export; they fail with the operation's save message, as saving would.
void checkTarget(const std::string& path, std::string_view saveMessage) {
  withPrefix(saveMessage, [&] { SheetWriter::checkTarget(path); });
}

struct ColumnWidth {
  std::uint32_t first;
  std::uint32_t last;
  double width;
};

// What an export writes besides its rows, and the messages of its two failing steps.
struct ExportSheet {
  std::string_view queryMessage;  // the rows' query
  std::string_view saveMessage;   // the workbook's temporary file, the target's checks, the save
  std::string_view sheetName;
  std::span<const ColumnWidth> widths;
  std::span<const char* const> headers;
};

// An export's steps in order: the rows' query, the target's save checks, the workbook with its
// sheet, widths and header row, the data rows from row 2 on (writeRows answers the next free
// row), the save. Answers the target and the number of data rows.
// `counted` is the rows' FROM without the joins that cannot change their number, for the count
// the progress reports need.
template <class WriteRows>
model::ExportResult exportRows(const std::string& target, const ExportSheet& layout, const std::string& from,
                               const std::string& counted, const std::string& select, const std::string& order,
                               const database::Conditions& filter, WriteRows&& writeRows) {
  // The walk and the save run behind the short calls: with several exports at once they would
  // otherwise take every core, and a list or a detail would wait its turn behind them.
  return behindShortCalls([&] {
    // The rows come from a reader of their own; the save below holds no connection at all.
    std::optional<database::ReadLock> conn(withPrefix(layout.queryMessage, [] { return database::longRead(); }));
    std::uint64_t total = 0;
    if (work::reporting()) {
      // Counted in the read transaction the rows come from, so the figure is the rows written.
      database::Query count(*conn, layout.queryMessage, "SELECT COUNT(*)" + counted + filter.where(), filter);
      if (count.next()) total = static_cast<std::uint64_t>(count.row().columnInt(0));
      work::phase("rows", total);
    }
    std::optional<database::Query> rows(std::in_place, *conn, layout.queryMessage,
                                        select + from + filter.where() + order, filter);
    checkTarget(target, layout.saveMessage);

    // The workbook is written straight into the temporary beside the target: opening it, and any
    // write to it, is part of saving, so a failure there is the save message.
    SheetWriter sheet = withPrefix(layout.saveMessage, [&] { return SheetWriter(target); });
    nameSheet(sheet, layout.sheetName);
    for (const auto& w : layout.widths) sheet.setColumnWidth(w.first, w.last, w.width);
    writeRow(sheet, 1, layout.headers);
    const std::uint32_t next = writeRows(*rows, sheet);
    rows.reset();
    conn.reset();
    work::phase("save", total, total);
    withPrefix(layout.saveMessage, [&] { sheet.save(); });
    return model::ExportResult{target, static_cast<std::int64_t>(next) - 2};
  });
}

// The customer list's data rows. Answers the row after them.
std::uint32_t writeCustomerRows(database::Query& rows, SheetWriter& sheet) {
  std::uint32_t n = 2;
  while (rows.next()) {
    const auto row = database::readRecord<model::CustomerExportRow>(rows.row());
    const std::string_view values[] = {row.name,    row.type, row.contactName, row.phone,     row.address,
                                       row.source,  row.tags, row.level,       row.ownerName};
    for (std::uint32_t i = 0; i < 9; ++i) sheet.writeText(n, i + 1, values[i]);
    sheet.writeText(n, 10, utcDate(row.createTime));
    ++n;
    work::advance(1);
  }
  return n;
}

// The data rows of the payment summary, then its total row: the sums as formulas, with their
// cached values summed in cents like every other sum of money. Answers the row after the data.
std::uint32_t writeSummaryRows(database::Query& rows, SheetWriter& sheet) {
  std::int64_t contractCents = 0, paidCents = 0, dueCents = 0;
  std::uint32_t n = 2;
  while (rows.next()) {
    auto row = database::readRecord<model::ProjectSummaryRow>(rows.row());
    row.dueAmount = model::dueAmount(row.contractAmount, row.paidAmount);
    sheet.writeText(n, 1, row.projectName);
    sheet.writeText(n, 2, row.customerName);
    sheet.writeText(n, 3, row.contractNo);
    sheet.writeNumber(n, 4, row.contractAmount);
    sheet.writeText(n, 5, row.signDate);
    sheet.writeText(n, 6, row.status);
    sheet.writeText(n, 7, row.ownerName);
    sheet.writeNumber(n, 8, row.paidAmount);
    sheet.writeNumber(n, 9, row.dueAmount);
    contractCents += model::toCents(row.contractAmount);
    paidCents += model::toCents(row.paidAmount);
    dueCents += model::toCents(row.dueAmount);
    ++n;
    work::advance(1);
  }

  sheet.writeText(n, 1, "合计");
  const std::pair<std::uint32_t, std::int64_t> totals[] = {{4, contractCents}, {8, paidCents}, {9, dueCents}};
  for (const auto& [column, cents] : totals) {
    if (n == 2) {
      // No data rows: a sum over rows 2 to 1 would name its own cell, so the total is a plain 0.
      sheet.writeNumber(n, column, 0);
      continue;
    }
    const std::string formula = "SUM(" + xlsx::cellName(column, 2) + ":" +
                                xlsx::cellName(column, n - 1) + ")";
    sheet.writeFormula(n, column, formula, model::fromCents(cents));
  }
  return n;
}

}  // namespace

model::ExportResult Service::ExportCustomers(std::string path) {
  const auto user = requireUser();
  const std::string target = workbookTarget(path, "请选择导出保存位置");

  database::Conditions filter;
  limitToLiveReach(filter, *user, "c");
  static const std::string select = "SELECT " + database::selectList<model::CustomerExportRow>();
  static const std::string from = " FROM customer c LEFT JOIN sys_user u ON u.id = c.owner_user_id";
  static constexpr ColumnWidth kWidths[] = {{1, 1, 26}, {2, 3, 12}, {4, 4, 16}, {5, 7, 18}, {8, 9, 12}, {10, 10, 14}};
  const ExportSheet layout{"查询客户数据失败", "导出客户清单失败", "客户清单", kWidths, kCustomerHeaders};

  return exportRows(target, layout, from, " FROM customer c", select, " ORDER BY c.id DESC", filter, writeCustomerRows);
}

model::ExportResult Service::ExportProjectSummary(std::string path) {
  const auto user = requireUser();
  const std::string target = workbookTarget(path, "请选择导出保存位置");

  // The customer's own deletion flag is not asked: a live project of a voided customer is listed.
  database::Conditions filter;
  limitToLiveReach(filter, *user, "p");
  static const std::string select = "SELECT " + database::selectList<model::ProjectSummaryRow>();
  static const std::string from = " FROM project p JOIN customer c ON c.id = p.customer_id"
                                  " LEFT JOIN sys_user u ON u.id = p.owner_user_id";
  static constexpr ColumnWidth kWidths[] = {{1, 1, 24}, {2, 2, 20}, {3, 3, 18}, {4, 4, 14}, {5, 7, 12}, {8, 9, 14}};
  const ExportSheet layout{"查询项目数据失败", "导出项目回款汇总失败", "项目回款汇总", kWidths, kSummaryHeaders};

  return exportRows(target, layout, from, " FROM project p JOIN customer c ON c.id = p.customer_id", select,
                    " ORDER BY p.id DESC", filter, writeSummaryRows);
}

model::ExportResult Service::DownloadCustomerImportTemplate(std::string path) {
  requireUser();
  const std::string target = workbookTarget(path, "请选择保存位置");
  SheetWriter sheet = withPrefix("生成导入模板失败", [&] { return SheetWriter(target); });
  nameSheet(sheet, "客户导入模板");
  sheet.setColumnWidth(1, 9, 18);
  writeRow(sheet, 1, kTemplateHeaders);
  writeRow(sheet, 2, kTemplateExample);
  withPrefix("生成导入模板失败", [&] { sheet.save(); });
  return model::ExportResult{target, 0};
}

}  // namespace velmora::service

namespace velmora::service {
namespace {

using xlsx::SheetRow;

constexpr const char* kAcceptedTypes[] = {"商贸客户", "工程客户", "潜在客户", "维保客户"};
constexpr const char* kPreferredSheets[] = {"客户导入模板", "客户清单", "Sheet1"};

// A group of rows is committed after this many rows or this long, whichever comes first, so the
// connection is free for other calls between groups while a large import still runs at the speed
// of one transaction per group instead of one per row.
constexpr int kGroupRows = 2000;
constexpr auto kGroupTime = std::chrono::milliseconds(50);

// The customer fields an imported row fills, in the column order of the template.
enum Field { kName, kType, kContact, kPhone, kAddress, kSource, kTags, kLevel, kRemark, kFieldCount };

struct FieldHeaders {
  std::vector<std::string_view> accepted;  // tried in this order
};

const FieldHeaders kFieldHeaders[kFieldCount] = {
    {{"客户名称"}}, {{"客户类型"}},         {{"联系人"}},         {{"联系电话", "电话"}}, {{"地址"}},
    {{"来源"}},     {{"客户标签", "标签"}}, {{"客户等级", "等级"}}, {{"备注"}}};

// Upper case as Unicode defines it, so the level in a row's message is shown as it was compared.
std::string upperCase(std::string_view text) {
  bool ascii = true;
  for (unsigned char ch : text) ascii = ascii && ch < 0x80;
  if (ascii) {
    std::string out(text);
    for (char& ch : out) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

bool isAcceptedType(std::string_view type) {
  for (const char* t : kAcceptedTypes) {
    if (type == t) return true;
  }
  return false;
}

std::string rowMessage(std::int64_t row, std::string_view what) { return "第" + std::to_string(row) + "行：" + std::string(what); }

// Where each field's text stands: the rightmost header cell that reads one of its accepted
// headers, tried in order, else its place in the template.
std::array<std::uint32_t, kFieldCount> fieldColumns(const SheetRow& header) {
  std::vector<std::pair<std::string_view, std::uint32_t>> index;  // trimmed header text → column
  for (const auto& cell : header.cells()) index.emplace_back(trimWhiteSpace(header.text(cell)), cell.column);
  std::array<std::uint32_t, kFieldCount> columns{};
  for (int f = 0; f < kFieldCount; ++f) {
    columns[f] = static_cast<std::uint32_t>(f + 1);
    bool found = false;
    for (std::string_view wanted : kFieldHeaders[f].accepted) {
      for (const auto& [text, column] : index) {  // left to right: the rightmost match stays
        if (text == wanted) {
          columns[f] = column;
          found = true;
        }
      }
      if (found) break;
    }
  }
  return columns;
}

// A row that passed the checks, ready to insert.
struct CustomerRow {
  std::int64_t sheetRow = 0;
  std::string fields[kFieldCount];
};

// The first fault of a row, or nothing; fills the row's values on the way.
std::optional<std::string> checkRow(const SheetRow& row, const std::array<std::uint32_t, kFieldCount>& columns,
                                    CustomerRow& out) {
  for (int f = 0; f < kFieldCount; ++f) out.fields[f] = std::string(trimWhiteSpace(row.text(columns[f])));
  const std::string& name = out.fields[kName];
  if (name.empty()) return rowMessage(out.sheetRow, "客户名称不能为空");
  if (codePointCount(name) > 100) return rowMessage(out.sheetRow, "客户名称长度超限");
  std::string& type = out.fields[kType];
  if (type.empty()) type = "潜在客户";
  if (!isAcceptedType(type)) return rowMessage(out.sheetRow, "客户类型「" + type + "」不正确");
  std::string& level = out.fields[kLevel];
  level = upperCase(level);
  if (level.empty()) level = "C";
  if (level != "A" && level != "B" && level != "C") return rowMessage(out.sheetRow, "客户等级「" + level + "」不正确");
  return std::nullopt;
}

bool isBlank(const SheetRow& row) {
  for (const auto& cell : row.cells()) {
    if (!trimWhiteSpace(row.text(cell)).empty()) return false;
  }
  return true;
}

// Inserts the rows from `from` on in one transaction, a savepoint around each, until the group is
// full or has run its time, and answers where it stopped. A row the insert refuses is rolled back
// alone and the others stay. A group that cannot be started or committed has written nothing:
// its rows are reported as not written, and the import goes on with the next group.
std::size_t importGroup(const std::vector<SheetRow>& rows, std::size_t from,
                        const std::array<std::uint32_t, kFieldCount>& columns, std::int64_t ownerId,
                        model::ImportResult& result) {
  static constexpr const char* kInsert =
      "INSERT INTO customer (name, type, contact_name, phone, address, source, tags, level, owner_user_id, remark, "
      "create_time, is_delete) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, 0)";
  std::optional<database::ConnectionLock> conn;
  std::optional<database::Transaction> transaction;
  try {
    conn.emplace(database::connect());
    transaction.emplace(*conn);
  } catch (const Error&) {
    transaction.reset();
  }

  // Each row's outcome in sheet order: its message, or empty when it was written.
  std::vector<std::pair<std::int64_t, std::string>> outcomes;
  const auto started = std::chrono::steady_clock::now();
  std::size_t at = from;
  work::Work* work = work::current();
  for (int inGroup = 0; at < rows.size() && inGroup < kGroupRows; ++at) {
    if (inGroup % 32 == 31 && std::chrono::steady_clock::now() - started > kGroupTime) break;
    // A cancel ends the group here: what it wrote is committed and stays.
    if (work != nullptr && work->cancelRequested()) break;
    if (work != nullptr) work->tally(1);
    const SheetRow& row = rows[at];
    if (isBlank(row)) continue;
    ++inGroup;
    CustomerRow values;
    values.sheetRow = static_cast<std::int64_t>(at) + 1;
    if (auto fault = checkRow(row, columns, values)) {
      outcomes.emplace_back(values.sheetRow, std::move(*fault));
      continue;
    }
    bool written = false;
    if (transaction) {
      try {
        database::Savepoint savepoint(*conn);
        {
          const auto& v = values.fields;
          database::Statement insert(*conn, kInsert);
          insert.bindAll(v[kName], v[kType], v[kContact], v[kPhone], v[kAddress], v[kSource], v[kTags], v[kLevel],
                         ownerId, v[kRemark]);
          insert.run();
        }
        savepoint.release();
        written = true;
      } catch (const Error&) {
      }
    }
    outcomes.emplace_back(values.sheetRow, written ? std::string() : rowMessage(values.sheetRow, "写入失败"));
  }

  bool committed = false;
  if (transaction) {
    try {
      transaction->commit();
      committed = true;
    } catch (const Error&) {
    }
  }
  transaction.reset();
  conn.reset();  // other calls may use the connection between two groups

  for (auto& [sheetRow, message] : outcomes) {
    if (message.empty() && committed) {
      ++result.success;
      continue;
    }
    ++result.failed;
    result.errors.push_back(message.empty() ? rowMessage(sheetRow, "写入失败") : std::move(message));
  }
  return at;
}

}  // namespace

model::ImportResult Service::ImportCustomers(std::string path) {
  const auto user = requireUser();
  const std::string source(trimWhiteSpace(path));
  if (source.empty()) throw Error("请选择要导入的 Excel 文件");

  std::optional<xlsx::WorkbookReader> workbook;
  try {
    workbook.emplace(source);
  } catch (const std::exception&) {
    throw Error("无法打开 Excel 文件，请确认文件格式为 .xlsx");
  }
  const auto& names = workbook->sheetNames();
  if (names.empty()) throw Error("Excel 文件中没有可读取的工作表");

  std::string sheet = names.front();
  for (const char* preferred : kPreferredSheets) {
    if (std::find(names.begin(), names.end(), preferred) != names.end()) {
      sheet = preferred;
      break;
    }
  }

  // A cancelled import always says how many rows it wrote and kept, none before the first group.
  auto importPhase = [](std::string_view name, std::uint64_t total) {
    try {
      work::phase(name, total);
    } catch (const Cancelled&) {
      throw Cancelled("已导入 0 行，已取消");
    }
  };
  importPhase("read", 0);
  std::vector<SheetRow> rows;
  try {
    rows = workbook->readRows(sheet);
  } catch (const Error& e) {
    throw Error::wrap("读取 Excel 内容失败", e.text());
  } catch (const std::bad_alloc&) {
    throw Error::wrap("读取 Excel 内容失败", "内存不足");
  } catch (const std::exception&) {
    throw Error::wrap("读取 Excel 内容失败", "工作表无法读取");
  }
  workbook.reset();
  if (rows.size() < 2) throw Error("Excel 文件中没有数据行，请先下载模板");

  model::ImportResult result;
  result.total = static_cast<std::int64_t>(rows.size()) - 1;
  const auto columns = fieldColumns(rows.front());
  importPhase("write", static_cast<std::uint64_t>(result.total));
  std::size_t at = 1;
  while (at < rows.size()) {
    if (const work::Work* w = work::current(); w != nullptr && w->cancelRequested()) {
      throw Cancelled("已导入 " + std::to_string(result.success) + " 行，已取消");
    }
    at = importGroup(rows, at, columns, user->id, result);
  }
  return result;
}

}  // namespace velmora::service
