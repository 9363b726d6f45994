#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/installation_settings.h"
#include "base/os_cause.h"
#include "base/text.h"
#include "base/work.h"
#include "database/database.h"
#include "database/journal_files.h"
#include "database/schema_check.h"
#include "database/sql.h"
#include "platform/beneath.h"
#include "platform/clock.h"
#include "platform/data_swap.h"
#include "platform/file_walk.h"
#include "platform/fs.h"
#include "archive/parallel_deflate.h"
#include "archive/sealed_package.h"
#include "platform/temp_file.h"
#include "archive/zip_extract.h"
#include "archive/zip_package_writer.h"
#include "service/auto_backup_store.h"
#include "service/backup_writer.h"
#include "service/data_set_guard.h"
#include "service/account_events.h"
#include "service/backup_passphrase.h"
#include "service/frame.h"
#include "service/service.h"

namespace velmora::service {
namespace {

namespace fs = std::filesystem;
using platform::pathFromUtf8;
using platform::pathToUtf8;

// Chosen by the backup benchmark: level 1 deflates text-like data to within a few per cent of the
// default level at several times its speed, and stored files (pictures, PDFs) barely shrink at
// any level.
constexpr int kDeflateLevel = 1;

constexpr std::string_view kDatabaseEntry = "db/velmora.db";
constexpr std::string_view kAttachmentPrefix = "attachment";

// The database file as the open database names it; the path last opened when it cannot say.
std::string databaseFilePath() {
  std::string path;
  try {
    auto conn = database::connect();
    database::Statement list(conn, "PRAGMA database_list");
    if (list.step()) path = list.columnText(2);
  } catch (const Error&) {
    if (database::databasePath().empty()) throw Error("数据库未初始化");
  }
  if (path.empty()) path = database::databasePath();
  if (path.empty()) throw Error("无法定位数据库文件");
  return path;
}

void checkpointWAL() {
  try {
    auto conn = database::connect();
    database::execute(conn, "PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const Error& e) {
    throw Error::wrap("数据库刷盘失败", e.text());
  }
}

// "YYYYMMDD-HHMMSS" of the local time.
std::string packageStamp() {
  const std::string stamp = platform::formatStamp(platform::localNow());
  return stamp.substr(0, 8) + "-" + stamp.substr(8);
}

[[noreturn]] void rethrowSeal(const archive::SealError& e) {
  using Step = archive::SealError::Step;
  switch (e.step()) {
    case Step::cipher: throw Error::wrap("创建加密器失败", e.cause());
    case Step::gcm: throw Error::wrap("创建 GCM 失败", e.cause());
    case Step::random: throw Error::wrap("生成随机数失败", e.cause());
    case Step::create: throw Error::wrap("创建备份文件失败", e.cause());
    case Step::write: break;
  }
  throw Error(e.cause());
}

// A file the package was to hold could not be read: "读取文件失败 PATH: cause", passed on as it
// is rather than as a failure of the packing.
struct SourceUnreadable : Error {
  SourceUnreadable(const std::string& shownPath, std::string_view cause)
      : Error(Error::wrap("读取文件失败 " + shownPath, cause)) {}
};

void addFile(archive::ZipPackageWriter& zip, std::string_view entry, const fs::path& source,
             const std::string& shownPath) {
  try {
    zip.addFile(entry, source);
  } catch (const archive::SourceOpenError& e) {
    throw SourceUnreadable(shownPath, e.cause());
  }
}

// The pieces of the data set a restore moves, beside the database file.
struct DataSet {
  fs::path dir;         // the data directory
  std::string dbName;   // "velmora.db"
};

// The renames that put the staged files in place, the old ones into the staging directory.
platform::SwapPlan swapPlan(const DataSet& data, const std::string& staging, bool withAttachments) {
  platform::SwapPlan plan;
  const std::string old = staging + "/old/";
  auto aside = [&](const std::string& name, bool attachments = false) {
    if (platform::entryExists(data.dir / name)) {
      plan.moves.push_back({name, old + name, attachments});
    } else {
      plan.absent.push_back(name);
    }
  };
  aside(data.dbName);
  // The journal files go with the old database: a journal left beside the new file would be
  // read into it.
  for (const auto& journal : database::journalFileNames(data.dbName)) aside(journal);
  if (withAttachments) {
    aside(std::string(kAttachmentPrefix), true);
    plan.moves.push_back({staging + "/new/" + std::string(kAttachmentPrefix), std::string(kAttachmentPrefix), true});
  }
  plan.moves.push_back({staging + "/new/" + std::string(kDatabaseEntry), data.dbName});
  return plan;
}

}  // namespace

model::BackupResult Service::CreateBackup(std::string directory) {
  requireAdmin();
  refuseBuiltInPassphraseOnServer();
  return writeBackupPackage(std::move(directory));
}

model::BackupResult writeBackupPackage(std::string directory) {
  const std::string dir(trimWhiteSpace(directory));
  if (dir.empty()) throw Error("请选择备份输出目录");
  refuseDataSetTarget(dir);
  withPrefix("创建备份目录失败", [&] { platform::ensureDir(pathFromUtf8(dir)); });
  checkpointWAL();

  const fs::path packagePath = pathFromUtf8(dir) / ("velmora_backup_" + packageStamp() + ".zip");
  const std::string dbPath = databaseFilePath();
  const fs::path attachmentRoot = pathFromUtf8(dbPath).parent_path() / kAttachmentPrefix;

  // The copies a backup makes (the database's snapshot, large compressed entries) wait in a
  // staging directory beside the data rather than in the system's temporary directory: a process
  // killed mid-backup cannot remove them, and the next start clears that directory.
  platform::StagingDir work(pathFromUtf8(dbPath).parent_path());
  // One moment of the database, taken while other calls go on writing.
  platform::TempFile snapshot("snapshot_", ".db", work.path());
  // Reported as bytes packed: the snapshot's, then the attachments' (measured first, only when
  // someone watches).
  std::uint64_t attachmentBytes = 0;
  if (work::reporting()) {
    work::phase("snapshot", 0);
    platform::walkRegularFiles(attachmentRoot, [&](const fs::path& file, const std::string&) {
      try {
        attachmentBytes += platform::fileSize(file);
      } catch (const Error&) {
        // A file that cannot be measured is told about when it is packed.
      }
    });
  }
  withPrefix("读取文件失败 " + dbPath, [&] { database::snapshotTo(dbPath, pathToUtf8(snapshot.path())); });
  if (work::reporting()) {
    const std::uint64_t snapshotBytes = withPrefix("读取文件失败 " + dbPath, [&] { return platform::fileSize(snapshot.path()); });
    work::phase("database", snapshotBytes + attachmentBytes);
  }

  std::uint64_t packageBytes = 0;
  try {
    archive::SealedPackageWriter package(packagePath, archive::packageKey(installationSettings().backupPassphrase));
    {
      archive::ZipPackageWriter zip(package, kDeflateLevel, archive::defaultDeflateThreads(), work.path());
      try {
        addFile(zip, kDatabaseEntry, snapshot.path(), dbPath);
        if (work::Work* w = work::current()) w->phase("attachments", attachmentBytes + w->done(), w->done());
        platform::walkRegularFiles(attachmentRoot, [&](const fs::path& file, const std::string& relative) {
          // Opened beneath the root as the walk found it: a link swapped in meanwhile is left out,
          // as the walk leaves links out, rather than followed to a file from elsewhere.
          const platform::file_ops::Fd fd = platform::openBeneath(attachmentRoot, relative, O_RDONLY | O_NONBLOCK);
          if (!fd.valid() && (errno == ELOOP || errno == ENOENT || errno == ENOTDIR)) return;
          if (!fd.valid()) throw SourceUnreadable(pathToUtf8(file), osErrorCause(errno));
          try {
            zip.addOpenFile(std::string(kAttachmentPrefix) + "/" + relative, fd.get());
          } catch (const archive::SourceOpenError& e) {
            throw SourceUnreadable(pathToUtf8(file), e.cause());
          }
        });
        zip.finish();
      } catch (const archive::SealError&) {
        throw;
      } catch (const Cancelled&) {
        throw;
      } catch (const SourceUnreadable&) {
        throw;
      } catch (const Error& e) {
        throw Error::wrap("打包失败", e.text());
      }
    }
    // The last moment a cancel still leaves no package: after the seal the file stands.
    work::checkCancel();
    package.finish();
    // The sealed file is the archive's bytes, encrypted one for one, and what the seal adds.
    packageBytes = package.plainBytes() + archive::kPackageOverheadBytes;
  } catch (const archive::SealError& e) {
    rethrowSeal(e);
  }
  return {pathToUtf8(packagePath), static_cast<std::int64_t>(packageBytes)};
}

model::RestoreResult Service::RestoreBackup(std::string path) {
  requireAdmin();
  const std::string packageText(trimWhiteSpace(path));
  if (packageText.empty()) throw Error("请选择备份包");
  const fs::path package = pathFromUtf8(packageText);
  const auto packageKind = withPrefix("读取备份包失败", [&] { return platform::targetKind(package); });
  if (packageKind == platform::EntryKind::missing) throw Error("备份包不存在");

  const std::string dbPath = databaseFilePath();
  const DataSet data{pathFromUtf8(dbPath).parent_path(), pathFromUtf8(dbPath).filename().string()};

  // Staged beside the data, so that putting it in place is renames on one file system; the
  // decrypted archive waits there too, where the next start clears what a killed process left.
  platform::StagingDir staging(data.dir);

  // Reported as its four steps; a cancel is taken until the swap begins.
  constexpr std::uint64_t kRestoreSteps = 4;
  work::phase("authenticate", kRestoreSteps, 0);
  // Authenticated first: no byte of the archive is used before the tag has matched.
  platform::TempFile archive("decrypt_", ".zip", staging.path());
  switch (archive::unsealPackage(package, archive::packageKey(installationSettings().backupPassphrase),
                                  archive.path())) {
    case archive::UnsealResult::ok: break;
    case archive::UnsealResult::tooShort: throw Error("备份包无效或已损坏");
    case archive::UnsealResult::wrongMagic: throw Error("备份包格式不正确，请选择本软件导出的备份包");
    case archive::UnsealResult::refused: throw Error("备份包解密失败，密码不正确或文件已损坏");
  }
  const fs::path staged = staging.path() / "new";
  work::phase("extract", kRestoreSteps, 1);
  try {
    platform::ensureDir(staged);
    archive::extractArchive(archive.path(), staged, [&](std::uint64_t bytes) {
      // The old data stays until the swap stands, so the new set needs room of its own.
      if (platform::freeSpace(data.dir) < bytes + (std::uint64_t{16} << 20)) throw Error("磁盘空间不足，无法恢复备份");
    });
  } catch (const Cancelled&) {
    throw;
  } catch (const archive::ArchiveUnreadable& e) {
    throw Error::wrap("打开备份包失败", e.cause());
  } catch (const archive::ArchiveEntryRefused&) {
    throw Error("备份包包含非法路径");
  }

  work::phase("check", kRestoreSteps, 2);
  const fs::path stagedDb = staged / kDatabaseEntry;
  const auto stagedDbKind =
      withPrefix("备份包无效：数据库文件无法读取", [&] { return platform::entryKind(stagedDb); });
  if (stagedDbKind != platform::EntryKind::regularFile) throw Error("备份包无效：缺少数据库文件");
  // Read as the file alone, read-only: a journal file the package may bring is never moved into
  // place, so it must not count here either.
  const database::SchemaCheck schema = withPrefix("备份包无效：数据库文件无法读取", [&] {
    database::verifyDatabaseFile(pathToUtf8(stagedDb));
    return database::checkSchema(pathToUtf8(stagedDb));
  });
  // A file of another shape would be swapped in only to fail at the reopen with SQLite's words.
  if (!schema.fits()) throw Error("备份包无效：" + schema.mismatch);
  const bool withAttachments = platform::entryKind(staged / kAttachmentPrefix) == platform::EntryKind::directory;
  withPrefix("创建临时目录失败", [&] { platform::ensureDir(staging.path() / "old"); });

  // Up to here nothing of the current data has been touched, and a cancel is still taken; from
  // the swap on the restore runs to its end.
  work::checkCancel();
  if (work::Work* w = work::current()) w->holdToEnd();
  work::phase("swap", kRestoreSteps, 3);
  // From here on every other call waits at the database's gate until the swap has run; on any
  // failure the old files are moved back and opened again.
  platform::SwapPlan plan;
  bool undone = true;
  const auto autoBackups = auto_backup::carriedAcrossRestore();
  try {
    database::ReplaceOpenFile(
        [&] {
          try {
            // Made once the database is closed: its journal files may have gone with the close.
            plan = swapPlan(data, staging.name(), withAttachments);
            platform::beginSwap(data.dir, plan);
            platform::commitSwap(data.dir, staging.path());
          } catch (const platform::SwapMoveFailed& e) {
            throw Error::wrap(e.attachments() ? "恢复附件失败" : "恢复数据库失败", e.text());
          } catch (const Error& e) {
            throw Error::wrap("恢复数据库失败", e.text());
          }
        },
        [&] {
          undone = false;
          platform::undoSwap(data.dir, plan);
          undone = true;
        });
  } catch (...) {
    // An undo that failed leaves the old files in the staging directory, and the journal that
    // the next start uses to put them back.
    if (!undone) staging.keep();
    throw;
  }

  auto_backup::putBackAfterRestore(autoBackups);
  ClearUser();
  // Every account may have changed: the server signs out every session.
  notifyAccountEnded(0);
  return {packageText};
}

}  // namespace velmora::service
