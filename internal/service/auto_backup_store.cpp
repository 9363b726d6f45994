/*
 * Stores the automatic backup's settings, last outcome and package list in SQLite, and carries
 * them over a restore. No state is held here between calls; the functions open their own
 * connections. A run loads the settings, records its package before the file takes its final name,
 * then writes the outcome and forgets the packages that retention drops. For a restore, the rows
 * are read into memory beforehand and written back afterwards.
 */
#include "service/auto_backup_store.h"

#include "database/database.h"
#include "database/sql.h"
#include "base/error.h"

namespace velmora::service::auto_backup {

StoredSettings loadSettings() {
  auto conn = database::read();
  database::Statement q(conn,
                        "SELECT enabled, folder, keep_count, last_run_time, last_error FROM auto_backup_setting "
                        "WHERE id = 1");
  StoredSettings stored;
  // Without a settings row the defaults of StoredSettings are the answer, not an error.
  if (!q.step()) return stored;
  stored.settings.enabled = q.columnInt(0) != 0;
  stored.settings.folder = q.columnText(1);
  stored.settings.keepCount = q.columnInt(2);
  stored.lastRunTime = q.columnText(3);
  stored.lastError = q.columnText(4);
  return stored;
}

// The upsert leaves last_run_time and last_error out, so changing the settings keeps the outcome
// of the last run.
void saveSettings(const model::AutoBackupSettings& settings) {
  auto conn = database::connect();
  database::Statement q(conn,
                        "INSERT INTO auto_backup_setting (id, enabled, folder, keep_count) VALUES (1, ?, ?, ?) "
                        "ON CONFLICT (id) DO UPDATE SET enabled = excluded.enabled, folder = excluded.folder, "
                        "keep_count = excluded.keep_count");
  q.bindAll(settings.enabled, settings.folder, settings.keepCount).run();
}

// keepNewest and newestKept rely on this order. With packages of March 1, 2 and 3 and a keepCount
// of 2, keepNewest meets 3 and 2 first and removes 1. The id settles equal times.
std::vector<PackageRecord> packagesIn(const std::string& folder) {
  auto conn = database::read();
  database::Statement q(conn,
                        "SELECT id, folder, file_name, create_time, file_size, seal_tag FROM auto_backup_package "
                        "WHERE folder = ? ORDER BY create_time DESC, id DESC");
  q.bindAll(folder);
  std::vector<PackageRecord> rows;
  while (q.step()) {
    // Filled by position: the SELECT's columns must stay in the order of PackageRecord's fields.
    rows.push_back({q.columnInt(0), q.columnText(1), q.columnText(2), q.columnText(3), q.columnInt(4),
                    q.columnText(5)});
  }
  return rows;
}

// On a name conflict RETURNING gives the id of the existing row, now updated, so the caller can
// still forget it if the rename fails.
std::int64_t recordPackage(const PackageRecord& package) {
  auto conn = database::connect();
  database::Statement insert(conn,
                             "INSERT INTO auto_backup_package (folder, file_name, create_time, file_size, seal_tag) "
                             "VALUES (?, ?, ?, ?, ?) ON CONFLICT (folder, file_name) DO UPDATE SET "
                             "create_time = excluded.create_time, file_size = excluded.file_size, "
                             "seal_tag = excluded.seal_tag RETURNING id");
  insert.bindAll(package.folder, package.fileName, package.createTime, package.fileSize, package.sealTag);
  if (!insert.step()) throw Error("没有写入记录");
  return insert.columnInt(0);
}

// Clearing last_error lets warningOf go on to judge the newest package's date.
void recordSuccess(const std::string& endTime) {
  auto conn = database::connect();
  database::Statement q(conn, "UPDATE auto_backup_setting SET last_run_time = ?, last_error = '' WHERE id = 1");
  q.bindAll(endTime).run();
}

// The reason stays, and is shown while backups are on and no run is under way, until another
// outcome overwrites it.
void recordFailure(const std::string& endTime, const std::string& reason) {
  auto conn = database::connect();
  database::Statement q(conn, "UPDATE auto_backup_setting SET last_run_time = ?, last_error = ? WHERE id = 1");
  q.bindAll(endTime, reason).run();
}

// Deletes the row alone; keepNewest removes a surplus file first and calls this only if that
// worked.
void forgetPackage(std::int64_t id) {
  auto conn = database::connect();
  database::Statement q(conn, "DELETE FROM auto_backup_package WHERE id = ?");
  q.bindAll(id).run();
}

Records allRecords() {
  Records records;
  records.stored = loadSettings();
  auto conn = database::read();
  database::Statement q(conn,
                        "SELECT id, folder, file_name, create_time, file_size, seal_tag FROM auto_backup_package "
                        "ORDER BY id");
  while (q.step()) {
    records.packages.push_back({q.columnInt(0), q.columnText(1), q.columnText(2), q.columnText(3), q.columnInt(4),
                                q.columnText(5)});
  }
  return records;
}

// Unlike saveSettings, this writes the outcome columns too. Packages get new ids, inserted in the
// order allRecords read them.
void replaceRecords(const Records& records) {
  auto conn = database::connect();
  // Deletion and inserts take effect together at the commit, so a failure midway cannot leave the
  // list half filled.
  database::Transaction tx(conn);
  const auto& s = records.stored;
  database::Statement settings(conn,
                               "INSERT OR REPLACE INTO auto_backup_setting (id, enabled, folder, keep_count, "
                               "last_run_time, last_error) VALUES (1, ?, ?, ?, ?, ?)");
  settings.bindAll(s.settings.enabled, s.settings.folder, s.settings.keepCount, s.lastRunTime, s.lastError).run();
  execute(conn, "DELETE FROM auto_backup_package");
  for (const auto& p : records.packages) {
    database::Statement insert(conn,
                               "INSERT INTO auto_backup_package (folder, file_name, create_time, file_size, seal_tag) "
                               "VALUES (?, ?, ?, ?, ?)");
    insert.bindAll(p.folder, p.fileName, p.createTime, p.fileSize, p.sealTag).run();
  }
  tx.commit();
}

std::optional<Records> carriedAcrossRestore() noexcept {
  try {
    return allRecords();
  } catch (...) {
    // Nothing may escape a noexcept function, or the process would terminate; the empty answer
    // makes putBackAfterRestore do nothing.
    return std::nullopt;
  }
}

void putBackAfterRestore(const std::optional<Records>& records) noexcept {
  if (!records) return;
  try {
    replaceRecords(*records);
  } catch (...) {
    // The restored database keeps the records it brought; the next run's retention sorts them out.
  }
}

}  // namespace velmora::service::auto_backup
