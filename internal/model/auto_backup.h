#pragma once
// The automatic backup as the tools screen and the home screen see it: its settings, the outcome
// of its last run, and the packages it keeps.
#include <cstdint>
#include <string>

#include "model/record.h"

namespace velmora::model {

// What an administrator sets: on or off, the folder, how many packages stay.
struct AutoBackupSettings {
  bool enabled = false;
  std::string folder;
  std::int64_t keepCount = 7;
};

template <>
struct RecordFields<AutoBackupSettings> {
  static constexpr auto fields =
      std::make_tuple(field("enabled", &AutoBackupSettings::enabled), field("folder", &AutoBackupSettings::folder),
                      field("keepCount", &AutoBackupSettings::keepCount));
};

// One package the automatic backup wrote and verified, still in its folder as it was written.
struct AutoBackupPackage {
  std::string fileName;    // "velmora_auto_YYYYMMDD_HHMMSS.zip"
  std::string filePath;    // the folder joined with the name
  std::string createTime;  // "YYYY-MM-DD HH:MM:SS", local
  std::int64_t fileSize = 0;
  bool verified = false;  // read back, authenticated and its database checked before it counted
};

template <>
struct RecordFields<AutoBackupPackage> {
  static constexpr auto fields = std::make_tuple(
      field("fileName", &AutoBackupPackage::fileName), field("filePath", &AutoBackupPackage::filePath),
      field("createTime", &AutoBackupPackage::createTime), field("fileSize", &AutoBackupPackage::fileSize),
      field("verified", &AutoBackupPackage::verified));
};

// The settings with the state around them.
struct AutoBackupState {
  bool enabled = false;
  std::string folder;
  std::int64_t keepCount = 7;
  bool running = false;           // a run is under way (at start or on demand)
  AutoBackupPackage last;         // the newest kept package; fileName "" when there is none
  std::string lastRunTime;        // when the last run ended, successful or not; "" before any
  std::string lastError;          // why the last run failed; "" when it succeeded
  std::string warning;            // for the home screen: failed or overdue, in words; "" when all is well
};

template <>
struct RecordFields<AutoBackupState> {
  static constexpr auto fields = std::make_tuple(
      field("enabled", &AutoBackupState::enabled), field("folder", &AutoBackupState::folder),
      field("keepCount", &AutoBackupState::keepCount), field("running", &AutoBackupState::running),
      field("last", &AutoBackupState::last), field("lastRunTime", &AutoBackupState::lastRunTime),
      field("lastError", &AutoBackupState::lastError), field("warning", &AutoBackupState::warning));
};

}  // namespace velmora::model
