#pragma once
// One automatic backup: the manual backup's package written into a work folder inside the chosen
// folder, read back and checked, then given its own name there; and the rule of which packages
// stay. The pieces are apart so that tests can reach each one.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "service/auto_backup_store.h"

namespace velmora::service::auto_backup {

// The run was called off because the program is closing: nothing was kept, nothing is reported.
struct Cancelled {};

// Where the package waits until it has passed its check, inside the chosen folder (so that giving
// it its name is a rename on one file system). A run cut short leaves at most this folder.
inline constexpr std::string_view kWorkFolder = ".velmora_auto_work";

// "velmora_auto_YYYYMMDD_HHMMSS.zip".
std::string packageName(const platform::LocalDateTime& at);
// Exactly that pattern, digits where the stamp goes.
bool isPackageName(std::string_view name);

// What is under the name a record gives: the file the program wrote (a regular file of the
// recorded size whose seal ends with the recorded tag), nothing, another file, or a file that could
// not be read just now.
enum class Found { ours, gone, other, unreadable };
Found lookUp(const PackageRecord& record);
inline bool isOurs(const PackageRecord& record) { return lookUp(record) == Found::ours; }
// The hex of the seal's tag, the package's last 16 bytes. Throws velmora::Error.
std::string sealTagOf(const std::filesystem::path& package);

// The newest package on record for the folder that is still ours.
std::optional<PackageRecord> newestKept(const std::string& folder);

// Whether a start should back up now: switched on with a folder, and no package of ours in the
// folder made today (none at all, or the newest from an earlier day).
bool isDue(const model::AutoBackupSettings& settings, const platform::LocalDateTime& now);

// Reads the package back as a restore would before it trusts one: authenticated with the pass
// phrase, every entry read through (each CRC checked), the database entry a readable ledger whose
// pages pass SQLite's quick check. Throws velmora::Error with the reason.
void verifyPackage(const std::filesystem::path& package);

// Empties and removes the work folder of a run that a crash cut short: the manual backup's package
// names and the files seam's temporaries, nothing else. Never fails; nothing else in it is touched.
void tidyWorkFolder(const std::string& folder);

// Writes, verifies and names one package at `now`; answers its record (not yet stored). A failed
// package is removed; throws velmora::Error with the reason, or Cancelled when cancel was set.
PackageRecord writeVerifiedPackage(const model::AutoBackupSettings& settings, const platform::LocalDateTime& now,
                                   const std::atomic<bool>& cancel);

// Keeps the newest keepCount packages of ours in the folder and removes the older ones of ours.
// Records whose file has gone or was replaced by another file are forgotten; no file that is
// not ours is ever touched.
void keepNewest(const std::string& folder, std::int64_t keepCount);

}  // namespace velmora::service::auto_backup
