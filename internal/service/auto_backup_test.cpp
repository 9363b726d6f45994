// Automatic backups with the clock fixed: which starts make a package, what the checks refuse,
// which packages stay, and what a run that fails or is called off leaves behind.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "archive/sealed_package.h"
#include "base/installation_settings.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "service/attachment.h"
#include "service/auto_backup.h"
#include "service/auto_backup_run.h"
#include "service/data_set_guard.h"
#include "testing/error_of.h"
#include "testing/ledger_fixture.h"
#include "testing/run_mode_scope.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using platform::LocalDateTime;
using platform::LocalTimeOverride;
using testing::errorOf;

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every name in the folder, sub-folders included.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  if (!fs::exists(dir)) return names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
    names.insert(fs::relative(it->path(), dir).string());
  return names;
}

constexpr LocalDateTime kMarch1Morning{2025, 3, 1, 9, 0, 0};

class AutoBackupTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    service::InitAttachment(attachmentRoot());
    folder = out.path() / "自动备份";
    fs::create_directories(folder);
    signInAdmin();
    addCustomer(1, "上海墨衡文化传播有限公司");
  }
  void TearDown() override {
    service::stopAutomaticBackup();
    LedgerTest::TearDown();
  }

  void switchOn(std::int64_t keep = 7) { svc.SaveAutoBackupSettings({true, folder.string(), keep}); }

  // A start of the program at the given moment: the hook, then the wait for its thread.
  void startAt(const LocalDateTime& at) {
    const LocalTimeOverride clock(at);
    service::startAutomaticBackupIfDue();
    waitForRun();
  }
  void waitForRun() {
    for (int i = 0; i < 6000 && svc.GetAutoBackupSettings().running; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(svc.GetAutoBackupSettings().running);
  }

  std::set<std::string> packages() const {
    std::set<std::string> names;
    for (const auto& name : namesIn(folder))
      if (service::auto_backup::isPackageName(name)) names.insert(name);
    return names;
  }
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    for (const auto& p : svc.ListAutoBackups()) names.push_back(p.fileName);
    return names;
  }
  // Staging directories a run leaves beside the data.
  std::set<std::string> besideTheData() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
  }

  testing::TempDir out;
  fs::path folder;
};

TEST_F(AutoBackupTest, TheFirstStartOfADayMakesOnePackageAndLaterStartsThatDayNone) {
  switchOn();
  struct Start {
    LocalDateTime at;
    std::set<std::string> packagesAfter;
  };
  const std::vector<Start> starts = {
      {kMarch1Morning, {"velmora_auto_20250301_090000.zip"}},
      {{2025, 3, 1, 17, 30, 0}, {"velmora_auto_20250301_090000.zip"}},  // the same day
      {{2025, 3, 1, 23, 59, 59}, {"velmora_auto_20250301_090000.zip"}},
      // Three days away: the first start makes one, the second that day none.
      {{2025, 3, 4, 8, 15, 0}, {"velmora_auto_20250301_090000.zip", "velmora_auto_20250304_081500.zip"}},
      {{2025, 3, 4, 8, 45, 0}, {"velmora_auto_20250301_090000.zip", "velmora_auto_20250304_081500.zip"}},
  };
  for (const auto& start : starts) {
    SCOPED_TRACE(platform::formatDateTime(start.at));
    startAt(start.at);
    EXPECT_EQ(packages(), start.packagesAfter);
  }
  const LocalTimeOverride clock({2025, 3, 4, 9, 0, 0});
  const auto state = svc.GetAutoBackupSettings();
  EXPECT_EQ(state.last.fileName, "velmora_auto_20250304_081500.zip");
  EXPECT_EQ(state.last.createTime, "2025-03-04 08:15:00");
  EXPECT_EQ(state.last.fileSize, static_cast<std::int64_t>(fs::file_size(folder / state.last.fileName)));
  EXPECT_TRUE(state.last.verified);
  EXPECT_EQ(state.lastError, "");
  EXPECT_EQ(state.warning, "");
  EXPECT_EQ(listed(), (std::vector<std::string>{"velmora_auto_20250304_081500.zip", "velmora_auto_20250301_090000.zip"}));
  EXPECT_FALSE(fs::exists(folder / std::string(service::auto_backup::kWorkFolder)));
}

TEST_F(AutoBackupTest, AStartMakesNoneWhileSwitchedOffOrWithoutAFolder) {
  startAt(kMarch1Morning);  // the settings of a new ledger: off, no folder
  svc.SaveAutoBackupSettings({false, folder.string(), 7});
  startAt(kMarch1Morning);
  EXPECT_EQ(packages(), std::set<std::string>{});
  EXPECT_EQ(svc.GetAutoBackupSettings().warning, "");
  EXPECT_EQ(svc.GetAutoBackupSettings().lastRunTime, "");
}

TEST_F(AutoBackupTest, TheOperationsCheckSignInRoleAndFieldsInThatOrder) {
  const std::string missing = (out.path() / "不存在").string();
  const std::string file = (out.path() / "a.txt").string();
  writeFile(file, "x");
  struct Case {
    const char* what;
    std::function<void()> signIn;
    model::AutoBackupSettings settings;
    std::string message;
  };
  const auto admin = [&] { signInAdmin(); };
  const std::vector<Case> cases = {
      {"signed out", [] { service::ClearUser(); }, {true, "", 0}, "尚未登录"},
      {"staff", [&] { signInStaff(); }, {true, "", 0}, "没有操作权限"},
      {"on without a folder", admin, {true, "  ", 0}, "请选择自动备份目录"},
      {"none kept", admin, {false, "", 0}, "保留份数应为 1 到 99 之间的整数"},
      {"a hundred kept", admin, {false, "", 100}, "保留份数应为 1 到 99 之间的整数"},
      {"the attachment tree", admin, {true, attachmentRoot(), 7}, std::string(service::kDataSetTarget)},
      {"a folder that is not there", admin, {true, missing, 7}, "自动备份目录不存在: " + missing},
      {"a file", admin, {true, file, 7}, "自动备份目录不是文件夹: " + file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.signIn();
    EXPECT_EQ(errorOf([&] { svc.SaveAutoBackupSettings(c.settings); }), c.message);
    signInAdmin();
    const auto state = svc.GetAutoBackupSettings();
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.folder, "");
    EXPECT_EQ(state.keepCount, 7);
  }
  // Off with a folder and a number in range is taken, the folder trimmed.
  svc.SaveAutoBackupSettings({false, " " + folder.string() + " ", 3});
  const auto state = svc.GetAutoBackupSettings();
  EXPECT_EQ(state.folder, folder.string());
  EXPECT_EQ(state.keepCount, 3);

  service::ClearUser();
  EXPECT_EQ(errorOf([&] { svc.RunAutoBackup(); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.ListAutoBackups(); }), "尚未登录");
  EXPECT_EQ(errorOf([&] { svc.GetAutoBackupSettings(); }), "尚未登录");
  signInStaff("staff2");
  EXPECT_EQ(errorOf([&] { svc.RunAutoBackup(); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.ListAutoBackups(); }), "没有操作权限");
  EXPECT_EQ(errorOf([&] { svc.GetAutoBackupSettings(); }), "没有操作权限");
  signInAdmin();
  svc.SaveAutoBackupSettings({false, "", 3});
  EXPECT_EQ(errorOf([&] { svc.RunAutoBackup(); }), "请先选择自动备份目录");
}

// On the team server the built-in pass phrase is refused, by the button right after the
// administrator check, and by the run at start, which records it for the screens to show.
TEST_F(AutoBackupTest, OnTheServerTheBuiltInPassPhraseMakesNoPackageAndIsOnRecord) {
  const std::string refusal = "服务器模式下不能使用内置的备份密码，请先在 installation.json 中设置本机的备份密码";
  testing::RunModeScope mode(service::RunMode::Server);
  service::ClearUser();
  EXPECT_EQ(errorOf([&] { svc.RunAutoBackup(); }), "尚未登录");
  signInStaff();
  EXPECT_EQ(errorOf([&] { svc.RunAutoBackup(); }), "没有操作权限");
  signInAdmin();
  EXPECT_EQ(errorOf([&] { svc.RunAutoBackup(); }), refusal);  // before "请先选择自动备份目录"
  switchOn();
  EXPECT_EQ(errorOf([&] { svc.RunAutoBackup(); }), refusal);
  EXPECT_EQ(svc.GetAutoBackupSettings().lastRunTime, "");  // the button's refusal is answered, not recorded

  startAt(kMarch1Morning);
  EXPECT_EQ(packages(), std::set<std::string>{});
  {
    const LocalTimeOverride clock(kMarch1Morning);
    const auto state = svc.GetAutoBackupSettings();
    EXPECT_EQ(state.lastError, refusal);
    EXPECT_EQ(state.warning, "自动备份失败（2025-03-01 09:00:00）：" + refusal);
  }

  // With a phrase of its own the same start makes the package.
  setInstallationSettings({.backupPassphrase = "本店自己的备份密码"});
  startAt({2025, 3, 1, 9, 30, 0});
  EXPECT_EQ(packages(), std::set<std::string>{"velmora_auto_20250301_093000.zip"});
  EXPECT_EQ(svc.RunAutoBackup().fileName.empty(), false);
  setInstallationSettings({});
}

TEST_F(AutoBackupTest, RetentionRemovesOnlyOlderPackagesTheProgramWrote) {
  // Files the program did not write, some with its own pattern, one older and one newer than
  // every package it will make.
  const std::map<std::string, std::string> foreign = {
      {"velmora_auto_20240101_000000.zip", "某人自己放的文件"},
      {"velmora_auto_20991231_235959.zip", "ZVRBAK01 but not ours at all, long enough to have a tag"},
      {"velmora_backup_20250101-080000.zip", "a manual package"},
      {"velmora_auto_20250301_090000.zip.bak", "a copy"},
      {"说明.txt", "不要删"},
  };
  for (const auto& [name, content] : foreign) writeFile(folder / name, content);
  switchOn(2);
  for (int day = 1; day <= 4; ++day) {
    const LocalTimeOverride clock({2025, 3, day, 9, 0, 0});
    svc.RunAutoBackup();
  }
  std::set<std::string> expected = {"velmora_auto_20250303_090000.zip", "velmora_auto_20250304_090000.zip"};
  for (const auto& [name, content] : foreign) {
    expected.insert(name);
    EXPECT_EQ(readFile(folder / name), content) << name;
  }
  EXPECT_EQ(namesIn(folder), expected);
  EXPECT_EQ(listed(), (std::vector<std::string>{"velmora_auto_20250304_090000.zip", "velmora_auto_20250303_090000.zip"}));

  // One of ours replaced by another file under its name: no longer ours, so never removed.
  writeFile(folder / "velmora_auto_20250303_090000.zip", "replaced by hand");
  for (int day = 5; day <= 7; ++day) {
    const LocalTimeOverride clock({2025, 3, day, 9, 0, 0});
    svc.RunAutoBackup();
  }
  EXPECT_EQ(readFile(folder / "velmora_auto_20250303_090000.zip"), "replaced by hand");
  EXPECT_EQ(listed(), (std::vector<std::string>{"velmora_auto_20250307_090000.zip", "velmora_auto_20250306_090000.zip"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM auto_backup_package"), 2);
  for (const auto& [name, content] : foreign) EXPECT_EQ(readFile(folder / name), content) << name;
}

// A run killed after its package took its name but before the retention leaves one package too
// many; the next start of that day makes none, yet keeps the newest N.
TEST_F(AutoBackupTest, AStartThatMakesNoPackageStillKeepsOnlyTheNewest) {
  switchOn(4);
  for (int day = 1; day <= 4; ++day) {
    const LocalTimeOverride clock({2025, 3, day, 9, 0, 0});
    svc.RunAutoBackup();
  }
  // As the killed run left it: four on record where three are to be kept.
  switchOn(3);
  ASSERT_EQ(packages().size(), 4u);
  startAt({2025, 3, 4, 18, 0, 0});
  EXPECT_EQ(packages(), (std::set<std::string>{"velmora_auto_20250302_090000.zip", "velmora_auto_20250303_090000.zip",
                                               "velmora_auto_20250304_090000.zip"}));
  EXPECT_EQ(listed().size(), 3u);
}

TEST_F(AutoBackupTest, AFolderThatDisappearedIsReportedAndNotMadeAgain) {
  switchOn();
  {
    const LocalTimeOverride clock(kMarch1Morning);
    svc.RunAutoBackup();
  }
  fs::remove_all(folder);
  const LocalTimeOverride clock({2025, 3, 2, 9, 0, 0});
  startAt({2025, 3, 2, 9, 0, 0});
  EXPECT_FALSE(fs::exists(folder));
  const auto state = svc.GetAutoBackupSettings();
  EXPECT_EQ(state.lastError, "自动备份目录不存在: " + folder.string());
  EXPECT_EQ(state.lastRunTime, "2025-03-02 09:00:00");
  EXPECT_EQ(state.warning, "自动备份失败（2025-03-02 09:00:00）：自动备份目录不存在: " + folder.string());
  EXPECT_EQ(errorOf([&] { svc.RunAutoBackup(); }), "自动备份目录不存在: " + folder.string());
  EXPECT_EQ(listed(), std::vector<std::string>{});

  // The disk is back: the next run succeeds and the warning goes.
  fs::create_directories(folder);
  svc.RunAutoBackup();
  EXPECT_EQ(svc.GetAutoBackupSettings().warning, "");
  EXPECT_EQ(listed(), std::vector<std::string>{"velmora_auto_20250302_090000.zip"});
}

TEST_F(AutoBackupTest, AReadOnlyFolderIsReportedAndLeftAsItWas) {
  // As root the permission bits do not stop a write: a read-only mount does.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root): the read-only folder is not tried";
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{folder};
  switchOn();
  const LocalTimeOverride clock(kMarch1Morning);
  const std::string message = errorOf([&] { svc.RunAutoBackup(); });
  EXPECT_TRUE(message.starts_with("创建备份目录失败: ")) << message;
  EXPECT_EQ(svc.GetAutoBackupSettings().lastError, message);
  EXPECT_EQ(namesIn(folder), std::set<std::string>{});
  EXPECT_EQ(count("SELECT COUNT(*) FROM auto_backup_package"), 0);
}

TEST_F(AutoBackupTest, EveryFailingFileOperationLeavesNoPackageAndIsReported) {
  writeFile(dir.path() / "attachment" / "project" / "1" / "20250301083000_合同扫描件.pdf", std::string(300000, 'p'));
  switchOn();
  const auto before = besideTheData();
  bool verificationFailed = false;
  long n = 1;
  for (;; ++n) {
    const LocalTimeOverride clock(kMarch1Morning);
    std::string message;
    bool fired = false;
    {
      const platform::FileFaultGuard fault(n, ENOSPC);
      message = errorOf([&] { svc.RunAutoBackup(); });
      fired = fault.fired();
    }
    if (!fired) {
      EXPECT_EQ(message, "") << "operation " << n;
      break;
    }
    SCOPED_TRACE("operation " + std::to_string(n) + ": " + message);
    if (message.empty()) {
      // The fault hit a step whose failure does not matter (the retention's look at a file): the
      // package stands. Start again from a clean folder.
      EXPECT_EQ(packages(), std::set<std::string>{"velmora_auto_20250301_090000.zip"});
      fs::remove(folder / "velmora_auto_20250301_090000.zip");
      continue;
    }
    verificationFailed = verificationFailed || message.starts_with("自动备份校验失败: ");
    EXPECT_EQ(packages(), std::set<std::string>{});
    EXPECT_EQ(namesIn(folder), std::set<std::string>{});
    EXPECT_EQ(besideTheData(), before);
    EXPECT_EQ(svc.GetAutoBackupSettings().lastError, message);
    EXPECT_EQ(count("SELECT COUNT(*) FROM auto_backup_package"), 0);
  }
  std::printf("%ld file operations in one automatic backup\n", n - 1);
  EXPECT_TRUE(verificationFailed) << "no fault reached the package's check";
  EXPECT_EQ(listed(), std::vector<std::string>{"velmora_auto_20250301_090000.zip"});
  EXPECT_EQ(svc.GetAutoBackupSettings().lastError, "");
}

TEST_F(AutoBackupTest, ClosingDuringARunAbandonsItWithNothingLeft) {
  writeFile(dir.path() / "attachment" / "project" / "1" / "图纸.bin", std::string(200000, 'd'));
  switchOn();
  const auto before = besideTheData();
  for (const int waitMs : {0, 30, 120, 400}) {
    SCOPED_TRACE("closed after " + std::to_string(waitMs) + " ms");
    {
      const LocalTimeOverride clock(kMarch1Morning);
      // Every file operation slowed, so that the run lasts a second and the close lands inside it.
      const platform::FileDelayGuard slow(25000);
      service::startAutomaticBackupIfDue();
      std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
      service::stopAutomaticBackup();
    }
    EXPECT_EQ(namesIn(folder), std::set<std::string>{});
    EXPECT_EQ(besideTheData(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM auto_backup_package"), 0);
    const auto state = svc.GetAutoBackupSettings();
    EXPECT_EQ(state.lastRunTime, "") << "a run called off is no outcome";
    EXPECT_FALSE(state.running);
  }
  // The next start makes the package.
  startAt(kMarch1Morning);
  EXPECT_EQ(packages(), std::set<std::string>{"velmora_auto_20250301_090000.zip"});
}

TEST_F(AutoBackupTest, APackageThatFailsItsCheckIsRefusedForWhatIsWrongWithIt) {
  switchOn();
  {
    const LocalTimeOverride clock(kMarch1Morning);
    svc.RunAutoBackup();
  }
  const fs::path good = folder / "velmora_auto_20250301_090000.zip";
  const std::string bytes = readFile(good);
  struct Case {
    const char* what;
    std::function<std::string()> make;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a byte changed in the middle",
       [&] {
         std::string b = bytes;
         b[b.size() / 2] ^= 0x01;
         return b;
       },
       "备份包解密失败，密码不正确或文件已损坏"},
      {"cut short", [&] { return bytes.substr(0, bytes.size() - 100); }, "备份包解密失败，密码不正确或文件已损坏"},
      {"too short for a seal", [] { return std::string("ZVRBAK01"); }, "备份包无效或已损坏"},
      {"not a package", [&] { return std::string(bytes.size(), 'x'); }, "备份包格式不正确"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path bad = out.path() / "bad.zip";
    writeFile(bad, c.make());
    EXPECT_EQ(errorOf([&] { service::auto_backup::verifyPackage(bad); }), c.message);
  }
  EXPECT_EQ(errorOf([&] { service::auto_backup::verifyPackage(good); }), "");
  // Sealed under another pass phrase: this installation cannot open it.
  setInstallationSettings({.backupPassphrase = "另一台电脑的密码"});
  EXPECT_EQ(errorOf([&] { service::auto_backup::verifyPackage(good); }), "备份包解密失败，密码不正确或文件已损坏");
  setInstallationSettings({});
}

TEST_F(AutoBackupTest, TheHomeScreenWarnsOfAFailedOrOverdueBackupUntilTheNextSuccess) {
  {
    const LocalTimeOverride clock(kMarch1Morning);
    svc.SaveAutoBackupSettings({true, folder.string(), 7});
    EXPECT_EQ(svc.GetAutoBackupSettings().warning, "自动备份尚未完成过：请到“系统工具”点击“立即备份”");
    svc.RunAutoBackup();
    EXPECT_EQ(svc.GetAutoBackupSettings().warning, "");
  }
  {
    // The program left open into the next day: nothing runs on a timer, so it says so.
    const LocalTimeOverride clock({2025, 3, 2, 10, 0, 0});
    EXPECT_EQ(svc.GetAutoBackupSettings().warning,
              "自动备份已逾期：最近一次成功备份在 2025-03-01 09:00:00，请到“系统工具”点击“立即备份”");
    svc.SaveAutoBackupSettings({false, folder.string(), 7});
    EXPECT_EQ(svc.GetAutoBackupSettings().warning, "");
  }
}

TEST_F(AutoBackupTest, APackageFromTheListRestoresTheLedgerAsItWas) {
  switchOn();
  {
    const LocalTimeOverride clock(kMarch1Morning);
    svc.RunAutoBackup();
  }
  addCustomer(1, "备份之后新增的客户");
  ASSERT_EQ(count("SELECT COUNT(*) FROM customer"), 2);
  const auto list = svc.ListAutoBackups();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].filePath, (folder / "velmora_auto_20250301_090000.zip").string());
  svc.RestoreBackup(list[0].filePath);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer"), 1);
  // The package's database was copied before its own record was written; the settings and the
  // records of this computer's packages are carried across, so the list still shows it.
  signInAdmin();
  EXPECT_EQ(listed(), std::vector<std::string>{"velmora_auto_20250301_090000.zip"});
  const auto state = svc.GetAutoBackupSettings();
  EXPECT_TRUE(state.enabled);
  EXPECT_EQ(state.folder, folder.string());
  EXPECT_EQ(state.lastRunTime, "2025-03-01 09:00:00");
}

}  // namespace
}  // namespace velmora
