// Every operation that writes where the user points refuses the ledger's own files, however the
// path is spelled, and leaves them as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "database/database.h"
#include "service/attachment.h"
#include "service/data_set_guard.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"

namespace velmora::service {
namespace {

namespace fs = std::filesystem;
using velmora::testing::errorOf;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry under dir with a digest of its contents, directories as "<dir>", so any change
// shows; the shared-memory index of the journal changes with every read and is only named.
std::map<std::string, std::string> snapshotOf(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), dir).string();
    if (it->is_symlink()) {
      out[name] = "<link>";
    } else if (it->is_directory()) {
      out[name] = "<dir>";
    } else if (it->path().filename().string().ends_with("-shm")) {
      out[name] = "<index>";
    } else {
      out[name] = std::to_string(std::hash<std::string>{}(readFile(it->path())));
    }
  }
  return out;
}

class DataSetGuardTest : public velmora::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    InitAttachment(attachmentRoot());
    const auto admin = signInAdmin();
    project = addProject(addCustomer(admin), admin);
    stored = fs::path(attachmentRoot()) / "project" / std::to_string(project) / "s.pdf";
    fs::create_directories(stored.parent_path());
    std::ofstream(stored) << "stored bytes";
    // The files a running ledger has beside its database, and a restore's leftovers.
    std::ofstream(data() / "velmora.lock") << "";
    std::ofstream(data() / "velmora.restore-journal") << "journal";
    fs::create_directories(data() / "zvr_restore_abc123" / "new");
  }

  fs::path data() const { return fs::path(dbPath()).parent_path(); }
  std::string storedPath() const { return "attachment\\project\\" + std::to_string(project) + "\\s.pdf"; }

  std::int64_t project = 0;
  fs::path stored;
  velmora::testing::TempDir elsewhere;
};

TEST_F(DataSetGuardTest, EveryWriteRefusesTheLedgersOwnFilesByAnySpelling) {
  const fs::path d = data();
  const std::string dataName = d.filename().string();
  fs::create_symlink(d / "velmora.db", elsewhere.path() / "db-link.xlsx");
  fs::create_symlink(d, elsewhere.path() / "data-link");
  fs::create_symlink(d / "attachment", elsewhere.path() / "tree-link");
  fs::create_directories(elsewhere.path() / "x");

  // Files the write would replace, each by several spellings.
  const std::vector<fs::path> files = {
      d / "velmora.db",
      d / "velmora.db-wal",
      d / "velmora.db-shm",
      d / "velmora.db-journal",
      d / "velmora.lock",
      d / "velmora.restore-journal",
      d / "VELMORA.DB",                                  // the case a folding file system ignores
      d / "." / "velmora.db",
      d / "zvr_restore_abc123" / "new" / "x.xlsx",
      d / "zvr_restore_fresh" / "x.xlsx",               // a staging folder that is not there yet
      d / "attachment" / "project" / "x.xlsx",
      d / "attachment" / "new folder" / "x.xlsx",
      stored,
      elsewhere.path() / "db-link.xlsx",                 // a link to the database
      elsewhere.path() / "data-link" / "velmora.db",     // through a linked folder
      elsewhere.path() / "tree-link" / "x.xlsx",
      elsewhere.path() / "x" / ".." / "data-link" / "velmora.db-wal",
      d / "attachment" / ".." / "velmora.db",
      fs::path(d.string() + "/") / ".." / dataName / "velmora.db",
  };
  // Folders a backup would write into.
  const std::vector<fs::path> folders = {
      d / "attachment",
      d / "attachment" / "project",
      d / "ATTACHMENT",
      d / "zvr_restore_abc123",
      elsewhere.path() / "tree-link",
      elsewhere.path() / "data-link" / "attachment" / "sub",
      d / "velmora.db",
  };

  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> fileWrites = {
      {"SaveAttachmentAs", [&](const std::string& t) { svc.SaveAttachmentAs(storedPath(), t); }},
      {"ExportCustomers", [&](const std::string& t) { svc.ExportCustomers(t); }},
      {"ExportProjectSummary", [&](const std::string& t) { svc.ExportProjectSummary(t); }},
      {"DownloadCustomerImportTemplate", [&](const std::string& t) { svc.DownloadCustomerImportTemplate(t); }},
  };

  const auto before = snapshotOf(d);
  for (const auto& operation : fileWrites) {
    const auto& [name, write] = operation;
    // Refused before the workbook writers look at the extension, so the database itself is too.
    for (const auto& target : files) EXPECT_EQ(errorOf([&] { operation.second(target.string()); }), kDataSetTarget) << name << " " << target;
  }
  for (const auto& folder : folders) {
    EXPECT_EQ(errorOf([&] { svc.CreateBackup(folder.string()); }), kDataSetTarget) << folder;
  }
  EXPECT_EQ(snapshotOf(d), before);
  EXPECT_EQ(readFile(stored), "stored bytes");

  // The ledger still opens and reads after all of it.
  database::Close();
  database::Init(dbPath(), attachmentRoot());
  EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);
}

TEST_F(DataSetGuardTest, PlacesBesideTheLedgerThatAreNotItsOwnStayWritable) {
  const fs::path d = data();
  const struct {
    fs::path target;
  } cases[] = {
      {d / "velmora.db.xlsx"},          // only the exact names are the ledger's
      {d / "exports" / "客户清单.xlsx"},
      {d / "attachment-copy.xlsx"},
      {elsewhere.path() / "客户清单.xlsx"},
  };
  fs::create_directories(d / "exports");
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { svc.ExportCustomers(c.target.string()); }), "") << c.target;
    EXPECT_TRUE(fs::exists(c.target)) << c.target;
    EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs(storedPath(), c.target.string()); }), "") << c.target;
    EXPECT_EQ(readFile(c.target), "stored bytes");
  }
  // A backup into the data folder itself, beside the database, is an ordinary package.
  EXPECT_EQ(errorOf([&] { svc.CreateBackup(d.string()); }), "");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project"), 1);
}

TEST_F(DataSetGuardTest, TheEmptyTargetIsAnsweredFirst) {
  EXPECT_EQ(errorOf([&] { svc.SaveAttachmentAs(storedPath(), " "); }), "请选择保存位置");
  EXPECT_EQ(errorOf([&] { svc.ExportCustomers(""); }), "请选择导出保存位置");
  EXPECT_EQ(errorOf([&] { svc.CreateBackup(""); }), "请选择备份输出目录");
  ClearUser();
  EXPECT_EQ(errorOf([&] { svc.ExportCustomers(dbPath()); }), "尚未登录");
}

}  // namespace
}  // namespace velmora::service
