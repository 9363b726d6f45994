#pragma once
// The automatic backup's rows: its one row of settings with the outcome of the last run, and the
// packages it wrote and verified. Every call throws velmora::Error with SQLite's text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/auto_backup.h"

namespace velmora::service::auto_backup {

struct StoredSettings {
  model::AutoBackupSettings settings;
  std::string lastRunTime;  // "YYYY-MM-DD HH:MM:SS" of the last run's end; "" before any
  std::string lastError;    // "" when the last run succeeded
};

// A package the program wrote: its name in its folder, its size and its seal's tag (hex), by which
// a file found under that name is known to be the one written.
struct PackageRecord {
  std::int64_t id = 0;
  std::string folder;
  std::string fileName;
  std::string createTime;  // "YYYY-MM-DD HH:MM:SS"
  std::int64_t fileSize = 0;
  std::string sealTag;
};

StoredSettings loadSettings();
void saveSettings(const model::AutoBackupSettings& settings);
// The packages on record for the folder, newest first.
std::vector<PackageRecord> packagesIn(const std::string& folder);
// Records the package (before it takes its name, so that no package of that name is ever left
// without its record); answers its id. A package of the same name on record is replaced.
std::int64_t recordPackage(const PackageRecord& package);
// The run's outcome.
void recordSuccess(const std::string& endTime);
void recordFailure(const std::string& endTime, const std::string& reason);
void forgetPackage(std::int64_t id);

// Everything of the automatic backup, to carry across a restore: the settings and the packages in
// the folder belong to this computer, not to the ledger a package brings back.
struct Records {
  StoredSettings stored;
  std::vector<PackageRecord> packages;
};
Records allRecords();
// Puts them in place of what the database holds, in one transaction.
void replaceRecords(const Records& records);

// The restore's two calls: the records read before the swap (nothing when they cannot be read),
// and put into the restored database after it. Neither fails: the restore stands either way.
std::optional<Records> carriedAcrossRestore() noexcept;
void putBackAfterRestore(const std::optional<Records>& records) noexcept;

}  // namespace velmora::service::auto_backup
