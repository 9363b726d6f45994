// Restores and backups killed with SIGKILL at random moments: after each restart the data set is
// entirely the old one or entirely the new one, and the database passes its integrity check.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <chrono>
#include <set>
#include <thread>

#include "base/installation_settings.h"
#include "database/database.h"
#include "database/rows.h"
#include "database/sql.h"
#include "platform/data_swap.h"
#include "platform/fault_injection.h"
#include "platform/clock.h"
#include "service/auto_backup.h"
#include "service/auto_backup_run.h"
#include "service/frame.h"
#include "service/service.h"
#include "service/startup.h"
#include "testing/error_of.h"
#include "testing/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

struct DataSet {
  std::string marker;
  Files files;
  bool operator==(const DataSet&) const = default;
};

void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

void signInAdmin() {
  auto conn = database::connect();
  database::Statement q(conn, "SELECT " + database::selectList<model::SysUser>() + " FROM sys_user WHERE id = 1");
  ASSERT_TRUE(q.step());
  service::SetUser(database::readRecord<model::SysUser>(q));
}

void setCustomer(const std::string& marker) {
  auto conn = database::connect();
  database::execute(conn, "DELETE FROM customer");
  database::Statement insert(conn, "INSERT INTO customer (name, owner_user_id) VALUES (?, 1)");
  insert.bindAll(marker).run();
}

DataSet readDataSet(const fs::path& dir, std::string& integrity) {
  DataSet s;
  auto conn = database::connect();
  {
    database::Statement check(conn, "PRAGMA integrity_check");
    integrity = check.step() ? check.columnText(0) : "";
  }
  database::Statement q(conn, "SELECT group_concat(name, ',') FROM customer");
  if (q.step()) s.marker = q.columnText(0);
  const fs::path root = dir / "attachment";
  if (fs::exists(root))
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      s.files[fs::relative(it->path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  return s;
}

// Files big enough that a restore takes long enough to be cut in the middle.
Files makeFiles(const std::string& tag, int count, std::mt19937& rng) {
  Files files;
  for (int i = 0; i < count; ++i) {
    std::string content(200000 + static_cast<int>(rng() % 300000), '\0');
    for (auto& c : content) c = static_cast<char>(rng());
    files["project/" + std::to_string(i % 4) + "/" + tag + std::to_string(i) + ".bin"] = content;
  }
  return files;
}

TEST(BackupCrashTest, KilledRestoresAndBackupsLeaveTheOldOrTheNewDataSet) {
  testing::TempDir data;
  const fs::path out = data.path() / "out";
  setInstallationSettings({});
  std::mt19937 rng(20250307);

  const DataSet setA{"SET-A", makeFiles("a", 12, rng)};
  const DataSet setB{"SET-B", makeFiles("b", 7, rng)};
  std::string packageA, packageB;
  {
    service::startServices(data.path().string());
    service::Service svc;
    for (const auto* set : {&setA, &setB}) {
      setCustomer(set->marker);
      fs::remove_all(data.path() / "attachment");
      for (const auto& [name, content] : set->files) writeFile(data.path() / "attachment" / name, content);
      signInAdmin();
      const std::string package = svc.CreateBackup(out.string()).filePath;
      const std::string kept = (data.path() / (set->marker + ".pkg")).string();
      fs::rename(package, kept);
      (set == &setA ? packageA : packageB) = kept;
    }
    service::stopServices();
  }

  int journalsFound = 0;
  int iterations = 36;
  for (int i = 0; i < iterations; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        service::startServices(data.path().string());
        service::Service svc;
        // Every file operation takes a few milliseconds, so the swap's renames fill a good part of
        // a restore's time and the kill lands among them often.
        const platform::FileDelayGuard slow(3000);
        for (int step = i;; ++step) {
          signInAdmin();
          switch (step % 3) {
            case 0: svc.RestoreBackup(packageA); break;
            case 1: svc.RestoreBackup(packageB); break;
            default: svc.CreateBackup(out.string()); break;
          }
        }
      } catch (...) {
        _exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 400));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;
    journalsFound += fs::exists(data.path() / platform::kSwapJournalName);

    service::startServices(data.path().string());
    std::string integrity;
    const DataSet found = readDataSet(data.path(), integrity);
    service::stopServices();
    EXPECT_EQ(integrity, "ok") << "after kill " << i;
    EXPECT_TRUE(found == setA || found == setB)
        << "after kill " << i << ": marker " << found.marker << ", " << found.files.size() << " files";
    EXPECT_FALSE(fs::exists(data.path() / platform::kSwapJournalName));
  }
  std::printf("%d kills, %d of them during a swap (journal present at restart)\n", iterations, journalsFound);
}

// Every name in the folder that has the automatic packages' pattern.
std::set<std::string> autoPackagesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (service::auto_backup::isPackageName(name)) names.insert(name);
  }
  return names;
}

// Automatic backups killed at random moments: no package that did not pass its check is counted or
// left under the packages' pattern, and the next start makes the day's package.
TEST(BackupCrashTest, AKilledAutomaticBackupLeavesNoPartialPackageAndTheNextStartMakesOne) {
  testing::TempDir data;
  testing::TempDir outside;
  const fs::path folder = outside.path() / "自动备份";
  fs::create_directories(folder);
  setInstallationSettings({});
  std::mt19937 rng(20250308);
  {
    service::startServices(data.path().string());
    setCustomer("AUTO");
    for (const auto& [name, content] : makeFiles("auto", 6, rng)) writeFile(data.path() / "attachment" / name, content);
    signInAdmin();
    service::Service().SaveAutoBackupSettings({true, folder.string(), 3});
    service::stopServices();
  }
  int completed = 0;
  const int iterations = 12;
  for (int i = 0; i < iterations; ++i) {
    // Each start on a day of its own, so that every one of them is due.
    const platform::LocalDateTime day{2025, 4, 1 + i, 9, 0, 0};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        const platform::LocalTimeOverride clock(day);
        service::startServices(data.path().string());
        const platform::FileDelayGuard slow(3000);
        service::startAutomaticBackupIfDue();
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      } catch (...) {
        _exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 500));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself, status " << status;

    // What the kill left: every file under the pattern is one on record, whole and verified.
    service::startServices(data.path().string());
    signInAdmin();
    std::set<std::string> listed;
    for (const auto& p : service::Service().ListAutoBackups()) listed.insert(p.fileName);
    const auto found = autoPackagesIn(folder);
    EXPECT_EQ(found, listed) << "after kill " << i;
    for (const auto& name : found) {
      EXPECT_EQ(testing::errorOf([&] { service::auto_backup::verifyPackage(folder / name); }), "") << name;
    }
    completed += found.contains(service::auto_backup::packageName(day));

    // The next start, later that day, makes the day's package when the killed one did not.
    {
      const platform::LocalTimeOverride clock({day.year, day.month, day.day, 18, 0, 0});
      service::startAutomaticBackupIfDue();
      for (int wait = 0; wait < 3000 && service::Service().GetAutoBackupSettings().running; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto after = autoPackagesIn(folder);
      EXPECT_TRUE(after.contains(service::auto_backup::packageName(day)) ||
                  after.contains(service::auto_backup::packageName({day.year, day.month, day.day, 18, 0, 0})))
          << "after kill " << i;
      EXPECT_LE(after.size(), 3u);
      EXPECT_FALSE(fs::exists(folder / std::string(service::auto_backup::kWorkFolder))) << "after kill " << i;
    }
    service::stopServices();
  }
  std::printf("%d kills during automatic backups, %d of them after the package stood\n", iterations, completed);
}

}  // namespace
}  // namespace velmora
