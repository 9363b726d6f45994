// The automatic backup's operations and the one run that may be under way at a time.
#include "service/auto_backup.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "service/auto_backup_run.h"
#include "service/auto_backup_store.h"
#include "service/backup_passphrase.h"
#include "service/data_set_guard.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {
namespace {

using auto_backup::PackageRecord;

constexpr std::int64_t kMostKept = 99;

std::atomic<bool> gRunning = false;
std::atomic<bool> gCancel = false;
std::mutex gWorkerMutex;
// Never destroyed: a start-up that fails after the run began leaves the process without
// stopServices, and a joinable thread destroyed at exit would abort it.
std::thread& gWorker = *new std::thread;

// Holds the one place for a run; false when another run has it.
class RunSlot {
 public:
  RunSlot() : held_(!gRunning.exchange(true)) {}
  ~RunSlot() {
    if (held_) gRunning = false;
  }
  RunSlot(const RunSlot&) = delete;
  RunSlot& operator=(const RunSlot&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};

model::AutoBackupPackage shown(const PackageRecord& record) {
  return {record.fileName, platform::pathToUtf8(platform::pathFromUtf8(record.folder) / record.fileName),
          record.createTime, record.fileSize, true};
}

// One run with its outcome recorded. Retention follows a success; should it fail, the package still
// counts and the next run tries again.
PackageRecord runAndRecord(const model::AutoBackupSettings& settings) {
  PackageRecord record;
  try {
    // Asked here too for the run at start, so that its refusal is on record for the screens.
    refuseBuiltInPassphraseOnServer();
    record = auto_backup::writeVerifiedPackage(settings, platform::localNow(), gCancel);
  } catch (const Error& e) {
    try {
      auto_backup::recordFailure(platform::formatDateTime(platform::localNow()), e.text());
    } catch (const Error&) {
      // The failure is answered to the caller either way.
    }
    throw;
  }
  try {
    auto_backup::recordSuccess(platform::formatDateTime(platform::localNow()));
    auto_backup::keepNewest(settings.folder, settings.keepCount);
  } catch (const Error&) {
    // The package is kept and on record; the outcome and the retention come again with the next run.
  }
  return record;
}

// What the home screen warns of, in words; "" when all is well.
std::string warningOf(const auto_backup::StoredSettings& stored, bool running,
                      const std::optional<PackageRecord>& newest) {
  if (!stored.settings.enabled || running) return "";
  if (!stored.lastError.empty()) return "自动备份失败（" + stored.lastRunTime + "）：" + stored.lastError;
  if (!newest) return "自动备份尚未完成过：请到“系统工具”点击“立即备份”";
  if (newest->createTime.substr(0, 10) < platform::today()) {
    return "自动备份已逾期：最近一次成功备份在 " + newest->createTime + "，请到“系统工具”点击“立即备份”";
  }
  return "";
}

}  // namespace

void startAutomaticBackupIfDue() {
  std::lock_guard lock(gWorkerMutex);
  if (gWorker.joinable()) {
    if (gRunning) return;
    gWorker.join();
  }
  auto slot = std::make_shared<RunSlot>();
  if (!slot->held()) return;
  gWorker = std::thread([slot] {
    try {
      const auto stored = auto_backup::loadSettings();
      // What a run that a crash cut short left goes first, due or not.
      auto_backup::tidyWorkFolder(stored.settings.folder);
      if (!auto_backup::isDue(stored.settings, platform::localNow())) {
        // A run killed between its package and its retention left one package too many; the
        // retention it missed comes now rather than with the next day's run.
        if (stored.settings.enabled && !stored.settings.folder.empty())
          auto_backup::keepNewest(stored.settings.folder, stored.settings.keepCount);
        return;
      }
      runAndRecord(stored.settings);
    } catch (const Error&) {
      // Recorded by the run for the screens; nobody waits for this thread's answer.
    } catch (const auto_backup::Cancelled&) {
    }
  });
}

void stopAutomaticBackup() noexcept {
  std::lock_guard lock(gWorkerMutex);
  gCancel = true;
  if (gWorker.joinable()) gWorker.join();
  gCancel = false;
}

model::AutoBackupState Service::GetAutoBackupSettings() {
  requireAdmin();
  const bool running = gRunning;
  return withPrefix("读取自动备份设置失败", [&] {
    const auto stored = auto_backup::loadSettings();
    model::AutoBackupState state;
    state.enabled = stored.settings.enabled;
    state.folder = stored.settings.folder;
    state.keepCount = stored.settings.keepCount;
    state.running = running;
    state.lastRunTime = stored.lastRunTime;
    state.lastError = stored.lastError;
    const auto newest = stored.settings.folder.empty() ? std::nullopt : auto_backup::newestKept(stored.settings.folder);
    if (newest) state.last = shown(*newest);
    state.warning = warningOf(stored, running, newest);
    return state;
  });
}

void Service::SaveAutoBackupSettings(model::AutoBackupSettings settings) {
  requireAdmin();
  settings.folder = std::string(trimWhiteSpace(settings.folder));
  if (settings.enabled && settings.folder.empty()) throw Error("请选择自动备份目录");
  if (settings.keepCount < 1 || settings.keepCount > kMostKept) throw Error("保留份数应为 1 到 99 之间的整数");
  if (!settings.folder.empty()) {
    refuseDataSetTarget(settings.folder);
    const auto kind =
        withPrefix("读取自动备份目录失败", [&] { return platform::targetKind(platform::pathFromUtf8(settings.folder)); });
    if (kind == platform::EntryKind::missing) throw Error("自动备份目录不存在: " + settings.folder);
    if (kind != platform::EntryKind::directory) throw Error("自动备份目录不是文件夹: " + settings.folder);
  }
  withPrefix("保存自动备份设置失败", [&] { auto_backup::saveSettings(settings); });
}

model::AutoBackupPackage Service::RunAutoBackup() {
  requireAdmin();
  refuseBuiltInPassphraseOnServer();
  const auto stored = withPrefix("读取自动备份设置失败", [] { return auto_backup::loadSettings(); });
  if (stored.settings.folder.empty()) throw Error("请先选择自动备份目录");
  const RunSlot slot;
  if (!slot.held()) throw Error("自动备份正在进行，请稍候");
  try {
    return shown(runAndRecord(stored.settings));
  } catch (const auto_backup::Cancelled&) {
    throw Error("自动备份已取消");
  }
}

std::vector<model::AutoBackupPackage> Service::ListAutoBackups() {
  requireAdmin();
  return withPrefix("查询自动备份失败", [] {
    std::vector<model::AutoBackupPackage> list;
    const auto stored = auto_backup::loadSettings();
    if (stored.settings.folder.empty()) return list;
    for (const auto& record : auto_backup::packagesIn(stored.settings.folder)) {
      if (auto_backup::isOurs(record)) list.push_back(shown(record));
    }
    return list;
  });
}

}  // namespace velmora::service
