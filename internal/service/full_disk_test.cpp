// A real file system that fills up: the data directory on a 4 MB tmpfs, an attachment upload and a
// backup that do not fit. Each answers its message, leaves nothing half-written and the data as it
// was, and the program goes on working once there is room again. Mounting needs root (or the right
// to mount); without it the test is skipped with a message.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "base/installation_settings.h"
#include "base/work.h"
#include "database/database.h"
#include "database/handle.h"
#include "database/schema_upgrade.h"
#include "database/rows.h"
#include "database/sql.h"
#include "platform/clock.h"
#include "service/auto_backup_run.h"
#include "service/frame.h"
#include "service/service.h"
#include "service/sign_in_refusals.h"
#include "service/sign_in_throttle.h"
#include "service/startup.h"
#include "testing/error_of.h"
#include "testing/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// A tmpfs of the given size on a fresh directory, unmounted with the object.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& at, const char* size) : at_(at) {
    fs::create_directories(at_);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::set<std::string> namesBelow(const fs::path& dir) {
  std::set<std::string> names;
  if (fs::exists(dir))
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
      names.insert(fs::relative(it->path(), dir).string());
  return names;
}

// Runs the call as a work, the way the page runs long calls, and answers its error text; `last`
// is the work's last report.
template <class Call>
std::string asWork(const std::string& id, Call&& call, work::Report& last) {
  work::setSink([&](const work::Report& r) {
    if (r.id == id) last = r;
  });
  std::string error;
  {
    work::Registered registered(id);
    error = testing::errorOf(call);
    registered.work().finish(error.empty());
  }
  work::setSink(nullptr);
  return error;
}

long customers() {
  auto conn = database::connect();
  database::Statement q(conn, "SELECT COUNT(*) FROM customer");
  q.step();
  return q.columnInt(0);
}

TEST(FullDiskTest, AnUploadAndABackupThatDoNotFitLeaveTheDataAsItWas) {
  testing::TempDir scratch;  // on the ordinary disk: the sources and the mount point
  const fs::path mountPoint = scratch.path() / "small";
  SmallFileSystem small(mountPoint, "4m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the full-disk run is skipped";
  const fs::path data = mountPoint / "data";
  const fs::path out = mountPoint / "backups";
  fs::create_directories(data);
  setInstallationSettings({});
  service::startServices(data.string());
  service::Service svc;
  {
    auto conn = database::connect();
    database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
    ASSERT_TRUE(q.step());
    service::SetUser(database::readRecord<model::SysUser>(q));
  }
  model::Customer customer;
  customer.name = "满盘客户";
  const auto id = svc.SaveCustomer(customer);

  // An upload larger than the room left: refused with its message, nothing under the stored name.
  const fs::path big = scratch.path() / "扫描件.pdf";
  std::ofstream(big, std::ios::binary) << randomBytes(5 << 20, 1);
  work::Report lastUpload;
  const std::string uploadError =
      asWork("full.upload", [&] { svc.UploadCustomerAttachment(id, big.string()); }, lastUpload);
  EXPECT_TRUE(uploadError.starts_with("保存附件失败: ")) << uploadError;
  // Its bar ends short of the total: nothing claims a copy that did not happen.
  EXPECT_TRUE(lastUpload.last);
  EXPECT_LT(lastUpload.done, lastUpload.total);
  EXPECT_EQ(namesBelow(data / "attachment" / "customer" / std::to_string(id)), std::set<std::string>{});

  // A backup of data that fits once but not twice: the package does not fit beside it.
  const fs::path fits = scratch.path() / "fits.bin";
  std::ofstream(fits, std::ios::binary) << randomBytes(2 << 20, 2);
  const auto stored = svc.UploadCustomerAttachment(id, fits.string());
  const auto before = namesBelow(data);
  work::Report lastBackup;
  const std::string backupError = asWork("full.backup", [&] { svc.CreateBackup(out.string()); }, lastBackup);
  EXPECT_FALSE(backupError.empty());
  EXPECT_TRUE(lastBackup.last);
  std::printf("full tmpfs: upload answered \"%s\"; backup answered \"%s\"\n", uploadError.c_str(),
              backupError.c_str());
  EXPECT_EQ(namesBelow(out), std::set<std::string>{}) << "a failed backup left a part of its package";
  EXPECT_EQ(namesBelow(data), before) << "a failed backup left its staging behind";

  // The program goes on: the ledger takes writes, and with room made the backup succeeds.
  model::Customer after;
  after.name = "之后";
  EXPECT_NO_THROW(svc.SaveCustomer(after));
  EXPECT_EQ(customers(), 2);
  svc.DeleteCustomer(id);  // its attachment folder stays, the row goes: make room by hand
  fs::remove_all(data / "attachment" / "customer");
  EXPECT_EQ(testing::errorOf([&] { svc.CreateBackup(out.string()); }), "");
  {
    auto conn = database::connect();
    database::Statement check(conn, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
  }
  (void)stored;
  service::stopServices();
}

// The automatic backup's folder on a 4 MB disk of its own: two packages fit, the third does not. The
// failure is recorded with its reason, nothing of the third is left, the two stand, and once room
// is made the next run succeeds.
TEST(FullDiskTest, AnAutomaticBackupThatDoesNotFitLeavesTheKeptPackagesAndIsReported) {
  testing::TempDir scratch;
  const fs::path folder = scratch.path() / "small";
  SmallFileSystem small(folder, "4m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the full-disk run is skipped";
  const fs::path data = scratch.path() / "data";
  fs::create_directories(data);
  setInstallationSettings({});
  service::startServices(data.string());
  service::Service svc;
  {
    auto conn = database::connect();
    database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
    ASSERT_TRUE(q.step());
    service::SetUser(database::readRecord<model::SysUser>(q));
  }
  fs::create_directories(data / "attachment" / "project" / "1");
  std::ofstream(data / "attachment" / "project" / "1" / "图纸.bin", std::ios::binary) << randomBytes(1400 << 10, 3);
  svc.SaveAutoBackupSettings({true, folder.string(), 7});
  for (int day = 1; day <= 2; ++day) {
    const platform::LocalTimeOverride clock({2025, 5, day, 9, 0, 0});
    EXPECT_EQ(testing::errorOf([&] { svc.RunAutoBackup(); }), "") << "day " << day;
  }
  const auto two = namesBelow(folder);
  ASSERT_EQ(two.size(), 2u);

  const platform::LocalTimeOverride clock({2025, 5, 3, 9, 0, 0});
  const std::string error = testing::errorOf([&] { svc.RunAutoBackup(); });
  std::printf("full tmpfs: the third automatic backup answered \"%s\"\n", error.c_str());
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(namesBelow(folder), two) << "a failed run left a part of its package";
  const auto state = svc.GetAutoBackupSettings();
  EXPECT_EQ(state.lastError, error);
  EXPECT_EQ(state.warning, "自动备份失败（2025-05-03 09:00:00）：" + error);
  EXPECT_EQ(svc.ListAutoBackups().size(), 2u);

  fs::remove(folder / *two.begin());
  EXPECT_EQ(testing::errorOf([&] { svc.RunAutoBackup(); }), "");
  EXPECT_EQ(svc.GetAutoBackupSettings().warning, "");
  EXPECT_TRUE(fs::exists(folder / service::auto_backup::packageName({2025, 5, 3, 9, 0, 0})));
  service::stopServices();
}


// The data directory on a disk filled to the last byte: refused sign-ins go on being counted and
// answered, the lock included, although their record cannot be written; with room again it is.
TEST(FullDiskTest, RefusedSignInsAreAnsweredWhenTheirRecordDoesNotFit) {
  testing::TempDir scratch;
  const fs::path mountPoint = scratch.path() / "small";
  SmallFileSystem small(mountPoint, "4m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the full-disk run is skipped";
  const fs::path data = mountPoint / "data";
  fs::create_directories(data);
  setInstallationSettings({});
  service::startServices(data.string());
  const fs::path filler = mountPoint / "filler.bin";
  {
    std::ofstream out(filler, std::ios::binary);
    const std::string block = randomBytes(64 << 10, 4);
    while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  const platform::LocalTimeOverride clock({2025, 5, 1, 9, 0, 0});
  service::SignInThrottle throttle({1, 30, 5, 20, 15});
  std::string refusal;
  EXPECT_NO_THROW({
    // Enough refusals that SQLite's write-ahead log cannot take them in room it already holds.
    for (int i = 0; i < 200; ++i) {
      const auto decision = throttle.before("guess" + std::to_string(i % 4), "10.0.0.9");
      if (!decision.refusal.empty()) {
        refusal = decision.refusal;
        continue;
      }
      throttle.failed("guess" + std::to_string(i % 4), "10.0.0.9");
    }
  });
  EXPECT_EQ(refusal, "登录失败次数过多，请 15 分钟后再试");
  const std::string full = testing::errorOf(
      [] { service::recordSignInRefusal(std::string(4000, 'x'), "10.0.0.9", "账号或密码错误", {2025, 5, 1, 9, 0, 0}); });
  std::printf("full tmpfs: a refusal's record answered \"%s\"\n", full.c_str());
  EXPECT_TRUE(full.starts_with("保存登录拒绝记录失败: ")) << full;

  fs::remove(filler);
  const auto before = service::latestSignInRefusals(1000).size();
  EXPECT_EQ(throttle.before("lisi", "10.0.0.10").refusal, "");
  throttle.failed("lisi", "10.0.0.10");
  EXPECT_EQ(service::latestSignInRefusals(1000).size(), before + 1);
  {
    auto conn = database::connect();
    database::Statement check(conn, "PRAGMA integrity_check");
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.columnText(0), "ok");
  }
  service::stopServices();
}

// The data directory and the copies on one tmpfs: a copy that does not fit beside the old one is
// refused before anything is replaced, and a large copy that fits gives the old one's room back
// once it has answered, not never (the old file is held open across the rename and let go after).
TEST(FullDiskTest, ASaveACopyThatDoesNotFitKeepsTheOldCopyAndAReplacedCopyGivesItsRoomBack) {
  testing::TempDir scratch;
  const fs::path mountPoint = scratch.path() / "small";
  SmallFileSystem small(mountPoint, "256m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the full-disk run is skipped";
  const fs::path data = mountPoint / "data";
  fs::create_directories(data);
  setInstallationSettings({});
  service::startServices(data.string());
  service::Service svc;
  {
    auto conn = database::connect();
    database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
    ASSERT_TRUE(q.step());
    service::SetUser(database::readRecord<model::SysUser>(q));
  }
  model::Customer customer;
  customer.name = "副本客户";
  const auto id = svc.SaveCustomer(customer);
  const auto freeBytes = [&] { return fs::space(mountPoint).available; };

  const fs::path picture = scratch.path() / "现场照片.bin";
  std::ofstream(picture, std::ios::binary) << randomBytes(70 << 20, 3);
  const auto stored = svc.UploadCustomerAttachment(id, picture.string());
  const fs::path copy = mountPoint / "out" / "副本.bin";
  svc.SaveAttachmentAs(stored.savePath, copy.string());
  const auto withOneCopy = freeBytes();

  // Replaced by a copy of the same size: the old copy's room comes back after the answer.
  EXPECT_EQ(testing::errorOf([&] { svc.SaveAttachmentAs(stored.savePath, copy.string()); }), "");
  std::uintmax_t now = freeBytes();
  for (int wait = 0; wait < 200 && now < withOneCopy; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = freeBytes();
  }
  EXPECT_GE(now, withOneCopy) << "the replaced copy's room never came back";
  EXPECT_EQ(namesBelow(copy.parent_path()), std::set<std::string>{"副本.bin"});

  // A second copy does not fit beside the first: refused, the first intact, no temporary left.
  std::ofstream(mountPoint / "filler.bin", std::ios::binary) << randomBytes(60 << 20, 4);
  const fs::path second = mountPoint / "out" / "第二份.bin";
  std::ofstream(second, std::ios::binary) << "old second copy";
  const std::string error = testing::errorOf([&] { svc.SaveAttachmentAs(stored.savePath, second.string()); });
  EXPECT_EQ(error, "复制文件失败 " + second.string() + ": 磁盘空间不足");
  std::ifstream kept(second, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old second copy");
  EXPECT_EQ(namesBelow(copy.parent_path()), (std::set<std::string>{"副本.bin", "第二份.bin"}));
  EXPECT_EQ(fs::file_size(copy), std::uintmax_t{70} << 20);
  service::stopServices();
}

// An export whose workbook does not fit in the folder asked for: the old workbook stays, nothing
// of the new one is left, the bar ends short, and with room made the export goes through. The
// writer puts the workbook straight into the target's folder as it goes, so the disk fills there
// in the middle of the rows.
TEST(FullDiskTest, AnExportThatDoesNotFitKeepsTheOldWorkbook) {
  testing::TempDir scratch;
  const fs::path mountPoint = scratch.path() / "small";
  SmallFileSystem small(mountPoint, "2m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the full-disk run is skipped";
  const fs::path data = scratch.path() / "data";
  fs::create_directories(data);
  setInstallationSettings({});
  service::startServices(data.string());
  service::Service svc;
  {
    auto conn = database::connect();
    database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
    ASSERT_TRUE(q.step());
    service::SetUser(database::readRecord<model::SysUser>(q));
  }
  {
    // Addresses that barely compress: some 3 MB of workbook.
    auto conn = database::connect();
    database::Transaction tx(conn);
    std::mt19937 rng(5);
    for (int i = 0; i < 15000; ++i) {
      std::string address;
      for (int k = 0; k < 200; ++k) address += static_cast<char>('!' + rng() % 90);
      database::Statement insert(conn, "INSERT INTO customer (name, address, owner_user_id) VALUES (?, ?, 1)");
      insert.bindAll("满盘导出客户" + std::to_string(i), address).run();
    }
    tx.commit();
  }
  const fs::path book = mountPoint / "客户清单.xlsx";
  std::ofstream(book, std::ios::binary) << "the old workbook";

  work::Report last;
  const std::string error = asWork("full.export", [&] { svc.ExportCustomers(book.string()); }, last);
  std::printf("full tmpfs: export answered \"%s\"\n", error.c_str());
  EXPECT_TRUE(error.starts_with("导出客户清单失败: ")) << error;
  EXPECT_NE(error.find("磁盘空间不足"), std::string::npos) << error;
  EXPECT_TRUE(last.last);
  EXPECT_EQ(namesBelow(mountPoint), std::set<std::string>{"客户清单.xlsx"}) << "a failed export left its temporary";
  {
    std::ifstream in(book, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old workbook");
  }

  // A larger disk: the same export goes through and replaces the old workbook.
  SmallFileSystem larger(scratch.path() / "larger", "16m");
  ASSERT_TRUE(larger.mounted());
  const fs::path roomy = scratch.path() / "larger" / "客户清单.xlsx";
  EXPECT_EQ(testing::errorOf([&] { svc.ExportCustomers(roomy.string()); }), "");
  EXPECT_GT(fs::file_size(roomy), std::uintmax_t{2} << 20);
  service::stopServices();
}

// A file of version 9 opened with too little room left for its trigram indexes to be rebuilt with
// their positions and flags: the opening fails with its reason, the file stays at version 9 with
// every row, and once room is made the next opening finishes the step and the keyword search
// answers through the index what LIKE answers.
TEST(FullDiskTest, ASchemaStepThatDoesNotFitLeavesTheFileAtItsVersionAndTheNextOpeningFinishesIt) {
  testing::TempDir scratch;
  const fs::path mountPoint = scratch.path() / "small";
  SmallFileSystem small(mountPoint, "96m");
  if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the full-disk run is skipped";
  const fs::path data = mountPoint / "data";
  fs::create_directories(data);
  const fs::path path = data / "velmora.db";
  const auto rows = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
    const std::int64_t value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
  };
  {
    auto handle = std::make_shared<database::Handle>(path.string());
    ASSERT_EQ(sqlite3_open(path.c_str(), &handle->db), SQLITE_OK);
    database::ConnectionLock conn(handle);
    database::upgradeSchema(conn, 9);
    database::execute(conn,
                      "INSERT INTO sys_user (username, password_hash, role) VALUES ('admin', 'x', 'admin');"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                      "INSERT INTO customer (name, contact_name, phone, owner_user_id) SELECT '华东' || i || '号机电科技有限公司', "
                      "'联系人' || (i % 97), '1380013' || i, 1 FROM n;");
  }
  const std::int64_t customers = rows("SELECT COUNT(*) FROM customer");
  ASSERT_EQ(customers, 40000);
  // Room for a few pages more, not for the indexes.
  const auto room = fs::space(mountPoint).available;
  const std::uintmax_t keep = std::uintmax_t{1} << 20;
  ASSERT_GT(room, keep);
  std::ofstream(mountPoint / "filler.bin", std::ios::binary) << std::string(room - keep, 'x');

  setInstallationSettings({});
  const std::string error = testing::errorOf([&] { database::Init(path.string(), (data / "attachment").string()); });
  EXPECT_EQ(error, "初始化表结构失败: 磁盘空间不足");
  testing::errorOf([] { database::Close(); });
  EXPECT_EQ(rows("PRAGMA user_version"), 9);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM customer"), customers);

  fs::remove(mountPoint / "filler.bin");
  ASSERT_EQ(testing::errorOf([&] { database::Init(path.string(), (data / "attachment").string()); }), "");
  {
    auto conn = database::connect();
    EXPECT_EQ(database::scalarInt(conn, "", "PRAGMA user_version"), 10);
    EXPECT_EQ(database::scalarInt(conn, "",
                                  "SELECT COUNT(*) FROM customer_search_fts WHERE customer_search_fts MATCH "
                                  "'{hay} : \"号机电科\" NOT tags : void'"),
              customers);
    EXPECT_EQ(database::scalarInt(conn, "",
                                  "SELECT COUNT(*) FROM customer_search_fts WHERE customer_search_fts MATCH "
                                  "'{hay} : \"东123号\"'"),
              database::scalarInt(conn, "", "SELECT COUNT(*) FROM customer WHERE name LIKE '%东123号%'"));
  }
  database::Close();
}

}  // namespace
}  // namespace velmora
