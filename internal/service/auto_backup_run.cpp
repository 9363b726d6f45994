#include "service/auto_backup_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "archive/sealed_package.h"
#include "archive/zip_extract.h"
#include "base/error.h"
#include "base/installation_settings.h"
#include "base/os_cause.h"
#include "database/database.h"
#include "database/schema_check.h"
#include "platform/data_swap.h"
#include "platform/file_ops.h"
#include "platform/fs.h"
#include "platform/temp_file.h"
#include "service/backup_writer.h"
#include "service/data_set_guard.h"

namespace velmora::service::auto_backup {
namespace {

namespace fs = std::filesystem;
namespace file_ops = platform::file_ops;
using platform::pathFromUtf8;
using platform::pathToUtf8;

constexpr std::string_view kPrefix = "velmora_auto_";
constexpr std::string_view kSuffix = ".zip";
constexpr std::string_view kDatabaseEntry = "db/velmora.db";

bool allDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Removes the file when it goes, unless kept.
struct RemovedUnlessKept {
  fs::path path;
  bool kept = false;
  ~RemovedUnlessKept() {
    if (!kept && !path.empty()) platform::removeFile(path);
  }
};

// The work folder goes when the run ends, if nothing else is in it.
struct WorkFolderTidied {
  fs::path path;
  ~WorkFolderTidied() { ::rmdir(path.c_str()); }
};

// The manual backup's own names: what a run cut short may have left in the work folder.
bool isManualPackageName(const std::string& name) {
  return name.size() == 34 && name.starts_with("velmora_backup_") && name.ends_with(".zip") &&
         allDigits(std::string_view(name).substr(15, 8)) && name[23] == '-' &&
         allDigits(std::string_view(name).substr(24, 6));
}

// ".zvr_" + 8 letters or digits + ".tmp": what a writer killed before it finished leaves.
bool isWriterTemporary(const std::string& name) {
  if (name.size() != 17 || !name.starts_with(".zvr_") || !name.ends_with(".tmp")) return false;
  for (const char c : std::string_view(name).substr(5, 8)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void clearLeftovers(const fs::path& work) {
  std::error_code ec;
  for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if ((isManualPackageName(name) || isWriterTemporary(name)) && it->is_regular_file(ec)) {
      platform::removeFile(it->path());
    }
  }
}

}  // namespace

std::string packageName(const platform::LocalDateTime& at) {
  const std::string stamp = platform::formatStamp(at);
  return std::string(kPrefix) + stamp.substr(0, 8) + "_" + stamp.substr(8) + std::string(kSuffix);
}

bool isPackageName(std::string_view name) {
  // velmora_auto_ + 8 digits + _ + 6 digits + .zip
  if (name.size() != kPrefix.size() + 15 + kSuffix.size()) return false;
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return false;
  const std::string_view stamp = name.substr(kPrefix.size(), 15);
  return allDigits(stamp.substr(0, 8)) && stamp[8] == '_' && allDigits(stamp.substr(9));
}

std::string sealTagOf(const fs::path& package) {
  const file_ops::Fd fd(file_ops::open(package, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) file_ops::fail("读取文件失败", package, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) file_ops::fail("读取文件失败", package, errno);
  if (st.st_size < static_cast<off_t>(archive::kPackageOverheadBytes)) throw Error("备份包无效或已损坏");
  std::array<unsigned char, archive::kPackageTagBytes> tag{};
  const auto at = st.st_size - static_cast<off_t>(tag.size());
  if (::pread(fd.get(), tag.data(), tag.size(), at) != static_cast<ssize_t>(tag.size())) {
    file_ops::fail("读取文件失败", package, errno);
  }
  std::string hex;
  char pair[3];
  for (const unsigned char b : tag) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

Found lookUp(const PackageRecord& record) {
  if (!isPackageName(record.fileName)) return Found::other;
  const fs::path path = pathFromUtf8(record.folder) / record.fileName;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Found::gone : Found::unreadable;
  if (!S_ISREG(st.st_mode) || st.st_size != record.fileSize) return Found::other;
  try {
    return sealTagOf(path) == record.sealTag ? Found::ours : Found::other;
  } catch (const Error&) {
    return Found::unreadable;
  }
}

std::optional<PackageRecord> newestKept(const std::string& folder) {
  for (auto& record : packagesIn(folder)) {
    if (isOurs(record)) return record;
  }
  return std::nullopt;
}

bool isDue(const model::AutoBackupSettings& settings, const platform::LocalDateTime& now) {
  if (!settings.enabled || settings.folder.empty()) return false;
  const auto newest = newestKept(settings.folder);
  // "YYYY-MM-DD HH:MM:SS" sorts as the moments do, so the date part says which day it was made.
  return !newest || newest->createTime.substr(0, 10) < platform::formatDate(now);
}

void verifyPackage(const fs::path& package) {
  const fs::path dataDir = pathFromUtf8(database::databasePath()).parent_path();
  // Beside the data, where the next start clears what a killed process left.
  platform::StagingDir work(dataDir);
  platform::TempFile plain("verify_", ".zip", work.path());
  switch (archive::unsealPackage(package, archive::packageKey(installationSettings().backupPassphrase),
                                  plain.path())) {
    case archive::UnsealResult::ok: break;
    case archive::UnsealResult::tooShort: throw Error("备份包无效或已损坏");
    case archive::UnsealResult::wrongMagic: throw Error("备份包格式不正确");
    case archive::UnsealResult::refused: throw Error("备份包解密失败，密码不正确或文件已损坏");
  }
  platform::TempFile db("verify_", ".db", work.path());
  bool found = false;
  try {
    found = archive::readArchiveThrough(plain.path(), kDatabaseEntry, db.path());
  } catch (const archive::ArchiveUnreadable& e) {
    throw Error::wrap("打开备份包失败", e.cause());
  }
  if (!found) throw Error("备份包无效：缺少数据库文件");
  const auto schema = withPrefix("备份包无效：数据库文件无法读取", [&] {
    database::verifyDatabaseFile(pathToUtf8(db.path()));
    return database::checkSchema(pathToUtf8(db.path()));
  });
  if (!schema.fits()) throw Error("备份包无效：" + schema.mismatch);
}

void tidyWorkFolder(const std::string& folder) {
  if (folder.empty()) return;
  const fs::path work = pathFromUtf8(folder) / kWorkFolder;
  clearLeftovers(work);
  ::rmdir(work.c_str());
}

PackageRecord writeVerifiedPackage(const model::AutoBackupSettings& settings, const platform::LocalDateTime& now,
                                   const std::atomic<bool>& cancel) {
  const std::string& folderText = settings.folder;
  if (folderText.empty()) throw Error("请先选择自动备份目录");
  refuseDataSetTarget(folderText);
  const fs::path folder = pathFromUtf8(folderText);
  // A folder that has gone (a disk taken away) is not made again: that would put the packages on
  // whatever disk now holds the path.
  const auto kind = withPrefix("读取自动备份目录失败", [&] { return platform::targetKind(folder); });
  if (kind == platform::EntryKind::missing) throw Error("自动备份目录不存在: " + folderText);
  if (kind != platform::EntryKind::directory) throw Error("自动备份目录不是文件夹: " + folderText);

  const std::string name = packageName(now);
  const fs::path target = folder / name;
  if (platform::entryExists(target)) throw Error("同名的自动备份包已存在: " + name);
  if (cancel) throw Cancelled{};

  const fs::path work = folder / kWorkFolder;
  const WorkFolderTidied tidy{work};
  clearLeftovers(work);
  const model::BackupResult written = writeBackupPackage(pathToUtf8(work));
  RemovedUnlessKept unverified{pathFromUtf8(written.filePath)};
  if (cancel) throw Cancelled{};
  withPrefix("自动备份校验失败", [&] { verifyPackage(unverified.path); });
  if (cancel) throw Cancelled{};

  PackageRecord record;
  record.folder = folderText;
  record.fileName = name;
  record.createTime = platform::formatDateTime(now);
  record.sealTag = sealTagOf(unverified.path);
  record.fileSize = withPrefix("读取文件失败 " + written.filePath, [&] {
    return static_cast<std::int64_t>(platform::fileSize(unverified.path));
  });
  // On record before it takes its name: a process killed in between leaves a record without its
  // file, which the next retention forgets, never a package of that name the program does not know.
  record.id = withPrefix("保存自动备份记录失败", [&] { return recordPackage(record); });
  if (file_ops::renameNoReplace(unverified.path, target) != 0) {
    const int cause = errno;
    try {
      forgetPackage(record.id);
    } catch (const Error&) {
      // The record names a file that is not there: the next retention forgets it.
    }
    if (cause == EEXIST) throw Error("同名的自动备份包已存在: " + name);
    file_ops::fail("保存自动备份失败", target, cause);
  }
  unverified.kept = true;
  return record;
}

void keepNewest(const std::string& folder, std::int64_t keepCount) {
  std::int64_t kept = 0;
  for (const auto& record : packagesIn(folder)) {
    switch (lookUp(record)) {
      case Found::gone:
      case Found::other:
        // The record goes; whatever is under its name stays.
        forgetPackage(record.id);
        break;
      case Found::unreadable:
        // Neither kept nor removed this time: the next run looks again.
        break;
      case Found::ours:
        if (kept < keepCount) {
          ++kept;
        } else if (platform::removeFile(pathFromUtf8(folder) / record.fileName)) {
          forgetPackage(record.id);
        }
        break;
    }
  }
}

}  // namespace velmora::service::auto_backup
