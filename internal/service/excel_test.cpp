// Workbook export and import through the service, each exported workbook read back by an
// independent reader (openpyxl), each imported one written by openpyxl or by our own template.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"
#include "testing/run_script.h"

namespace velmora::service {
namespace {

using json = nlohmann::json;
using testing::errorOf;
using testing::runPython;
namespace fs = std::filesystem;

// The directory macro comes from the build. Given a workbook's path, this script prints one JSON
// object; the tests read its sheet names, cells with value and kind, maxRow, widths and, for
// formulas, the stored results under formulaValues.
const std::string kReadScript = std::string(VELMORA_SERVICE_TESTDATA) + "/read_workbook.py";
// Writes workbooks in two modes: "openpyxl" builds one from a JSON description of sheets and rows,
// "raw" produces a file picked by its case name.
const std::string kWriteScript = std::string(VELMORA_XLSX_TESTDATA) + "/workbooks.py";

// Reads the file in binary, so two results can be compared byte for byte. A file that cannot be
// opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture for both directions. Export tests call the service and pass the file to readBack; import
// tests make a file with writeWorkbook, writeRows or rawWorkbook, import it and compare what
// customers() finds in the database.
class WorkbookTest : public testing::LedgerTest {
 protected:
  json readBack(const std::string& path) { return json::parse(runPython(kReadScript, {path})); }

  // The counter gives each generated workbook its own name (import1.xlsx, import2.xlsx and so on),
  // so a test may write several without one replacing another. The sheets travel to the script as
  // JSON text; dump() throws on strings that are not valid UTF-8.
  std::string writeWorkbook(const json& sheets) {
    const std::string out = dir.file("import" + std::to_string(++made_) + ".xlsx");
    runPython(kWriteScript, {"openpyxl", out}, json{{"sheets", sheets}}.dump());
    return out;
  }
  // One sheet named Sheet1 with these rows.
  std::string writeRows(const json& rows) { return writeWorkbook(json::array({{{"name", "Sheet1"}, {"rows", rows}}})); }
  // The case name also becomes the file name, so asking twice for the same case in one test writes
  // to the same path.
  std::string rawWorkbook(const std::string& name) {
    const std::string out = dir.file(name + ".xlsx");
    runPython(kWriteScript, {"raw", name, out});
    return out;
  }

  // Binds the text exactly as given, so a test can store a time with a zone offset as well as the
  // plain UTC form.
  void setCreateTime(std::int64_t customerId, const std::string& utc) {
    auto conn = database::connect();
    database::Statement update(conn, "UPDATE customer SET create_time = ? WHERE id = ?");
    update.bindAll(utc, customerId).run();
  }
  // Opens a connection for this one statement and lets it go on return. Tests use it to put rows
  // in states they need directly in the database, such as is_delete = 1 or an owner whose account
  // is missing.
  void run(const std::string& sql) {
    auto conn = database::connect();
    database::execute(conn, sql.c_str());
  }
  // name|type|contact|phone|address|source|tags|level|owner|remark of each customer, oldest first.
  std::vector<std::string> customers() {
    std::vector<std::string> out;
    auto conn = database::connect();
    // In SQL, joining with NULL gives NULL, so one NULL column would blank the whole line rather
    // than leave one gap. Empty fields therefore have to be stored as empty strings for the
    // expected lines to match.
    database::Statement q(conn,
                          "SELECT name || '|' || type || '|' || contact_name || '|' || phone || '|' || address || '|' || "
                          "source || '|' || tags || '|' || level || '|' || owner_user_id || '|' || remark "
                          "FROM customer ORDER BY id");
    while (q.step()) out.push_back(q.columnText(0));
    return out;
  }

  int made_ = 0;
};

// Returns the value as JSON text, which keeps types apart: the string 0 comes back with quotes,
// the number 0 without. A cell that is absent gives (none); contains() must come first because
// operator[] on a const json may not be used with a missing key.
std::string cellText(const json& book, const std::string& ref) {
  const auto& cells = book["cells"];
  return cells.contains(ref) ? cells[ref]["value"].dump() : "(none)";
}

// --- Exports ---------------------------------------------------------------------------------

TEST_F(WorkbookTest, CustomerListHoldsTheLiveCustomersNewestFirstAsPlainText) {
  signInAdmin();
  const auto staff = addUser("张三");
  const auto gone = addUser("离职员工");
  const auto first = addCustomer(staff, "第一家");
  const auto second = addCustomer(1, "第二家");
  const auto voided = addCustomer(staff, "作废的");
  const auto orphan = addCustomer(gone, "无主的");
  run("UPDATE customer SET type = '工程客户', contact_name = '王工', phone = '013800000000', address = '广东', "
      "source = '转介绍', tags = '重点', level = 'A' WHERE id = " + std::to_string(first));
  run("UPDATE customer SET is_delete = 1 WHERE id = " + std::to_string(voided));
  // Removes the account row itself, leaving the customer with an owner id that matches nobody. The
  // customer must still be exported, with its owner cell left out.
  run("DELETE FROM sys_user WHERE id = " + std::to_string(gone));
  // 07:00 on 5 March in a zone eight hours ahead is still 4 March in UTC: the sheet shows the UTC date.
  setCreateTime(first, "2024-03-04 23:00:00");
  setCreateTime(second, "2024-03-05 00:00:00");
  // A time with an offset: 10:00 at +08:00 is 02:00 UTC, still 5 March, so J2 below expects
  // 2024-03-05.
  setCreateTime(orphan, "2024-03-05T10:00:00+08:00");

  const std::string path = dir.file("客户.xlsx");
  // The path is padded with ASCII spaces and an ideographic space (U+3000). Both are trimmed, and
  // the result reports the trimmed path.
  const auto result = svc.ExportCustomers("  " + path + "\u3000");
  EXPECT_EQ(result.filePath, path);
  // Four customers were added and one is voided, leaving three. The header row is not part of
  // rowCount, which is why maxRow below is 4.
  EXPECT_EQ(result.rowCount, 3);

  const json book = readBack(path);
  EXPECT_EQ(book["sheets"], json::array({"客户清单"}));
  const char* headers[] = {"客户名称", "客户类型", "联系人", "联系电话", "地址", "来源", "客户标签", "客户等级", "负责人", "创建时间"};
  for (int i = 0; i < 10; ++i) {
    const std::string ref = std::string(1, static_cast<char>('A' + i)) + "1";
    EXPECT_EQ(book["cells"][ref]["value"], headers[i]) << ref;
  }
  EXPECT_EQ(book["maxRow"], 4);
  EXPECT_EQ(cellText(book, "A2"), "\"无主的\"");
  EXPECT_EQ(cellText(book, "I2"), "(none)");  // the owner's account is gone: nothing to show
  EXPECT_EQ(cellText(book, "J2"), "\"2024-03-05\"");
  EXPECT_EQ(cellText(book, "A3"), "\"第二家\"");
  EXPECT_EQ(cellText(book, "I3"), "\"admin\"");
  EXPECT_EQ(cellText(book, "J3"), "\"2024-03-05\"");
  const std::vector<std::string> row4 = {"\"第一家\"", "\"工程客户\"", "\"王工\"", "\"013800000000\"", "\"广东\"",
                                         "\"转介绍\"", "\"重点\"",     "\"A\"",    "\"张三\"",         "\"2024-03-04\""};
  for (int i = 0; i < 10; ++i) {
    const std::string ref = std::string(1, static_cast<char>('A' + i)) + "4";
    EXPECT_EQ(cellText(book, ref), row4[static_cast<std::size_t>(i)]) << ref;
    // Kind "s" is a text cell. The phone number shows why it matters: as a number, 013800000000
    // would lose its leading zero.
    EXPECT_EQ(book["cells"][ref]["kind"], "s") << ref;
  }
  const json widths = {{"A", 26}, {"B", 12}, {"C", 12}, {"D", 16}, {"E", 18},
                       {"F", 18}, {"G", 18}, {"H", 12}, {"I", 12}, {"J", 14}};
  EXPECT_EQ(book["widths"], widths);
  EXPECT_TRUE(book["styled"].empty());
  EXPECT_TRUE(book["merged"].empty());
  EXPECT_TRUE(book["frozen"].is_null());
  // The package's own creation time is now, in UTC.
  const std::string created = book["created"];
  // Compares dates in UTC through gmtime, as the creation time in the package is UTC too; local
  // time would give another day for part of the day in zones away from UTC.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", std::gmtime(&now));
  EXPECT_EQ(created.substr(0, 10), today);
}

TEST_F(WorkbookTest, StaffExportOnlyTheirOwnRowsAndSeeingNoneGivesTheHeaderRowAlone) {
  const auto staff = addUser("李四");
  const auto other = addUser("王五");
  addCustomer(staff, "李四的客户");
  addCustomer(other, "王五的客户");
  const auto mine = addCustomer(staff, "李四的客户甲");
  // Two projects under the same customer but with different owners: the summary is filtered by the
  // project's owner, so having the customer does not show 李四 the project of 王五.
  addProject(mine, staff, "李四的项目", 100);
  addProject(mine, other, "王五的项目", 200);

  signInAs(staff);
  const std::string customers = dir.file("c.xlsx");
  EXPECT_EQ(svc.ExportCustomers(customers).rowCount, 2);
  json book = readBack(customers);
  EXPECT_EQ(cellText(book, "A2"), "\"李四的客户甲\"");
  EXPECT_EQ(cellText(book, "A3"), "\"李四的客户\"");
  EXPECT_EQ(book["maxRow"], 3);

  const std::string summary = dir.file("p.xlsx");
  EXPECT_EQ(svc.ExportProjectSummary(summary).rowCount, 1);
  book = readBack(summary);
  EXPECT_EQ(cellText(book, "A2"), "\"李四的项目\"");
  EXPECT_EQ(cellText(book, "A3"), "\"合计\"");

  signInAdmin();
  // Writes to the path used before, so this also covers replacing an existing workbook. The admin
  // sees the customers and projects of both staff members.
  EXPECT_EQ(svc.ExportCustomers(customers).rowCount, 3);
  EXPECT_EQ(svc.ExportProjectSummary(summary).rowCount, 2);

  // A user who owns nothing still gets a valid workbook: row count 0 and ten cells, the headers A1
  // to J1.
  signInAs(addUser("新员工"));
  const auto empty = svc.ExportCustomers(customers);
  EXPECT_EQ(empty.rowCount, 0);
  book = readBack(customers);
  EXPECT_EQ(book["maxRow"], 1);
  EXPECT_EQ(book["cells"].size(), 10u);
}

// Each project here stands for one rule: paid beyond its contract, not paid at all, belonging to a
// voided customer, voided itself, or left without a customer row. The last two are dropped, so
// rowCount is 3 and the total row is row 5.
TEST_F(WorkbookTest, PaymentSummaryHasNumbersAndATotalRowWithItsComputedSums) {
  signInAdmin();
  const auto customer = addCustomer(1, "客户甲");
  const auto voidedCustomer = addCustomer(1, "作废客户");
  run("UPDATE customer SET is_delete = 1 WHERE id = " + std::to_string(voidedCustomer));
  const auto overpaid = addProject(customer, 1, "超额回款", 100.10);
  addProject(customer, 1, "未回款", 250.25);
  const auto ofVoided = addProject(voidedCustomer, 1, "作废客户的项目", 0.3);
  const auto voidedProject = addProject(customer, 1, "作废项目", 999);
  run("UPDATE project SET is_delete = 1 WHERE id = " + std::to_string(voidedProject));
  const auto gone = addCustomer(1, "将删除");
  addProject(gone, 1, "无客户的项目", 5);
  // Deletes the row instead of marking it, so the project worth 5 points to a customer that no
  // longer exists. It must be missing from the list and from the totals.
  run("DELETE FROM customer WHERE id = " + std::to_string(gone));
  run("UPDATE project SET contract_no = 'HT-001', sign_date = '2024-01-02', status = '执行中' WHERE id = " +
      std::to_string(overpaid));
  // Payments are 60.05 + 60.05 = 120.10 against a contract of 100.10, and 0.1 + 0.2 against 0.3.
  // In binary floating point 0.1 + 0.2 is slightly more than 0.3, so the second pair shows whether
  // the sum was made exactly.
  run("INSERT INTO project_payment_record (project_id, real_date, real_amount) VALUES (" + std::to_string(overpaid) +
      ", '2024-02-01', 60.05), (" + std::to_string(overpaid) + ", '2024-02-02', 60.05), (" + std::to_string(ofVoided) +
      ", '2024-02-03', 0.1), (" + std::to_string(ofVoided) + ", '2024-02-04', 0.2)");

  const std::string path = dir.file("汇总.xlsx");
  EXPECT_EQ(svc.ExportProjectSummary(path).rowCount, 3);
  const json book = readBack(path);
  EXPECT_EQ(book["sheets"], json::array({"项目回款汇总"}));
  const char* headers[] = {"项目名称", "关联客户", "合同编号", "合同金额", "签约日期", "项目状态", "负责人", "已回款", "欠款"};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(book["cells"][std::string(1, static_cast<char>('A' + i)) + "1"]["value"], headers[i]);
  }
  // Newest first: the voided customer's project is listed, the voided project and the one without a customer are not.
  EXPECT_EQ(cellText(book, "A2"), "\"作废客户的项目\"");
  EXPECT_EQ(cellText(book, "H2"), "0.3");  // 0.1 + 0.2, summed in cents
  EXPECT_EQ(cellText(book, "I2"), "0");
  EXPECT_EQ(cellText(book, "A3"), "\"未回款\"");
  EXPECT_EQ(cellText(book, "H3"), "0");
  EXPECT_EQ(cellText(book, "I3"), "250.25");
  EXPECT_EQ(cellText(book, "A4"), "\"超额回款\"");
  EXPECT_EQ(cellText(book, "B4"), "\"客户甲\"");
  EXPECT_EQ(cellText(book, "C4"), "\"HT-001\"");
  EXPECT_EQ(cellText(book, "D4"), "100.1");
  EXPECT_EQ(cellText(book, "E4"), "\"2024-01-02\"");
  EXPECT_EQ(cellText(book, "F4"), "\"执行中\"");
  EXPECT_EQ(cellText(book, "G4"), "\"admin\"");
  EXPECT_EQ(cellText(book, "H4"), "120.1");
  EXPECT_EQ(cellText(book, "I4"), "0");  // paid more than the contract: nothing owed
  // Amounts must be number cells, since SUM skips text in a range and the total row would come out
  // too low.
  for (const char* ref : {"D4", "H4", "I4"}) EXPECT_EQ(book["cells"][ref]["kind"], "n") << ref;

  EXPECT_EQ(book["maxRow"], 5);
  EXPECT_EQ(cellText(book, "A5"), "\"合计\"");
  EXPECT_EQ(cellText(book, "D5"), "\"=SUM(D2:D4)\"");
  EXPECT_EQ(cellText(book, "H5"), "\"=SUM(H2:H4)\"");
  EXPECT_EQ(cellText(book, "I5"), "\"=SUM(I2:I4)\"");
  for (const char* ref : {"B5", "C5", "E5", "F5", "G5"}) EXPECT_EQ(cellText(book, ref), "(none)") << ref;
  // openpyxl does not calculate formulas, so these values have to be stored in the file next to
  // them. Contracts: 0.3 + 250.25 + 100.10 = 350.65. Paid: 0.3 + 0 + 120.10 = 120.40. Owed: 0 +
  // 250.25 + 0, as the overpaid 20.00 is not set off against other projects.
  EXPECT_DOUBLE_EQ(book["formulaValues"]["D5"].get<double>(), 350.65);
  EXPECT_DOUBLE_EQ(book["formulaValues"]["H5"].get<double>(), 120.4);
  EXPECT_DOUBLE_EQ(book["formulaValues"]["I5"].get<double>(), 250.25);
  const json widths = {{"A", 24}, {"B", 20}, {"C", 18}, {"D", 14}, {"E", 12},
                       {"F", 12}, {"G", 12}, {"H", 14}, {"I", 14}};
  EXPECT_EQ(book["widths"], widths);
  EXPECT_TRUE(book["styled"].empty());
}

TEST_F(WorkbookTest, PaymentSummaryWithoutProjectsHasItsTotalRowInRowTwo) {
  signInAdmin();
  const std::string path = dir.file("空.xlsx");
  EXPECT_EQ(svc.ExportProjectSummary(path).rowCount, 0);
  const json book = readBack(path);
  EXPECT_EQ(book["maxRow"], 2);
  EXPECT_EQ(cellText(book, "A2"), "\"合计\"");
  // With no project rows the totals are plain zeros. A formula from row 2 to the row above the
  // total would be SUM(D2:D1), a range that contains its own cell.
  for (const char* ref : {"D2", "H2", "I2"}) EXPECT_EQ(cellText(book, ref), "0") << ref;
}

TEST_F(WorkbookTest, TemplateIsTheImportHeaderWithOneExampleRowAllText) {
  signInAs(addUser("员工"));
  const std::string path = dir.file("模板.xlsx");
  const auto result = svc.DownloadCustomerImportTemplate(path);
  // The example row does not count as exported data, so rowCount is 0 although the sheet has two
  // rows.
  EXPECT_EQ(result.rowCount, 0);
  EXPECT_EQ(result.filePath, path);
  const json book = readBack(path);
  EXPECT_EQ(book["sheets"], json::array({"客户导入模板"}));
  const char* headers[] = {"客户名称", "客户类型", "联系人", "联系电话", "地址", "来源", "客户标签", "客户等级", "备注"};
  const char* examples[] = {"示例客户名称", "工程客户", "王工", "13800000000", "广东省茂名市",
                            "老客户转介绍", "重点客户", "A",    "备注说明"};
  json widths;
  for (int i = 0; i < 9; ++i) {
    const std::string column(1, static_cast<char>('A' + i));
    EXPECT_EQ(book["cells"][column + "1"]["value"], headers[i]);
    EXPECT_EQ(book["cells"][column + "2"]["value"], examples[i]);
    EXPECT_EQ(book["cells"][column + "2"]["kind"], "s");
    // widths starts as JSON null and turns into an object at the first assignment by key.
    widths[column] = 18;
  }
  EXPECT_EQ(book["widths"], widths);
  EXPECT_EQ(book["maxRow"], 2);
}

TEST_F(WorkbookTest, ExportMessagesInTheirOrder) {
  // Without a login the answer is the same for all four calls, even though the import's file does
  // not exist: the login is checked before the path is looked at.
  EXPECT_EQ(errorOf([&] { svc.ExportCustomers(dir.file("a.xlsx")); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.ExportProjectSummary(dir.file("a.xlsx")); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.DownloadCustomerImportTemplate(dir.file("a.xlsx")); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.ImportCustomers(dir.file("a.xlsx")); }), "尚未登录");
  signInAdmin();
  EXPECT_EQ(errorOf([&] { svc.ExportCustomers(" \t\u3000"); }), "请选择导出保存位置");
  EXPECT_EQ(errorOf([&] { svc.ExportProjectSummary(""); }), "请选择导出保存位置");
  EXPECT_EQ(errorOf([&] { svc.DownloadCustomerImportTemplate(" "); }), "请选择保存位置");

  const std::string longPath = dir.file(std::string(220, 'x') + ".xlsx");
  // cause is a piece of text that the message must contain after the operation's own prefix. The
  // last entry passes the folder itself, which is refused for its extension.
  const struct {
    std::string path;
    std::string cause;
  } refused[] = {{dir.file("no-such-folder/a.xlsx"), "不存在"},
                 {dir.file("a.xls"), "扩展名"},
                 {dir.file("a.csv"), "扩展名"},
                 {longPath, "207"},
                 {dir.path().string(), "扩展名"}};
  for (const auto& r : refused) {
    // The three calls run while the list is being built, before the first check in the body. A
    // path is thus tried with all three operations even if an expectation fails.
    for (const auto& [error, prefix] :
         {std::pair{errorOf([&] { svc.ExportCustomers(r.path); }), std::string("导出客户清单失败: ")},
          std::pair{errorOf([&] { svc.ExportProjectSummary(r.path); }), std::string("导出项目回款汇总失败: ")},
          std::pair{errorOf([&] { svc.DownloadCustomerImportTemplate(r.path); }), std::string("生成导入模板失败: ")}}) {
      // rfind with position 0 can match only at the start, so this is a test for the prefix.
      EXPECT_EQ(error.rfind(prefix, 0), 0u) << r.path << ": " << error;
      EXPECT_NE(error.find(r.cause), std::string::npos) << r.path << ": " << error;
    }
  }
  // Upper-case extensions are workbooks too.
  EXPECT_EQ(svc.DownloadCustomerImportTemplate(dir.file("B.XLSX")).rowCount, 0);
  // Nothing but the workbooks asked for is left in the folder.
  std::vector<std::string> names;
  // Listing the folder shows that the refused calls left neither a workbook nor a temporary file.
  // The names are sorted because directory order is unspecified; upper case sorts before lower
  // case, which puts B.XLSX first.
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.XLSX", "attachment", "velmora.db", "velmora.db-shm", "velmora.db-wal"}));
}

// Saves a template at the target path, then fails the export at one file operation after another.
// After each failure the old bytes must still be there, with no .tmp file beside them and no
// descriptor left open at the end.
TEST_F(WorkbookTest, AFailedExportLeavesTheFileAtThePathAsItWas) {
  signInAdmin();
  addCustomer(1, "客户甲");
  const std::string path = dir.file("客户.xlsx");
  // The old file is a template, not a customer list, so the sheet name at the end tells whether
  // the export really replaced it.
  svc.DownloadCustomerImportTemplate(path);
  const std::string before = slurp(path);
  // Counts the entries of /proc/self/fd, which ties this test to Linux. The descriptor used for
  // the listing itself is in both counts and so cancels out.
  auto openFiles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  // An export reads on a connection of its own; when it closes, SQLite keeps one descriptor of the
  // database file for the next connection to reuse (closing it would drop the locks of the
  // others). One export that goes through first makes that descriptor part of the count.
  svc.ExportCustomers(dir.file("先导出一次.xlsx"));
  const auto filesBefore = openFiles();
  // Every file operation of the export fails in turn, until the export has fewer operations than that.
  int failures = 0;
  // If the export made five file operations, rounds 1 to 5 would fail and round 6 would go
  // through. The loop needs no fixed number and follows the export when its operations change.
  for (long nth = 1;; ++nth) {
    std::string error;
    bool fired = false;
    {
      // Lives in a block of its own so that the fault is withdrawn before the checks below read
      // files. fired() has to be asked while the guard still exists.
      platform::FileFaultGuard fault(nth, ENOSPC);
      error = errorOf([&] { svc.ExportCustomers(path); });
      fired = fault.fired();
    }
    if (!fired) {
      EXPECT_EQ(error, "");
      break;
    }
    ++failures;
    EXPECT_EQ(error.rfind("导出客户清单失败: ", 0), 0u) << nth << ": " << error;
    // Stops at the first unexpected message; the checks after it assume a properly reported
    // failure.
    if (error.rfind("导出客户清单失败: ", 0) != 0) break;
    EXPECT_NE(error.find("磁盘空间不足"), std::string::npos) << error;
    EXPECT_EQ(slurp(path), before) << "after a fault at operation " << nth;
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) entries += e.path().extension() == ".tmp" ? 1 : 0;
    EXPECT_EQ(entries, 0u) << "a temporary file was left behind";
  }
  // Without this, a run in which no fault ever fired would end in the first round and pass without
  // testing anything.
  EXPECT_GT(failures, 0);
  EXPECT_EQ(openFiles(), filesBefore) << "a failed export left a file open";
  // The export that went through replaced the template.
  EXPECT_EQ(readBack(path)["sheets"], json::array({"客户清单"}));
}

// Texts of every kind a ledger may hold, odd code points included, for the read-back below.
std::string oddText(std::size_t i) {
  // Each piece is a case the writer can get wrong: edge spaces, XML markup, text that looks like
  // an _xHHHH_ escape, control characters, a noncharacter, four-byte UTF-8 and an invalid byte.
  // The NUL is added through std::string(1, '\0') because a literal converted from a char pointer
  // would end there.
  static const std::string pieces[] = {"广东省茂名市电白区水东镇建设路一百二十八号三楼东侧办公室", "  留白  ", "A&B<C>\"D\"",
                                       "_x0041_", "回车\r换行\n", "\t制表", std::string(1, '\0') + "空字符",
                                       "\x01\x1f控制", "\xEF\xBF\xBE非字符", "\xF0\x9F\x98\x80表情",
                                       "\xF0\xA0\x80\x80扩展", "坏\xFF字节", "", "普通客户"};
  constexpr std::size_t n = sizeof pieces / sizeof pieces[0];
  // Puts the index between two pieces, so the result is never empty and differs from row to row.
  // oddText(0) is piece 0, "0" and piece 3. The factor 7 with 14 pieces makes the second one piece
  // 3 for even i and piece 10 for odd i.
  return pieces[i % n] + std::to_string(i) + pieces[(i * 7 + 3) % n];
}

// Bytes that are not UTF-8 are shown as U+FFFD by the writer; everything else as stored.
std::string shownText(const std::string& stored) {
  // Replaces just the byte 0xFF, which cannot occur in valid UTF-8 and is the one invalid byte in
  // oddText. A new kind of broken text there needs its own handling here.
  std::string out;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored.compare(i, 1, "\xFF") == 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out += stored[i];
    }
  }
  return out;
}

// A second reader with a different output: each cell is a pair of value and kind, "zip" is null
// when the archive check found nothing, and stored formula results are under "cached".
const std::string kReadCells = std::string(VELMORA_XLSX_TESTDATA) + "/read_cells.py";

// The customer list as the ledger holds it, in the export's order: one row of ten texts each.
std::vector<std::vector<std::string>> ledgerCustomerRows() {
  std::vector<std::vector<std::string>> rows;
  auto conn = database::connect();
  // The expected rows come from this query, not from the service, so an error in the export cannot
  // hide in both. The LEFT JOIN keeps customers whose owner has no account and COALESCE gives them
  // an empty name; the ten columns stand in sheet order A to J.
  database::Statement q(conn,
                        "SELECT c.name, c.type, c.contact_name, c.phone, c.address, c.source, c.tags, c.level, "
                        "COALESCE(u.username, ''), date(c.create_time) FROM customer c "
                        "LEFT JOIN sys_user u ON u.id = c.owner_user_id WHERE c.is_delete = 0 ORDER BY c.id DESC");
  while (q.step()) {
    std::vector<std::string> row;
    for (int i = 0; i < 10; ++i) row.push_back(shownText(q.columnText(i)));
    rows.push_back(row);
  }
  return rows;
}

// Odd customers and projects with cents, for the read-back tests.
void fillOddLedger(std::int64_t owner) {
  auto conn = database::connect();
  for (std::size_t i = 0; i < 300; ++i) {
    database::Statement insert(conn,
                               "INSERT INTO customer (name, type, contact_name, phone, address, source, tags, level, "
                               "owner_user_id, create_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const std::string level = i % 3 == 0 ? "A" : "B";
    // Every fourth customer gets owner 999, meant to match no account, so blank owners occur.
    // Times fall between 20:30 and 23:30, where a shift to a zone eight hours ahead would change
    // the date; i = 13 gives 2024-05-13 21:30:00.
    insert.bindAll(oddText(i) + "有限公司", oddText(i + 1), oddText(i + 2), "0668-" + std::to_string(1000000 + i),
                   oddText(i + 3), oddText(i + 4), oddText(i + 5), level, i % 4 == 0 ? 999 : owner,
                   "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + " 2" + std::to_string(i % 4) +
                       ":30:00")
        .run();
  }
}

// Every cell of both exports, read by openpyxl (and zipfile's CRC check), against the ledger.
TEST_F(WorkbookTest, ExportsReadBackCellForCellAsTheLedgerHoldsThem) {
  const auto owner = signInAdmin();
  fillOddLedger(owner);
  const auto expected = ledgerCustomerRows();
  ASSERT_EQ(expected.size(), 300u);

  const std::string customers = dir.file("客户.xlsx");
  EXPECT_EQ(svc.ExportCustomers(customers).rowCount, 300);
  const json book = json::parse(runPython(kReadCells, {customers}));
  EXPECT_TRUE(book["zip"].is_null()) << book["zip"];
  EXPECT_EQ(book["maxRow"], 301);
  std::size_t cells = 0;
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (std::size_t c = 0; c < 10; ++c) {
      const std::string ref = std::string(1, static_cast<char>('A' + c)) + std::to_string(r + 2);
      const std::string& want = expected[r][c];
      // An empty text must produce no cell at all, not an empty one. Counting the others in cells
      // lets the size check after the loop catch extra cells anywhere in the sheet.
      if (want.empty()) {
        EXPECT_FALSE(book["cells"].contains(ref)) << ref;
        continue;
      }
      ASSERT_TRUE(book["cells"].contains(ref)) << ref;
      EXPECT_EQ(book["cells"][ref][0].get<std::string>(), want) << ref;
      EXPECT_EQ(book["cells"][ref][1], "s") << ref;
      ++cells;
    }
  }
  EXPECT_EQ(book["cells"].size(), cells + 10);  // the header row and nothing else

  // Projects with cents: the numbers as numbers, the totals summed in cents.
  std::int64_t contractCents = 0;
  {
    auto conn = database::connect();
    database::Statement ids(conn, "SELECT id FROM customer ORDER BY id LIMIT 40");
    // Holds customer ids, despite the name. They are collected before the loop so that the query
    // has run to its end when the projects are inserted.
    std::vector<std::int64_t> owners;
    while (ids.step()) owners.push_back(ids.columnInt(0));
    for (std::size_t i = 0; i < owners.size(); ++i) {
      // Amounts are kept in whole cents to have an exact total to compare with: i = 1 gives 12352,
      // a contract of 123.52. The 40 projects add up to 9629380 cents, or 96293.80.
      const std::int64_t cents = static_cast<std::int64_t>(i * 12345 + 7);
      contractCents += cents;
      addProject(owners[i], owner, oddText(i) + "项目", static_cast<double>(cents) / 100);
    }
  }
  const std::string summary = dir.file("汇总.xlsx");
  EXPECT_EQ(svc.ExportProjectSummary(summary).rowCount, 40);
  const json projects = json::parse(runPython(kReadCells, {summary}));
  EXPECT_TRUE(projects["zip"].is_null());
  for (int r = 2; r <= 41; ++r) {
    // Projects were added for i = 0 to 39 and are listed newest first, so row 2 is i = 39 and row
    // 41 is i = 0.
    const std::size_t i = static_cast<std::size_t>(41 - r);  // newest first
    const std::string row = std::to_string(r);
    EXPECT_EQ(projects["cells"]["A" + row][0].get<std::string>(), shownText(oddText(i) + "项目")) << row;
    EXPECT_DOUBLE_EQ(projects["cells"]["D" + row][0].get<double>(), static_cast<double>(i * 12345 + 7) / 100) << row;
    EXPECT_EQ(projects["cells"]["D" + row][1], "n");
  }
  EXPECT_EQ(projects["cells"]["D42"][0], "=SUM(D2:D41)");
  EXPECT_DOUBLE_EQ(projects["cached"]["D42"].get<double>(), static_cast<double>(contractCents) / 100);
}

// LibreOffice, where it is installed, reads the same texts (those without control characters,
// which its CSV cannot carry as they are).
TEST_F(WorkbookTest, LibreOfficeReadsTheCustomerListAsTheLedgerHoldsIt) {
  const auto owner = signInAdmin();
  fillOddLedger(owner);
  const std::string customers = dir.file("客户.xlsx");
  svc.ExportCustomers(customers);
  const json read = json::parse(runPython(kReadCells, {"--libreoffice", customers}));
  // The script reports a missing LibreOffice through "absent"; the test is then marked as skipped,
  // not as passed.
  if (read.contains("absent")) GTEST_SKIP() << "LibreOffice (soffice) is not installed: its reading is not checked";
  const auto expected = ledgerCustomerRows();
  const auto& rows = read["rows"];
  ASSERT_EQ(rows.size(), expected.size() + 1);
  for (std::size_t r = 0; r < expected.size(); ++r) {
    for (std::size_t c = 0; c < 10; ++c) {
      const std::string& want = expected[r][c];
      // The cast matters where char is signed: the bytes of Chinese text would be negative, count
      // as below 0x20, and exclude nearly everything from the comparison.
      const bool plain = std::none_of(want.begin(), want.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20;
      });
      if (!plain) continue;
      const auto& row = rows[r + 1];
      // A row read from CSV may hold fewer than ten fields, so a missing one is treated as empty
      // instead of being read past the end.
      const std::string got = c < row.size() ? row[c].get<std::string>() : "";
      EXPECT_EQ(got, want) << "row " << r + 2 << " column " << c + 1;
    }
  }
}

// --- Import ----------------------------------------------------------------------------------

TEST_F(WorkbookTest, OurOwnTemplateImportsAsItsExampleCustomer) {
  // The importing user becomes the owner of the new customer, which is why the expected line ends
  // with this id before the remark.
  const auto staff = signInStaff();
  const std::string path = dir.file("模板.xlsx");
  svc.DownloadCustomerImportTemplate(path);
  const auto result = svc.ImportCustomers(path);
  EXPECT_EQ(result.total, 1);
  EXPECT_EQ(result.success, 1);
  EXPECT_EQ(result.failed, 0);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(customers(), std::vector<std::string>{"示例客户名称|工程客户|王工|13800000000|广东省茂名市|老客户转介绍|重点客户|A|" +
                                                  std::to_string(staff) + "|备注说明"});
  // Importing again makes the same customer once more.
  EXPECT_EQ(svc.ImportCustomers(path).success, 1);
  EXPECT_EQ(customers().size(), 2u);
}

TEST_F(WorkbookTest, AnExportedCustomerListImportsBackWithItsTextIntact) {
  signInAdmin();
  // The name has a tab inside, XML markup and text that looks like an escape. A writer that left
  // _x0041_ as it is would let a reader turn it into the letter A.
  const auto id = addCustomer(1, "名称\t带制表符 _x0041_ 与 & < > \"引号\"");
  run("UPDATE customer SET phone = '0668-1234567', tags = '  留白  ' WHERE id = " + std::to_string(id));
  const std::string path = dir.file("往返.xlsx");
  svc.ExportCustomers(path);
  // Clears the table so that the one row found afterwards can have come only from the import.
  run("DELETE FROM customer");
  const auto result = svc.ImportCustomers(path);
  EXPECT_EQ(result.success, 1);
  // Trimmed on the way in, as typed text is; column I (the owner) becomes the remark.
  EXPECT_EQ(customers(), std::vector<std::string>{"名称\t带制表符 _x0041_ 与 & < > \"引号\"|潜在客户||0668-1234567|||留白|C|1|admin"});
}

TEST_F(WorkbookTest, RowsMapByHeaderWithFallbacksAndReportTheirFirstFault) {
  const auto user = std::to_string(signInAdmin());
  const std::string name100(300, 'x');
  std::string hundred, hundredOne;
  // 100 characters but 300 bytes in UTF-8. The import accepts this name and refuses the one with
  // 101, so the limit counts characters, not bytes.
  for (int i = 0; i < 100; ++i) hundred += "名";
  hundredOne = hundred + "名";
  // total can exceed success plus failed: blank rows between data rows are counted in total alone.
  // In the case with the ordered checks, 8 rows are 2 stored, 4 refused and 2 blank.
  struct Case {
    const char* what;
    json rows;
    std::int64_t total, success, failed;
    std::vector<std::string> errors;
    std::vector<std::string> stored;
  };
  // In the first case no header names the contact, so it is read from column C, where the template
  // has it, and picks up the level's "b". The address likewise takes "020-1" from column E. In the
  // ordered checks, row 2 has three faults but reports just the name, and a level "d" is shown as
  // "D" because it is upper-cased first.
  const std::vector<Case> cases = {
      // Fields whose headers are missing read the template's column, whatever stands there.
      {"other accepted header texts",
       {{"客户名称", "客户类型", "等级", "标签", "电话"}, {"甲", "工程客户", "b", "老客户", "020-1"}},
       1, 1, 0, {},
       {"甲|工程客户|b|020-1|020-1||老客户|B|" + user + "|"}},
      {"columns out of order, duplicate headers: the rightmost wins",
       {{"备注", "客户等级", "客户名称", "联系人", "客户名称", "客户类型"}, {"说明", " a ", "左", "赵", "右", "商贸客户"}},
       1, 1, 0, {},
       {"右|商贸客户|赵|赵|右|商贸客户||A|" + user + "|说明"}},
      {"no header row: the first row is lost, the rest read by position",
       {{"丙", "工程客户", "钱", "139", "北京", "展会", "VIP", "B", "备注"},
        {"丁", "维保客户", "孙", "137", "上海", "网络", "新", "c", "另一条"}},
       1, 1, 0, {},
       {"丁|维保客户|孙|137|上海|网络|新|C|" + user + "|另一条"}},
      {"a customer list as exported: column I is the owner, imported as the remark",
       {{"客户名称", "客户类型", "联系人", "联系电话", "地址", "来源", "客户标签", "客户等级", "负责人", "创建时间"},
        {"戊", "商贸客户", "", "", "", "", "", "A", "admin", "2024-03-05"}},
       1, 1, 0, {},
       {"戊|商贸客户||||||A|" + user + "|admin"}},
      {"checks in order, a blank row in between, row numbers as in the sheet",
       {{"客户名称", "客户类型", "客户等级"},
        {"", "大客户", "D"},
        {"好", "", ""},
        json::array(),
        {"  \u3000", " "},
        {"类型错", "大客户", "D"},
        {"等级错", "工程客户", "d"},
        {hundred, "潜在客户", "A"},
        {hundredOne, "潜在客户", "A"}},
       8, 2, 4,
       {"第2行：客户名称不能为空", "第6行：客户类型「大客户」不正确", "第7行：客户等级「D」不正确",
        "第9行：客户名称长度超限"},
       {"好|潜在客户||||||C|" + user + "|", hundred + "|潜在客户|A|||||A|" + user + "|"}},
      {"numbers and dates read as shown",
       {{"客户名称", "客户类型", "联系人", "联系电话", "地址", "备注"},
        {"己", "", nullptr, 13800000000LL, 0.30000000000000004, {{"date", "2024-03-05"}}},
        {1234, "", nullptr, 8613800000000LL, 12.5, {{"datetime", "2024-03-05T08:30:00"}}}},
       2, 2, 0, {},
       {"己|潜在客户||13800000000|0.3|2024-03-05||C|" + user + "|2024-03-05",
        "1234|潜在客户||8613800000000|12.5|2024-03-05 08:30:00||C|" + user + "|2024-03-05 08:30:00"}},
  };
  for (const auto& c : cases) {
    // Customers from the previous case must go, since the stored rows are compared as a complete
    // list.
    run("DELETE FROM customer");
    const auto result = svc.ImportCustomers(writeRows(c.rows));
    EXPECT_EQ(result.total, c.total) << c.what;
    EXPECT_EQ(result.success, c.success) << c.what;
    EXPECT_EQ(result.failed, c.failed) << c.what;
    EXPECT_EQ(result.errors, c.errors) << c.what;
    EXPECT_EQ(customers(), c.stored) << c.what;
  }
}

TEST_F(WorkbookTest, TheSheetIsChosenByNameThenTheFirst) {
  signInAdmin();
  const json header = {"客户名称"};
  // Builds a sheet with the header and one customer whose name tells which sheet was read.
  auto sheet = [&](const char* name, const char* customer) {
    return json{{"name", name}, {"rows", {header, {customer}}}};
  };
  // The template's sheet wins although it stands second. In the next workbook the customer list
  // wins over a Sheet1 in front of it, and in the last one "sheet1" in second place does not
  // displace the first sheet.
  svc.ImportCustomers(writeWorkbook({sheet("客户清单", "从清单"), sheet("客户导入模板", "从模板")}));
  svc.ImportCustomers(writeWorkbook({sheet("Sheet1", "从Sheet1"), sheet("客户清单", "从清单")}));
  svc.ImportCustomers(writeWorkbook({sheet("其他", "从第一张"), sheet("sheet1", "大小写不同")}));
  const auto stored = customers();
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].substr(0, stored[0].find('|')), "从模板");
  EXPECT_EQ(stored[1].substr(0, stored[1].find('|')), "从清单");
  EXPECT_EQ(stored[2].substr(0, stored[2].find('|')), "从第一张");
}

// Failures fall into groups with their own message: no path given, a file that cannot be opened as
// a workbook, one without sheets, contents that cannot be read, and a sheet without data rows. The
// customer count is checked once after them, before the import that succeeds.
TEST_F(WorkbookTest, WorkbooksThatCannotBeReadEndTheCallWithoutWriting) {
  signInAdmin();
  const std::string openMessage = "无法打开 Excel 文件，请确认文件格式为 .xlsx";
  EXPECT_EQ(errorOf([&] { svc.ImportCustomers("  "); }), "请选择要导入的 Excel 文件");
  EXPECT_EQ(errorOf([&] { svc.ImportCustomers(dir.file("missing.xlsx")); }), openMessage);
  for (const char* name : {"not_zip", "path_outside", "external_target", "small_part_bomb"}) {
    EXPECT_EQ(errorOf([&] { svc.ImportCustomers(rawWorkbook(name)); }), openMessage) << name;
  }
  EXPECT_EQ(errorOf([&] { svc.ImportCustomers(rawWorkbook("no_sheets")); }), "Excel 文件中没有可读取的工作表");
  for (const char* name : {"zip_bomb", "xml_bomb", "broken_xml", "column_past_end", "row_past_end",
                           "missing_shared_strings", "shared_string_out_of_range"}) {
    // Only the prefix is compared here, as the cause that follows differs from file to file.
    const std::string error = errorOf([&] { svc.ImportCustomers(rawWorkbook(name)); });
    EXPECT_EQ(error.rfind("读取 Excel 内容失败: ", 0), 0u) << name << ": " << error;
  }
  EXPECT_EQ(errorOf([&] { svc.ImportCustomers(writeRows({{"客户名称", "联系电话"}})); }),
            "Excel 文件中没有数据行，请先下载模板");
  EXPECT_EQ(errorOf([&] { svc.ImportCustomers(writeRows(json::array())); }), "Excel 文件中没有数据行，请先下载模板");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 0);

  // A million empty rows below the data are no rows at all.
  const auto result = svc.ImportCustomers(rawWorkbook("million_empty_rows"));
  EXPECT_EQ(result.total, 1);
  EXPECT_EQ(result.success, 1);
}

TEST_F(WorkbookTest, OneLongAttributeOrTextEndsTheImportWithItsCauseWithoutWriting) {
  signInAdmin();
  // The full message is compared, since it must lead the user to the place: the part, the cell
  // reference, or the number of the shared string.
  const std::pair<const char*, const char*> cases[] = {
      {"long_row_attribute", "读取 Excel 内容失败: 部件 xl/worksheets/sheet1.xml 中有一段内容超过 2 MB 上限"},
      {"long_cell_value", "读取 Excel 内容失败: 单元格 B2 的内容超过 2 MB 上限"},
      {"long_inline_string", "读取 Excel 内容失败: 单元格 C2 的内容超过 2 MB 上限"},
      {"long_shared_string", "读取 Excel 内容失败: 第 1 项共享字符串超过 2 MB 上限"},
  };
  for (const auto& [name, message] : cases) {
    const std::string path = rawWorkbook(name);
    EXPECT_EQ(errorOf([&] { svc.ImportCustomers(path); }), message) << name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 0);
}

TEST_F(WorkbookTest, CellsAsLongAsASpreadsheetAllowsImportWhole) {
  const auto user = std::to_string(signInAdmin());
  const auto result = svc.ImportCustomers(rawWorkbook("longest_cells"));
  EXPECT_EQ(result.success, 1);
  EXPECT_TRUE(result.errors.empty());
  // 32767 characters is the most a spreadsheet cell can hold. With a three-byte character that
  // makes 98301 bytes, far below the 2 MB limit of the test above, so such cells must come through
  // uncut.
  auto longest = [](std::string_view piece) {
    std::string out;
    for (int i = 0; i < 32767; ++i) out += piece;
    return out;
  };
  const std::string expected = "最长单元格|工程客户|" + longest("文") + "|" + longest("\"") + "|" + longest("&") + "|" +
                               longest("中") + "|" + longest("中") + "|A|" + user + "|" + longest("中");
  const auto stored = customers();
  ASSERT_EQ(stored.size(), 1u);
  // EXPECT_EQ would print both strings on failure, several hundred thousand bytes each; the sizes
  // alone say whether something was cut off.
  EXPECT_TRUE(stored[0] == expected) << stored[0].size() << " bytes stored, " << expected.size() << " expected";
}

TEST_F(WorkbookTest, ARowTheDatabaseRefusesIsRolledBackAloneInALargeSheet) {
  const auto staff = signInStaff();
  // The trigger makes the database refuse names starting with 坏, a failure the import's own checks
  // cannot foresee. RAISE(ABORT) undoes the failing insert but leaves an open transaction and its
  // earlier rows in place.
  run("CREATE TRIGGER refuse_bad BEFORE INSERT ON customer WHEN NEW.name LIKE '坏%' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  json rows = json::array({{"客户名称", "客户类型", "联系人", "联系电话"}});
  for (int i = 1; i <= 5000; ++i) {
    // Data row i stands in sheet row i + 1 because of the header, so these are reported as rows 3,
    // 1701 and 5001. They cover a failure near the start, in the middle and on the very last row.
    const bool bad = i == 2 || i == 1700 || i == 5000;
    rows.push_back({(bad ? "坏" : "客户") + std::to_string(i), "工程客户", nullptr, 13900000000LL + i});
  }
  const auto result = svc.ImportCustomers(writeRows(rows));
  EXPECT_EQ(result.total, 5000);
  EXPECT_EQ(result.success, 4997);
  EXPECT_EQ(result.failed, 3);
  EXPECT_EQ(result.errors, (std::vector<std::string>{"第3行：写入失败", "第1701行：写入失败", "第5001行：写入失败"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE owner_user_id = " + std::to_string(staff)), 4997);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE name = '客户1' AND phone = '13900000001'"), 1);
  // The row just before the last refused one: it must survive that row's rollback, with its phone
  // number stored as plain digits.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer WHERE name = '客户4999' AND phone = '13900004999'"), 1);
}

}  // namespace
}  // namespace velmora::service
